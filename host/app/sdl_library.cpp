#include "sdl_library.h"

#include <dlfcn.h>

#include <string>

namespace {

std::string loader_reason()
{
    const char* reason = dlerror();
    return reason != nullptr ? reason : "no reason given";
}

std::string install_hint()
{
    return std::string("; the window needs SDL2: install the Debian package ") + sdl_library_package;
}

// Sets the pointer to the library's function of that name; false if it has none.
template <class Function>
bool take(void* handle, const char* name, Function& function)
{
    dlerror();
    function = reinterpret_cast<Function>(dlsym(handle, name));
    return function != nullptr;
}

} // namespace

Result<SdlLibrary> load_sdl_library()
{
    // Never closed once taken: SDL keeps threads and handlers of its own until the
    // process ends.
    void* handle = dlopen(sdl_library_file, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return Error{std::string("cannot load ") + sdl_library_file + " (" + loader_reason() + ")" + install_hint()};
    SdlLibrary sdl;
#define PANEL_SDL_TAKE(name)                                                                        \
    if (!take(handle, "SDL_" #name, sdl.name)) {                                                    \
        Error missing{std::string(sdl_library_file) + " has no SDL_" #name " (" + loader_reason() + \
                      "): it is older than the window needs" + install_hint()};                     \
        dlclose(handle);                                                                            \
        return missing;                                                                             \
    }
    PANEL_SDL_FUNCTIONS(PANEL_SDL_TAKE)
#undef PANEL_SDL_TAKE
    return sdl;
}

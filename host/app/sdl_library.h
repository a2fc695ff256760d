// SDL2 for the window, loaded when the window command starts. panelhost does not link
// it: the library and the forty-odd it needs (audio, Wayland, X) would otherwise be
// mapped at every start, by every command. SDL's headers still give the types and the
// constants; the functions come from the loaded library, each by its SDL_ name.
#pragma once

#include <SDL.h>

#include "result.h"

// The file the loader looks for, by its soname. A constant: nothing a user gives
// changes what is loaded.
inline constexpr const char sdl_library_file[] = "libSDL2-2.0.so.0";
// The Debian package that installs it.
inline constexpr const char sdl_library_package[] = "libsdl2-2.0-0";

// The SDL functions the window calls, X(name) for SDL_name.
#define PANEL_SDL_FUNCTIONS(X) \
    X(Init)                    \
    X(Quit)                    \
    X(GetError)                \
    X(GetCurrentVideoDriver)   \
    X(GetTicks64)              \
    X(WaitEventTimeout)        \
    X(PollEvent)               \
    X(PumpEvents)              \
    X(PeepEvents)              \
    X(GetNumVideoDisplays)     \
    X(GetDisplayBounds)        \
    X(GetDisplayUsableBounds)  \
    X(CreateWindow)            \
    X(DestroyWindow)           \
    X(GetWindowID)             \
    X(GetWindowSize)           \
    X(SetWindowSize)           \
    X(GetWindowPosition)       \
    X(SetWindowPosition)       \
    X(SetWindowBordered)       \
    X(RaiseWindow)             \
    X(SetWindowTitle)          \
    X(CreateRenderer)          \
    X(DestroyRenderer)         \
    X(GetRendererOutputSize)   \
    X(SetRenderDrawColor)      \
    X(RenderClear)             \
    X(RenderCopy)              \
    X(RenderReadPixels)        \
    X(RenderPresent)           \
    X(CreateTexture)           \
    X(DestroyTexture)          \
    X(UpdateTexture)           \
    X(CreateCursor)            \
    X(CreateSystemCursor)      \
    X(FreeCursor)              \
    X(GetDefaultCursor)        \
    X(GetCursor)               \
    X(SetCursor)

// One pointer per function, typed as SDL declares it: sdl.CreateWindow(...) calls
// SDL_CreateWindow.
struct SdlLibrary {
#define PANEL_SDL_MEMBER(name) decltype(&SDL_##name) name = nullptr;
    PANEL_SDL_FUNCTIONS(PANEL_SDL_MEMBER)
#undef PANEL_SDL_MEMBER
};

// Loads the library and takes every function of the table from it. The library stays
// loaded until the process ends. The error names the library, the loader's reason
// and the package to install.
Result<SdlLibrary> load_sdl_library();

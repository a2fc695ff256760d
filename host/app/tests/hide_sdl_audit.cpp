// An audit module for the system's loader (LD_AUDIT=this file): SDL's library cannot
// be found, as on a system without it, whatever is installed. Every other library
// loads as ever.
#include <link.h>

#include <cstring>

extern "C" unsigned int la_version(unsigned int)
{
    return LAV_CURRENT;
}

// The loader asks before it looks for a library by name and before each path it
// tries; no answer means no such file.
extern "C" char* la_objsearch(const char* name, uintptr_t*, unsigned int)
{
    const char* file = std::strrchr(name, '/');
    file = file != nullptr ? file + 1 : name;
    return std::strncmp(file, "libSDL2", 7) == 0 ? nullptr : const_cast<char*>(name);
}

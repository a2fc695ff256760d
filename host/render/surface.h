// Owning handles for cairo surfaces and contexts.
#pragma once

#include <memory>

#include <cairo.h>

struct SurfaceRelease {
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
struct ContextRelease {
    void operator()(cairo_t* context) const { cairo_destroy(context); }
};

using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceRelease>;
using ContextPtr = std::unique_ptr<cairo_t, ContextRelease>;

inline ContextPtr make_context(cairo_surface_t* surface)
{
    return ContextPtr(cairo_create(surface));
}

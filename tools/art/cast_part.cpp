#include "cast_part.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "canvas.h"

namespace {

// One value per pixel of the bitmap, row by row; 0 beyond its edges.
struct Field {
    int width = 0;
    int height = 0;
    std::vector<double> values;

    Field(int w, int h) : width(w), height(h), values(static_cast<size_t>(w) * static_cast<size_t>(h), 0.0) {}
    double at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0.0;
        return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
    double& operator()(int x, int y) { return values[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)]; }
};

// How much of each pixel the outline covers, moved by `offset`.
Result<Field> coverage(const CastPart& part, int width, int height, Point offset)
{
    Canvas canvas(width, height);
    cairo_t* cr = canvas.cr();
    cairo_translate(cr, offset.x, offset.y);
    part.outline(cr);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_fill(cr);
    TRY(canvas.status());
    cairo_surface_flush(canvas.surface());
    const unsigned char* data = cairo_image_surface_get_data(canvas.surface());
    const int stride = cairo_image_surface_get_stride(canvas.surface());
    Field field(width, height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < width; ++x)
            field(x, y) = (row[x] >> 24) / 255.0;
    }
    return field;
}

// A Gaussian blur of spread `sigma`, one axis after the other.
Field blurred(const Field& field, double sigma)
{
    const int reach = static_cast<int>(std::ceil(sigma * 3.0));
    std::vector<double> kernel;
    double sum = 0.0;
    for (int i = -reach; i <= reach; ++i) {
        kernel.push_back(std::exp(-(i * i) / (2.0 * sigma * sigma)));
        sum += kernel.back();
    }
    for (double& k : kernel)
        k /= sum;
    Field across(field.width, field.height);
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            double v = 0.0;
            for (int i = -reach; i <= reach; ++i)
                v += kernel[static_cast<size_t>(i + reach)] * field.at(x + i, y);
            across(x, y) = v;
        }
    Field out(field.width, field.height);
    for (int y = 0; y < field.height; ++y)
        for (int x = 0; x < field.width; ++x) {
            double v = 0.0;
            for (int i = -reach; i <= reach; ++i)
                v += kernel[static_cast<size_t>(i + reach)] * across.at(x, y + i);
            out(x, y) = v;
        }
    return out;
}

// A fixed pseudo-random value from -1 to 1 for each point of a lattice, so every build
// paints alike.
double lattice_value(uint32_t seed, int x, int y)
{
    uint32_t h = seed ^ (static_cast<uint32_t>(x) * 0x27d4eb2du) ^ (static_cast<uint32_t>(y) * 0x165667b1u);
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h / 4294967295.0 * 2.0 - 1.0;
}

// Smoothly varying blotches about `cell` pixels across, from -1 to 1.
double blotches(uint32_t seed, double x, double y, double cell)
{
    const double fx = x / cell;
    const double fy = y / cell;
    const int ix = static_cast<int>(std::floor(fx));
    const int iy = static_cast<int>(std::floor(fy));
    const auto smooth = [](double t) { return t * t * (3.0 - 2.0 * t); };
    const double tx = smooth(fx - ix);
    const double ty = smooth(fy - iy);
    const double top = std::lerp(lattice_value(seed, ix, iy), lattice_value(seed, ix + 1, iy), tx);
    const double bottom = std::lerp(lattice_value(seed, ix, iy + 1), lattice_value(seed, ix + 1, iy + 1), tx);
    return std::lerp(top, bottom, ty);
}

// Fine mottling: blotches of the grain's size with smaller ones over them.
double mottle(uint32_t seed, double x, double y, double grain)
{
    return 0.7 * blotches(seed, x, y, grain) + 0.3 * blotches(seed * 2654435761u + 1u, x, y, grain * 0.5);
}

struct Vector3 {
    double x, y, z;
};

Vector3 normalised(Vector3 v)
{
    const double l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l};
}

double dot(Vector3 a, Vector3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Light from the upper left and in front, as on every bezel of the panel.
const Vector3 light = normalised({-1.0, -1.0, 1.6});
const Vector3 half_way = normalised({light.x, light.y, light.z + 1.0}); // between the light and the eye
constexpr double ambient = 0.3;
constexpr double shine = 0.22;
constexpr double shine_sharpness = 24.0;
// How high the grain stands on the part's top, pixels.
constexpr double grain_relief = 0.15;
// A shadow lighter than this leaves the case as it is.
constexpr double faintest_shadow = 0.2;

Vector3 as_vector(Rgb p)
{
    return {static_cast<double>(p.r), static_cast<double>(p.g), static_cast<double>(p.b)};
}

Vector3 scaled(Vector3 v, double s)
{
    return {v.x * s, v.y * s, v.z * s};
}

// `from`, or `to` where `share` is 1, or between.
Vector3 mixed(Vector3 from, Vector3 to, double share)
{
    return {std::lerp(from.x, to.x, share), std::lerp(from.y, to.y, share), std::lerp(from.z, to.z, share)};
}

// The upward normal of a height field at a pixel.
Vector3 surface_normal(const Field& height, int x, int y)
{
    return normalised({(height.at(x - 1, y) - height.at(x + 1, y)) / 2.0, (height.at(x, y - 1) - height.at(x, y + 1)) / 2.0, 1.0});
}

// The colour of the part's surface at a pixel, 0..255 a channel: shaded by how it
// faces the light, with a glint where its edge turns towards it.
Vector3 lit_surface(const CastPart& part, const Field& shape, const Field& grained, int x, int y)
{
    const Vector3 normal = surface_normal(shape, x, y);
    const double diffuse = ambient + (1.0 - ambient) * std::max(0.0, dot(surface_normal(grained, x, y), light)) / light.z;
    const double flat_shine = std::pow(half_way.z, shine_sharpness);
    const double glint = shine * std::max(0.0, std::pow(std::max(0.0, dot(normal, half_way)), shine_sharpness) - flat_shine);
    // The whole face a shade lighter towards the light.
    const double across = static_cast<double>(x) / shape.width + static_cast<double>(y) / shape.height - 1.0;
    const double tone = diffuse * (1.0 - 0.08 * across) * (1.0 + part.mottling * mottle(part.seed, x, y, part.grain));
    return {255.0 * (part.face.r * tone + glint), 255.0 * (part.face.g * tone + glint), 255.0 * (part.face.b * tone + glint)};
}

uint8_t channel(double value)
{
    return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L));
}

} // namespace

Result<RgbImage> paint_cast_part(const CastPart& part, const RgbImage& case_under, Rgb edge_matte)
{
    const int width = case_under.width;
    const int height = case_under.height;
    const Field cover = TRY(coverage(part, width, height, {0.0, 0.0}));
    const Field shadow = blurred(TRY(coverage(part, width, height, part.shadow_offset)), part.shadow_softness);

    // The part's height: its rounded edge rises over edge_rounding pixels to a flat top.
    // The grain roughens the top a little, so that the light picks it out; the glint
    // follows the smooth shape only.
    Field shape = blurred(cover, part.edge_rounding / 2.0);
    Field grained(width, height);
    const double rise = 1.6 * part.edge_rounding;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            shape(x, y) *= rise;
            grained(x, y) = shape(x, y) + grain_relief * shape(x, y) / rise * mottle(part.seed + 7u, x, y, part.grain);
        }

    RgbImage out{width, height, {}};
    out.pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double covered = cover.at(x, y);
            const Rgb under = case_under.at(x, y);
            const double shade = part.shadow_depth * shadow.at(x, y);
            // Beyond the case only the part is drawn; on the case, its shadow too, and
            // where that is faint the case is left to show as it is.
            const bool on_case = under != key_black;
            if (on_case ? covered == 0.0 && shade < faintest_shadow : covered < 0.5) {
                out.pixels.push_back(key_black);
                continue;
            }
            const Vector3 ground = on_case ? scaled(as_vector(under), 1.0 - shade) : as_vector(edge_matte);
            const Vector3 colour = covered > 0.0 ? mixed(ground, lit_surface(part, shape, grained, x, y), covered) : ground;
            Rgb pixel = {channel(colour.x), channel(colour.y), channel(colour.z)};
            if (pixel == key_black)
                pixel = darkest_drawn;
            out.pixels.push_back(pixel);
        }
    return out;
}

/*
 * Turns a cairo canvas into opaque pixels and reduces those to a palettised form, keeping pure
 * black for undrawn pixels only. flatten reads the premultiplied ARGB surface, turns pixels with
 * too little coverage into the key and lays every other pixel over the matte. quantize hands that
 * result to libimagequant with the key as its only transparent colour, then rebuilds the palette
 * so that the key sits alone at index 0. crop copies a rectangle of either image form, and expand
 * looks each index up in the palette.
 */
#include "pixmap.h"

#include <algorithm>
#include <limits>

#include <libimagequant.h>

RgbImage flatten(const Canvas& canvas, const Flattening& flattening)
{
    // Flush first, so that drawing still pending on the surface reaches the memory read below.
    cairo_surface_flush(canvas.surface());
    const unsigned char* data = cairo_image_surface_get_data(canvas.surface());
    const int stride = cairo_image_surface_get_stride(canvas.surface());
    RgbImage image{canvas.width(), canvas.height(), {}};
    image.pixels.reserve(static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
    for (int y = 0; y < image.height; ++y) {
        // Rows are `stride` bytes apart, which can be more than width times four, so each row is
        // addressed from the stride.
        const auto* row = reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < image.width; ++x) {
            // Premultiplied ARGB in native byte order.
            const uint32_t argb = row[x];
            const unsigned alpha = argb >> 24;
            // key_below is a coverage fraction and is compared on the 0 to 255 alpha scale; with
            // 0.5 the threshold is 127.5, so alpha 127 becomes the key and 128 is kept. Alpha 0
            // becomes the key even when key_below is 0.
            if (alpha == 0 || alpha < flattening.key_below * 255.0) {
                image.pixels.push_back(key_black);
                continue;
            }
            // The channel is already multiplied by alpha, so adding the matte times the uncovered
            // share composites it over the matte, and +127 rounds; channel 64 at alpha 64 over
            // matte 20 gives 64 + (20*191+127)/255 = 64 + 15 = 79.
            const auto over = [&](unsigned premultiplied, uint8_t matte) {
                return static_cast<uint8_t>(premultiplied + (matte * (255u - alpha) + 127u) / 255u);
            };
            Rgb pixel = {over((argb >> 16) & 0xff, flattening.matte.r), over((argb >> 8) & 0xff, flattening.matte.g),
                         over(argb & 0xff, flattening.matte.b)};
            // A drawn pixel that composites to pure black moves to darkest_drawn, so the key marks
            // only what was left undrawn.
            if (pixel == key_black)
                pixel = darkest_drawn;
            image.pixels.push_back(pixel);
        }
    }
    return image;
}

namespace {

// At most 3 * 255 * 255 = 195075, well within an int.
int distance_squared(Rgb a, Rgb b)
{
    const int dr = a.r - b.r;
    const int dg = a.g - b.g;
    const int db = a.b - b.b;
    return dr * dr + dg * dg + db * db;
}

// Owns the libimagequant objects of one quantisation.
struct Quantisation {
    // Created first and destroyed last; the destructor frees result, then image, then attr.
    liq_attr* attr = liq_attr_create();
    liq_image* image = nullptr;
    liq_result* result = nullptr;
    ~Quantisation()
    {
        if (result != nullptr)
            liq_result_destroy(result);
        if (image != nullptr)
            liq_image_destroy(image);
        liq_attr_destroy(attr);
    }
};

} // namespace

Result<IndexedImage> quantize(const RgbImage& image)
{
    const size_t count = image.pixels.size();
    // The key goes in as the only fully transparent colour, so it gets an entry of
    // its own and no drawn pixel can be mapped to it.
    std::vector<liq_color> rgba(count);
    for (size_t i = 0; i < count; ++i) {
        const Rgb p = image.pixels[i];
        rgba[i] = p == key_black ? liq_color{0, 0, 0, 0} : liq_color{p.r, p.g, p.b, 255};
    }

    Quantisation q;
    if (q.attr == nullptr)
        return Error{"quantise: libimagequant did not start"};
    // libimagequant returns at most 255 entries, so with index 0 held for the key the opaque
    // entries fit in 1 to 255.
    liq_set_max_colors(q.attr, 255);
    // Speed 1 is libimagequant's slowest setting and gives its best quality.
    liq_set_speed(q.attr, 1);
    // The image reads from `rgba`, which is declared before `q` and so is destroyed after it. A
    // gamma of 0.0 selects libimagequant's default.
    q.image = liq_image_create_rgba(q.attr, rgba.data(), image.width, image.height, 0.0);
    if (q.image == nullptr)
        return Error{"quantise: libimagequant refused a " + std::to_string(image.width) + "x" +
                     std::to_string(image.height) + " image"};
    if (liq_error error = liq_image_quantize(q.image, q.attr, &q.result); error != LIQ_OK)
        return Error{"quantise: libimagequant error " + std::to_string(error)};
    // Set on the result before remapping, so the remapped indices are fully dithered.
    liq_set_dithering_level(q.result, 1.0f);

    // One liq palette index per pixel, which new_index below translates.
    std::vector<uint8_t> remapped(count);
    if (liq_error error = liq_write_remapped_image(q.result, q.image, remapped.data(), remapped.size());
        error != LIQ_OK)
        return Error{"quantise: libimagequant error " + std::to_string(error) + " while remapping"};
    const liq_palette* palette = liq_get_palette(q.result);

    // Index 0 is the key; the opaque entries follow in libimagequant's order.
    // Unused entries hold the darkest drawn colour, so pure black stands in entry 0 only.
    IndexedImage out{image.width, image.height, {}, std::vector<uint8_t>(count, key_index)};
    out.palette.fill(darkest_drawn);
    out.palette[key_index] = key_black;
    std::array<int, 256> new_index;
    new_index.fill(-1);
    std::vector<int> opaque;
    int next = 1;
    // Transparent liq entries are dropped and opaque ones are packed from 1; for liq entries [A
    // opaque, transparent, B opaque], new_index becomes [1, -1, 2].
    for (unsigned i = 0; i < palette->count; ++i) {
        const liq_color c = palette->entries[i];
        if (c.a == 0)
            continue;
        Rgb colour = {c.r, c.g, c.b};
        // An opaque liq entry can still come out as pure black, which only entry 0 may hold.
        if (colour == key_black)
            colour = darkest_drawn;
        out.palette[static_cast<size_t>(next)] = colour;
        new_index[i] = next;
        opaque.push_back(next);
        ++next;
    }
    for (size_t i = 0; i < count; ++i) {
        if (image.pixels[i] == key_black)
            continue;
        int index = new_index[remapped[i]];
        if (index < 0) {
            // Drawn but put on a transparent entry: take the nearest opaque colour.
            int best = std::numeric_limits<int>::max();
            for (int candidate : opaque) {
                const int d = distance_squared(image.pixels[i], out.palette[static_cast<size_t>(candidate)]);
                if (d < best) {
                    best = d;
                    index = candidate;
                }
            }
        }
        // Reached only when libimagequant returned no opaque entry at all.
        if (index < 0)
            return Error{"quantise: no opaque colour left for the drawing"};
        out.indices[i] = static_cast<uint8_t>(index);
    }
    return out;
}

IndexedImage crop(const IndexedImage& image, PixelRect rect)
{
    // Indices are read row by row at y * width + x without bounds checks, so `rect` must lie
    // inside the image.
    IndexedImage out{rect.width, rect.height, image.palette, {}};
    out.indices.reserve(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            out.indices.push_back(image.indices[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)]);
    return out;
}

RgbImage crop(const RgbImage& image, PixelRect rect)
{
    RgbImage out{rect.width, rect.height, {}};
    out.pixels.reserve(static_cast<size_t>(rect.width) * static_cast<size_t>(rect.height));
    for (int y = rect.y; y < rect.y + rect.height; ++y)
        for (int x = rect.x; x < rect.x + rect.width; ++x)
            out.pixels.push_back(image.at(x, y));
    return out;
}

RgbImage expand(const IndexedImage& image)
{
    RgbImage out{image.width, image.height, {}};
    out.pixels.reserve(image.indices.size());
    for (uint8_t index : image.indices)
        out.pixels.push_back(image.palette[index]);
    return out;
}

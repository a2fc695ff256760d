/*
 * Turns each frame's draw list into the binary items a served page draws, and keeps the files
 * those items name. PageFrames::update encodes every element's look as a byte string. It asks
 * PageAssets for a bitmap or font index, which registers the file on first use and raises the
 * assets version. A new shared PageState is made only when some item's bytes differ. message diffs
 * that state against the one a page holds, and PageAssets::file builds PNGs and licence texts the
 * first time their path is requested.
 */
#include "page_updates.h"

#include <algorithm>
#include <cstring>

#include "bytes.h"
#include "image_files.h"
#include "input_file.h"
#include "json.h"
#include "keyed_image.h"
#include "live_panel.h"
#include "panel_renderer.h"
#include "trial_verdicts.h"

namespace {

// Item kinds.
constexpr uint8_t item_nothing = 0;
constexpr uint8_t item_bitmap = 1;
constexpr uint8_t item_text = 2;
// The underlay field's value when an element has no underlay.
constexpr uint32_t no_bitmap = 0xffffffff;

constexpr uint8_t frame_message_kind = 2;

// Font files and licences are read whole; none a panel's text uses comes near this.
constexpr uint64_t max_font_file_bytes = 64u << 20;

void append_u8(std::string& out, uint8_t value)
{
    out += static_cast<char>(value);
}

// Low byte first, as every multi-byte field of the item format is little-endian.
void append_u16(std::string& out, uint16_t value)
{
    for (int shift = 0; shift < 16; shift += 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void append_u32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void append_f32(std::string& out, double value)
{
    // Narrowed to float, and its bits are copied out with memcpy so the representation is read
    // without breaking aliasing rules.
    const float narrow = static_cast<float>(value);
    uint32_t bits = 0;
    std::memcpy(&bits, &narrow, sizeof bits);
    append_u32(out, bits);
}

// The first 16 hex digits of the SHA-256 of the bytes: enough to tell files apart.
std::string short_hash(std::span<const uint8_t> bytes)
{
    return hex_text(hash_content(bytes)).substr(0, 16);
}

std::string short_hash(const Image& image)
{
    // The width and height are hashed before the pixels, so the same pixel bytes in a different
    // shape get a different name.
    ContentHasher hasher;
    const int32_t size[2] = {image.width, image.height};
    hasher.add({reinterpret_cast<const uint8_t*>(size), sizeof size});
    hasher.add({reinterpret_cast<const uint8_t*>(image.pixels.data()), image.pixels.size() * sizeof image.pixels[0]});
    return hex_text(hasher.finish()).substr(0, 16);
}

std::string file_text(const std::filesystem::path& path, std::string_view kind)
{
    // An unreadable or oversized file gives an empty string: font() reports this as an error, and
    // file() replaces it with a note.
    auto bytes = read_input_file(path, kind, max_font_file_bytes);
    if (!bytes)
        return {};
    return std::string(bytes->begin(), bytes->end());
}

void append_rgb(JsonWriter& json, int r, int g, int b)
{
    json.begin_array().value(int64_t{r}).value(int64_t{g}).value(int64_t{b}).end_array();
}

} // namespace

Result<uint32_t> PageAssets::bitmap(const LoadedImage& image, bool keyed)
{
    // Keyed by serial and flag, so one image served both plain and keyed takes two indices and two
    // paths.
    const auto key = std::make_pair(image.image.serial, keyed);
    if (auto found = m_bitmap_index.find(key); found != m_bitmap_index.end())
        return found->second;
    const Image& pixels = image.decoded();
    // Refused before an index is taken, so the list never holds a picture of no pixels.
    if (pixels.width <= 0 || pixels.height <= 0)
        return Error{"a bitmap of no pixels"};
    // Indices count up from 0 in first-use order, the same as positions in m_bitmaps and in the
    // bitmaps array of json().
    const uint32_t index = static_cast<uint32_t>(m_bitmaps.size());
    // Only the path is made now; file() makes the PNG when a page first asks for it.
    m_bitmaps.push_back({&image, keyed, "/bitmaps/" + short_hash(pixels) + (keyed ? "-keyed" : "") + ".png"});
    m_bitmap_index.emplace(key, index);
    ++m_version;
    return index;
}

Result<uint32_t> PageAssets::font(const std::filesystem::path& file, const std::filesystem::path& licence)
{
    for (size_t i = 0; i < m_fonts.size(); ++i)
        if (m_fonts[i].file == file)
            return static_cast<uint32_t>(i);
    const std::string bytes = file_text(file, "font file");
    if (bytes.empty())
        return Error{file.string() + ": cannot read the font file to serve it"};
    const std::string hash = short_hash({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    std::string extension = file.extension().string();
    // Lowercased so that .OTF counts as OpenType too; every other extension is served as TrueType.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string type = extension == ".otf" ? "font/otf" : "font/ttf";
    // The family name carries the hash, so fonts of different bytes never share a name on the
    // page.
    Font font{file, "/fonts/" + hash + (extension == ".otf" ? ".otf" : ".ttf"), "panelhost-" + hash,
              "/fonts/" + hash + ".txt", licence};
    // A font's bytes are stored at once, unlike licences and bitmaps, which are made on request.
    m_files[font.path] = File{type, bytes};
    m_fonts.push_back(std::move(font));
    ++m_version;
    return static_cast<uint32_t>(m_fonts.size() - 1);
}

std::string PageAssets::json() const
{
    JsonWriter json;
    json.begin_object().key("type").value("assets").key("bitmaps").begin_array();
    for (const Bitmap& bitmap : m_bitmaps) {
        json.begin_object().key("url").value(bitmap.path);
        json.key("width").value(bitmap.image->image.width).key("height").value(bitmap.image->image.height);
        json.end_object();
    }
    json.end_array().key("fonts").begin_array();
    for (const Font& font : m_fonts) {
        json.begin_object().key("url").value(font.path).key("family").value(font.family);
        json.key("name").value(font.file.filename().string()).key("licence").value(font.licence_path).end_object();
    }
    return json.end_array().end_object().text();
}

Result<const PageAssets::File*> PageAssets::file(std::string_view path)
{
    if (auto found = m_files.find(std::string(path)); found != m_files.end())
        return &found->second;
    for (const Font& font : m_fonts) {
        if (font.licence_path != path)
            continue;
        std::string text = file_text(font.licence, "licence");
        // A missing licence still yields a text saying where it would be, so the licence path
        // always answers.
        if (text.empty())
            text = font.file.filename().string() + ": its licence is in its package's copyright file, " +
                   font.licence.string() + ", which is not on this machine.\n";
        return &(m_files[font.licence_path] = File{"text/plain; charset=utf-8", std::move(text)});
    }
    for (const Bitmap& bitmap : m_bitmaps) {
        if (bitmap.path != path)
            continue;
        // The pixels the renderer draws from, the key colour transparent where keyed.
        SurfacePtr surface = keyed_surface(*bitmap.image, bitmap.keyed);
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return Error{bitmap.path + ": cannot make the bitmap's picture"};
        const std::vector<uint8_t> png = TRY(png_bytes(surface.get()));
        return &(m_files[bitmap.path] = File{"image/png", std::string(png.begin(), png.end())});
    }
    // Null, not an error, for a path that names no asset; the server answers it with 404.
    return nullptr;
}

void PageAssets::clear()
{
    // Bitmaps point into the closing panel's loaded images, so they and their PNGs go; fonts hold
    // only paths and bytes and keep their indices.
    for (const Bitmap& bitmap : m_bitmaps)
        m_files.erase(bitmap.path);
    m_bitmaps.clear();
    m_bitmap_index.clear();
    // The version still grows, so pages are sent the shorter asset list.
    ++m_version;
}

PageFrames::PageFrames(const Panel& panel) : m_panel(panel)
{
    // One entry per gauge and then the total, so gauge g's items run from m_first[g] up to
    // m_first[g+1]: chains of 3 and 2 give 0, 3, 5.
    size_t first = 0;
    for (const PanelGauge& gauge : panel.gauges()) {
        m_first.push_back(first);
        first += gauge.placement->chain.size();
    }
    m_first.push_back(first);
    m_next.items.resize(first);
}

Status PageFrames::update(const DrawList& list, PageAssets& assets, TextLayout& layout)
{
    for (size_t g = 0; g + 1 < m_first.size(); ++g) {
        const std::vector<ElementLook>& looks = list.looks(g);
        for (size_t index = 0; index < m_first[g + 1] - m_first[g]; ++index) {
            std::string& item = m_next.items[m_first[g] + index];
            item.clear();
            // An element with no look in the draw list is encoded as nothing.
            const ElementLook* look = index < looks.size() ? &looks[index] : nullptr;
            if (look == nullptr || !look->shown) {
                append_u8(item, item_nothing);
            } else if (look->kind == ElementKind::TextString) {
                const TextLook& text = look->text;
                // Text with no box is not laid out, and a layout that fails leaves the item as
                // nothing instead of failing the frame.
                auto placed = text.box_width > 0.0 && text.box_height > 0.0 ? layout.place(text)
                                                                             : Result<TextPlacement>(Error{"no box"});
                if (!placed) {
                    append_u8(item, item_nothing);
                    continue;
                }
                append_u8(item, item_text);
                append_u32(item, TRY(assets.font(placed->font_file, font_licence_file(text.face))));
                append_u32(item, text.foreground);
                append_u32(item, text.background);
                // Seven floats in the item format's order: size, x, baseline, then the box.
                for (double value : {placed->size, placed->x, placed->baseline, text.box_x, text.box_y, text.box_width,
                                     text.box_height})
                    append_f32(item, value);
                // The string fills the rest of the item and has no length of its own; the item
                // length in the frame message bounds it.
                item += text.text;
            } else if (look->image == nullptr) {
                append_u8(item, item_nothing);
            } else {
                append_u8(item, item_bitmap);
                append_u32(item, TRY(assets.bitmap(*look->image, look->keyed)));
                // The underlay is always requested keyed; without one the field holds no_bitmap.
                append_u32(item, look->underlay != nullptr ? TRY(assets.bitmap(*look->underlay, true)) : no_bitmap);
                const cairo_matrix_t to_face = look->to_face();
                // The matrix terms go in cairo's order xx yx xy yy x0 y0, mapping bitmap pixels to
                // face pixels.
                for (double value : {to_face.xx, to_face.yx, to_face.xy, to_face.yy, to_face.x0, to_face.y0})
                    append_f32(item, value);
            }
        }
    }
    // Whole byte strings are compared, so a frame that changes nothing keeps the same pointer, and
    // pages that hold it get no items.
    if (m_state == nullptr || m_state->items != m_next.items)
        m_state = std::make_shared<const PageState>(m_next);
    return done();
}

std::string PageFrames::message(int64_t frame, const PageState* since, int window) const
{
    std::string out;
    append_u8(out, frame_message_kind);
    append_u8(out, 0);
    append_u16(out, 0);
    append_u32(out, static_cast<uint32_t>(frame));
    append_u32(out, 0); // the count, filled in below
    uint32_t count = 0;
    for (size_t g = 0; g + 1 < m_first.size(); ++g) {
        // A page showing one window gets only that window's gauges; -1 takes them all.
        if (window >= 0 && m_panel.gauges()[g].window != static_cast<size_t>(window))
            continue;
        for (size_t item = m_first[g]; item < m_first[g + 1]; ++item) {
            const std::string& now = m_state->items[item];
            // With no since, or an item beyond it, every item goes.
            if (since != nullptr && item < since->items.size() && since->items[item] == now)
                continue;
            append_u32(out, static_cast<uint32_t>(item));
            append_u16(out, static_cast<uint16_t>(now.size()));
            out += now;
            ++count;
        }
    }
    // The count is known only now, so it goes over the four zero bytes at offset 8, after kind,
    // pad, zero and frame.
    for (int i = 0; i < 4; ++i)
        out[8 + i] = static_cast<char>((count >> (8 * i)) & 0xff);
    return out;
}

std::string PageFrames::panel_json(const std::string& title, int default_window) const
{
    const PanelConfig& config = m_panel.config();
    const PixelSize size = m_panel.size();
    JsonWriter json;
    json.begin_object().key("type").value("panel").key("title").value(title);
    json.key("width").value(size.width).key("height").value(size.height);
    // The grey as cairo fills it: 16 bits a channel, then the top 8.
    const int grey = static_cast<int>(panel_outside_grey * 65535.0 + 0.5) >> 8;
    json.key("outside");
    append_rgb(json, grey, grey, grey);
    json.key("default_window").value(int64_t{default_window});
    json.key("windows").begin_array();
    for (const PanelWindow& window : config.windows) {
        // Windows go in panel-file order, so a page's window index is its position in this array.
        json.begin_object().key("number").value(int64_t{window_number(window)}).key("name").value(window.name);
        json.key("box").begin_array().value(window.position.x).value(window.position.y).value(window.size.width)
            .value(window.size.height).end_array();
        json.key("background");
        append_rgb(json, window.background.r, window.background.g, window.background.b);
        json.end_object();
    }
    json.end_array().key("gauges").begin_array();
    for (size_t g = 0; g + 1 < m_first.size(); ++g) {
        const PanelGauge& gauge = m_panel.gauges()[g];
        // At scale 1 the matrix carries face pixels to panel pixels, where the page places the
        // gauge's items.
        const cairo_matrix_t matrix = face_to_picture(m_panel, g, 1.0);
        json.begin_object().key("window").value(static_cast<int64_t>(gauge.window));
        json.key("box").begin_array().value(gauge.box.x).value(gauge.box.y).value(gauge.box.width)
            .value(gauge.box.height).end_array();
        json.key("face_to_panel").begin_array();
        for (double value : {matrix.xx, matrix.yx, matrix.xy, matrix.yy, matrix.x0, matrix.y0})
            json.value(value);
        json.end_array();
        // first and count give the page the item numbers of this gauge.
        json.key("first").value(static_cast<int64_t>(m_first[g])).key("count").value(static_cast<int64_t>(m_first[g + 1] - m_first[g]));
        json.end_object();
    }
    return json.end_array().end_object().text();
}

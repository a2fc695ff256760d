// What a served page is sent to draw the panel itself: the files it fetches once (each
// bitmap as a PNG, keyed as the renderer keys it; the fonts and their licences), the
// panel's layout, and each frame the items of the draw list that changed.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "draw_list.h"
#include "panel.h"
#include "result.h"

// The files pages fetch once, named by a hash of what they hold so that a browser may
// keep them: /bitmaps/HASH.png (HASH-keyed.png with the key colour transparent),
// /fonts/HASH.ttf and /fonts/HASH.txt, its licence.
class PageAssets {
public:
    struct File {
        std::string content_type;
        std::string bytes;
    };

    // A bitmap's index, as the frames name it; added at its first use.
    Result<uint32_t> bitmap(const LoadedImage& image, bool keyed);
    // A font file's index, as the frames name it, with its licence; added at its first use.
    Result<uint32_t> font(const std::filesystem::path& file, const std::filesystem::path& licence);
    // Changes whenever a bitmap or a font is added.
    uint64_t version() const { return m_version; }
    // {"type":"assets","bitmaps":[{"url":..,"width":..,"height":..}..],"fonts":[{"url":..,"family":..,"licence":..}..]}
    std::string json() const;
    // The file at a request's path, made the first time it is asked for; null for a
    // path that names none.
    Result<const File*> file(std::string_view path);
    // Forgets every bitmap, when the panel that holds them closes.
    void clear();

private:
    struct Bitmap {
        const LoadedImage* image;
        bool keyed;
        std::string path;
    };
    struct Font {
        std::filesystem::path file;
        std::string path;
        std::string family; // the name the page loads it under
        std::string licence_path;
        std::filesystem::path licence;
    };
    std::vector<Bitmap> m_bitmaps;
    std::map<std::pair<uint64_t, bool>, uint32_t> m_bitmap_index; // by image serial, keyed
    std::vector<Font> m_fonts;
    std::map<std::string, File> m_files; // made, by path
    uint64_t m_version = 0;
};

// Every element of every gauge is an item, numbered gauge by gauge in panel order and
// element by element in chain order. An item's bytes say what it draws now:
//   u8 0                                   nothing (hidden, no bitmap, nothing laid out)
//   u8 1, u32 bitmap, u32 underlay (0xffffffff: none), f32 x 6
//                                          a bitmap through the matrix xx yx xy yy x0 y0
//                                          (bitmap pixels to face pixels); the underlay
//                                          first, keyed, at the face's origin
//   u8 2, u32 font, u32 text colour, u32 background (0x00BBGGRR), f32 size, x, baseline,
//   box x, y, width, height, then the string (UTF-8)
//                                          a text string: the box filled, the string
//                                          clipped to it, its baseline starting at x
// all little-endian.
struct PageState {
    std::vector<std::string> items;
};

// The items of a panel, brought up to date each frame, and the messages that take a
// page from the state it has to the state now.
class PageFrames {
public:
    explicit PageFrames(const Panel& panel);

    // Encodes the draw list; the state is a new one only where an item changed.
    Status update(const DrawList& list, PageAssets& assets, TextLayout& layout);
    const std::shared_ptr<const PageState>& state() const { return m_state; }

    // A frame message: u8 2, u8 0, u16 0, u32 frame number, u32 item count, then per
    // item u32 number, u16 length and its bytes. It holds the items of `window`'s gauges
    // (every gauge's for -1) that differ from `since` (all of them without it).
    std::string message(int64_t frame, const PageState* since, int window) const;

    // The panel's layout, where each gauge's items lie on it:
    // {"type":"panel","title":..,"width":..,"height":..,"outside":[r,g,b],
    //  "windows":[{"number":..,"name":..,"box":[x,y,w,h],"background":[r,g,b]}..],
    //  "gauges":[{"window":..,"box":[x,y,w,h],"face_to_panel":[6],"first":..,"count":..}..]}
    std::string panel_json(const std::string& title, int default_window) const;

private:
    const Panel& m_panel;
    std::vector<size_t> m_first; // each gauge's first item
    std::shared_ptr<const PageState> m_state;
    PageState m_next;
};

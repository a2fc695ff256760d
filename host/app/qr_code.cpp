/*
 * Makes QR codes with libqrencode, loaded at run time on first use, and renders them either as
 * terminal text or as a PNG. make_qr_code copies the library's modules into a QrCode. qr_code_text
 * and write_qr_code_png both read it through QrCode::at, which treats anything outside the code as
 * light. That is how they draw the quiet zone.
 */
#include "qr_code.h"

#include <dlfcn.h>
#include <qrencode.h>

#include <cstring>

#include "image_files.h"

namespace {

struct QrEncodeLibrary {
    decltype(&QRcode_encodeString) encode = nullptr;
    decltype(&QRcode_free) free = nullptr;
};

// Loaded once and kept for the process.
Result<QrEncodeLibrary> qrencode_library()
{
    // A function-local static is initialised once, even across threads. A failed load is kept as
    // well, so later calls return the same error without trying again.
    static const Result<QrEncodeLibrary> library = []() -> Result<QrEncodeLibrary> {
        void* handle = dlopen(qrencode_library_file, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            return Error{std::string("cannot load ") + qrencode_library_file + " (" +
                         (reason != nullptr ? reason : "no reason given") + "); the QR code needs the Debian package " +
                         qrencode_library_package};
        }
        QrEncodeLibrary functions;
        functions.encode = reinterpret_cast<decltype(functions.encode)>(dlsym(handle, "QRcode_encodeString"));
        functions.free = reinterpret_cast<decltype(functions.free)>(dlsym(handle, "QRcode_free"));
        if (functions.encode == nullptr || functions.free == nullptr) {
            dlclose(handle);
            return Error{std::string(qrencode_library_file) + " has no QRcode_encodeString or QRcode_free"};
        }
        return functions;
    }();
    return library;
}

} // namespace

Result<QrCode> make_qr_code(std::string_view text)
{
    const QrEncodeLibrary library = TRY(qrencode_library());
    const std::string terminated(text);
    // The encoder takes a C string, so an embedded NUL would cut the text short; a shorter strlen
    // reveals one.
    if (terminated.size() != std::strlen(terminated.c_str()))
        return Error{"a QR code of text with a NUL byte"};
    // Version 0 lets the library pick the smallest version that fits; the final 1 keeps letter
    // case as given.
    QRcode* made = library.encode(terminated.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (made == nullptr)
        return Error{"cannot make a QR code of " + std::to_string(text.size()) + " bytes: " + std::strerror(errno)};
    QrCode code;
    code.size = made->width;
    code.dark.resize(static_cast<size_t>(made->width) * static_cast<size_t>(made->width));
    // Bit 0 of each module's byte says it is dark.
    for (size_t i = 0; i < code.dark.size(); ++i)
        code.dark[i] = made->data[i] & 1;
    library.free(made);
    return code;
}

std::string qr_code_text(const QrCode& code)
{
    // Black ink on a bright white ground; a cell's upper half is one module, its lower
    // half the one below.
    constexpr const char* colours = "\x1b[30;107m";
    constexpr const char* reset = "\x1b[0m";
    std::string text;
    const int first = -qr_quiet_zone;
    const int end = code.size + qr_quiet_zone;
    // Each text line covers two module rows. A size 21 code spans rows -4 to 24, which gives 15
    // lines; on the last one y + 1 reaches end, so its lower half is drawn light.
    for (int y = first; y < end; y += 2) {
        text += colours;
        for (int x = first; x < end; ++x) {
            const bool top = code.at(x, y);
            const bool bottom = y + 1 < end && code.at(x, y + 1);
            // The block glyphs are drawn in the black foreground, so each glyph covers the dark
            // half or halves of its cell.
            text += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        text += reset;
        text += '\n';
    }
    return text;
}

Status write_qr_code_png(const QrCode& code, const std::filesystem::path& path, int pixels)
{
    // The default 8 pixels a module on a size 21 code gives (21 + 8) * 8 = 232 pixels a side.
    const int side = (code.size + 2 * qr_quiet_zone) * pixels;
    SurfacePtr picture = image_surface_to_overwrite(CAIRO_FORMAT_RGB24, side, side);
    if (cairo_surface_status(picture.get()) != CAIRO_STATUS_SUCCESS)
        return Error{path.string() + ": cannot make a " + std::to_string(side) + " x " + std::to_string(side) + " picture"};
    cairo_surface_flush(picture.get());
    unsigned char* data = cairo_image_surface_get_data(picture.get());
    const int stride = cairo_image_surface_get_stride(picture.get());
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
        for (int x = 0; x < side; ++x)
            row[x] = code.at(x / pixels - qr_quiet_zone, y / pixels - qr_quiet_zone) ? 0x000000 : 0xffffff;
    }
    // Pixels were written directly into the surface's memory, so cairo must be told before it
    // encodes them.
    cairo_surface_mark_dirty(picture.get());
    return write_png(picture.get(), path);
}

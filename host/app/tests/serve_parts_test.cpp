// The served panel's parts that stand alone: what a page is sent (the items of the draw
// list, the frames that carry what changed, the bitmaps and fonts it fetches), what it
// may send, who is let in (token, cookie, origin, connection bounds), the kept access
// token, the QR code, and the address it listens on by default.
#include <gtest/gtest.h>

#include <cairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "access_token.h"
#include "bytes.h"
#include "live_process.h"
#include "page_messages.h"
#include "page_updates.h"
#include "panel_config.h"
#include "panel_server.h"
#include "qr_code.h"
#include "serve_access.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

std::span<const uint8_t> byte_view(const std::string& bytes)
{
    return {reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()};
}

float f32_at(std::span<const uint8_t> bytes, size_t at)
{
    const uint32_t bits = read_le32(bytes, at);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

TEST(PageMessages, ReadsWhatAPageSendsAndNothingElse)
{
    struct Case {
        const char* text;
        bool read;
        PageMessage::Kind kind;
    };
    const Case cases[] = {
        {"ack 12", true, PageMessage::Kind::Ack},
        {"press 10.5 -3", true, PageMessage::Kind::Press},
        {"release", true, PageMessage::Kind::Release},
        {"wheel 1 2 -3", true, PageMessage::Kind::Wheel},
        {"show -1", true, PageMessage::Kind::Show},
        {"show 3", true, PageMessage::Kind::Show},
        {"ack -1", false, {}},          // frames count up from 0
        {"ack 1.5", false, {}},
        {"press 1", false, {}},          // a number short
        {"press 1 2 3", false, {}},      // one too many
        {"press nan 2", false, {}},
        {"press 1e300 2", false, {}},    // no panel reaches that far
        {"press 0x10 2", false, {}},
        {"press  1 2", false, {}},       // two spaces: an empty word
        {"wheel 1 2 0", false, {}},      // no step
        {"wheel 1 2 11", false, {}},     // at most ten notches
        {"show 1000", false, {}},
        {"show -2", false, {}},
        {"release now", false, {}},
        {"view 2", false, {}},           // the old page's scale: nothing now
        {"", false, {}},
    };
    for (const Case& c : cases) {
        const auto message = read_page_message(c.text);
        EXPECT_EQ(message.has_value(), c.read) << c.text;
        if (!message || !c.read)
            continue;
        EXPECT_EQ(message->kind, c.kind) << c.text;
        const auto again = read_page_message(page_message_text(*message));
        ASSERT_TRUE(again.has_value()) << c.text;
        EXPECT_EQ(page_message_text(*again), page_message_text(*message)) << c.text;
    }
    const auto wheel = read_page_message("wheel 10.25 -4 7");
    ASSERT_TRUE(wheel.has_value());
    EXPECT_EQ(wheel->x, 10.25);
    EXPECT_EQ(wheel->y, -4);
    EXPECT_EQ(wheel->steps, 7);
}

// The test module's two gauges side by side in two windows, 20 pixels wide each.
struct TestPanel {
    std::unique_ptr<Panel> panel;
    ScenarioPlayer* player = nullptr;

    TestPanel()
    {
        const std::string text = "[Window00]\nsize=20,15\ngauge00=testpair!test_alpha, 0, 0, 20\n"
                                 "[Window01]\nsize=20,15\nposition=20,0\ngauge00=testpair!test_beta, 0, 0, 20\n";
        auto config = parse_panel_config(text, "test.ini", TEST_MODULE_DIR);
        EXPECT_TRUE(config.ok()) << config.error().message;
        auto loaded = Panel::load(std::move(config.value()), [](const std::string&) {});
        EXPECT_TRUE(loaded.ok()) << loaded.error().message;
        panel = std::move(loaded.value());
    }

    // Runs frames with the tokens set, then `look` at the last.
    void run(std::vector<std::pair<uint32_t, double>> tokens, const std::function<void()>& look)
    {
        for (auto [token, value] : tokens)
            panel->host().vars().set(token, value);
        Scenario none;
        ScenarioPlayer players(panel->host(), none);
        ASSERT_TRUE(panel->run(&players, 2, [&](int64_t frame) {
                             if (frame == 1)
                                 look();
                             return done();
                         }).ok());
    }
};

struct Item {
    uint32_t number;
    std::string bytes;
};

std::vector<Item> items_of(const std::string& message, int64_t* frame = nullptr)
{
    const auto bytes = byte_view(message);
    EXPECT_EQ(bytes[0], 2);
    if (frame != nullptr)
        *frame = read_le32(bytes, 4);
    const uint32_t count = read_le32(bytes, 8);
    std::vector<Item> items;
    size_t at = 12;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = read_le32(bytes, at);
        const uint16_t length = read_le16(bytes, at + 4);
        items.push_back({number, message.substr(at + 6, length)});
        at += 6 + length;
    }
    EXPECT_EQ(at, message.size());
    return items;
}

// Each element is an item, gauge by gauge: a bitmap names its bitmap and carries the
// same matrix the renderer draws it through; hidden ones draw nothing; a text string
// carries its font, colours, size and place; a frame carries what changed since the
// state a page has, of the window it shows.
TEST(PageFrames, ItemsCarryTheDrawListAndFramesWhatChanged)
{
    TestPanel test;
    DrawList list;
    TextLayout layout;
    PageAssets assets;
    std::unique_ptr<PageFrames> made;
    std::shared_ptr<const PageState> dark;
    // Light off: alpha's needle (item 1) is hidden; beta's icon (item 4) always is.
    test.run({{10, 0}, {65, 40}, {84, 30}}, [&] {
        // Made once the gauges are installed, when their chains are known.
        made = std::make_unique<PageFrames>(*test.panel);
        PageFrames& frames = *made;
        list.update(*test.panel);
        ASSERT_TRUE(frames.update(list, assets, layout).ok());
        dark = frames.state();
        const auto items = items_of(frames.message(7, nullptr, -1));
        ASSERT_EQ(items.size(), 3u + 5u); // alpha: face, needle, slider; beta: face, icon, text, needle, sprite
        EXPECT_EQ(items[1].bytes, std::string(1, '\0'));
        EXPECT_EQ(items[4].bytes, std::string(1, '\0'));

        // alpha's slider: bitmap 101, moved by its axes, through the look's own matrix.
        const ElementLook slider = list.looks(0)[2];
        const auto bytes = byte_view(items[2].bytes);
        ASSERT_EQ(bytes.size(), 1u + 8u + 24u);
        EXPECT_EQ(bytes[0], 1);
        EXPECT_EQ(read_le32(bytes, 5), 0xffffffffu); // no underlay
        const cairo_matrix_t to_face = slider.to_face();
        const double expected[6] = {to_face.xx, to_face.yx, to_face.xy, to_face.yy, to_face.x0, to_face.y0};
        for (int i = 0; i < 6; ++i)
            EXPECT_FLOAT_EQ(f32_at(bytes, 9 + 4 * i), static_cast<float>(expected[i])) << i;

        // beta's text: "040" from token 65, white on black, in its 8 x 6 box.
        const auto text = byte_view(items[5].bytes);
        ASSERT_GT(text.size(), 41u);
        EXPECT_EQ(text[0], 2);
        EXPECT_EQ(read_le32(text, 5), 0x00ffffffu);
        EXPECT_EQ(read_le32(text, 9), 0u);
        EXPECT_GT(f32_at(text, 13), 0.0f); // the em
        EXPECT_EQ(f32_at(text, 25), 0.0f); // box x, y, width, height
        EXPECT_EQ(f32_at(text, 29), 0.0f);
        EXPECT_EQ(f32_at(text, 33), 8.0f);
        EXPECT_EQ(f32_at(text, 37), 6.0f);
        EXPECT_EQ(items[5].bytes.substr(41), "040");
        // Nothing moved: the state is the same, and a page that has it gets no items.
        list.update(*test.panel);
        ASSERT_TRUE(frames.update(list, assets, layout).ok());
        EXPECT_EQ(frames.state(), dark);
        int64_t frame = 0;
        EXPECT_TRUE(items_of(frames.message(8, dark.get(), -1), &frame).empty());
        EXPECT_EQ(frame, 8);
    });

    // Light on and the value up: alpha's needle shows, beta's needle turns and its text
    // reads 041; a page of the second window alone gets only beta's two.
    PageFrames& frames = *made;
    test.run({{10, 1}, {65, 41}}, [&] {
        list.update(*test.panel);
        ASSERT_TRUE(frames.update(list, assets, layout).ok());
        EXPECT_NE(frames.state(), dark);
        std::vector<uint32_t> numbers;
        for (const Item& item : items_of(frames.message(9, dark.get(), -1)))
            numbers.push_back(item.number);
        EXPECT_EQ(numbers, (std::vector<uint32_t>{1, 5, 6}));
        const auto second = items_of(frames.message(9, dark.get(), 1));
        ASSERT_EQ(second.size(), 2u);
        EXPECT_EQ(second[0].number, 5u);
        EXPECT_EQ(second[0].bytes.substr(41), "041");
        EXPECT_EQ(items_of(frames.message(9, nullptr, 0)).size(), 3u);
    });

    // The layout says where each gauge's items lie.
    const std::string json = frames.panel_json("test.ini", 1);
    EXPECT_NE(json.find("\"default_window\":1"), std::string::npos) << json;
    EXPECT_NE(json.find("\"first\":3,\"count\":5"), std::string::npos) << json;
    EXPECT_NE(json.find("\"number\":1,\"name\":\"Window01\",\"box\":[20,0,20,15]"), std::string::npos) << json;
}

Picture picture_of_png(const std::string& bytes)
{
    return picture_of_surface(surface_of_png_bytes(bytes));
}

// A pixel of a PNG read back through cairo (premultiplied ARGB).
uint32_t argb_of_png(const std::string& bytes, int x, int y)
{
    cairo_surface_t* surface = surface_of_png_bytes(bytes);
    uint32_t pixel = 0;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS)
        pixel = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface) +
                                                  y * cairo_image_surface_get_stride(surface))[x];
    cairo_surface_destroy(surface);
    return pixel;
}

// A bitmap is a PNG of its pixels, the key colour transparent where the element keys
// it; its name is a hash of the pixels, the same for the same pixels. A font is the
// file itself, with its licence beside it.
TEST(PageAssets, BitmapsArePngsNamedByTheirPixelsAndFontsTheFilesWithTheirLicences)
{
    Image image;
    image.width = 3;
    image.height = 2;
    image.bits_per_pixel = 24;
    image.pixels = {0x000000, 0x123456, 0xffffff, 0x010000, 0x000000, 0x808080};
    LoadedImage loaded{.image = image};
    LoadedImage same{.image = image};
    same.image.serial = new_image_serial();

    PageAssets assets;
    const uint64_t version = assets.version();
    ASSERT_EQ(assets.bitmap(loaded, false).value(), 0u);
    ASSERT_EQ(assets.bitmap(loaded, true).value(), 1u);
    ASSERT_EQ(assets.bitmap(loaded, false).value(), 0u);
    ASSERT_EQ(assets.bitmap(same, true).value(), 2u);
    EXPECT_GT(assets.version(), version);
    const std::string json = assets.json();
    std::smatch match;
    ASSERT_TRUE(std::regex_search(json, match, std::regex("\"url\":\"(/bitmaps/[0-9a-f]{16}\\.png)\".*"
                                                          "\"url\":\"(/bitmaps/[0-9a-f]{16}-keyed\\.png)\".*"
                                                          "\"url\":\"(/bitmaps/[0-9a-f]{16}-keyed\\.png)\"")))
        << json;
    EXPECT_EQ(match[2], match[3]) << "the same pixels, the same name";

    const auto plain = assets.file(match[1].str());
    ASSERT_TRUE(plain.ok() && plain.value() != nullptr);
    EXPECT_EQ(plain.value()->content_type, "image/png");
    const Picture picture = picture_of_png(plain.value()->bytes);
    ASSERT_EQ(picture.width, 3);
    EXPECT_EQ(picture.pixels, image.pixels);
    const auto keyed = assets.file(match[2].str());
    ASSERT_TRUE(keyed.ok() && keyed.value() != nullptr);
    EXPECT_EQ(argb_of_png(keyed.value()->bytes, 0, 0), 0x00000000u); // the key, clear
    EXPECT_EQ(argb_of_png(keyed.value()->bytes, 1, 0), 0xff123456u);
    EXPECT_EQ(argb_of_png(keyed.value()->bytes, 0, 1), 0xff010000u); // near black stays
    EXPECT_EQ(argb_of_png(plain.value()->bytes, 0, 0), 0xff000000u);
    EXPECT_EQ(assets.file("/bitmaps/0000000000000000.png").value(), nullptr);

    auto font_file = font_file_for("ARIAL", 400);
    ASSERT_TRUE(font_file.ok()) << font_file.error().message;
    const fs::path licence = font_licence_file("ARIAL");
    ASSERT_EQ(assets.font(font_file.value(), licence).value(), 0u);
    ASSERT_EQ(assets.font(font_file.value(), licence).value(), 0u);
    const std::string fonts = assets.json();
    ASSERT_TRUE(std::regex_search(fonts, match,
                                  std::regex("\"url\":\"(/fonts/[0-9a-f]{16}\\.ttf)\",\"family\":\"panelhost-[0-9a-f]{16}\","
                                             "\"name\":\"[^\"]+\",\"licence\":\"(/fonts/[0-9a-f]{16}\\.txt)\"")))
        << fonts;
    const auto font = assets.file(match[1].str());
    ASSERT_TRUE(font.ok() && font.value() != nullptr);
    EXPECT_EQ(font.value()->bytes, read_text(font_file.value()));
    const auto licence_text = assets.file(match[2].str());
    ASSERT_TRUE(licence_text.ok() && licence_text.value() != nullptr);
    EXPECT_EQ(licence_text.value()->bytes, read_text(licence));
    EXPECT_NE(licence_text.value()->bytes.find("Copyright"), std::string::npos);
}

TEST(ServeAccess, TheTokenInTheQueryOrThePortsCookieFromTheServersOwnOrigin)
{
    const std::string token(32, 'a');
    const std::string other(32, 'b');
    ServeAccess access(token);
    access.set_port(8123);
    EXPECT_EQ(access.cookie(), "panelhost_8123=" + token + "; Path=/; HttpOnly; SameSite=Strict");

    using Verdict = ServeAccess::Verdict;
    const std::string host = "127.0.0.1:8123";
    struct Case {
        const char* name;
        RequestAccess request;
        Verdict verdict;
    };
    const Case cases[] = {
        {"token in the query", {"/?token=" + token, {}, {}, host}, Verdict::ByQuery},
        {"among other fields", {"/?window=1&token=" + token, {}, {}, host}, Verdict::ByQuery},
        {"a wrong token", {"/?token=" + other, {}, {}, host}, Verdict::Refused},
        {"no token", {"/", {}, {}, host}, Verdict::Refused},
        {"the token as a path", {"/" + token, {}, {}, host}, Verdict::Refused},
        {"the port's cookie", {"/", "a=1; panelhost_8123=" + token, {}, host}, Verdict::ByCookie},
        {"another port's cookie", {"/", "panelhost_8124=" + token, {}, host}, Verdict::Refused},
        {"a cookie split on &", {"/", "a=1&panelhost_8123=" + token, {}, host}, Verdict::Refused},
        {"a cookie's name inside another", {"/", "xpanelhost_8123=" + token, {}, host}, Verdict::Refused},
        {"the query split on ;", {"/?a=1;token=" + token, {}, {}, host}, Verdict::Refused},
        {"the server's own origin", {"/live?token=" + token, {}, "http://" + host, host}, Verdict::ByQuery},
        {"another site", {"/live?token=" + token, {}, std::string("http://example.com"), host}, Verdict::Refused},
        {"another port", {"/live?token=" + token, {}, std::string("http://127.0.0.1:8124"), host}, Verdict::Refused},
        {"https for http", {"/live?token=" + token, {}, "https://" + host, host}, Verdict::Refused},
        {"a null origin", {"/live?token=" + token, {}, std::string("null"), host}, Verdict::Refused},
        {"an origin without a host", {"/live?token=" + token, {}, "http://" + host, {}}, Verdict::Refused},
        {"a cookie from another site", {"/live", "panelhost_8123=" + token, std::string("http://evil:8123"), host},
         Verdict::Refused},
    };
    for (const Case& c : cases)
        EXPECT_EQ(access.judge(c.request), c.verdict) << c.name;
}

TEST(ConnectionCounts, EightFromAnAddressAndThirtyTwoInAll)
{
    ConnectionCounts counts;
    auto address = [](int last) { return boost::asio::ip::make_address("127.0.0." + std::to_string(last)); };
    std::vector<ConnectionSlot> slots;
    for (size_t i = 0; i < max_connections_per_address; ++i) {
        ASSERT_EQ(counts.refusal(address(1)), ConnectionCounts::Refusal::None) << i;
        slots.emplace_back(counts, address(1));
    }
    EXPECT_EQ(counts.refusal(address(1)), ConnectionCounts::Refusal::FromAddress);
    EXPECT_EQ(counts.refusal(address(2)), ConnectionCounts::Refusal::None);
    // One that lets its place go makes room at once.
    slots.back().release();
    EXPECT_EQ(counts.refusal(address(1)), ConnectionCounts::Refusal::None);
    slots.pop_back();
    EXPECT_EQ(counts.from(address(1)), max_connections_per_address - 1);

    for (int last = 2; counts.total() < max_connections; ++last)
        for (size_t i = 0; i < max_connections_per_address && counts.total() < max_connections; ++i)
            slots.emplace_back(counts, address(last));
    EXPECT_EQ(counts.total(), max_connections);
    EXPECT_EQ(counts.refusal(address(200)), ConnectionCounts::Refusal::Overall);
    EXPECT_EQ(counts.refusal(address(1)), ConnectionCounts::Refusal::Overall);
    slots.clear();
    EXPECT_EQ(counts.total(), 0u);
}

mode_t mode_of(const fs::path& path)
{
    struct stat status {};
    lstat(path.c_str(), &status);
    return status.st_mode & 07777;
}

// The token is made once and kept, private, and every later serve takes it; a new one
// replaces it only when asked. What another user could have planted or read is refused.
TEST(KeptAccessToken, IsMadeOnceKeptPrivatelyAndRefusedWhereOthersReach)
{
    const fs::path dir = work_dir("kept-token");
    const fs::path folder = dir / "config" / "panelhost";
    auto first = kept_access_token(folder, false);
    ASSERT_TRUE(first.ok()) << first.error().message;
    EXPECT_EQ(first.value().size(), 32u);
    EXPECT_EQ(mode_of(folder), 0700u);
    EXPECT_EQ(mode_of(folder / "access-token"), 0600u);
    EXPECT_EQ(read_text(folder / "access-token"), first.value() + "\n");
    EXPECT_EQ(kept_access_token(folder, false).value(), first.value());
    auto renewed = kept_access_token(folder, true);
    ASSERT_TRUE(renewed.ok());
    EXPECT_NE(renewed.value(), first.value());
    EXPECT_EQ(kept_access_token(folder, false).value(), renewed.value());
    for (const auto& entry : fs::directory_iterator(folder))
        EXPECT_EQ(entry.path().filename(), "access-token") << "a temporary file was left";

    struct Case {
        const char* name;
        std::function<void(const fs::path& folder)> plant;
        const char* error;
    };
    const Case cases[] = {
        {"a link at the file",
         [&](const fs::path& f) { fs::create_symlink(dir / "elsewhere", f / "access-token"); }, "is a link"},
        {"a file others may read",
         [](const fs::path& f) {
             write_text(f / "access-token", std::string(32, 'c') + "\n");
             chmod((f / "access-token").c_str(), 0644);
         },
         "others may read"},
        {"a folder others may write",
         [](const fs::path& f) { chmod(f.c_str(), 0777); }, "writable by no one else"},
        {"no token in the file",
         [](const fs::path& f) {
             write_text(f / "access-token", "not a token\n");
             chmod((f / "access-token").c_str(), 0600);
         },
         "holds no panelhost access token"},
        {"a folder in its place", [](const fs::path& f) { fs::create_directory(f / "access-token"); }, "not a regular file"},
    };
    for (const Case& c : cases) {
        const fs::path planted = dir / c.name / "panelhost";
        fs::create_directories(planted);
        chmod(planted.c_str(), 0700);
        c.plant(planted);
        auto refused = kept_access_token(planted, false);
        ASSERT_FALSE(refused.ok()) << c.name;
        EXPECT_NE(refused.error().message.find(c.error), std::string::npos) << c.name << ": " << refused.error().message;
    }
    // A link in the folder's place is not followed either.
    fs::create_directories(dir / "linked");
    fs::create_directory_symlink(folder, dir / "linked" / "panelhost");
    EXPECT_FALSE(kept_access_token(dir / "linked" / "panelhost", false).ok());
    // The link planted at the file was left alone, and nothing was written through it.
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

TEST(AccessToken, IsRandomHexAndMatchesOnlyItself)
{
    auto first = make_access_token();
    auto second = make_access_token();
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_EQ(first.value().size(), 32u);
    EXPECT_EQ(first.value().find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(first.value(), second.value());

    const std::string& token = first.value();
    EXPECT_TRUE(token_matches(token, token));
    for (const std::string& other : {std::string(), token.substr(0, 31), token + "0", second.value(),
                                     token.substr(0, 31) + (token.back() == 'a' ? "b" : "a")})
        EXPECT_FALSE(token_matches(other, token)) << other;
}

// A QR code has its three finder squares, 7 modules with a ring of light inside, at
// three corners; the terminal's lines and the PNG's pixels show its modules.
TEST(QrCode, TheAddressInTheTerminalAndAsAPng)
{
    const std::string link = "http://192.168.1.20:8018/?token=0123456789abcdef0123456789abcdef";
    auto code = make_qr_code(link);
    ASSERT_TRUE(code.ok()) << code.error().message;
    ASSERT_GE(code->size, 21);
    ASSERT_EQ((code->size - 17) % 4, 0);
    for (auto [cx, cy] : {std::pair{0, 0}, {code->size - 7, 0}, {0, code->size - 7}}) {
        for (int i = 0; i < 7; ++i) {
            EXPECT_TRUE(code->at(cx + i, cy) && code->at(cx + i, cy + 6) && code->at(cx, cy + i) && code->at(cx + 6, cy + i));
            if (i >= 1 && i <= 5) {
                EXPECT_FALSE(code->at(cx + i, cy + 1) || code->at(cx + 1, cy + i));
            }
        }
        EXPECT_TRUE(code->at(cx + 3, cy + 3));
    }
    EXPECT_FALSE(code->at(code->size - 1, code->size - 1) && code->at(code->size - 7, code->size - 7) &&
                 code->at(code->size - 1, code->size - 7));

    // Two rows of modules a line, the quiet zone around: the first finder's top edge is
    // the upper half of line 2 from column 4.
    const std::string text = qr_code_text(code.value());
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    EXPECT_EQ(static_cast<int>(lines.size()), (code->size + 2 * qr_quiet_zone + 1) / 2);
    const std::string colours = "\x1b[30;107m";
    ASSERT_EQ(lines[2].rfind(colours, 0), 0u);
    EXPECT_EQ(lines[2].substr(colours.size(), 4), "    ");
    // The finder's left column is dark in rows 0 and 1, the next column only in row 0.
    EXPECT_EQ(lines[2].substr(colours.size() + 4, 6), "\u2588\u2580");

    const fs::path dir = work_dir("qr-code");
    ASSERT_TRUE(write_qr_code_png(code.value(), dir / "qr.png", 4).ok());
    const Picture png = read_png(dir / "qr.png");
    ASSERT_EQ(png.width, (code->size + 2 * qr_quiet_zone) * 4);
    for (int y = 0; y < code->size; ++y)
        for (int x = 0; x < code->size; ++x)
            ASSERT_EQ(png.at((x + qr_quiet_zone) * 4 + 1, (y + qr_quiet_zone) * 4 + 2), code->at(x, y) ? 0u : 0xffffffu)
                << x << "," << y;
    EXPECT_EQ(png.at(0, 0), 0xffffffu);
    // Never through a link planted at its name.
    fs::create_symlink(dir / "target.png", dir / "linked.png");
    ASSERT_TRUE(write_qr_code_png(code.value(), dir / "linked.png").ok());
    EXPECT_FALSE(fs::exists(dir / "target.png"));
    EXPECT_FALSE(fs::is_symlink(dir / "linked.png"));
}

// serve listens on this machine's loopback address by default, on port 8018, and is
// given no address that would let every network in.
TEST(ServeAddress, LoopbackByDefaultAndNeverEveryInterface)
{
    const NetAddress listen = default_listen_address();
    EXPECT_EQ(listen.text(), "127.0.0.1:8018");
    EXPECT_FALSE(address_refusal(listen, AddressUse::Listen, {}).has_value());
    for (const char* refused : {"0.0.0.0:8018", "[::]:8018", "224.0.0.1:8018", "255.255.255.255:8018"})
        EXPECT_FALSE(parse_net_address(refused, AddressUse::Listen, refused).ok()) << refused;
    for (const char* taken : {"127.0.0.1:0", "[::1]:8018"})
        EXPECT_TRUE(parse_net_address(taken, AddressUse::Listen, taken).ok()) << taken;
}

} // namespace

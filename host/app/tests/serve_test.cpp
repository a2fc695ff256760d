// panelhost serve seen from a real browser: Debian's chromium, headless, driven over
// its DevTools protocol on a pipe, showing pages of a server on loopback. Every wait
// is bounded.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cairo.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "browser.h"
#include "json_value.h"
#include "live_process.h"
#include "run_command.h"
#include "serve_process.h"
#include "test_files.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string flight()
{
    return (fs::path(SOURCE_DIR) / "panels/default-flight.txt").string();
}

// What a page shows, read in one go so that the picture and its frame agree, once every
// bitmap and font it fetched has come.
struct Shown {
    int64_t frame = -1;
    double scale = 0;
    Picture picture;
};

Shown shown(const Browser& browser, const std::string& page)
{
    const JsonValue value = browser.evaluate(page, "({frame: panelhost.frame, scale: panelhost.scale, "
                                                   "pending: panelhost.assetsPending, "
                                                   "png: document.getElementById('panel').toDataURL()})");
    Shown result;
    result.frame = static_cast<int64_t>(value["frame"].number);
    result.scale = value["scale"].number;
    if (result.frame >= 0 && value["pending"].number == 0)
        result.picture = picture_of_data_url(value["png"].text);
    return result;
}

double number(const Browser& browser, const std::string& page, const std::string& expression)
{
    return browser.evaluate(page, expression).number;
}

std::string text(const Browser& browser, const std::string& page, const std::string& expression)
{
    return browser.evaluate(page, expression).text;
}

// A page that has drawn a frame with every bitmap and font it needs.
bool drawn_whole(const Browser& browser, const std::string& page, int64_t from_frame = 0)
{
    return number(browser, page, "panelhost.assetsPending === 0 && panelhost.framesDrawn > 0 && "
                                 "document.fonts.status === 'loaded' ? panelhost.frame : -1") >= from_frame;
}

// The key events panelhost printed: the values sent, in order.
std::vector<int64_t> key_event_values(const std::string& out, std::vector<int64_t>* frames = nullptr,
                                      const std::string& gauge = "cdiva_nb", int64_t event_id = 65717)
{
    std::vector<int64_t> values;
    for (const PrintedKeyEvent& event : printed_key_events(out)) {
        if (event.gauge != gauge || event.event != event_id)
            continue;
        values.push_back(event.value);
        if (frames != nullptr)
            frames->push_back(event.frame);
    }
    return values;
}

#define REQUIRE_BROWSER(browser)                                                                                      \
    ASSERT_TRUE(browser.running()) << "headless chromium did not answer (tools/install-deps.sh installs chromium)"

void write_picture(const Picture& picture, const fs::path& path)
{
    cairo_surface_t* out = cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out) + y * cairo_image_surface_get_stride(out))[x] =
                picture.at(x, y);
    cairo_surface_mark_dirty(out);
    cairo_surface_write_to_png(out, path.c_str());
    cairo_surface_destroy(out);
}

// How far two pictures of one size lie apart: the mean absolute difference of a
// channel, and the share of pixels whose every channel is within 16 levels.
struct Difference {
    double mean = 0;
    double within_16 = 0;
};

Difference difference(const Picture& a, const Picture& b)
{
    Difference d;
    size_t within = 0;
    double total = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) {
        int most = 0;
        for (int shift : {0, 8, 16}) {
            const int delta = std::abs(static_cast<int>((a.pixels[i] >> shift) & 0xff) - static_cast<int>((b.pixels[i] >> shift) & 0xff));
            total += delta;
            most = std::max(most, delta);
        }
        within += most <= 16;
    }
    d.mean = total / (3.0 * static_cast<double>(a.pixels.size()));
    d.within_16 = static_cast<double>(within) / static_cast<double>(a.pixels.size());
    return d;
}

// The page draws the panel itself, from the bitmaps, fonts and items panelhost sends,
// and its canvas is what render draws of the same frame at the same scale, within a
// level or two on average (edges are smoothed a little differently): every element
// kind the modules use (the test module's too), lit and unlit, at pixel ratios 1, 1.5
// and 3.
TEST(ServePage, TheCanvasMatchesWhatRenderDrawsAtEachPixelRatio)
{
    const fs::path dir = work_dir("serve-canvas");
    const std::string panel = default_panel(dir);
    const std::string tests = test_module_panel(dir);
    struct Setting {
        const char* name;
        std::string panel;
        std::vector<std::string> args;
        int width, height; // the page, in CSS pixels
    };
    const Setting settings[] = {
        // Engines running up, no panel lights; then lit, in a steep turn with the ball out.
        {"default panel unlit", panel, {"--scenario", flight(), "--at", "20"}, 790, 530},
        {"default panel lit", panel, {"--scenario", flight(), "--at", "42"}, 790, 530},
        // Face, needle, slider; face, hidden icon, text, needle, sprite.
        {"test module lit", tests, {"--set", "10=1", "--set", "65=40", "--set", "84=30", "--set", "69=2"}, 400, 160},
        {"test module unlit", tests, {"--set", "10=0", "--set", "65=70", "--set", "84=-50"}, 400, 160},
    };
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        std::vector<std::string> args = {"--panel", setting.panel};
        args.insert(args.end(), setting.args.begin(), setting.args.end());
        ServeProcess server(dir, args);
        ASSERT_TRUE(server.serving()) << server.err();
        for (double ratio : {1.0, 1.5, 3.0}) {
            SCOPED_TRACE("pixel ratio " + std::to_string(ratio));
            const std::string page = browser.open_page(server.url(), setting.width, setting.height, ratio);
            Shown seen;
            ASSERT_TRUE(eventually([&] {
                if (!drawn_whole(browser, page, 2))
                    return false;
                seen = shown(browser, page);
                return !seen.picture.pixels.empty();
            })) << text(browser, page, "document.location.href + ' ' + document.body.innerText") << server.err();
            std::vector<std::string> words = {PANELHOST, "render", "--panel", setting.panel};
            for (const std::string& arg : setting.args)
                words.push_back(arg == "--at" ? "--frame" : arg);
            // The moment is the page's frame.
            for (size_t i = 0; i + 1 < words.size(); ++i)
                if (words[i] == "--frame")
                    words[i + 1] = std::to_string(seen.frame);
            if (std::find(words.begin(), words.end(), "--frame") == words.end()) {
                words.push_back("--frame");
                words.push_back(std::to_string(seen.frame));
            }
            char scale[32];
            std::snprintf(scale, sizeof scale, "%.3f", seen.scale);
            const fs::path rendered = dir / "render.png";
            for (const std::string& word : {std::string("--scale"), std::string(scale), std::string("--out"), rendered.string()})
                words.push_back(word);
            std::string command;
            for (const std::string& word : words)
                command += shell_quote(word) + " ";
            const CommandOutput render = run_command(command);
            ASSERT_EQ(render.exit_code, 0) << render.err;
            const Picture expected = read_png(rendered);
            ASSERT_EQ(seen.picture.width, expected.width);
            ASSERT_EQ(seen.picture.height, expected.height);
            const Difference d = difference(seen.picture, expected);
            EXPECT_LE(d.mean, 2.0) << "frame " << seen.frame << " at scale " << scale;
            EXPECT_GE(d.within_16, 0.99) << "frame " << seen.frame << " at scale " << scale;
            if (d.mean > 2.0 || d.within_16 < 0.99) {
                // Both pictures, to look at.
                const std::string name = std::string(setting.name) + " at " + scale;
                write_picture(seen.picture, dir / (name + " page.png"));
                fs::copy_file(rendered, dir / (name + " render.png"), fs::copy_options::overwrite_existing);
            }
            browser.close_page(page);
        }
    }
}

// What reaches a page is the draw list's changes: a few kilobytes a second of the
// default flight, the same at every pixel ratio, and the page follows every frame.
TEST(ServePage, APageGetsTheChangesNotPicturesAtAnyPixelRatio)
{
    const fs::path dir = work_dir("serve-bytes");
    ServeProcess server(dir, {"--panel", default_panel(dir), "--scenario", flight(), "--at", "30"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string low = browser.open_page(server.url(), 790, 530, 1);
    const std::string high = browser.open_page(server.url(), 790, 530, 2.6);
    for (const std::string& page : {low, high})
        ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 30 * 18 + 18); }));
    const std::string progress = "({frame: panelhost.frame, bytes: panelhost.bytesReceived, drawn: panelhost.framesDrawn})";
    const JsonValue low_before = browser.evaluate(low, progress);
    const JsonValue high_before = browser.evaluate(high, progress);
    ASSERT_TRUE(eventually([&] { return number(browser, low, "panelhost.frame") >= low_before["frame"].number + 90; }));
    ASSERT_TRUE(eventually([&] { return number(browser, high, "panelhost.frame") >= high_before["frame"].number + 90; }));
    const JsonValue low_after = browser.evaluate(low, progress);
    const JsonValue high_after = browser.evaluate(high, progress);
    const double low_frames = low_after["frame"].number - low_before["frame"].number;
    const double low_bytes = low_after["bytes"].number - low_before["bytes"].number;
    const double high_bytes_per_frame = (high_after["bytes"].number - high_before["bytes"].number) /
                                        (high_after["frame"].number - high_before["frame"].number);
    // A whole picture of the panel is some 250 KB; the changes of a frame, a few hundred bytes.
    EXPECT_LT(low_bytes / low_frames, 2000.0);
    EXPECT_LT(high_bytes_per_frame, 1.2 * low_bytes / low_frames + 200);
    // The canvas of each is at its own pixels: 790 x 530 and 2054 x 1378.
    EXPECT_EQ(number(browser, low, "document.getElementById('panel').width"), 790);
    EXPECT_EQ(number(browser, high, "document.getElementById('panel').width"), 2054);
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// The mouse moved to a point, from a point just beside it: a page that was still
// laying itself out when the first move came takes the next.
void hover(const Browser& browser, const std::string& page, double x, double y)
{
    browser.mouse(page, "mouseMoved", x + 1, y, ",\"button\":\"none\"");
    browser.mouse(page, "mouseMoved", x, y, ",\"button\":\"none\"");
}

// A click on the course knob turns the course (the key event goes out as the window
// sends it) and both pages show the turned card; holding repeats by the host's rule,
// the wheel steps, the pointer shows a plus.
TEST(ServePage, AClickOnTheCourseKnobTurnsTheCardOnEveryPage)
{
    const fs::path dir = work_dir("serve-knob");
    ServeProcess server(dir, {"--panel", default_panel(dir), "--frame", "60", "--set", "AVIONICS_POWER=1", "--set",
                              "NAV1_OBS=90"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string first = browser.open_page(server.url(), 790, 530, 1);
    const std::string second = browser.open_page(server.url(), 790, 530, 1);
    for (const std::string& page : {first, second})
        ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 62); }));
    const Picture before = shown(browser, first).picture;
    EXPECT_EQ(shown(browser, second).picture.pixels, before.pixels);

    // The increase rectangle of cdiva_nb's knob, from the mouse rectangles the page has.
    const JsonValue knob = browser.evaluate(first, R"(
        (() => { for (const g of panelhost.gauges) for (const s of g.spots)
                     if (s[4] === 1 && s[5].startsWith('cdiva_nb')) return {x: s[0] + s[2] / 2, y: s[1] + s[3] / 2};
                 return null; })())");
    ASSERT_EQ(knob.type, JsonValue::Type::Object);
    const double x = knob["x"].number;
    const double y = knob["y"].number;
    // The wheel reaches only the tab in front.
    browser.call("Page.bringToFront", "{}", first);
    ASSERT_TRUE(eventually([&] {
        hover(browser, first, x, y);
        return text(browser, first, "document.getElementById('panel').style.cursor").find("url(\"data:image/png") !=
               std::string::npos;
    }));
    EXPECT_EQ(text(browser, first, "document.getElementById('panel').title"), "cdiva_nb: course one degree up; hold to repeat");

    browser.mouse(first, "mousePressed", x, y);
    browser.mouse(first, "mouseReleased", x, y);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() == 1; })) << server.out();
    EXPECT_EQ(key_event_values(server.out()).front(), 91);
    Picture turned;
    ASSERT_TRUE(eventually([&] {
        turned = shown(browser, first).picture;
        return turned.pixels != before.pixels && shown(browser, second).picture.pixels == turned.pixels;
    }));

    // Held: repeats 6 frames after the press, then every 2, until released.
    browser.mouse(first, "mousePressed", x, y);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() >= 5; })) << server.out();
    browser.mouse(first, "mouseReleased", x, y);
    std::this_thread::sleep_for(1s);
    std::vector<int64_t> frames;
    const size_t held = key_event_values(server.out(), &frames).size();
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(key_event_values(server.out()).size(), held) << "repeats after the release";
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[2] - frames[1], 6);
    for (size_t i = 3; i < frames.size(); ++i)
        EXPECT_EQ(frames[i] - frames[i - 1], 2) << i;

    // Two notches of the wheel up: two steps.
    browser.call("Input.dispatchMouseEvent",
                 "{\"type\":\"mouseWheel\",\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) +
                     ",\"deltaX\":0,\"deltaY\":-200}",
                 first);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() == held + 2; })) << server.out();
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// On a tablet: a finger 20 CSS pixels off the knob still turns it (the nearest
// rectangle within reach, never two), and a long press shows what the rectangle does.
TEST(ServePage, AFingerNearTheKnobTurnsItAndALongPressTellsWhatItDoes)
{
    const fs::path dir = work_dir("serve-touch");
    ServeProcess server(dir, {"--panel", default_panel(dir), "--set", "AVIONICS_POWER=1", "--set", "NAV1_OBS=90"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    // A phone held upright: the panel fitted across its width.
    const std::string page = browser.open_page(server.url(), 400, 700, 2, true);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 2); }));
    // The knob's increase rectangle in CSS pixels of the page.
    const JsonValue knob = browser.evaluate(page, R"(
        (() => { const place = document.getElementById('panel').getBoundingClientRect();
                 const css = place.width / (panelhost.panel.width);
                 for (const g of panelhost.gauges) for (const s of g.spots)
                     if (s[4] === 1 && s[5].startsWith('cdiva_nb'))
                         return {left: place.left + s[0] * css, top: place.top + s[1] * css,
                                 right: place.left + (s[0] + s[2]) * css, bottom: place.top + (s[1] + s[3]) * css};
                 return null; })())");
    ASSERT_EQ(knob.type, JsonValue::Type::Object);
    const double middle_y = (knob["top"].number + knob["bottom"].number) / 2;
    auto touch = [&](const std::string& type, double x, double y) {
        const std::string points = type == "touchEnd" ? "[]" : "[{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}]";
        browser.call("Input.dispatchTouchEvent", "{\"type\":\"" + type + "\",\"touchPoints\":" + points + "}", page);
    };
    // 20 pixels right of the rectangle: nothing else lies nearer.
    const double off_x = knob["right"].number + 20;
    touch("touchStart", off_x, middle_y);
    touch("touchEnd", off_x, middle_y);
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() == 1; })) << server.out();
    EXPECT_EQ(key_event_values(server.out()).front(), 91);
    // 40 pixels off is out of reach: nothing.
    touch("touchStart", knob["right"].number + 40, knob["bottom"].number + 40);
    touch("touchEnd", knob["right"].number + 40, knob["bottom"].number + 40);
    std::this_thread::sleep_for(500ms);

    // Held: the tooltip shows after half a second, and goes with the finger.
    touch("touchStart", off_x, middle_y);
    ASSERT_TRUE(eventually([&] { return !text(browser, page, "document.getElementById('tip').textContent").empty(); }));
    EXPECT_EQ(text(browser, page, "document.getElementById('tip').textContent"),
              "cdiva_nb: course one degree up; hold to repeat");
    touch("touchEnd", off_x, middle_y);
    EXPECT_EQ(text(browser, page, "document.getElementById('tip').textContent"), "");
    ASSERT_TRUE(eventually([&] { return key_event_values(server.out()).size() >= 2; }));
    for (int64_t value : key_event_values(server.out()))
        EXPECT_GE(value, 91) << "a press went to the decrease rectangle";
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// Where two gauges overlap, the one drawn on top takes the click, the cursor and the
// tooltip on the page, as in the window.
TEST(ServePage, TheGaugeOnTopTakesTheClickTheCursorAndTheTooltip)
{
    const fs::path dir = work_dir("serve-overlap");
    // test_beta (no mouse rectangles) lies over the left half of test_alpha's knob.
    write_text(dir / "overlap.ini", "[Host]\nmodules=" + std::string(TEST_MODULE_DIR) +
                                        "\n[Window00]\nsize=200,80\ngauge00=testpair!test_alpha, 0, 0, 100\n"
                                        "gauge01=testpair!test_beta, 40, 0, 100\n");
    ServeProcess server(dir, {"--panel", (dir / "overlap.ini").string()});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string page = browser.open_page(server.url(), 200, 80, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page); }));
    // The knob is face x 4 to 8 of 8, panel x 50 to 100: beta covers it from 40 on.
    browser.call("Page.bringToFront", "{}", page);
    ASSERT_TRUE(eventually([&] {
        hover(browser, page, 60, 10);
        return text(browser, page, "document.getElementById('panel').style.cursor") == "default";
    }));
    EXPECT_EQ(text(browser, page, "document.getElementById('panel').title"), "");
    browser.mouse(page, "mousePressed", 60, 10);
    browser.mouse(page, "mouseReleased", 60, 10);
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(key_event_values(server.out(), nullptr, "test_alpha", 65717).empty()) << server.out();

    // With alpha listed last it lies on top and takes the press.
    server.stop();
    write_text(dir / "overlap.ini", "[Host]\nmodules=" + std::string(TEST_MODULE_DIR) +
                                        "\n[Window00]\nsize=200,80\ngauge00=testpair!test_beta, 40, 0, 100\n"
                                        "gauge01=testpair!test_alpha, 0, 0, 100\n");
    ServeProcess again(dir, {"--panel", (dir / "overlap.ini").string()});
    ASSERT_TRUE(again.serving()) << again.err();
    const std::string second = browser.open_page(again.url(), 200, 80, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, second); }));
    browser.call("Page.bringToFront", "{}", second);
    EXPECT_TRUE(eventually([&] {
        hover(browser, second, 60, 10);
        return text(browser, second, "document.getElementById('panel').title") == "test_alpha: turns it up; hold to repeat";
    })) << text(browser, second, "document.getElementById('panel').title");
    browser.mouse(second, "mousePressed", 60, 10);
    browser.mouse(second, "mouseReleased", 60, 10);
    ASSERT_TRUE(eventually([&] { return !key_event_values(again.out(), nullptr, "test_alpha", 65717).empty(); }))
        << again.out();
}

// A serve that restarts keeps its token: the open page reconnects by itself and
// carries on with the new run, and a reload with the address it has works.
TEST(ServePage, APageCarriesOnWhenServeRestarts)
{
    const fs::path dir = work_dir("serve-restart");
    const std::string panel = default_panel(dir);
    auto server = std::make_unique<ServeProcess>(dir, std::vector<std::string>{"--panel", panel, "--frame", "1000"});
    ASSERT_TRUE(server->serving()) << server->err();
    const std::string url = server->url();
    const std::string listen = "127.0.0.1:" + std::to_string(server->port());
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string page = browser.open_page(url, 790, 530, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 1000); }));
    EXPECT_EQ(server->stop(), 0);
    server.reset();
    ASSERT_TRUE(eventually([&] { return text(browser, page, "document.getElementById('status').textContent")
                                            .find("not connected") != std::string::npos; }));

    ServeProcess restarted(dir, {"--panel", panel, "--frame", "5000"}, listen);
    ASSERT_TRUE(restarted.serving()) << restarted.err();
    EXPECT_EQ(restarted.url(), url) << "the token changed";
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 5000); }));
    EXPECT_FALSE(browser.evaluate(page, "panelhost.stale").boolean);
    EXPECT_EQ(text(browser, page, "document.getElementById('status').textContent"), "");
    browser.call("Page.reload", "{}", page);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 5000); }));
    EXPECT_EQ(restarted.stop(), 0) << restarted.err();
}

// A server that stops answering (stopped, hung, or the link gone) greys the page
// within a few seconds and says for how long nothing came; it comes back to life with
// the next message.
TEST(ServePage, APageGreysWhenNoDataComes)
{
    const fs::path dir = work_dir("serve-stale");
    ServeProcess server(dir, {"--panel", default_panel(dir)});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string page = browser.open_page(server.url(), 790, 530, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 2); }));
    // A still panel: heartbeats alone keep it live.
    std::this_thread::sleep_for(3s);
    EXPECT_FALSE(browser.evaluate(page, "panelhost.stale").boolean);
    EXPECT_EQ(text(browser, page, "getComputedStyle(document.getElementById('panel')).filter"), "none");

    server.signal(SIGSTOP);
    ASSERT_TRUE(eventually([&] { return browser.evaluate(page, "panelhost.stale").boolean; }));
    ASSERT_TRUE(eventually([&] {
        return std::regex_search(text(browser, page, "document.getElementById('status').textContent"),
                                 std::regex("^no data from panelhost for [2-9] s$"));
    }));
    EXPECT_NE(text(browser, page, "getComputedStyle(document.getElementById('panel')).filter").find("grayscale(1)"),
              std::string::npos);
    server.signal(SIGCONT);
    ASSERT_TRUE(eventually([&] { return !browser.evaluate(page, "panelhost.stale").boolean; }));
    EXPECT_EQ(text(browser, page, "document.getElementById('status').textContent"), "");
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// A page per device: ?window=NN shows that window alone, fitted to the page; without
// it a page offers the windows, and the one chosen is remembered by the browser;
// serve --window names the one shown until a page chooses.
TEST(ServePage, AWindowOfThePanelAPageForEachDevice)
{
    const fs::path dir = work_dir("serve-windows");
    write_text(dir / "two.ini", "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR) +
                                    "\nnamed=dir_gyro_offset:int32\n[Window00]\nsize=520,260\nbackground=38,40,44\n"
                                    "gauge00=cdipair!cdiva_nb, 5, 5, 250\ngauge01=dgind!dirgyro, 265, 5, 250\n"
                                    "[Window01]\nposition=0,300\nsize=260,520\nbackground=60,20,20\n"
                                    "gauge00=vsind!vsi, 5, 5, 250\ngauge01=turnind!turnco, 5, 265, 250\n");
    ServeProcess server(dir, {"--panel", (dir / "two.ini").string(), "--window", "1"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    struct Case {
        const char* address; // after the token
        int width, height;
        int window; // shown
        int canvas_width, canvas_height;
    };
    const Case cases[] = {
        // Window01 (260 x 520) upright on an upright phone, and across a wide screen.
        {"", 390, 844, 1, 390, 780},
        {"", 1000, 400, 1, 200, 400},
        {"&window=0", 1000, 400, 0, 800, 400},
        {"&window=1", 390, 844, 1, 390, 780},
        {"&window=7", 390, 844, 1, 390, 780}, // none such: serve's choice
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("?token=...") + c.address + " at " + std::to_string(c.width) + " x " + std::to_string(c.height));
        const std::string page = browser.open_page(server.url() + c.address, c.width, c.height, 1);
        ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 2); }));
        EXPECT_EQ(number(browser, page, "panelhost.window"), c.window);
        EXPECT_EQ(number(browser, page, "document.getElementById('panel').width"), c.canvas_width);
        EXPECT_EQ(number(browser, page, "document.getElementById('panel').height"), c.canvas_height);
        browser.close_page(page);
    }

    // A window chosen on the page is kept by the browser for the next visit.
    const std::string page = browser.open_page(server.url(), 1000, 400, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 2); }));
    EXPECT_EQ(number(browser, page, "document.querySelectorAll('#menu button').length"), 3);
    browser.evaluate(page, "document.querySelector('#menu button[data-window=\"0\"]').click()");
    ASSERT_TRUE(eventually([&] { return number(browser, page, "panelhost.window") == 0; }));
    // The first window's needles and cards come: its gauges are drawn.
    ASSERT_TRUE(eventually([&] { return number(browser, page, "document.getElementById('panel').width") == 800; }));
    browser.close_page(page);
    const std::string later = browser.open_page(server.url(), 1000, 400, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, later, 2); }));
    EXPECT_EQ(number(browser, later, "panelhost.window"), 0);
    // The address still wins over what was chosen.
    browser.close_page(later);
    const std::string asked = browser.open_page(server.url() + "&window=1", 1000, 400, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, asked, 2); }));
    EXPECT_EQ(number(browser, asked, "panelhost.window"), 1);
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// The page is an app: a manifest whose start address carries the token and the
// window, icons drawn from the panel, a full-screen button; the feed's state shows as
// in the window's status line.
TEST(ServePage, AnAppWithItsManifestIconsAndTheFeedsState)
{
    const fs::path dir = work_dir("serve-app");
    // A feed silent past its timeout takes the instruments' power, and the page says so.
    ServeProcess server(dir, {"--panel", default_panel(dir), "--feed", "udp:127.0.0.1:0", "--feed-timeout", "1"});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string page = browser.open_page(server.url() + "&window=0", 790, 530, 1);
    ASSERT_TRUE(eventually([&] { return drawn_whole(browser, page, 2); }));
    ASSERT_TRUE(eventually([&] {
        return std::regex_search(text(browser, page, "document.getElementById('state').textContent"),
                                 std::regex("^lights off, power off, feed: no data for [0-9]+ s, instruments unpowered$"));
    })) << text(browser, page, "document.getElementById('state').textContent");

    const JsonValue manifest = browser.evaluate(page, R"(fetch(document.getElementById('manifest').href,
        {credentials: 'include'}).then((r) => r.json()))");
    EXPECT_EQ(manifest["start_url"].text, "/?token=" + server.token() + "&window=0");
    EXPECT_EQ(manifest["display"].text, "fullscreen");
    ASSERT_EQ(manifest["icons"].items.size(), 2u);
    const JsonValue icon = browser.evaluate(page, R"(fetch('/icon-192.png').then((r) => r.blob())
        .then((b) => createImageBitmap(b)).then((i) => ({width: i.width, height: i.height})))");
    EXPECT_EQ(icon["width"].number, 192);
    EXPECT_EQ(icon["height"].number, 192);
    EXPECT_EQ(number(browser, page, "document.querySelectorAll('#fullscreen').length"), 1);
    // The fonts the page draws with come with their licences.
    const std::string licence = text(browser, page, R"(fetch(document.querySelector('#menu a').href)
        .then((r) => r.text()))");
    EXPECT_NE(licence.find("Copyright"), std::string::npos) << licence.substr(0, 200);
    EXPECT_EQ(server.stop(), 0) << server.err();
}

// Raw HTTP on loopback: the answer to `request`, whole (up to 64 KiB).
std::string http_answer(int port, const std::string& request)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        (void)!write(fd, request.data(), request.size());
        char buffer[4096];
        ssize_t got = 0;
        while (answer.size() < 65536 && (got = read(fd, buffer, sizeof buffer)) > 0) {
            answer.append(buffer, static_cast<size_t>(got));
            const size_t head = answer.find("\r\n\r\n");
            const size_t length_at = answer.find("Content-Length: ");
            if (head != std::string::npos && length_at != std::string::npos &&
                answer.size() >= head + 4 + std::stoul(answer.substr(length_at + 16)))
                break;
        }
    }
    close(fd);
    return answer;
}

std::string status_line(int port, const std::string& request)
{
    const std::string answer = http_answer(port, request);
    return answer.substr(0, answer.find("\r\n"));
}

// Without the token nothing is served, not the page nor the live connection; the
// cookie that keeps the token is the port's own and out of scripts' and other sites'
// reach; requests are bounded in size and a page in the messages it may send.
TEST(ServePage, WithoutTheTokenNothingIsServedAndRequestsAreBounded)
{
    const fs::path dir = work_dir("serve-refused");
    ServeProcess server(dir, {"--panel", default_panel(dir)});
    ASSERT_TRUE(server.serving()) << server.err();
    Browser browser(dir);
    REQUIRE_BROWSER(browser);
    const std::string refused = browser.open_page(server.base(), 400, 300, 1);
    ASSERT_TRUE(eventually([&] {
        return text(browser, refused, "document.body ? document.body.innerText : ''").find("Forbidden") !=
               std::string::npos;
    }));
    const std::string live_without_token = R"(new Promise((done) => {
        const socket = new WebSocket('ws://' + location.host + '/live');
        socket.onopen = () => done('open');
        socket.onerror = () => done('refused'); }))";
    EXPECT_EQ(text(browser, refused, live_without_token), "refused");

    // A page with the token, flooding the live connection, is cut off.
    const std::string page = browser.open_page(server.url(), 400, 300, 1);
    ASSERT_TRUE(eventually([&] { return number(browser, page, "panelhost.frame") >= 0; }));
    const std::string flood = R"(new Promise((done) => {
        const socket = new WebSocket('ws://' + location.host + '/live' + location.search);
        socket.onopen = () => { for (let i = 0; i < 1000; ++i) socket.send('release'); };
        socket.onclose = (event) => done(event.code); }))";
    EXPECT_EQ(number(browser, page, flood), 1008);
    // The page's own cookie, from the answer that took the token in its address.
    const std::string host = "Host: 127.0.0.1:" + std::to_string(server.port()) + "\r\n";
    const std::string answer = http_answer(server.port(), "GET /?token=" + server.token() + " HTTP/1.1\r\n" + host + "\r\n");
    EXPECT_NE(answer.find("\r\nSet-Cookie: panelhost_" + std::to_string(server.port()) + "=" + server.token() +
                          "; Path=/; HttpOnly; SameSite=Strict\r\n"),
              std::string::npos)
        << answer.substr(0, answer.find("\r\n\r\n"));
    struct Case {
        const char* name;
        std::string request;
        const char* status;
    };
    const std::string cookie = "Cookie: panelhost_" + std::to_string(server.port()) + "=" + server.token() + "\r\n";
    const Case cases[] = {
        {"no token", "GET / HTTP/1.1\r\n" + host + "\r\n", "HTTP/1.1 403 Forbidden"},
        {"a wrong token", "GET /?token=00000000000000000000000000000000 HTTP/1.1\r\n" + host + "\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"the cookie", "GET /panel.js HTTP/1.1\r\n" + host + cookie + "\r\n", "HTTP/1.1 200 OK"},
        {"another port's cookie",
         "GET / HTTP/1.1\r\n" + host + "Cookie: panelhost_1=" + server.token() + "\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"the cookie from another site's page",
         "GET / HTTP/1.1\r\n" + host + cookie + "Origin: http://example.com\r\n\r\n", "HTTP/1.1 403 Forbidden"},
        {"an upgrade without the token",
         "GET /live HTTP/1.1\r\n" + host +
             "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"a header past 8 KiB", "GET / HTTP/1.1\r\n" + host + "X-Filler: " + std::string(9000, 'a') + "\r\n\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"a body", "GET / HTTP/1.1\r\n" + host + "Content-Length: 10\r\n\r\n0123456789",
         "HTTP/1.1 413 Payload Too Large"},
        {"another method", "POST /?token=" + server.token() + " HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(status_line(server.port(), c.request), c.status) << c.name;
    EXPECT_EQ(server.stop(), 0) << server.err();
}

} // namespace

// The README's picture of the served panel: the default flight served, and a page the
// size of a tablet (1024 x 768 CSS pixels) in headless chromium, captured once it has
// drawn a moment where every gauge shows something.
//   serve_screenshot OUT.png   (run from the project's folder; make doc-screenshot)
#include <cstdio>
#include <thread>

#include "browser.h"
#include "image_files.h"
#include "serve_process.h"

namespace fs = std::filesystem;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: serve_screenshot OUT.png\n");
        return 2;
    }
    const fs::path out = argv[1];
    const fs::path dir = fs::temp_directory_path() / ("serve-screenshot-" + std::to_string(getpid()));
    fs::create_directories(dir);
    int status = 1;
    {
        ServeProcess server(dir, {"--panel", default_panel(dir), "--scenario", "panels/default-flight.txt", "--at", "42"});
        Browser browser(dir);
        if (!server.serving() || !browser.running()) {
            std::fprintf(stderr, "serve_screenshot: no serve or no headless chromium: %s\n", server.err().c_str());
            return 1;
        }
        const std::string page = browser.open_page(server.url(), 1024, 768, 1.0, true);
        const bool drawn = eventually([&] {
            return browser.evaluate(page, "panelhost.framesDrawn > 0 && panelhost.assetsPending === 0 && "
                                          "document.fonts.status === 'loaded' && panelhost.status !== ''").boolean;
        });
        // At 42 s into the flight: lit, in a turn, climbing, both receivers on course.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto shot = browser.call("Page.captureScreenshot", "{\"format\":\"png\"}", page);
        const std::string png = base64_decoded(shot.result["data"].text);
        if (drawn && shot.ok && !png.empty()) {
            const auto written =
                write_file_whole(out, {reinterpret_cast<const uint8_t*>(png.data()), png.size()});
            if (written) {
                std::fprintf(stderr, "serve_screenshot: wrote %s\n", out.c_str());
                status = 0;
            } else {
                std::fprintf(stderr, "serve_screenshot: %s\n", written.error().message.c_str());
            }
        } else {
            std::fprintf(stderr, "serve_screenshot: the page did not draw the panel\n");
        }
    }
    fs::remove_all(dir);
    return status;
}

// What serving the default flight costs, measured on panelhost serve itself on
// loopback (make bench). Run from the project's folder.
//   - pages in headless chromium, one at device pixel ratio 1 and one at 2.6, 790 x 530
//     CSS pixels each: the bytes a second each gets from 3 s to 23 s after it loads, and
//     whether each followed every frame;
//   - serve's processor time over the same stretch with 8 pages against 1 (pages of
//     our own that take every frame), run turn about;
//   - a page that follows every frame beside a page that stopped reading;
//   - how long serve takes to end after SIGTERM while pages flood it.
// Prints one line a figure; with a goal, the measured ratio beside it.
#include <poll.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

#include "browser.h"
#include "raw_page.h"
#include "serve_process.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto settle = 3s;  // after the pages load, before the measuring starts
constexpr auto measured = 20s;

// Processor time of a process so far, in seconds: the scheduler's count of each of its
// threads, in nanoseconds (clock ticks would be too coarse for a process this idle).
double processor_seconds(pid_t pid)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
        std::ifstream stat(task.path() / "schedstat");
        double nanoseconds = 0;
        if (stat >> nanoseconds)
            total += nanoseconds / 1e9;
    }
    return total;
}

// Pages of our own that take every frame as it comes and say so as the served page
// does, every 4 frames or within 100 ms; frames counted.
struct Pages {
    std::vector<std::unique_ptr<RawPage>> pages;
    std::vector<int64_t> frames; // frame messages each took
    std::vector<int64_t> skipped; // frames a page never got, once it followed
    std::vector<int64_t> last;
    std::vector<int> unacknowledged;
    std::vector<Clock::time_point> first_unacknowledged;

    void add(int port, const std::string& token)
    {
        pages.push_back(std::make_unique<RawPage>(port, token));
        frames.push_back(0);
        skipped.push_back(0);
        last.push_back(-1);
        unacknowledged.push_back(0);
        first_unacknowledged.push_back(Clock::now());
    }

    void acknowledge(size_t i)
    {
        pages[i]->send(RawPage::frame_of_text("ack " + std::to_string(last[i])));
        unacknowledged[i] = 0;
    }

    // Takes what comes for `time`.
    void run_for(Clock::duration time)
    {
        const auto end = Clock::now() + time;
        while (Clock::now() < end) {
            std::vector<pollfd> ready;
            for (auto& page : pages)
                ready.push_back({page->fd(), POLLIN, 0});
            poll(ready.data(), ready.size(), 10);
            for (size_t i = 0; i < pages.size(); ++i) {
                if ((ready[i].revents & POLLIN) != 0)
                    pages[i]->receive(0ms);
                while (auto frame = pages[i]->next_frame(0ms, false)) {
                    if (last[i] >= 0 && *frame > last[i] + 1)
                        skipped[i] += *frame - last[i] - 1;
                    last[i] = *frame;
                    ++frames[i];
                    if (unacknowledged[i]++ == 0)
                        first_unacknowledged[i] = Clock::now();
                    if (unacknowledged[i] >= 4)
                        acknowledge(i);
                }
                if (unacknowledged[i] > 0 && Clock::now() - first_unacknowledged[i] >= 100ms)
                    acknowledge(i);
            }
        }
    }
    void reset_counts()
    {
        std::fill(frames.begin(), frames.end(), 0);
        std::fill(skipped.begin(), skipped.end(), 0);
    }
};

std::vector<std::string> flight_args(const fs::path& dir)
{
    return {"--panel", default_panel(dir), "--scenario", "panels/default-flight.txt"};
}

// serve's processor time a second with `count` pages taking every frame.
double processor_with_pages(const fs::path& dir, int count, int64_t* skipped)
{
    ServeProcess server(dir, flight_args(dir));
    if (!server.serving())
        return -1;
    Pages pages;
    for (int i = 0; i < count; ++i)
        pages.add(server.port(), server.token());
    pages.run_for(settle);
    pages.reset_counts();
    const double before = processor_seconds(server.pid());
    pages.run_for(measured);
    const double after = processor_seconds(server.pid());
    *skipped = 0;
    for (int64_t s : pages.skipped)
        *skipped += s;
    server.stop();
    return (after - before) / std::chrono::duration<double>(measured).count();
}

void goal_line(const char* what, double ratio, double goal)
{
    std::printf("  %-58s %8.3f   goal <= %-5g %s\n", what, ratio, goal, ratio <= goal ? "met" : "NOT MET");
}

// Two pages in chromium side by side, at pixel ratios 1 and 2.6.
void browser_pages(const fs::path& dir)
{
    ServeProcess server(dir, flight_args(dir));
    Browser browser(dir);
    if (!server.serving() || !browser.running()) {
        std::printf("  (no serve or no headless chromium: %s)\n", server.err().c_str());
        return;
    }
    const double ratios[] = {1.0, 2.6};
    std::vector<std::string> pages;
    for (double ratio : ratios)
        pages.push_back(browser.open_page(server.url(), 790, 530, ratio));
    for (const std::string& page : pages)
        eventually([&] { return browser.evaluate(page, "panelhost.framesDrawn > 0 && panelhost.assetsPending === 0").boolean; });
    std::this_thread::sleep_for(settle);
    const std::string progress = "({bytes: panelhost.bytesReceived, frames: panelhost.framesReceived, frame: panelhost.frame})";
    std::vector<JsonValue> before;
    for (const std::string& page : pages)
        before.push_back(browser.evaluate(page, progress));
    std::this_thread::sleep_for(measured);
    double rates[2] = {0, 0};
    for (size_t i = 0; i < pages.size(); ++i) {
        const JsonValue after = browser.evaluate(pages[i], progress);
        rates[i] = (after["bytes"].number - before[i]["bytes"].number) / std::chrono::duration<double>(measured).count();
        const double frames = after["frames"].number - before[i]["frames"].number;
        const double advanced = after["frame"].number - before[i]["frame"].number;
        std::printf("  page at pixel ratio %.1f: %.0f bytes a second, %.0f frames taken of %.0f run\n", ratios[i], rates[i],
                    frames, advanced);
    }
    goal_line("bytes a second to the ratio-1 page / 20 KB a second", rates[0] / 20000.0, 1.0);
    goal_line("bytes a second to the ratio-2.6 page / to the ratio-1 page", rates[1] / rates[0], 1.2);
}

} // namespace

int main()
{
    const fs::path dir = fs::temp_directory_path() / ("serve-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    signal(SIGPIPE, SIG_IGN);

    std::printf("  two pages in headless chromium, 790 x 530 CSS pixels, from 3 s to 23 s after they load:\n");
    browser_pages(dir);

    // Turn about, three times each: a change in the machine's load weighs on both alike.
    double one = 0, eight = 0;
    int64_t skipped_one = 0, skipped_eight = 0;
    for (int run = 0; run < 3; ++run) {
        int64_t skipped = 0;
        one += processor_with_pages(dir, 1, &skipped);
        skipped_one += skipped;
        eight += processor_with_pages(dir, 8, &skipped);
        skipped_eight += skipped;
    }
    std::printf("  serve's processor time: %.1f %% of a core with 1 page, %.1f %% with 8 (frames skipped: %lld, %lld)\n",
                100 * one / 3, 100 * eight / 3, static_cast<long long>(skipped_one), static_cast<long long>(skipped_eight));
    goal_line("processor time of serve with 8 pages / with 1", eight / one, 1.5);

    {
        ServeProcess server(dir, flight_args(dir));
        Pages follower;
        follower.add(server.port(), server.token());
        RawPage stalled(server.port(), server.token());
        std::atomic<bool> stop = false;
        std::thread acks([&] {
            for (int frame = 0; !stop; ++frame) {
                stalled.send(RawPage::frame_of_text("ack " + std::to_string(frame)));
                std::this_thread::sleep_for(20ms);
            }
        });
        follower.run_for(settle);
        follower.reset_counts();
        follower.run_for(10s);
        stop = true;
        acks.join();
        std::printf("  beside a page that stopped reading, a page took %lld frames in 10 s and missed %lld\n",
                    static_cast<long long>(follower.frames[0]), static_cast<long long>(follower.skipped[0]));
        goal_line("frames missed / frames taken", static_cast<double>(follower.skipped[0]) / std::max<int64_t>(1, follower.frames[0]), 0);
    }

    {
        ServeProcess server(dir, flight_args(dir));
        std::atomic<bool> stop = false;
        std::vector<std::thread> flooders;
        for (int opcode : {1, 9}) {
            flooders.emplace_back([&, opcode] {
                std::string flood;
                for (int i = 0; i < 200; ++i)
                    flood += opcode == 9 ? RawPage::frame(9, "") : RawPage::frame_of_text("release");
                while (!stop) {
                    RawPage page(server.port(), server.token());
                    while (!stop && page.send(flood)) {
                    }
                }
            });
        }
        std::this_thread::sleep_for(2s);
        const auto signalled = Clock::now();
        server.signal(SIGTERM);
        const int status = server.ended_within(std::chrono::duration_cast<std::chrono::milliseconds>(patience));
        const double took = std::chrono::duration<double>(Clock::now() - signalled).count();
        stop = true;
        for (std::thread& flooder : flooders)
            flooder.join();
        std::printf("  serve ended %.0f ms after SIGTERM while pages flooded it (exit status %d)\n", 1000 * took, status);
        goal_line("seconds from SIGTERM to the end of serve, pages flooding", took, 1.0);
    }
    fs::remove_all(dir);
    return 0;
}

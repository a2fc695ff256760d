// What the tests of the live panel (window, serve) share: waiting with a bound,
// starting and stopping a process whose output goes to files, the pictures it saves,
// and the key events it prints.
#pragma once

#include <cairo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

// Long enough for a sanitizer build on a busy machine; a test that passes never waits it out.
inline constexpr std::chrono::seconds patience{60};

// Polls `done` every `poll` until it holds or the patience runs out.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds poll = std::chrono::milliseconds(20))
{
    const auto give_up = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(poll);
    }
    return true;
}

// Starts `words` with standard output and error going to the files and standard input
// from /dev/null; `in_child` runs in the child first (to set its environment).
inline pid_t start_process(const std::vector<std::string>& words, const std::filesystem::path& out,
                           const std::filesystem::path& err, const std::function<void()>& in_child = {})
{
    const pid_t pid = fork();
    if (pid == 0) {
        const int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err_fd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in_fd = open("/dev/null", O_RDONLY);
        dup2(out_fd, STDOUT_FILENO);
        dup2(err_fd, STDERR_FILENO);
        dup2(in_fd, STDIN_FILENO);
        if (in_child)
            in_child();
        std::vector<std::string> copy = words;
        std::vector<char*> argv;
        for (std::string& word : copy)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

// Stops a process (SIGTERM, then SIGKILL after a while); its exit status or -1.
inline int stop_process(pid_t pid)
{
    using namespace std::chrono_literals;
    if (pid <= 0)
        return -1;
    kill(pid, SIGTERM);
    int status = 0;
    const auto give_up = std::chrono::steady_clock::now() + 20s;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        if (std::chrono::steady_clock::now() > give_up) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A picture read back.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels; // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels.at(static_cast<size_t>(y) * width + x); }
};

// The picture of a cairo surface, which it destroys; empty when the surface failed.
inline Picture picture_of_surface(cairo_surface_t* surface)
{
    Picture picture;
    if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
        picture.width = cairo_image_surface_get_width(surface);
        picture.height = cairo_image_surface_get_height(surface);
        const int stride = cairo_image_surface_get_stride(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                picture.pixels.push_back(reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xffffff);
    }
    cairo_surface_destroy(surface);
    return picture;
}

// A PNG's bytes as a cairo surface (its status says if they were none).
inline cairo_surface_t* surface_of_png_bytes(const std::string& bytes)
{
    struct Reading {
        const std::string* bytes;
        size_t at = 0;
    } reading{&bytes};
    return cairo_image_surface_create_from_png_stream(
        [](void* closure, unsigned char* data, unsigned int size) {
            auto* r = static_cast<Reading*>(closure);
            if (r->at + size > r->bytes->size())
                return CAIRO_STATUS_READ_ERROR;
            std::memcpy(data, r->bytes->data() + r->at, size);
            r->at += size;
            return CAIRO_STATUS_SUCCESS;
        },
        &reading);
}

inline Picture read_png(const std::filesystem::path& path)
{
    return picture_of_surface(cairo_image_surface_create_from_png(path.c_str()));
}

// A key event the live panel printed as a JSON line.
struct PrintedKeyEvent {
    int64_t frame;
    std::string placement; // empty when the line names none
    std::string gauge;
    int64_t event;
    int64_t value;
};

inline std::vector<PrintedKeyEvent> printed_key_events(const std::string& out)
{
    std::vector<PrintedKeyEvent> events;
    const std::regex line(
        R"re(\{"frame":([0-9]+),(?:"placement":"([^"]*)",)?"gauge":"([^"]*)","event":([0-9]+),"value":(-?[0-9]+)\})re");
    for (auto it = std::sregex_iterator(out.begin(), out.end(), line); it != std::sregex_iterator(); ++it)
        events.push_back({std::stoll((*it)[1]), (*it)[2], (*it)[3], std::stoll((*it)[4]), std::stoll((*it)[5])});
    return events;
}

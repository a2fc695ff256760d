// panelhost serve for the tests: on a free loopback port (or the one given), its output
// in files of the test's folder, its access token kept in the folder too.
#pragma once

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <regex>
#include <string>
#include <vector>

#include "live_process.h"
#include "test_files.h"

class ServeProcess {
public:
    ServeProcess(const std::filesystem::path& dir, const std::vector<std::string>& args,
                 const std::string& listen = "127.0.0.1:0")
        : m_dir(dir)
    {
        std::vector<std::string> words = {PANELHOST, "serve", "--listen", listen};
        words.insert(words.end(), args.begin(), args.end());
        const std::string config = (dir / "config").string();
        // Gone before the start, so that what an earlier serve in the folder printed is
        // never taken for this one's.
        std::filesystem::remove(dir / "out.txt");
        std::filesystem::remove(dir / "err.txt");
        m_pid = start_process(words, dir / "out.txt", dir / "err.txt", [config] { setenv("XDG_CONFIG_HOME", config.c_str(), 1); });
        eventually([&] {
            std::smatch match;
            const std::string text = err();
            if (std::regex_search(text, match, std::regex("at (http://127\\.0\\.0\\.1:([0-9]+)/)\\?token=([0-9a-f]+)"))) {
                m_base = match[1];
                m_port = std::stoi(match[2]);
                m_token = match[3];
            }
            return !m_base.empty() || waitpid(m_pid, nullptr, WNOHANG) == m_pid;
        });
    }
    ~ServeProcess() { stop(); }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    bool serving() const { return !m_base.empty(); }
    std::string url() const { return m_base + "?token=" + m_token; }
    const std::string& base() const { return m_base; }
    const std::string& token() const { return m_token; }
    int port() const { return m_port; }
    pid_t pid() const { return m_pid; }
    std::string out() const { return read_text(m_dir / "out.txt"); }
    std::string err() const { return read_text(m_dir / "err.txt"); }
    void signal(int number) const
    {
        if (m_pid > 0)
            kill(m_pid, number);
    }
    // Waits for the process to end by itself; its exit status, or -1 where it did not
    // end within `wait` or ended by a signal.
    int ended_within(std::chrono::milliseconds wait)
    {
        const auto end = std::chrono::steady_clock::now() + wait;
        int status = 0;
        while (m_pid > 0 && std::chrono::steady_clock::now() < end) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return -1;
    }

    int stop()
    {
        if (m_pid <= 0)
            return -1;
        kill(m_pid, SIGCONT);
        const int status = stop_process(m_pid);
        m_pid = -1;
        return status;
    }

private:
    std::filesystem::path m_dir;
    pid_t m_pid = -1;
    std::string m_base;
    std::string m_token;
    int m_port = 0;
};

// The default panel on the modules this build made.
inline std::string default_panel(const std::filesystem::path& dir)
{
    std::string text = read_text(std::filesystem::path(SOURCE_DIR) / "panels/default.ini");
    text = std::regex_replace(text, std::regex("\\[Host\\]"), "[Host]\nmodules=" + std::string(NATIVE_DIST_DIR));
    write_text(dir / "panel.ini", text);
    return (dir / "panel.ini").string();
}

// The test module's two gauges side by side, 100 pixels wide, overlapping a little:
// every element kind it has (face, needle, slider; face, hidden icon, text, needle,
// sprite).
inline std::string test_module_panel(const std::filesystem::path& dir)
{
    write_text(dir / "tests.ini", "[Host]\nmodules=" + std::string(TEST_MODULE_DIR) +
                                      "\n[Window00]\nsize=195,75\nbackground=10,20,30\n"
                                      "gauge00=testpair!test_alpha, 0, 0, 100\ngauge01=testpair!test_beta, 95, 0, 100\n");
    return (dir / "tests.ini").string();
}

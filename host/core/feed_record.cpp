/*
 * Writes and reads feed records: a header line, then one text line per datagram holding its
 * arrival time in seconds and its bytes, with line ends, backslash and control bytes escaped. For
 * the datagram bytes, parse_feed_record_line undoes exactly what feed_record_line writes.
 * open_replay wraps a record file in a ReplayFeed. Its check must run first: it reads the whole
 * file once, validates every line and the time order, then rewinds to just past the header. poll
 * then hands out each datagram's lines, stamped with the recorded time.
 */
#include "feed_record.h"

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>

#include "input_file.h"
#include "input_limits.h"
#include "json.h"
#include "number_text.h"

using std::to_string;

// The time is written with six decimals and a space; bytes from 0x80 up pass unchanged. For 0.25 s
// and the bytes a, tab, b, newline, the line is 0.250000 a\x09b\n followed by a real line end, so
// the line never holds a raw line end from the datagram.
std::string feed_record_line(double seconds, std::string_view datagram)
{
    char time[32];
    std::snprintf(time, sizeof time, "%.6f ", seconds);
    std::string line = time;
    for (char c : datagram) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (byte < 0x20 || byte == 0x7f) {
            // Four characters plus the terminating NUL.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            line += escaped;
        } else {
            line += c;
        }
    }
    return line + "\n";
}

Result<std::pair<double, std::string>> parse_feed_record_line(std::string_view line)
{
    // The first space ends the time; any further spaces belong to the datagram.
    const size_t space = line.find(' ');
    if (space == std::string_view::npos)
        return Error{"expected 'SECONDS DATAGRAM'"};
    double seconds = 0.0;
    // Only a finite time from 0 up is accepted; a negative, infinite or not-a-number time is
    // refused.
    if (!parse_number(line.substr(0, space), seconds) || !std::isfinite(seconds) || seconds < 0) {
        // Appended piece by piece: MinGW's GCC 12 at -O3 warns falsely of overlap on "'" + text.
        std::string message = "'";
        message.append(line.substr(0, space));
        return Error{message + "' is not a time in seconds from 0"};
    }
    std::string datagram;
    // Undoes feed_record_line: \\, \n, \r, and \x with two hex digits in either case. Any other
    // escape, or a backslash at the very end, is an error, so a damaged line is caught rather than
    // read some other way.
    for (size_t at = space + 1; at < line.size(); ++at) {
        const char c = line[at];
        if (c != '\\') {
            datagram += c;
            continue;
        }
        if (at + 1 >= line.size())
            return Error{"a backslash ends the line"};
        const char next = line[++at];
        if (next == '\\' || next == 'n' || next == 'r') {
            datagram += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
        } else if (next == 'x' && at + 2 < line.size() && std::isxdigit(static_cast<unsigned char>(line[at + 1])) &&
                   std::isxdigit(static_cast<unsigned char>(line[at + 2]))) {
            unsigned value = 0;
            // Two hex digits never exceed 255, so the value fits a char.
            std::from_chars(line.data() + at + 1, line.data() + at + 3, value, 16);
            datagram += static_cast<char>(value);
            at += 2;
        } else {
            return Error{std::string("unknown escape '\\") + next + "'"};
        }
    }
    return std::make_pair(seconds, std::move(datagram));
}

namespace {

// The longest record line: a datagram of 64 KiB, every byte escaped.
constexpr size_t max_record_line = 4 * 65536 + 64;

// A recorded feed, read a bounded number of datagrams at a time.
class ReplayFeed final : public Feed {
public:
    // Owns the FILE handed over by open_replay and closes it on destruction.
    explicit ReplayFeed(std::FILE* file, std::string path) : m_file(file), m_path(std::move(path)) {}
    ~ReplayFeed() override { std::fclose(m_file); }
    ReplayFeed(const ReplayFeed&) = delete;
    ReplayFeed& operator=(const ReplayFeed&) = delete;

    // Reads the whole file once, so that a damaged record is found before the run.
    Status check()
    {
        std::string line;
        // The header must match exactly; next_line has already dropped the line end.
        if (!next_line(line) || line != feed_record_header)
            return Error{m_path + ": not a feed record (it starts with '" + std::string(feed_record_header) + "')"};
        double last = 0.0;
        while (next_line(line)) {
            auto record = parse_feed_record_line(line);
            if (!record)
                return Error{m_path + ":" + to_string(m_number) + ": " + record.error().message};
            // Times must not decrease; equal times are allowed.
            if (record->first < last)
                return Error{m_path + ":" + to_string(m_number) + ": the time goes back"};
            // A time whose frame (the time multiplied by frames_per_second) would be past
            // max_frame is refused. The message rounds the last reachable time down to a tenth of
            // a second.
            if (record->first * frames_per_second >= static_cast<double>(max_frame + 1))
                return Error{m_path + ":" + to_string(m_number) + ": " + format_number(record->first) +
                             " s is past the last frame a run reaches (frame " + to_string(max_frame) + ", " +
                             format_number(std::floor(max_frame / frames_per_second * 10) / 10) + " s)"};
            last = record->first;
        }
        m_last = last;
        // next_line returns false both at the end and on an over-long line, so the loop's end
        // alone says nothing; m_error tells the two apart.
        if (m_error)
            return Error{m_path + ":" + to_string(m_number) + ": " + *m_error};
        // Goes back to the start, resets the numbering and reads the header again. poll's first
        // line is then the first datagram, and its line numbers match those of check.
        std::rewind(m_file);
        m_number = 0;
        next_line(line);
        return done();
    }

    Status poll(std::vector<FeedLine>& lines) override
    {
        std::string line;
        // Takes at most feed_poll_datagrams datagrams per call, with no byte cap; each line is
        // already bounded by max_record_line.
        for (size_t count = 0; count < feed_poll_datagrams && !m_ended; ++count) {
            if (!next_line(line)) {
                m_ended = true;
                break;
            }
            auto record = parse_feed_record_line(line);
            if (!record)
                return Error{m_path + ":" + to_string(m_number) + ": " + record.error().message};
            // An empty datagram ends the replay, as it ends the live UDP feed.
            if (record->second.empty()) {
                m_ended = true;
                break;
            }
            const size_t first = lines.size();
            LineSplitter split;
            split.add(record->second, lines);
            split.finish(lines);
            for (size_t i = first; i < lines.size(); ++i)
                lines[i].seconds = record->first;
        }
        return done();
    }

    // Returns at once, because every line is already in the file.
    void wait(int) override {}
    bool ended() const override { return m_ended; }
    bool timed() const override { return true; }
    void send_back(std::string_view) override {}
    std::string name() const override { return m_path; }
    double last_arrival() const override { return m_last; }

private:
    // The next line without its end; false at the end of the file or a line too long.
    bool next_line(std::string& line)
    {
        line.clear();
        int c = std::getc(m_file);
        if (c == EOF)
            return false;
        // m_number counts lines begun, so after a read it is the 1-based number of that line, used
        // in error messages. A last line without a line end is still returned.
        ++m_number;
        for (; c != EOF && c != '\n'; c = std::getc(m_file)) {
            // An over-long line sets m_error and looks like the end of the file to the caller;
            // check then reports it.
            if (line.size() >= max_record_line) {
                m_error = "longer than any datagram's record";
                return false;
            }
            line += static_cast<char>(c);
        }
        return true;
    }

    std::FILE* m_file;
    std::string m_path;
    int64_t m_number = 0;
    bool m_ended = false;
    double m_last = 0.0;
    std::optional<std::string> m_error;
};

} // namespace

Result<std::unique_ptr<Feed>> open_replay(const std::string& path)
{
    // A FIFO or device is refused before fopen, which could wait on a FIFO. Binary mode keeps the
    // bytes as written.
    if (auto why = not_a_regular_file(path))
        return Error{"feed record " + path + ": " + *why};
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return Error{"feed record " + path + ": cannot open it: " + std::strerror(errno)};
    auto feed = std::make_unique<ReplayFeed>(file, path);
    // On a bad record, TRY returns check's error, and the ReplayFeed's destructor closes the file.
    TRY(feed->check());
    return std::unique_ptr<Feed>(std::move(feed));
}


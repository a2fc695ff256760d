// panelhost against damaged, endless and hostile input: every case ends in a clear
// error (which file, what is wrong, exit 1 or 2, nothing written) or a sound result,
// never a signal, an abort or a hang.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "bytes.h"
#include "elf64.h"
#include "panel_host.h"
#include "resource_file.h"
#include "run_command.h"
#include "test_files.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as raw bytes through the stream buffer, so no newline translation or
// whitespace skipping alters a module image.
std::vector<uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

// The truncating open makes the file end at the new size, so a shortened module such as the
// 1000-byte cut really is that long on disk.
void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The names are sorted so that two listings of the same folder compare equal whatever order the
// directory iterator yields; the tests compare a listing taken before a run with one taken after
// it.
std::vector<std::string> files_in(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Overwrites the eight bytes at `at` with `value` in little-endian order, the order the ELF64
// fields here are read in.
void set64(std::vector<uint8_t>& bytes, size_t at, uint64_t value)
{
    store_le(bytes.data() + at, value, 8);
}

// The file offsets of the module's loadable-segment program headers, in table order.
std::vector<size_t> load_headers(const std::vector<uint8_t>& module)
{
    // The program header table's offset and entry count come from the ELF header; each entry is
    // `elf64::program::size` bytes, so entry i starts at table + i * size.
    const size_t table = static_cast<size_t>(read_le64(module, elf64::program_offset));
    const size_t count = read_le16(module, elf64::program_count);
    std::vector<size_t> loads;
    // The type word is read at the entry's own start, where ELF64 places p_type.
    for (size_t i = 0; i < count; ++i)
        if (read_le32(module, table + i * elf64::program::size) == elf64::program::type_load)
            loads.push_back(table + i * elf64::program::size);
    return loads;
}
// The file offset of the value of the module's dynamic entry with `tag`.
size_t dynamic_entry_value(const std::vector<uint8_t>& module, uint64_t tag)
{
    const size_t table = static_cast<size_t>(read_le64(module, elf64::program_offset));
    const size_t count = read_le16(module, elf64::program_count);
    for (size_t i = 0; i < count; ++i) {
        const size_t header = table + i * elf64::program::size;
        if (read_le32(module, header + elf64::program::type) != elf64::program::type_dynamic)
            continue;
        const size_t start = static_cast<size_t>(read_le64(module, header + elf64::program::offset));
        const uint64_t size = read_le64(module, header + elf64::program::file_size);
        // Walks the dynamic segment's file bytes one entry at a time, comparing each entry's
        // leading tag; it returns the offset of the value field so that `set64` there rewrites
        // what the tag points to.
        for (size_t at = start; at < start + size; at += elf64::dynamic::entry_size)
            if (read_le64(module, at) == tag)
                return at + elf64::dynamic::value;
    }
    // The failure is recorded without stopping the test, and 0 is returned so the case still runs
    // while the test is already marked failed.
    ADD_FAILURE() << "no dynamic entry " << tag;
    return 0;
}

// The build supplies NATIVE_DIST_DIR, the folder of the shipped modules.
const fs::path shipped_module = fs::path(NATIVE_DIST_DIR) / "vsind.gau";

// A copy of the shipped module whose one bitmap that is not the face claims 7 bits a
// pixel: the panel loads, and the bitmap fails when the gauge installs.
void write_module_with_damaged_needle_bitmap(const fs::path& path)
{
    // The inner block lets the host and its loaded module go out of scope before the file is read
    // and changed as plain bytes.
    int32_t face_id = 0;
    {
        PanelHost host;
        auto module = host.load_module(shipped_module);
        // ASSERT_TRUE in a void function returns from this function on failure, so no damaged file
        // is written.
        ASSERT_TRUE(module) << module.error().message;
        face_id = module.value()->gauges().front()->elements[0]->bitmap_id;
    }
    std::vector<uint8_t> module = read_bytes(shipped_module);
    auto section = find_elf_section(module, gauge_resource_section, "vsind.gau");
    ASSERT_TRUE(section && *section);
    auto entries = parse_res(**section, "vsind.gau");
    ASSERT_TRUE(entries);
    for (const auto& [id, data] : bitmap_resources(*entries)) {
        if (id == face_id)
            continue;
        // The parsed resource data points into `module`'s own buffer, so subtracting the buffer
        // start gives the file offset of the bitmap header.
        const size_t at = static_cast<size_t>(data.data() - module.data());
        // In a BITMAPINFOHEADER, offset 14 follows biSize, biWidth and biHeight (4 bytes each) and
        // biPlanes (2 bytes), which is where the low byte of biBitCount sits.
        module[at + 14] = 7; // biBitCount
        // Only the first bitmap that is not the face is changed.
        break;
    }
    write_bytes(path, module);
}

// One row of the table: how to build the case, the exit code it must end with, and what standard
// error must and must not contain.
struct HostileCase {
    const char* name;
    // Makes the case's files in its folder and gives the arguments; {dir} in them
    // stands for the folder, {dist} for the shipped modules' folder.
    std::function<std::string(const fs::path& dir)> setup;
    // In the table, 2 goes with a bad option value on the command line and 1 with a bad file or
    // panel.
    int exit_code;
    std::vector<std::string> message; // parts standard error holds, in order; {dir} as above
    // A null pointer skips this check.
    const char* absent = nullptr;     // text standard error must not hold
};

std::string panel_text(const std::string& body)
{
    return std::string("[Host]\nmodules=") + NATIVE_DIST_DIR + "\n[Window00]\n" + body;
}

const std::string vsi_line = "gauge00=vsind!vsi, 0, 0, 200\n";
// The gauge name is single-quoted because the arguments pass through a shell; {dist} is replaced
// by `expand` before the run.
const std::string trace_vsi = "trace --modules {dist} --gauge 'vsind!vsi'";

// Copies the shipped module, lets `damage` change it in memory, and writes the result as
// damaged.gau in `dir`. The returned command inspects that file.
std::string damaged_module_case(const fs::path& dir, const std::function<void(std::vector<uint8_t>&)>& damage)
{
    std::vector<uint8_t> module = read_bytes(shipped_module);
    damage(module);
    write_bytes(dir / "damaged.gau", module);
    return "inspect {dir}/damaged.gau";
}

std::vector<HostileCase> hostile_cases()
{
    // The shared opening of the segment errors; each case adds the rest of the message.
    const std::string damaged = "{dir}/damaged.gau: segment ";
    return {
        // Module files the system's loader would fault on.
        {"module_cut_at_1000", [](const fs::path& dir) { return damaged_module_case(dir, [](auto& m) { m.resize(1000); }); },
         1, {damaged, "runs past the end of the 1000-byte file (the file is truncated or damaged)"}},
        {"module_cut_at_4096", [](const fs::path& dir) { return damaged_module_case(dir, [](auto& m) { m.resize(4096); }); },
         1, {damaged, "runs past the end of the 4096-byte file (the file is truncated or damaged)"}},
        {"segment_file_bytes_over_memory",
         [](const fs::path& dir) {
             return damaged_module_case(dir, [](auto& m) {
                 // The first loadable segment's memory size is set 16 bytes below its file size,
                 // so the segment claims more file bytes than it has room for in memory; the
                 // message names segment 0.
                 const size_t header = load_headers(m).front();
                 set64(m, header + elf64::program::memory_size, read_le64(m, header + elf64::program::file_size) - 16);
             });
         },
         1, {damaged + "0 (", "claims more file bytes than its"}},
        {"segment_past_the_file",
         [](const fs::path& dir) {
             return damaged_module_case(dir, [](auto& m) {
                 // The last loadable segment is made as large as the whole file. Unless it starts
                 // at offset 0, its offset plus that size then runs past the file's end.
                 const size_t header = load_headers(m).back();
                 set64(m, header + elf64::program::file_size, m.size());
                 set64(m, header + elf64::program::memory_size, m.size());
             });
         },
         1, {damaged, "runs past the end of the", "-byte file (the file is truncated or damaged)"}},
        {"relocations_far_away",
         [](const fs::path& dir) {
             // The relocation entry's value is moved to an address far outside the module, so the
             // system loader faults when it applies relocations. The case expects that crash to be
             // reported as a damaged file, not as a signal ending panelhost.
             return damaged_module_case(dir, [](auto& m) { set64(m, dynamic_entry_value(m, elf64::dynamic::tag_relocations), 0x7ff000000); });
         },
         1, {"{dir}/damaged.gau: the system loader crashed on it (Segmentation fault): the file is damaged"}},
        // The panel's modules are tried together in one child first; a crash there
        // sends each to its own trial, which names the damaged one.
        {"panel_with_a_module_that_crashes_the_loader",
         [](const fs::path& dir) {
             // The mods folder holds a good copy and a damaged one, and the panel names it
             // relatively as modules=mods.
             fs::create_directory(dir / "mods");
             fs::copy_file(shipped_module, dir / "mods" / "vsind.gau");
             // Only the file that `damaged_module_case` writes matters here; the command it
             // returns is not used.
             damaged_module_case(dir / "mods", [](auto& m) { set64(m, dynamic_entry_value(m, elf64::dynamic::tag_relocations), 0x7ff000000); });
             write_text(dir / "panel.ini", "[Host]\nmodules=mods\n[Window00]\nsize=400,200\n"
                                           "gauge00=vsind!vsi, 0, 0, 200\ngauge01=damaged!vsi, 200, 0, 200\n");
             return std::string("render --panel {dir}/panel.ini --out {dir}/out.png");
         },
         1, {"{dir}/panel.ini:6: gauge01: ", "damaged.gau: the system loader crashed on it (Segmentation fault): the file is damaged"}},
        {"module_fifo",
         [](const fs::path& dir) {
             // Opening a FIFO for reading blocks until some process writes to it, so panelhost has
             // to refuse the file by its type. The timeout in `panelhost` turns a blocked open
             // into a failed case.
             mkfifo((dir / "pipe.gau").c_str(), 0600);
             return std::string("inspect {dir}/pipe.gau");
         },
         1, {"{dir}/pipe.gau: not a module file: it is a FIFO"}},

        // Endless, oversized and misnamed files.
        {"scenario_dev_zero", [](const fs::path&) { return trace_vsi + " --scenario /dev/zero"; },
         1, {"/dev/zero: cannot open the scenario: it is a device"}},
        {"panel_dev_zero", [](const fs::path&) { return std::string("render --panel /dev/zero --out {dir}/out.png"); },
         1, {"/dev/zero: cannot open the panel file: it is a device"}},
        {"scenario_folder", [](const fs::path&) { return trace_vsi + " --scenario {dir}/modules"; },
         1, {"{dir}/modules: cannot open the scenario: it is a folder"}},
        {"scenario_too_big",
         [](const fs::path& dir) {
             // 5 MiB is more than the 4194304-byte (4 MiB) limit the message states.
             write_text(dir / "big.txt", std::string(5 * 1024 * 1024, '#'));
             return trace_vsi + " --scenario {dir}/big.txt";
         },
         1, {"{dir}/big.txt: more than 4194304 bytes, far more than a scenario holds"}},

        // Frames past the one bound, however they are named.
        {"scenario_frame_1e12",
         [](const fs::path& dir) {
             // 10^12 is far above the inclusive bound of 10000000 frames, and the message quotes
             // the frame exactly as it was written.
             write_text(dir / "long.txt", "frame 0 set 65=0\nframe 1000000000000 set 65=1\n");
             return std::string("render --panel {dir}/panel.ini --scenario {dir}/long.txt --out {dir}/out.png");
         },
         1, {"{dir}/long.txt:2: frame '1000000000000' is not a whole number from 0 to 10000000"}},
        {"scenario_time_past_bound",
         [](const fs::path& dir) {
             // The --at message below ties 555555 seconds to frame 10000000, about 18 frames a
             // second, so a time of 1e9 seconds is far past the last frame.
             write_text(dir / "long.txt", "at 1e9 set 65=1\n");
             return trace_vsi + " --scenario {dir}/long.txt";
         },
         1, {"{dir}/long.txt:1: time '1e9' is past the last frame a run may reach (10000000)"}},
        {"scenario_ramp_past_bound",
         [](const fs::path& dir) {
             // The ramp starts well inside the bound at frame 5; only its end passes it.
             write_text(dir / "long.txt", "frame 5 ramp 65=1 over 600000\n");
             return trace_vsi + " --scenario {dir}/long.txt";
         },
         1, {"{dir}/long.txt:1: the ramp ends past the last frame a run may reach (10000000)"}},
        {"render_at_past_bound", [](const fs::path&) { return std::string("render --panel {dir}/panel.ini --at 1e7 --out {dir}/out.png"); },
         2, {"--at '1e7' is not a number of seconds from 0 to 555555 (frame 10000000, the last a run may reach)"}},
        {"trace_frames_past_bound", [](const fs::path&) { return trace_vsi + " --frames 10000001"; },
         2, {"--frames '10000001' is not a whole number from 0 to 10000000"}},

        // Too many gauges, and pictures too large to make.
        {"placements_past_bound",
         [](const fs::path& dir) {
             std::string lines;
             for (int i = 0; i < 257; ++i)
                 lines += "gauge" + std::to_string(i) + "=vsind!vsi, 0, 0, 10\n";
             write_text(dir / "many.ini", panel_text("size=100,100\n" + lines));
             return std::string("render --panel {dir}/many.ini --out {dir}/out.png");
         },
         1, {"{dir}/many.ini:261: gauge256: vsind!vsi: cannot place more than 256 gauges in one panel"}},
        {"window_scale_too_large",
         [](const fs::path& dir) {
             // At scale 8, the 4000 x 300 panel becomes 32000 x 2400; the width passes 16384, so
             // the option is rejected with exit 2.
             write_text(dir / "wide.ini", panel_text("size=4000,300\n" + vsi_line));
             return std::string("window --panel {dir}/wide.ini --scale 8");
         },
         2, {"--scale 8 makes the 4000 x 300-pixel panel 32000 x 2400, larger than 16384 pixels each way"}},
        {"window_far_away",
         [](const fs::path& dir) {
             // The window at x 16000 with width 1000 reaches x 17000, over 16384. No --scale was
             // given, so the message must not blame one.
             write_text(dir / "far.ini", panel_text("size=1000,300\nposition=16000,0\n" + vsi_line));
             return std::string("window --panel {dir}/far.ini");
         },
         1, {"{dir}/far.ini: the panel is 17000 x 300 pixels (to the far corner of its farthest window), larger than 16384"},
         "--scale"},
        {"scale_too_small", [](const fs::path&) { return std::string("render --panel {dir}/panel.ini --scale 1e-300 --out {dir}/out.png"); },
         2, {"--scale '1e-300' is not a number from 0.01 to 16"}},

        // Numbers and messages.
        {"hex_frames", [](const fs::path&) { return trace_vsi + " --frames 0x10"; },
         2, {"--frames '0x10' is not a whole number"}},
        {"spaced_value", [](const fs::path&) { return trace_vsi + " --set '65= 5'"; },
         2, {"' 5' is not a number"}},
        {"nul_in_panel_line",
         [](const fs::path& dir) {
             write_text(dir / "nul.ini", panel_text(std::string("size=400,3") + '\0' + "00\n" + vsi_line));
             return std::string("render --panel {dir}/nul.ini --out {dir}/out.png");
         },
         1, {"{dir}/nul.ini:4: size: '400,3\\x0000' is not W,H"}},
        {"escape_in_scenario_line",
         [](const fs::path& dir) {
             // The raw ESC byte must come out as \x1b, and the absent check makes sure no raw ESC
             // reaches a terminal that shows the error.
             write_text(dir / "esc.txt", "frame 0 set \x1b[31mRED=1\n");
             return trace_vsi + " --scenario {dir}/esc.txt";
         },
         1, {"{dir}/esc.txt:1: unknown token '\\x1b[31mRED'"}, "\x1b"},
        {"damaged_bitmap_names_panel_line",
         [](const fs::path& dir) {
             write_module_with_damaged_needle_bitmap(dir / "modules" / "vsind.gau");
             write_text(dir / "own.ini", "[Host]\nmodules=modules\n[Window00]\nsize=300,300\n" + vsi_line);
             return std::string("render --panel {dir}/own.ini --out {dir}/out.png");
         },
         1, {"{dir}/own.ini:5: gauge00: vsind.gau!vsi: install: vsind.gau bitmap ", "unsupported bit depth 7"}},
    };
}

// Replaces every {dir}, then every {dist}; each inner loop searches again from the start until no
// placeholder is left.
std::string expand(std::string text, const fs::path& dir)
{
    for (auto [from, to] : {std::pair<std::string, std::string>{"{dir}", dir.string()}, {"{dist}", NATIVE_DIST_DIR}})
        for (size_t at; (at = text.find(from)) != std::string::npos;)
            text.replace(at, from.size(), to);
    return text;
}

// A fresh folder for a case, with a good one-gauge panel in it.
fs::path case_dir(const std::string& name)
{
    // Removing the folder first drops files from an earlier run, so an output left behind by a
    // previous run cannot hide a new one. The empty modules folder also serves the case that
    // passes a folder as a scenario.
    const fs::path dir = fs::path(TEST_WORK_DIR) / "hostile" / name;
    fs::remove_all(dir);
    fs::create_directories(dir / "modules");
    write_text(dir / "panel.ini", panel_text("size=300,300\n" + vsi_line));
    return dir;
}

// Standard output is discarded, and standard input is /dev/null so a read from it sees end of
// file. The arguments are joined unquoted, so each case quotes its own.
CommandOutput panelhost(const std::string& args)
{
    // A bound on the time turns a hang into a failed case.
    return run_command("timeout 300 " + shell_quote(PANELHOST) + " " + args + " >/dev/null </dev/null");
}

TEST(HostileInput, EveryCaseEndsInAClearErrorAndWritesNothing)
{
    // The listing is taken after setup, so only files the run itself creates or removes make the
    // final comparison fail.
    for (const HostileCase& c : hostile_cases()) {
        SCOPED_TRACE(c.name);
        const fs::path dir = case_dir(c.name);
        const std::string args = expand(c.setup(dir), dir);
        const std::vector<std::string> before = files_in(dir);
        const CommandOutput run = panelhost(args);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.err;
        // `at` carries over from one part to the next, so the parts must appear in order. After a
        // miss it stays npos, and every later part is reported missing as well.
        size_t at = 0;
        for (const std::string& part : c.message) {
            at = run.err.find(expand(part, dir), at);
            EXPECT_NE(at, std::string::npos) << "'" << expand(part, dir) << "' not in: " << run.err;
        }
        if (c.absent != nullptr) {
            EXPECT_EQ(run.err.find(c.absent), std::string::npos) << run.err;
        }
        // Any file the run wrote or removed in the folder makes the two listings differ.
        EXPECT_EQ(files_in(dir), before);
    }
}

TEST(HostileInput, APanelFileOpeningWithAByteOrderMarkAndALongOutputNameDraw)
{
    const fs::path dir = case_dir("byte_order_mark");
    write_text(dir / "bom.ini", "\xEF\xBB\xBF" + panel_text("size=300,300\n" + vsi_line));
    // 251 'p' characters plus ".png" make 255 bytes.
    const std::string name = std::string(251, 'p') + ".png"; // 255 bytes, the most a name may have
    const CommandOutput run = panelhost("render --panel " + (dir / "bom.ini").string() + " --out " + (dir / name).string());
    EXPECT_EQ(run.exit_code, 0) << run.err;
    // The sorted listing puts "panel.ini" before the name of 'p' characters, because 'a' sorts
    // before 'p'.
    EXPECT_EQ(files_in(dir), (std::vector<std::string>{"bom.ini", "modules", "panel.ini", name}));
}

TEST(HostileInput, AFailedPlayRemovesOnlyTheFrameFilesItMade)
{
    const fs::path dir = case_dir("play_keeps_files");
    write_text(dir / "flight.txt", "frame 0 set 65=0\nframe 3 set 65=1000\n");
    fs::create_directories(dir / "frames");
    // Only this file's name is checked afterwards, not its contents.
    write_text(dir / "frames" / "frame-00001.png", "the user's own file");
    // The animation cannot be written where a folder of its name stands, which fails
    // the run after every frame file was written.
    fs::create_directories(dir / "flight.webp");
    const CommandOutput run = panelhost("play --panel " + (dir / "panel.ini").string() + " --scenario " +
                                        (dir / "flight.txt").string() + " --frames-dir " + (dir / "frames").string() +
                                        " --out " + (dir / "flight.webp").string());
    EXPECT_EQ(run.exit_code, 1) << run.err;
    EXPECT_NE(run.err.find((dir / "flight.webp").string() + ": cannot write"), std::string::npos) << run.err;
    EXPECT_EQ(files_in(dir / "frames"), std::vector<std::string>{"frame-00001.png"});
}

// Every line panelhost prints shows a path from outside escaped, however it is malformed:
// an escape sequence, an overlong escape, a surrogate.
TEST(HostileInput, PathsAreEscapedInTheLinesThatNameThem)
{
    const fs::path dir = case_dir("escaped_paths");
    // Each raw byte that is not printable appears in `shown` as \x followed by two hex digits;
    // printable characters stay as they are.
    const std::string hostile = "p\x1b[2J\xc0\x9b\xed\xa0\x80";
    const std::string shown = "p\\x1b[2J\\xc0\\x9b\\xed\\xa0\\x80";
    fs::copy_file(dir / "panel.ini", dir / (hostile + ".ini"));
    const fs::path panel = dir / (hostile + ".ini");
    const struct {
        std::string args;
        std::string line;
    } cases[] = {
        {"render --panel " + shell_quote(panel.string()) + " --out " + shell_quote((dir / (hostile + ".png")).string()),
         "panelhost: wrote " + (dir / shown).string() + ".png ("},
        {"serve --panel " + shell_quote(panel.string()) + " --listen 127.0.0.1:0",
         "panelhost: serving " + (dir / shown).string() + ".ini at http://127.0.0.1:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args);
        // serve runs until it is stopped: two seconds are enough for its first line.
        const CommandOutput run = run_command("XDG_CONFIG_HOME=" + shell_quote(dir.string()) + " timeout 2 " +
                                              shell_quote(PANELHOST) + " " + c.args + " >/dev/null </dev/null");
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        // Neither the raw ESC byte nor the raw 0xC0 byte may reach standard error.
        EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("\xc0"), std::string::npos) << run.err;
    }
}

} // namespace

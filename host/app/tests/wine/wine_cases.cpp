/*
 * Builds the Windows half of the Wine tests and reads back what it produced. The module list and
 * each module's trace words come from the native build's own inspect output, and damaged copies of
 * the Windows test module are made by walking its PE headers to bitmap 100's resource data entry.
 * All of these become one batch text of quoted lines, each starting with the Windows path of its
 * output file. After the batch runs, the readers here take each output, its .err companion and the
 * status line batch.out holds for it, finding them through the same path functions that wrote the
 * batch.
 */
#include "wine_cases.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include "bytes.h"
#include "json_value.h"
#include "run_command.h"

namespace {

// Reads the whole file; a file that cannot be opened yields an empty string.
std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The whole file as bytes, empty where it cannot be opened.
std::vector<uint8_t> read_bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The file offset of a PE32 file's address (RVA), through its section table; 0 where
// no section holds it.
size_t file_offset(const std::vector<uint8_t>& pe, uint32_t rva)
{
    // Section headers follow the 4-byte signature, the 20-byte file header and the optional
    // header, whose size sits at offset 20; each section header is 40 bytes. Example: e_lfanew
    // 0x80 and a 224-byte optional header put the first section at 0x80 + 24 + 224 = 0x178.
    const size_t header = read_le32(pe, 0x3c); // e_lfanew: "PE\0\0"
    const size_t sections = read_le16(pe, header + 6);
    const size_t optional_size = read_le16(pe, header + 20);
    for (size_t i = 0; i < sections; ++i) {
        const size_t at = header + 24 + optional_size + i * 40;
        const uint32_t address = read_le32(pe, at + 12);  // VirtualAddress
        const uint32_t raw_size = read_le32(pe, at + 16); // SizeOfRawData
        // A section holding rva keeps it at the same distance from its raw data start:
        // VirtualAddress 0x1000, PointerToRawData 0x400 and rva 0x1234 give 0x634.
        if (rva >= address && rva < address + raw_size)
            return read_le32(pe, at + 20) + (rva - address); // PointerToRawData
    }
    return 0;
}

// The file offset of the resource data entry (address, size, code page, reserved) of
// bitmap `id`: the resource tree's type 2, the name `id`, the first language; 0 where
// there is none.
size_t bitmap_data_entry(const std::vector<uint8_t>& pe, uint16_t id)
{
    const size_t header = read_le32(pe, 0x3c);
    // In a PE32 optional header the data directories start at offset 96 and take 8 bytes each;
    // entry 2 is the resource directory.
    const uint32_t resources_rva = read_le32(pe, header + 24 + 96 + 2 * 8); // data directory 2
    const size_t root = file_offset(pe, resources_rva);
    if (root == 0)
        return 0;
    // The entry for `wanted` (any, for 0) in the directory at `directory`.
    auto entry = [&](size_t directory, uint32_t wanted) -> size_t {
        // A resource directory's 16-byte header counts named entries at 12 and ID entries at 14;
        // both kinds are scanned, each entry 8 bytes long.
        const size_t count = read_le16(pe, directory + 12) + read_le16(pe, directory + 14);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = directory + 16 + i * 8;
            // An entry's second word is its target's offset from the resource root; the top bit,
            // which marks a subdirectory, is masked off so the same sum serves for the final data
            // entry.
            if (wanted == 0 || read_le32(pe, at) == wanted)
                return root + (read_le32(pe, at + 4) & 0x7fffffff);
        }
        return 0;
    };
    // Three levels: type 2, then name id, then the first language, whose entry is the data entry
    // itself; a miss at any level gives 0.
    const size_t names = entry(root, 2);
    const size_t languages = names != 0 ? entry(names, id) : 0;
    return languages != 0 ? entry(languages, 0) : 0;
}

std::string windows_path(const std::filesystem::path& path)
{
    // Wine's Z: drive maps the Unix root, so an absolute host path is used as it stands.
    return "Z:" + path.string();
}

} // namespace

std::vector<ModuleCase> module_cases()
{
    // The test module comes first, from its own folders; SHIPPED_MODULES is a comma list whose
    // empty names, as in "a,,b,", are skipped.
    std::vector<ModuleCase> cases = {{"testpair", TEST_MODULE_DIR, WIN32_TEST_MODULE_DIR}};
    std::istringstream shipped(SHIPPED_MODULES);
    for (std::string name; std::getline(shipped, name, ',');)
        if (!name.empty())
            cases.push_back({name, NATIVE_DIST_DIR, WIN32_DIST_DIR});
    return cases;
}

std::vector<std::string> trace_words(const ModuleCase& module, std::string& error)
{
    // Gauge names come from the native build's inspect --json description, so both sides trace the
    // same list; a failed run, unparseable output or no gauges gives an empty result.
    const CommandOutput inspected = run_command(shell_quote(PANELHOST) + " inspect --json " +
                                                shell_quote(module.native_dir + "/" + module.name + ".gau"));
    bool ok = false;
    const JsonValue description = JsonReader::parse(inspected.out, ok);
    if (inspected.exit_code != 0 || !ok || description["gauges"].items.empty()) {
        error = "native inspect of " + module.name + " failed: " + inspected.err;
        return {};
    }
    std::vector<std::string> words = {"trace", "--named", "dir_gyro_offset"};
    for (const JsonValue& gauge : description["gauges"].items)
        words.insert(words.end(), {"--gauge", module.name + "!" + gauge["name"].text});
    // The first gauge is placed a second time so the trace covers two placements sharing its
    // records.
    words.insert(words.end(), {"--gauge", module.name + "!" + description["gauges"][0]["name"].text});
    // A module's own scenario file wins; otherwise generic.txt is used.
    std::string scenario = std::string(SCENARIO_DIR) + "/" + module.name + ".txt";
    if (!std::filesystem::exists(scenario))
        scenario = std::string(SCENARIO_DIR) + "/generic.txt";
    words.insert(words.end(), {"--scenario", scenario});
    return words;
}

std::vector<DamagedResource> damaged_resources()
{
    const std::vector<uint8_t> bytes = read_bytes(std::filesystem::path(WIN32_TEST_MODULE_DIR) / "testpair.gau");
    // Files under 0x400 bytes yield no cases before any header is read.
    if (bytes.size() < 0x400)
        return {};
    const size_t data_entry = bitmap_data_entry(bytes, 100);
    if (data_entry == 0)
        return {};
    const size_t header = read_le32(bytes, 0x3c);
    const uint32_t image_size = read_le32(bytes, header + 24 + 56); // SizeOfImage
    const uint32_t bitmap_size = read_le32(bytes, data_entry + 4);
    const std::filesystem::path dir = wine_batch_dir() / "damaged";
    // Each case rewrites bitmap 100's data entry: outside moves the offset to 0x7ff00000 with the
    // real size, runs_past starts 16 bytes before the image end with the real size, and
    // two_gigabytes keeps the real offset with a size of 0x80000000. With a 0x6000-byte image and
    // a 200-byte bitmap, runs_past claims 0x5ff0 to 0x60b8.
    return {
        {"outside", 0x7ff00000, bitmap_size, image_size, dir / "outside.gau"},
        {"runs_past", image_size - 16, bitmap_size, image_size, dir / "runs_past.gau"},
        {"two_gigabytes", read_le32(bytes, data_entry), 0x80000000, image_size, dir / "two_gigabytes.gau"},
    };
}

bool write_damaged_resources()
{
    std::vector<uint8_t> module = read_bytes(std::filesystem::path(WIN32_TEST_MODULE_DIR) / "testpair.gau");
    // The data entry is found again here because damaged_resources returns only the values to
    // store, not where they go.
    const size_t data_entry = module.size() >= 0x400 ? bitmap_data_entry(module, 100) : 0;
    const std::vector<DamagedResource> cases = damaged_resources();
    if (data_entry == 0 || cases.empty())
        return false;
    std::filesystem::create_directories(cases[0].path.parent_path());
    for (const DamagedResource& damaged : cases) {
        std::vector<uint8_t> copy = module;
        // Only the entry's first two fields, offset and size, are overwritten, little-endian;
        // every other byte stays as in the module.
        store_le(copy.data() + data_entry, damaged.offset, 4);
        store_le(copy.data() + data_entry + 4, damaged.size, 4);
        std::ofstream(damaged.path, std::ios::binary)
            .write(reinterpret_cast<const char*>(copy.data()), static_cast<std::streamsize>(copy.size()));
    }
    return true;
}

std::filesystem::path wine_batch_dir()
{
    return std::filesystem::path(WINE_BATCH_DIR);
}

std::filesystem::path wine_batch_file()
{
    return wine_batch_dir() / "batch.txt";
}

std::filesystem::path trace_output(const ModuleCase& module)
{
    return wine_batch_dir() / ("trace-" + module.name + ".json");
}

std::filesystem::path test_module_output()
{
    return wine_batch_dir() / "inspect-testpair.json";
}

std::filesystem::path damaged_output(const DamagedResource& damaged)
{
    return wine_batch_dir() / ("inspect-" + damaged.name + ".txt");
}

std::string wine_batch_text(std::string& error)
{
    // The first line is a comment, which the fixture subtracts when it counts commands against
    // status lines.
    std::string text = "# The Windows side of the Wine tests, written by wine_batch_tests.\n";
    for (const ModuleCase& module : module_cases()) {
        // The first module whose native inspect fails ends the whole text as empty, with error
        // set.
        std::vector<std::string> words = trace_words(module, error);
        if (words.empty())
            return {};
        words.insert(words.end(), {"--modules", module.win32_dir});
        // Each batch line begins with the Windows path of its output file; the trace words and
        // then the Windows module folder follow.
        words.insert(words.begin(), windows_path(trace_output(module)));
        text += batch_words(words) + "\n";
    }
    text += batch_words({windows_path(test_module_output()), "inspect", "--json",
                         windows_path(std::filesystem::path(WIN32_TEST_MODULE_DIR) / "testpair.gau")}) + "\n";
    // Damaged copies are inspected without --json, so their output is compared as plain text.
    for (const DamagedResource& damaged : damaged_resources())
        text += batch_words({windows_path(damaged_output(damaged)), "inspect", windows_path(damaged.path)}) + "\n";
    return text;
}

std::string windows_output(const std::filesystem::path& output)
{
    std::string text = read_text(output);
    // Carriage returns are removed so the text compares with native output.
    std::erase(text, '\r');
    return text;
}

std::string windows_errors(const std::filesystem::path& output)
{
    return windows_output(output.string() + ".err");
}

int windows_exit_status(const std::filesystem::path& output)
{
    // batch.out holds one status line per command, as "exit <status> <output path>".
    std::istringstream lines(read_text(wine_batch_dir() / "batch.out"));
    const std::string wanted = windows_path(output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        int status = -1;
        std::istringstream words(line);
        std::string exit;
        // The path starts after the space that follows the status, searched from index 5, just
        // past "exit ". Example: "exit 0 Z:/b/trace-x.json" finds the space at 6 and compares
        // "Z:/b/trace-x.json".
        if (words >> exit >> status && exit == "exit" && line.substr(line.find(' ', 5) + 1) == wanted)
            return status;
    }
    return -1;
}

std::string shell_words(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + shell_quote(word);
    return text;
}

std::string batch_words(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) {
        std::string quoted = "\"";
        for (char c : word)
            quoted += c == '"' || c == '\\' ? std::string("\\") + c : std::string(1, c);
        text += (text.empty() ? "" : " ") + quoted + "\"";
    }
    return text;
}

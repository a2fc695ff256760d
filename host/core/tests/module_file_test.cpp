// Opening module files on Linux: the exported records, the bitmap resources of the
// test module, and the files the host refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "bmp.h"
#include "module_file.h"
#include "resource_file.h"

namespace {

using testing::HasSubstr;
using testing::StartsWith;

std::filesystem::path work_dir()
{
    const std::filesystem::path dir = std::filesystem::path(TEST_WORK_DIR) / "module_file";
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<uint8_t> read_file(const std::filesystem::path& path)
{
    std::ifstream stream(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(stream), {});
}

void write_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream stream(path, std::ios::binary | std::ios::trunc);
    stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Image decoded_bitmap(const ModuleFile& file, int32_t id)
{
    auto data = file.bitmap_resource(id);
    EXPECT_TRUE(data) << data.error().message;
    if (!data)
        return {};
    auto image = decode_bitmap_resource(*data, file.name() + " bitmap " + std::to_string(id));
    EXPECT_TRUE(image) << image.error().message;
    return image ? *image : Image{};
}

TEST(ModuleFile, OpensTheTestModuleAndFindsItsRecords)
{
    auto file = ModuleFile::open(NATIVE_TEST_MODULE);
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ((*file)->name(), "testpair");
    EXPECT_EQ((*file)->linkage()->module_id, 19u);
    EXPECT_EQ((*file)->import_table()[0].id, 15u);
    ASSERT_NE(linkage_gauge_table((*file)->linkage())[0], nullptr);
    EXPECT_STREQ(linkage_gauge_table((*file)->linkage())[0]->name, "test_alpha");
}

TEST(ModuleFile, ListsAndReadsTheTestModuleBitmaps)
{
    auto file = ModuleFile::open(NATIVE_TEST_MODULE);
    ASSERT_TRUE(file) << file.error().message;
    auto ids = (*file)->bitmap_ids();
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_EQ(*ids, (std::vector<int32_t>{100, 101}));

    // Bitmap 100: grey, black corners, red at (1, 1).
    const Image face = decoded_bitmap(**file, 100);
    ASSERT_EQ(face.width, 8);
    ASSERT_EQ(face.height, 6);
    EXPECT_EQ(face.bits_per_pixel, 24);
    for (int32_t y = 0; y < face.height; ++y)
        for (int32_t x = 0; x < face.width; ++x) {
            const bool corner = (x == 0 || x == 7) && (y == 0 || y == 5);
            const uint32_t expected = corner ? 0x000000 : x == 1 && y == 1 ? 0xff0000 : 0x808080;
            EXPECT_EQ(face.at(x, y), expected) << "at " << x << "," << y;
        }

    // Bitmap 101: a white line with a blue tip across the middle row, black around it.
    const Image needle = decoded_bitmap(**file, 101);
    ASSERT_EQ(needle.width, 5);
    ASSERT_EQ(needle.height, 3);
    EXPECT_EQ(needle.bits_per_pixel, 8);
    EXPECT_EQ(needle.pixels, (std::vector<uint32_t>{
                                 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
                                 0xffffff, 0xffffff, 0xffffff, 0xffffff, 0x0000ff,
                                 0x000000, 0x000000, 0x000000, 0x000000, 0x000000,
                             }));
}

TEST(ModuleFile, AnUnknownBitmapIdIsAnError)
{
    auto file = ModuleFile::open(NATIVE_TEST_MODULE);
    ASSERT_TRUE(file) << file.error().message;
    auto data = (*file)->bitmap_resource(102);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error().message, NATIVE_TEST_MODULE ": no bitmap resource 102");
}

TEST(ModuleFile, AModuleWithoutResourceSectionHasNoBitmaps)
{
    auto file = ModuleFile::open(PROBE_MODULES "/good.gau");
    ASSERT_TRUE(file) << file.error().message;
    auto ids = (*file)->bitmap_ids();
    ASSERT_TRUE(ids) << ids.error().message;
    EXPECT_TRUE(ids->empty());
}

TEST(ModuleFile, RefusesFilesThatAreNoModule)
{
    const std::filesystem::path text = work_dir() / "notes.gau";
    write_file(text, {'n', 'o', 't', ' ', 'a', ' ', 'm', 'o', 'd', 'u', 'l', 'e', '\n'});
    struct Case {
        std::string path;
        std::string message;
    };
    const Case cases[] = {
        {"missing.gau", "missing.gau: no such module file"},
        {work_dir().string(), work_dir().string() + ": not a module file: it is a folder"},
        {text.string(), text.string() + ": not an ELF file"},
        {PROBE_MODULES "/no_exports.gau", PROBE_MODULES "/no_exports.gau: no exported Linkage ("},
        {PROBE_MODULES "/no_import_table.gau", PROBE_MODULES "/no_import_table.gau: no exported ImportTable ("},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        auto file = ModuleFile::open(test.path);
        ASSERT_FALSE(file);
        EXPECT_THAT(file.error().message, StartsWith(test.message));
    }
}

TEST(ModuleFile, RefusesAModuleWithADamagedResourceSection)
{
    // A copy of the test module whose first resource after the empty entry claims a
    // header bigger than the whole section.
    std::vector<uint8_t> module = read_file(NATIVE_TEST_MODULE);
    auto section = find_elf_section(module, gauge_resource_section, "testpair.gau");
    ASSERT_TRUE(section && *section);
    const size_t header_size_at = static_cast<size_t>(section->value().data() - module.data()) + 32 + 4;
    module[header_size_at + 2] = 0xff;
    const std::filesystem::path damaged = work_dir() / "damaged_resources.gau";
    write_file(damaged, module);

    auto file = ModuleFile::open(damaged);
    ASSERT_FALSE(file);
    EXPECT_THAT(file.error().message, StartsWith(damaged.string() + " .gauge_res: resource entry at offset 32: header of "));
    EXPECT_THAT(file.error().message, HasSubstr("runs past the end of the"));
}

// The bytes of `path` with a trailer no earlier run wrote: new to every verdict.
std::vector<uint8_t> with_unique_trailer(const std::filesystem::path& path)
{
    std::vector<uint8_t> bytes = read_file(path);
    const std::string trailer = std::to_string(getpid()) + "-" +
                                std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
    bytes.insert(bytes.end(), trailer.begin(), trailer.end());
    return bytes;
}

// A module rebuilt, replaced or truncated while it is open changes nothing in the host,
// and opening it again gives its new bytes.
TEST(ModuleFile, KeepsItsOwnCopyWhileTheFileChangesAndReopensItAfresh)
{
    const std::filesystem::path path = work_dir() / "changing.gau";
    write_file(path, read_file(NATIVE_TEST_MODULE));
    auto first = ModuleFile::open(path);
    ASSERT_TRUE(first) << first.error().message;

    // Rewritten in place with another module, as a build does.
    write_file(path, read_file(PROBE_MODULES "/good.gau"));
    auto second = ModuleFile::open(path);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_STREQ(linkage_gauge_table((*second)->linkage())[0]->name, "probe");

    // Then cut to nothing.
    std::filesystem::resize_file(path, 0);
    EXPECT_STREQ(linkage_gauge_table((*first)->linkage())[0]->name, "test_alpha");
    EXPECT_EQ(decoded_bitmap(**first, 100).width, 8);
    EXPECT_EQ(decoded_bitmap(**first, 101).width, 5);
    auto emptied = ModuleFile::open(path);
    ASSERT_FALSE(emptied);
    EXPECT_EQ(emptied.error().message, path.string() + ": not an ELF file");
}

// Trials run in a child process only while the host allows it; a verdict found for the
// same bytes before opens them without a trial, and changed bytes are new bytes.
TEST(ModuleFile, WithoutTrialProcessesOnlyBytesTriedBeforeOpen)
{
    const std::filesystem::path path = work_dir() / "tried.gau";
    write_file(path, with_unique_trailer(NATIVE_TEST_MODULE));
    {
        auto tried = ModuleFile::open(path);
        ASSERT_TRUE(tried) << tried.error().message;
    }
    ModuleFile::allow_trial_processes(false);
    auto again = ModuleFile::open(path);
    write_file(path, with_unique_trailer(NATIVE_TEST_MODULE));
    auto changed = ModuleFile::open(path);
    ModuleFile::allow_trial_processes(true);

    EXPECT_TRUE(again) << again.error().message;
    ASSERT_FALSE(changed);
    EXPECT_THAT(changed.error().message, StartsWith(path.string() + ": its bytes are new to this process"));
    EXPECT_THAT(changed.error().message, HasSubstr("Run 'panelhost inspect " + path.string() + "' once"));
    // Allowed again, the trial runs and the bytes open.
    EXPECT_TRUE(ModuleFile::open(path));
}

// A module whose routine run at load never returns holds only the trial's child, which
// is killed at the time limit; the module is refused and no child is left behind.
TEST(ModuleFile, RefusesAModuleWhoseLoadNeverEnds)
{
    auto file = ModuleFile::open(PROBE_MODULES "/hangs_at_load.gau");
    ASSERT_FALSE(file);
    EXPECT_EQ(file.error().message, PROBE_MODULES "/hangs_at_load.gau: loading it did not end within 5 seconds "
                                                  "(a routine the module runs at load never returns): refused");
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

} // namespace

// Remembered trial verdicts: kept by hash in the cache folder, written safely, and
// never read through a planted link or from a folder that cannot be used.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "trial_verdicts.h"

namespace fs = std::filesystem;

namespace {

fs::path fresh_dir(const char* name)
{
    const fs::path dir = fs::path(TEST_WORK_DIR) / "trial_verdicts" / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

const std::vector<uint8_t> module_bytes = {1, 2, 3};

TEST(TrialVerdicts, HashIsSha256OfTheBytes)
{
    EXPECT_EQ(hex_text(hash_content(std::vector<uint8_t>{'a', 'b', 'c'})),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(TrialVerdicts, AVerdictIsFoundByLaterProcessesAndOnlyForTheSameBytes)
{
    const fs::path folder = fresh_dir("kept") / "cache" / "panelhost";
    const ContentHash hash = hash_content(module_bytes);
    TrialVerdicts(folder).remember_loaded(hash);

    TrialVerdicts later(folder);
    EXPECT_TRUE(later.loaded_before(hash));
    EXPECT_FALSE(later.loaded_before(hash_content(std::vector<uint8_t>{1, 2, 4})));
    // One file, the verdict itself, readable by its owner alone; no temporary left.
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0], "trial-" + hex_text(hash));
    EXPECT_EQ(fs::status(folder / files[0]).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
}

TEST(TrialVerdicts, PlantedLinksAndTornFilesAreNoVerdict)
{
    const fs::path dir = fresh_dir("links");
    const ContentHash hash = hash_content(module_bytes);
    // A verdict elsewhere, and links to it where the host would look.
    const fs::path real = dir / "real" / "panelhost";
    TrialVerdicts(real).remember_loaded(hash);
    const fs::path verdict = real / ("trial-" + hex_text(hash));

    const fs::path linked_file = dir / "linked_file";
    fs::create_directories(linked_file);
    fs::create_symlink(verdict, linked_file / verdict.filename());
    EXPECT_FALSE(TrialVerdicts(linked_file).loaded_before(hash));

    const fs::path linked_folder = dir / "linked_folder";
    fs::create_directory_symlink(real, linked_folder);
    EXPECT_FALSE(TrialVerdicts(linked_folder).loaded_before(hash));
    // Remembering there neither writes through the link nor fails.
    TrialVerdicts(linked_folder).remember_loaded(hash_content(std::vector<uint8_t>{9}));
    EXPECT_FALSE(TrialVerdicts(real).loaded_before(hash_content(std::vector<uint8_t>{9})));

    const fs::path torn = dir / "torn";
    fs::create_directories(torn);
    std::ofstream(torn / verdict.filename()) << hex_text(hash).substr(0, 20);
    EXPECT_FALSE(TrialVerdicts(torn).loaded_before(hash));
}

TEST(TrialVerdicts, AFolderThatCannotBeMadeKeepsVerdictsInMemory)
{
    const fs::path dir = fresh_dir("blocked");
    std::ofstream(dir / "file") << "a file where the cache home would be";
    TrialVerdicts verdicts(dir / "file" / "panelhost");
    const ContentHash hash = hash_content(module_bytes);
    verdicts.remember_loaded(hash);
    EXPECT_TRUE(verdicts.loaded_before(hash));
    EXPECT_FALSE(TrialVerdicts(dir / "file" / "panelhost").loaded_before(hash));
}

} // namespace

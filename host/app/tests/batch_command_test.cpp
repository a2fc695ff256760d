// panelhost batch: the commands a file lists, run in one process, each as it runs by
// itself, its output in files of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "run_command.h"
#include "test_files.h"

namespace {

// Only PANELHOST is quoted for the shell; the arguments go through as given.
std::string panelhost(const std::string& args)
{
    return shell_quote(PANELHOST) + " " + args;
}

// Each command writes what it writes alone, standard error apart; one that fails stops
// nothing; the status lines give each command's exit status.
TEST(BatchCommand, RunsEachLineAsItsOwnCommandIntoItsOwnFiles)
{
    const std::filesystem::path dir = work_dir("batch_runs");
    const std::string modules = std::string("--modules ") + TEST_MODULE_DIR;
    const std::string trace = "trace --gauge testpair!test_alpha --set 65=50 --frames 3 " + modules;
    const std::string failing = "trace --gauge testpair!no_such_gauge " + modules;
    const std::filesystem::path spaced = dir / "with space.json";
    // The file mixes a comment line, an empty line, a CRLF line end and a quoted output name that
    // holds a space, and the batch must accept all of them. The second command names a gauge the
    // module does not have.
    write_text(dir / "batch.txt", "# the comparison\n" + (dir / "trace.json").string() + " " + trace + "\n\n" +
                                      (dir / "failing.json").string() + " " + failing + "\n" + "\"" +
                                      spaced.string() + "\" inspect --json " + TEST_MODULE_DIR "/testpair.gau\r\n");

    const CommandOutput batch = run_command(panelhost("batch " + shell_quote((dir / "batch.txt").string())));
    // Exit 1 because one command failed, even though the other two still ran.
    EXPECT_EQ(batch.exit_code, 1) << batch.err;
    // One "exit STATUS FILE" line per command, in the file's order.
    EXPECT_EQ(batch.out, "exit 0 " + (dir / "trace.json").string() + "\nexit 1 " + (dir / "failing.json").string() +
                             "\nexit 0 " + spaced.string() + "\n");
    EXPECT_EQ(batch.err, "");

    // Each command is run again on its own, so that what it wrote inside the batch can be compared
    // byte for byte with what it writes alone.
    const CommandOutput alone = run_command(panelhost(trace));
    ASSERT_EQ(alone.exit_code, 0);
    EXPECT_EQ(read_text(dir / "trace.json"), alone.out);
    EXPECT_EQ(read_text(dir / "trace.json.err"), "");
    const CommandOutput failed_alone = run_command(panelhost(failing));
    // The failing command leaves an empty output file, and its standard error goes to the same
    // name with .err added.
    EXPECT_EQ(read_text(dir / "failing.json"), "");
    EXPECT_EQ(read_text(dir / "failing.json.err"), failed_alone.err);
    EXPECT_NE(failed_alone.err, "");
    EXPECT_EQ(read_text(spaced),
              run_command(panelhost("inspect --json " + std::string(TEST_MODULE_DIR) + "/testpair.gau")).out);
}

// A batch file with a bad line runs nothing and says where it is wrong.
TEST(BatchCommand, RefusesABadBatchFileBeforeRunningAnything)
{
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"out.txt tokens \"unended", "a quoted word has no closing quote"},
        {"out.txt tokens \"a\"b", "a quoted word runs on after its closing quote"},
        {"out.txt tok\"ens\"", "a quote inside a word (quote the whole word)"},
        {"out.txt", "no command after the output file (OUTPUT COMMAND [ARGUMENT]...)"},
        {"\"\" tokens", "the output file's name is empty"},
        {"out.txt batch other.txt", "a batch runs no batch"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.line);
        const std::filesystem::path dir = work_dir("batch_refused");
        const std::filesystem::path file = dir / "batch.txt";
        write_text(file, (dir / "first.txt").string() + " tokens\n" + test.line + "\n");
        // Run from the case's own folder, so a relative name like out.txt would be written there.
        const CommandOutput batch = run_command("cd " + shell_quote(dir.string()) + " && " +
                                                panelhost("batch " + shell_quote(file.string())));
        EXPECT_EQ(batch.exit_code, 1);
        EXPECT_EQ(batch.err, "panelhost: " + file.string() + ":2: " + test.error + "\n");
        EXPECT_EQ(batch.out, "");
        EXPECT_FALSE(std::filesystem::exists(dir / "first.txt"));
    }
    // A batch file that cannot be read is named in the error.
    const CommandOutput missing = run_command(panelhost("batch /no/such/batch.txt"));
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("/no/such/batch.txt"), std::string::npos) << missing.err;
}

} // namespace

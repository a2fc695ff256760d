// The option tables: how a command line is read from one, and the help it writes.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "command_line.h"
#include "run_command.h"

namespace {

// A command of its own for the tests: a group included into a member, a flag, a
// repeated option, a required one, one of a set, and an option read after another.
struct Window {
    // Stays empty when --window is not given.
    std::optional<int64_t> number;
    bool bare = false;
};

struct Values {
    std::string out;
    Window window;
    std::vector<std::string> names;
    std::optional<std::string> scenario;
    std::optional<std::string> feed;
    std::optional<std::string> record;
};

// Included into test_table through Values::window, so its options read into that member.
const OptionTable<Window>& window_group()
{
    static const OptionTable<Window> table =
        OptionTable<Window>()
            .add({"window", "NN", "the window to open"}, whole(&Window::number, 0, 99))
            .add({"bare", "", "without a frame"}, flag(&Window::bare));
    return table;
}

// The --record reader checks values.feed, so it depends on --feed being read first; the order of
// the table, not of the command line, makes sure of that.
const OptionTable<Values>& test_table()
{
    static const OptionTable<Values> table =
        OptionTable<Values>()
            .add({"out", "FILE.png", "the picture to write", Need::Required}, text(&Values::out))
            .add(&Values::window, window_group())
            .add({"name", "NAME", "a name, as often as needed; a long help text that runs over more than one line "
                                  "of eighty characters",
                  Need::Repeated},
                 [](Values& values, const std::string& name, const std::string&) {
                     values.names.push_back(name);
                     return done();
                 })
            .add({"scenario", "FILE", "the scenario"}, text(&Values::scenario))
            .add({"feed", "SOURCE", "the feed"}, text(&Values::feed))
            .add({"record", "FILE", "what the feed brings"},
                 [](Values& values, const std::string& file, const std::string& what) -> Status {
                     if (!values.feed)
                         return Error{what + " needs --feed"};
                     values.record = file;
                     return done();
                 })
            .one_of({"scenario", "feed"});
    return table;
}

// Splits on whitespace only, with no quoting, which the test lines do not need.
std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> split;
    for (std::string word; in >> word;)
        split.push_back(word);
    return split;
}

TEST(OptionTable, ReadsGroupsFlagsAndRepeatsInTheTablesOrder)
{
    // --record comes before --feed on the line but is read after it, as the table has it.
    auto values = test_table().read(words("--record r.txt --name a --window 07 --out x.png --bare --feed - --name b"));
    ASSERT_TRUE(values.ok()) << values.error().message;
    EXPECT_EQ(values->out, "x.png");
    EXPECT_EQ(values->window.number, 7);
    EXPECT_TRUE(values->window.bare);
    EXPECT_EQ(values->names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(values->feed, "-");
    EXPECT_EQ(values->record, "r.txt");
    // one_of takes one of its options; the other stays empty.
    EXPECT_FALSE(values->scenario.has_value());
}

TEST(OptionTable, ABadCommandLineNamesTheOptionAndWhatIsWrong)
{
    // Each case breaks one rule. "--out=x.png" shows that a value must be the next word, "--window
    // 100" is one past the range 0 to 99, and the last case fails because --scenario does not
    // satisfy the need of --record for --feed.
    const struct {
        const char* args;
        const char* message;
    } cases[] = {
        {"--out x.png --scenario s --nam a", "unknown option '--nam'; did you mean '--name'?"},
        {"--out x.png --scenario s --speed 3", "unknown option '--speed'"},
        {"--out=x.png --scenario s", "unknown option '--out=x.png': give the value as the next word (--out x.png)"},
        {"--out x.png --scenario s --window", "option '--window' needs a value (--window NN)"},
        {"--out x.png --scenario s --bare --bare", "option '--bare' given twice"},
        {"--out x.png --scenario s extra", "unexpected argument 'extra'"},
        {"--scenario s --name a", "--out FILE.png is required"},
        {"--out x.png --name a", "--scenario FILE or --feed SOURCE is required"},
        {"--out x.png --scenario s --window 100", "--window '100' is not a whole number from 0 to 99"},
        {"--out x.png --scenario s --record r.txt", "--record needs --feed"},
    };
    for (const auto& c : cases) {
        auto values = test_table().read(words(c.args));
        // ASSERT ends the whole test at the first case that reads without error.
        ASSERT_FALSE(values.ok()) << c.args;
        EXPECT_EQ(values.error().message, c.message) << c.args;
    }
}

TEST(OptionTable, HelpListsEveryOptionInLinesThatFitATerminal)
{
    const OptionsHelp help = test_table().help();
    // The required option comes first, the one_of pair in parentheses, and everything else as
    // [OPTIONS].
    EXPECT_EQ(usage_line("test", help), "panelhost test --out FILE.png (--scenario FILE | --feed SOURCE) [OPTIONS]");
    const std::string text = help_text("test", "Tests the tables.", help);
    // rfind at position 0 is a starts-with test.
    EXPECT_EQ(text.rfind("usage: panelhost test --out FILE.png (--scenario FILE | --feed SOURCE) [OPTIONS]\n\n"
                         "Tests the tables.\n\noptions:\n",
                         0),
              0u)
        << text;
    // A repeated option is listed with "..." after its value name. The help wraps before 80
    // columns and continues under the help column, 26 characters in.
    EXPECT_NE(text.find("\n  --name NAME...          a name, as often as needed; a long help text that runs\n"
                        "                          over more than one line of eighty characters\n"),
              std::string::npos)
        << text;
    // The trailing space makes sure each option is listed with exactly its value name, or with
    // none.
    for (const char* option : {"--out FILE.png ", "--window NN ", "--bare ", "--scenario FILE ", "--feed SOURCE ",
                               "--record FILE "})
        EXPECT_NE(text.find(std::string("\n  ") + option), std::string::npos) << option;
}

TEST(OptionTable, AnOperandIsTheOneWordThatIsNoOption)
{
    struct Sheet {
        std::string module;
        bool json = false;
    };
    const auto table = OptionTable<Sheet>()
                           .operand("MODULE", "module file", &Sheet::module)
                           .add({"json", "", "as JSON"}, flag(&Sheet::json));
    // "vsind" is the only word that is neither an option nor an option's value, so it becomes the
    // operand.
    auto read = table.read({"--json", "vsind"});
    ASSERT_TRUE(read.ok()) << read.error().message;
    EXPECT_EQ(read->module, "vsind");
    EXPECT_TRUE(read->json);
    // No word and two words fail with the same message, built from the operand's description.
    for (const auto& args : {std::vector<std::string>{}, std::vector<std::string>{"a", "b"}}) {
        auto wrong = table.read(args);
        ASSERT_FALSE(wrong.ok());
        EXPECT_EQ(wrong.error().message, "give exactly one module file");
    }
    EXPECT_EQ(usage_line("sheet", table.help()), "panelhost sheet MODULE [OPTIONS]");
}

std::string panelhost(const std::string& args)
{
    return shell_quote(PANELHOST) + " " + args;
}

// Every command's help, from panelhost itself: each option it lists is one its parser
// knows, and the lines fit a terminal.
TEST(CommandHelp, EveryOptionACommandListsIsOneItTakes)
{
    const CommandOutput all = run_command(panelhost("--help"));
    ASSERT_EQ(all.exit_code, 0) << all.err;
    std::vector<std::string> commands;
    // Each command appears in the general help on a line made of two spaces and "panelhost ".
    const std::regex command_line("\n  panelhost ([a-z-]+)");
    for (auto it = std::sregex_iterator(all.out.begin(), all.out.end(), command_line); it != std::sregex_iterator();
         ++it)
        commands.push_back((*it)[1]);
    EXPECT_EQ(commands, (std::vector<std::string>{"trace", "inspect", "tokens", "flightgear-protocol", "render", "play",
                                                  "sheet", "window", "serve", "bench", "batch"}));
    size_t listed = 0;
    for (const std::string& command : commands) {
        const CommandOutput help = run_command(panelhost(command + " --help"));
        ASSERT_EQ(help.exit_code, 0) << command;
        EXPECT_EQ(help.out.rfind("usage: panelhost " + command, 0), 0u) << help.out;
        std::istringstream lines(help.out);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_LE(line.size(), 80u) << command << ": " << line;
            std::smatch option;
            // Group 1 is the option and group 2 its value word, which stops at a space or a dot. "
            // --out FILE.png" gives " FILE", "  --name NAME..." gives " NAME", and "  --bare
            // without a frame" gives none, because another space follows the first one.
            if (!std::regex_search(line, option, std::regex("^  (--[a-z-]+)( [^ .]+)?")))
                continue;
            ++listed;
            // Given with a value, the option is known: whatever the command says then,
            // it is not that the option is unknown.
            const std::string given = option[1].str() + (option[2].matched ? " 1" : "");
            const CommandOutput run =
                run_command("timeout 20 " + panelhost(command + " " + given + " --out /no/such/x.png"));
            EXPECT_EQ(run.err.find("unknown option '" + option[1].str()), std::string::npos) << command << ": " << run.err;
        }
    }
    // A floor on the count, so a regex that matched nothing cannot let the test pass.
    EXPECT_GT(listed, 50u) << "the options sections were read";
}

} // namespace

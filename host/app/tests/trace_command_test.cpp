// panelhost trace, inspect and their errors, run as a user runs them.
#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "json_value.h"
#include "run_command.h"
#include "test_files.h"

namespace {

using Keys = std::vector<std::string>;

std::string write_file(const std::string& name, const std::string& text)
{
    std::filesystem::create_directories(TEST_WORK_DIR);
    const std::string path = std::string(TEST_WORK_DIR) + "/" + name;
    std::ofstream(path) << text;
    return path;
}

std::string panelhost(const std::string& args)
{
    return shell_quote(PANELHOST) + " " + args;
}

const std::string modules = std::string("--modules ") + TEST_MODULE_DIR;

// With no --frames, the trace covers frames 0 to 2 and prints one JSON line per gauge per frame in
// --gauge order, so line index is frame × 2 + gauge position: alpha on frame 2 is 2 × 2 + 0 = 4
// and beta is 5.
TEST(TraceCommand, PrintsOneObjectPerGaugePerFrameWithExactlyTheseKeys)
{
    const std::string scenario = write_file("keys.txt", "frame 0 set 65=50 PANEL_LIGHTS=1\nframe 2 click test_alpha 5 2\n");
    const auto run = panelhost("trace --gauge 'testpair!test_alpha' --gauge 'testpair!test_beta' " + modules +
                               " --scenario " + scenario + " --named dir_gyro_offset");
    const CommandOutput output = run_command(run);
    ASSERT_EQ(output.exit_code, 0) << output.err;
    bool ok = false;
    const auto lines = json_lines(output.out, ok);
    ASSERT_TRUE(ok) << output.out;
    ASSERT_EQ(lines.size(), 6u) << "frames 0..2, two gauges each";

    const JsonValue& alpha = lines[4];
    EXPECT_EQ(alpha.keys(), (Keys{"frame", "placement", "gauge", "module", "elements", "key_events", "named"}));
    EXPECT_EQ(alpha["frame"].number, 2);
    EXPECT_EQ(alpha["placement"].text, "gauge00");
    EXPECT_EQ(alpha["gauge"].text, "test_alpha");
    EXPECT_EQ(alpha["module"].text, "testpair");
    EXPECT_EQ(alpha["elements"][0].keys(), (Keys{"index", "kind", "flags", "hidden"}));
    // The needle's value is twice the 50 that the scenario sets on token 65, as the callback
    // doubles its source.
    EXPECT_EQ(alpha["elements"][1].keys(), (Keys{"index", "kind", "flags", "hidden", "value", "angle", "source"}));
    EXPECT_EQ(alpha["elements"][1]["kind"].text, "Needle");
    EXPECT_EQ(alpha["elements"][1]["value"].number, 100);
    EXPECT_EQ(alpha["elements"][1]["angle"].number, 270);
    EXPECT_EQ(alpha["elements"][2].keys(), (Keys{"index", "kind", "flags", "hidden", "x", "y", "source"}));
    ASSERT_EQ(alpha["key_events"].items.size(), 1u);
    // The click on frame 2 shows as one key event pair, event number then value, on the frame it
    // happens.
    EXPECT_EQ(alpha["key_events"][0][0].number, 65717);
    EXPECT_EQ(alpha["key_events"][0][1].number, 42);
    EXPECT_EQ(alpha["named"].keys(), (Keys{"dir_gyro_offset"}));

    const JsonValue& beta = lines[5];
    EXPECT_EQ(beta["placement"].text, "gauge01");
    // A hidden element prints no value key, only the four common keys and its source.
    EXPECT_EQ(beta["elements"][1].keys(), (Keys{"index", "kind", "flags", "hidden", "source"}));
    EXPECT_TRUE(beta["elements"][1]["hidden"].boolean);
    EXPECT_EQ(beta["elements"][1]["flags"].number, 0x40000003);
    EXPECT_EQ(beta["elements"][2].keys(), (Keys{"index", "kind", "flags", "hidden", "value", "text", "source"}));
    // The text element prints 50 as the three-character string "050".
    EXPECT_EQ(beta["elements"][2]["text"].text, "050");
    EXPECT_EQ(beta["elements"][4].keys(), (Keys{"index", "kind", "flags", "hidden", "x", "y", "rotation", "source"}));
    EXPECT_TRUE(beta["key_events"].items.empty());
}

// A panel file places the gauges and sets the module folder, the named variables
// and the key delay; its trace is that of the same gauges named one by one.
// --frames counts frames and --frame names the last one: the two spellings meet.
TEST(TraceCommand, FrameNumberAndFrameCountSpellTheSameRun)
{
    // The same gauge and setting are run twice: once with a frame count and once with the last
    // frame's number.
    const std::string gauge = "trace --gauge 'testpair!test_alpha' " + modules + " --set 65=7 ";
    const CommandOutput counted = run_command(panelhost(gauge + "--frames 3"));
    const CommandOutput numbered = run_command(panelhost(gauge + "--frame 2"));
    ASSERT_EQ(counted.exit_code, 0) << counted.err;
    // Three frames, 0 to 2, with one gauge each, give three newline-ended lines. The numbered run
    // must then match byte for byte.
    EXPECT_EQ(std::count(counted.out.begin(), counted.out.end(), '\n'), 3);
    EXPECT_EQ(numbered.out, counted.out);
}

TEST(TraceCommand, APanelTracesAsItsGaugesNamedOneByOne)
{
    // The [Host] section carries the module folder, the named variable with its type and the key
    // delay. These are the values the --gauge run passes as --modules, --named and --key-delay.
    const std::string panel = write_file("pair.ini", std::string("[Host]\nmodules=") + TEST_MODULE_DIR +
                                                         "\nnamed=dir_gyro_offset:int32\nkey_delay=2\n"
                                                         "[Window00]\nsize=300,200\n"
                                                         "gauge00=testpair!test_alpha, 0, 0, 80\n"
                                                         "gauge01=testpair!test_beta, 100, 0, 50\n");
    const std::string scenario = write_file("pair.txt", "frame 0 set 65=50 PANEL_LIGHTS=1\nframe 2 click test_alpha 5 2\n");
    // Both runs share the scenario, --frames 6 and --set 65=40, so the only difference between
    // them is where the gauges and host settings come from.
    const CommandOutput by_panel =
        run_command(panelhost("trace --panel " + panel + " --scenario " + scenario + " --frames 6 --set 65=40"));
    const CommandOutput by_gauges = run_command(
        panelhost("trace --gauge 'testpair!test_alpha' --gauge 'testpair!test_beta' " + modules +
                  " --named dir_gyro_offset --key-delay 2 --scenario " + scenario + " --frames 6 --set 65=40"));
    ASSERT_EQ(by_panel.exit_code, 0) << by_panel.err;
    ASSERT_EQ(by_gauges.exit_code, 0) << by_gauges.err;
    EXPECT_EQ(by_panel.out, by_gauges.out);

    bool ok = false;
    const auto lines = json_lines(by_panel.out, ok);
    ASSERT_TRUE(ok) << by_panel.out;
    ASSERT_EQ(lines.size(), 12u) << "frames 0..5, two gauges each";
    EXPECT_EQ(lines[0]["gauge"].text, "test_alpha");
    EXPECT_EQ(lines[1]["gauge"].text, "test_beta");
    EXPECT_EQ(lines[1]["named"].keys(), (Keys{"dir_gyro_offset"}));
    ASSERT_EQ(lines[4]["key_events"].items.size(), 1u) << "the click on frame 2 sends one";
}

// A gauge placed twice: a click reaches the placement its panel key names, --gauge
// traces the placements it names, and every placement shows the text it writes.
TEST(TraceCommand, PanelKeysNamePlacementsInScenariosAndTraces)
{
    // test_alpha is placed as gauge00 and gauge02, and test_beta as gauge01 and gauge03.
    const std::string panel = write_file("twice.ini", std::string("[Host]\nmodules=") + TEST_MODULE_DIR +
                                                          "\n[Window00]\nsize=300,200\n"
                                                          "gauge00=testpair!test_alpha, 0, 0, 80\n"
                                                          "gauge01=testpair!test_beta, 100, 0, 50\n"
                                                          "gauge02=testpair!test_alpha, 0, 100, 80\n"
                                                          "gauge03=testpair!test_beta, 100, 100, 50\n");
    // The frame 1 click names a placement key in capitals. The frame 2 click names a gauge, which
    // the assertions below show lands on gauge00, its first placement.
    const std::string scenario = write_file("twice.txt", "frame 0 set 65=50\nframe 1 click GAUGE02 5 2\n"
                                                         "frame 2 click test_alpha 5 2\n");
    // --gauge takes a placement key (gauge02) or a gauge name (test_beta, both its placements).
    // The traced placements come out in placement order, gauge01, gauge02 and gauge03, not in
    // option order.
    const CommandOutput output = run_command(
        panelhost("trace --panel " + panel + " --scenario " + scenario + " --gauge gauge02 --gauge test_beta"));
    ASSERT_EQ(output.exit_code, 0) << output.err;
    bool ok = false;
    const auto lines = json_lines(output.out, ok);
    ASSERT_TRUE(ok) << output.out;
    // Three frames times three traced placements give nine lines. Line i is placement i % 3 on
    // frame i / 3.
    ASSERT_EQ(lines.size(), 9u) << "frames 0..2, three placements each";
    const char* keys[] = {"gauge01", "gauge02", "gauge03"};
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines[i]["placement"].text, keys[i % 3]) << "line " << i;
    EXPECT_EQ(lines[4]["key_events"].items.size(), 1u) << "gauge02 takes the click by its key";
    EXPECT_TRUE(lines[7]["key_events"].items.empty()) << "test_alpha by name is gauge00, not traced";
    EXPECT_EQ(lines[6]["elements"][2]["text"].text, "050");
    EXPECT_EQ(lines[8]["elements"][2]["text"].text, "050");

    const CommandOutput unknown = run_command(panelhost("trace --panel " + panel + " --gauge gauge07"));
    EXPECT_EQ(unknown.exit_code, 2);
    // Only the first line of the error is compared. It lists every placement with its gauge.
    EXPECT_EQ(unknown.err.substr(0, unknown.err.find('\n')),
              "panelhost trace: --gauge: no gauge 'gauge07' is placed (placed: gauge00 test_alpha, gauge01 test_beta, "
              "gauge02 test_alpha, gauge03 test_beta)");
}

// Each case sets token 65 and finds the needle's doubled value in the output. Finite values must
// print so they read back exactly, including -0. NaN and the infinities print as JSON strings.
TEST(TraceCommand, NumbersReadBackExactlyAndNonFiniteOnesAreStrings)
{
    const struct {
        const char* set;
        const char* value_text; // the needle value as printed (callback doubles the source)
    } cases[] = {
        {"0.1", "0.2"},
        {"1e-300", "2e-300"},
        {"123456.789", "246913.578"},
        {"-0", "-0"},
        {"nan", "\"nan\""},
        {"inf", "\"inf\""},
        {"-inf", "\"-inf\""},
    };
    for (const auto& c : cases) {
        const CommandOutput output =
            run_command(panelhost("trace --gauge 'testpair!test_alpha' " + modules + " --set 65=" + c.set));
        ASSERT_EQ(output.exit_code, 0) << output.err;
        // The trailing comma stops a longer number, for example 0.25, from matching a shorter
        // expected one such as 0.2.
        EXPECT_NE(output.out.find(std::string("\"value\":") + c.value_text + ","), std::string::npos)
            << c.set << ": " << output.out;
    }
}

// Usage and option errors end with status 2. Errors from module, panel and scenario files end with
// status 1.
TEST(TraceCommand, ErrorsSayWhatIsWrongAndExitNonZero)
{
    const std::string bad_scenario = write_file("bad.txt", "frame 0 set 65=1\nframe 1 set WIND=3\n");
    const std::string unplaced = write_file("unplaced.txt", "frame 4 click vsi 1 1\n");
    const std::string bad_panel = write_file("bad.ini", std::string("[Host]\nmodules=") + TEST_MODULE_DIR +
                                                            "\n[Window00]\nsize=300,200\ngauge00=testpair!test_gamma, 0, 0, 80\n");
    const std::string dir = TEST_MODULE_DIR;
    const struct {
        std::string args;
        int exit_code;
        std::string message;
    } cases[] = {
        {"trace --gauge 'nothing!x' " + modules, 1, "panelhost: " + dir + "/nothing.gau: "},
        {"trace --gauge 'testpair!gamma' " + modules, 1,
         "panelhost: " + dir + "/testpair.gau: no gauge named 'gamma' (it has test_alpha, test_beta)\n"},
        {"trace --gauge 'testpair!test_alpha' " + modules + " --set WIND=3", 2,
         "panelhost trace: --set: unknown token 'WIND' (`panelhost tokens` lists them)\n"},
        {"trace --gauge 'testpair!test_alpha' " + modules + " --set VERTICAL_SPED=3", 2,
         "panelhost trace: --set: unknown token 'VERTICAL_SPED'; did you mean 'VERTICAL_SPEED'?"},
        {"trace --gauge 'testpair!test_alpha' " + modules + " --sett 65=1", 2,
         "panelhost trace: unknown option '--sett'; did you mean '--set'?\n"},
        {"inspect " + std::string(WIN32_TEST_MODULE_DIR) + "/testpair.gau", 1,
         "panelhost: " + std::string(WIN32_TEST_MODULE_DIR) + "/testpair.gau: is a Windows module; this host loads Linux "
         "modules (dist/native). Run Windows modules with panelhost.exe under Wine"},
        {"trace --gauge 'testpair!test_alpha' " + modules + " --scenario " + bad_scenario, 1,
         "panelhost: " + bad_scenario + ":2: unknown token 'WIND' (`panelhost tokens` lists them)\n"},
        {"trace --gauge 'testpair!test_alpha' " + modules + " --scenario " + unplaced, 1,
         "panelhost: " + unplaced + ":1: no gauge 'vsi' is placed (placed: gauge00 test_alpha)\n"},
        {"trace --gauge 'testpair!test_alpha' " + modules + " --scenario /no/such/file", 1,
         "panelhost: /no/such/file: cannot open the scenario: no such file\n"},
        {"trace --gauge test_alpha", 2, "panelhost trace: --gauge 'test_alpha' is not MODULE!GAUGE\n"},
        {"trace --frames 2", 2, "panelhost trace: --gauge MODULE!GAUGE or --panel FILE is required\n"},
        {"trace --panel " + bad_panel + " --key-delay 3", 2,
         "panelhost trace: --key-delay goes without --panel (the panel file gives it)\n"},
        {"trace --panel " + bad_panel, 1, "panelhost: " + bad_panel + ":5: gauge00: no gauge 'test_gamma' in module testpair.gau\n"},
        {"trace --panel /no/such.ini", 1, "panelhost: /no/such.ini: cannot open the panel file: no such file\n"},
        {"trace --gauge 'testpair!test_alpha' --frames many", 2, "panelhost trace: --frames 'many' is not a whole number from 0 to 10000000\n"},
        {"trace --gauge 'testpair!test_alpha' --key-delay soon", 2,
         "panelhost trace: --key-delay 'soon' is not a whole number from 0 to 10000000\n"},
        {"trace --speed 3", 2, "panelhost trace: unknown option '--speed'\n"},
        {"inspect", 2, "panelhost inspect: give exactly one module file\n"},
        {"fly", 2, "panelhost: unknown command 'fly'\n"},
        {"rendr", 2, "panelhost: unknown command 'rendr'; did you mean 'render'?\n"},
    };
    for (const auto& c : cases) {
        const CommandOutput output = run_command(panelhost(c.args));
        EXPECT_EQ(output.exit_code, c.exit_code) << c.args;
        // Only the start of standard error is compared, as long as the expected message. A message
        // without a final newline, such as the nothing.gau case, leaves the rest of its line
        // unchecked.
        EXPECT_EQ(output.err.substr(0, c.message.size()), c.message) << c.args;
        // A failing command writes nothing to standard output.
        EXPECT_TRUE(output.out.empty()) << c.args;
    }
}

TEST(InspectCommand, JsonDescribesTheInstalledGaugesAndEveryBitmap)
{
    const CommandOutput output = run_command(panelhost("inspect --json " + std::string(TEST_MODULE_DIR) + "/testpair.gau"));
    ASSERT_EQ(output.exit_code, 0) << output.err;
    bool ok = false;
    const JsonValue module = JsonReader::parse(output.out, ok);
    ASSERT_TRUE(ok) << output.out;
    // The expected vectors fix both which keys appear and their order.
    EXPECT_EQ(module.keys(), (Keys{"module", "module_id", "gauges", "bitmaps"}));
    EXPECT_EQ(module["module"].text, "testpair");
    EXPECT_EQ(module["module_id"].number, 19);
    const JsonValue& alpha = module["gauges"][0];
    EXPECT_EQ(alpha.keys(), (Keys{"name", "version", "default_width", "default_height", "gauge_callback", "mouse", "elements"}));
    EXPECT_EQ(alpha["mouse"].items.size(), 4u);
    EXPECT_EQ(alpha["mouse"][1].keys(), (Keys{"kind", "box", "cursor", "help_id", "event_mask", "function"}));
    EXPECT_EQ(alpha["mouse"][1]["event_mask"].number, 0x20200000);
    const JsonValue& needle = alpha["elements"][1];
    EXPECT_EQ(needle.keys(), (Keys{"index", "kind", "bitmap", "position", "offset", "flags", "failures", "source_token", "table",
                                   "rate_limit", "callback"}));
    // needle["table"][2][2] indexes the needle's table: row 2, column 2.
    EXPECT_EQ(needle["table"][2][2].number, 200);
    EXPECT_EQ(needle["failures"][0][0].number, 20);
    const JsonValue& text = module["gauges"][1]["elements"][2];
    EXPECT_EQ(text["font"].text, "ARIAL");
    EXPECT_EQ(text["layout"].number, 0x25);
    const JsonValue& sprite = module["gauges"][1]["elements"][4];
    EXPECT_EQ(sprite["axes"].keys(), (Keys{"x", "y", "rotation"}));
    EXPECT_EQ(sprite["axes"]["rotation"]["token"].number, 84);
    ASSERT_EQ(module["bitmaps"].items.size(), 2u);
    EXPECT_EQ(module["bitmaps"][0].keys(), (Keys{"id", "width", "height", "bpp"}));
    EXPECT_EQ(module["bitmaps"][1]["id"].number, 101);
    EXPECT_EQ(module["bitmaps"][1]["bpp"].number, 8);
}

} // namespace

namespace {

// A gauge's name is the module's bytes: inspect shows control bytes in it escaped, so
// none reaches the terminal.
TEST(InspectCommand, AGaugeNameIsShownWithItsControlBytesEscaped)
{
    // work_dir clears the folder first, so an altered module from an earlier run cannot be read
    // back.
    const std::filesystem::path dir = work_dir("inspect-name");
    std::ifstream in(std::string(TEST_MODULE_DIR) + "/testpair.gau", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Matching the name with its terminating NUL finds the whole name, not a longer one that
    // starts with it.
    const std::string name("test_alpha\0", 11);
    const size_t at = bytes.find(name);
    ASSERT_NE(at, std::string::npos);
    // The replacement is also 11 bytes, so every later offset in the module stays the same. The
    // new name holds an ESC and a BEL byte.
    bytes.replace(at, name.size(), std::string("te\x1b]0;pwn\a\0", 11));
    write_text(dir / "testpair.gau", bytes);
    const CommandOutput run = run_command(shell_quote(PANELHOST) + " inspect " + (dir / "testpair.gau").string());
    ASSERT_EQ(run.exit_code, 0) << run.err;
    // The control bytes must appear as \x1b and \x07 escapes in the line describing the gauge.
    EXPECT_NE(run.out.find("gauge te\\x1b]0;pwn\\x07: version 700"), std::string::npos) << run.out;
    // No raw ESC or BEL may reach standard output at all.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(run.out.find('\a'), std::string::npos);
}

} // namespace

namespace {

// Every command that writes its results to standard output tells when they could not
// be written there, whether the first block fails, a later one or the last flush.
TEST(StandardOutput, AFullDiskEndsEveryCommandWithTheReasonAndStatus1)
{
    const std::string module = std::string(TEST_MODULE_DIR) + "/testpair.gau";
    const std::string default_panel = std::string(SOURCE_DIR) + "/panels/default.ini";
    const std::string trace = "trace --gauge 'testpair!test_alpha' --gauge 'testpair!test_beta' " + modules;
    // The short trace writes its few lines at the end. The 20000-frame trace writes many blocks,
    // the first of which fails. The rest cover help text, tokens, inspect and bench in both text
    // and JSON.
    const std::string commands[] = {
        trace + " --frames 2",     // a few lines, written at the end
        trace + " --frames 20000", // many blocks, the first of which fails
        "inspect " + module,
        "inspect --json " + module,
        "tokens",
        "--help",
        "trace --help",
        "bench --panel " + default_panel + " --frames 2",
        "bench --panel " + default_panel + " --frames 2 --json",
    };
    // The reason in parentheses is the system's text for ENOSPC, which every write to /dev/full
    // fails with.
    const std::string message = "panelhost: standard output: cannot write (No space left on device)\n";
    for (const std::string& command : commands) {
        SCOPED_TRACE(command);
        // The shell sends standard output to /dev/full, where every write fails as a full disk
        // would.
        const CommandOutput run = run_command(panelhost(command) + " >/dev/full");
        EXPECT_EQ(run.exit_code, 1);
        ASSERT_GE(run.err.size(), message.size()) << run.err;
        // The message must end standard error, so nothing is written after the failure is
        // reported.
        EXPECT_EQ(run.err.substr(run.err.size() - message.size()), message);
    }
}

} // namespace

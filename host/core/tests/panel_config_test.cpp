// Reading a good panel file: every key lands where the host uses it.
#include <gtest/gtest.h>

#include "panel.h"

namespace {

TEST(PanelConfig, ReadsHostKeysWindowsAndGauges)
{
    // The text mixes what the parser must accept: comments after ';' both on their own lines and
    // after values, upper- and lower-case section names, a type after each named variable, and
    // [start] keys given by name and by number.
    const std::string text = "; a panel\n"
                             "[HOST]\n"
                             "Modules=../mods   ; relative to the panel file\n"
                             "named=dir_gyro_offset:int32, other:INT32\n"
                             "key_delay=never\n"
                             "\n"
                             "[Window00]\n"
                             "size=300,200\n"
                             "background=1,2,3\n"
                             "gauge02=vsind!vsi, 150, 0, 120 ; drawn last\n"
                             "gauge01=QTAX_RPM_DUAL.gau!QTAX_RPM_DUAL, 0, 0, 140, 100\n"
                             "[Window01]\n"
                             "position=300,0\n"
                             "size=100,100\n"
                             "[start]\n"
                             "avionics_power=1 ; by name, any case\n"
                             "65=-2.5e2\n";
    // The second argument is the panel file's path, against which Modules= is resolved:
    // panels/p.ini with ../mods gives panels/../mods, left unnormalised. The third is the folder
    // used when the panel names none.
    auto config = parse_panel_config(text, "panels/p.ini", "/default");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->modules, std::filesystem::path("panels/../mods"));
    EXPECT_EQ(config->named, (std::vector<std::string>{"dir_gyro_offset", "other"}));
    // key_delay=never leaves key_delay empty. The next test shows that a file without a [HOST]
    // section gets a delay of 0 instead.
    EXPECT_FALSE(config->key_delay.has_value());
    ASSERT_EQ(config->windows.size(), 2u);
    const PanelWindow& window = config->windows[0];
    EXPECT_EQ(window.size.width, 300);
    EXPECT_EQ(window.size.height, 200);
    EXPECT_EQ(window.background.b, 3);
    ASSERT_EQ(window.gauges.size(), 2u);
    // gauge02 comes first in the text yet second here, because gauges are ordered by the number in
    // their key.
    EXPECT_EQ(window.gauges[0].key, "gauge01"); // by number, not by line
    EXPECT_EQ(window.gauges[0].module, "QTAX_RPM_DUAL");
    EXPECT_EQ(window.gauges[0].height, 100);
    // "vsind!vsi" splits at '!' into module and gauge. With only three numbers after it, the
    // height stays empty.
    EXPECT_EQ(window.gauges[1].gauge, "vsi");
    EXPECT_EQ(window.gauges[1].width, 120);
    EXPECT_FALSE(window.gauges[1].height.has_value());
    // Lines count from 1, starting at "; a panel", which makes the gauge02 line the tenth.
    EXPECT_EQ(window.gauges[1].line, 10);
    EXPECT_EQ(config->windows[1].position.x, 300);
    ASSERT_EQ(config->start.size(), 2u);
    EXPECT_EQ(config->start[0].setting.token->number, 773u);
    EXPECT_EQ(config->start[0].setting.value, 1.0);
    EXPECT_EQ(config->start[0].line, 16);
    // The key 65 is taken as a token number whose token is named VERTICAL_SPEED, and the value is
    // read as a number, so -2.5e2 becomes -250.
    EXPECT_EQ(config->start[1].setting.token->name, "VERTICAL_SPEED");
    EXPECT_EQ(config->start[1].setting.value, -250.0);
}

TEST(PanelConfig, DefaultsWithoutHostSection)
{
    auto config = parse_panel_config("[Window00]\nsize=10,10\ngauge00=a!b,0,0,5\n", "p.ini", "/beside/panelhost");
    ASSERT_TRUE(config.ok()) << config.error().message;
    // Without a [HOST] section the modules folder is the third argument as given, and no variables
    // are named.
    EXPECT_EQ(config->modules, std::filesystem::path("/beside/panelhost"));
    EXPECT_EQ(config->key_delay, 0);
    EXPECT_TRUE(config->named.empty());
}

// The tachometer's face is 302 x 302: a width alone gives the same height.
TEST(Panel, HeightFollowsTheFaceAspectNamedVariablesAreRegisteredAndStartValuesSet)
{
    // No height is given, so the 151-wide box on the 302 x 302 face comes out 151 high.
    auto config = parse_panel_config(std::string("[Host]\nmodules=") + NATIVE_DIST_DIR +
                                         "\nnamed=dir_gyro_offset:int32\n[Window00]\nsize=400,300\nposition=20,30\n"
                                         "gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 151\n"
                                         "[Start]\nENGINE1_RPM=4000\n",
                                     "p.ini", ".");
    ASSERT_TRUE(config.ok()) << config.error().message;
    auto panel = Panel::load(std::move(config.value()));
    ASSERT_TRUE(panel.ok()) << panel.error().message;
    ASSERT_EQ(panel.value()->gauges().size(), 1u);
    const PanelGauge& gauge = panel.value()->gauges()[0];
    EXPECT_EQ(gauge.box.width, 151);
    EXPECT_EQ(gauge.box.height, 151);
    EXPECT_EQ(gauge.face.width, 302);
    // The panel's size is its window's size plus the window's position: 400 + 20 and 300 + 30.
    EXPECT_EQ(panel.value()->size().width, 420);
    EXPECT_EQ(panel.value()->size().height, 330);
    EXPECT_EQ(panel.value()->host().named().count("dir_gyro_offset"), 1u);
    // The [Start] value is set during load, so token 135 (ENGINE1_RPM) already reads 4000 before
    // any frame has run.
    EXPECT_EQ(panel.value()->host().vars().get(135), 4000.0); // [Start], before frame 0
}

// Gauges that overlap in one window, and a gauge that binds a named variable the
// panel does not register, are legal: the panel loads and runs, with a warning each.
TEST(Panel, WarnsOfOverlapsInAWindowAndOfUnregisteredNamedVariables)
{
    const std::string gauges = "[Window00]\nsize=600,300\n"
                               "gauge00=dgind!dirgyro, 0, 0, 200\n"
                               "gauge01=dgind!dirgyro, 150, 50, 200\n"  // over gauge00
                               "gauge02=dgind!dirgyro, 350, 0, 200\n"   // edge to edge with gauge01
                               "[Window01]\nsize=300,300\nposition=600,0\n"
                               "gauge00=dgind!dirgyro, 0, 0, 200\n";    // another window's pixels
    const std::string overlap = "p.ini:7: warning: gauge01 (dgind!dirgyro) overlaps gauge00 (dgind!dirgyro) on line 6 in "
                                "[Window00]; it is drawn over it";
    for (const bool registered : {false, true}) {
        // "\n\n" stands in for the named= line so that every gauge keeps its line number whether
        // or not the variable is registered.
        auto config = parse_panel_config(std::string("[Host]\nmodules=") + NATIVE_DIST_DIR +
                                             (registered ? "\nnamed=dir_gyro_offset:int32\n" : "\n\n") + gauges,
                                         "p.ini", ".");
        ASSERT_TRUE(config.ok()) << config.error().message;
        std::vector<std::string> warnings;
        auto panel = Panel::load(std::move(config.value()), [&](const std::string& message) { warnings.push_back(message); });
        ASSERT_TRUE(panel.ok()) << panel.error().message;
        // Loading warns only once: gauge02 begins at x 350, exactly where gauge01 (150 + 200)
        // ends, and Window01's gauge is in another window.
        ASSERT_EQ(warnings, std::vector<std::string>{overlap});
        ASSERT_TRUE(panel.value()->run(nullptr, 2, nullptr).ok());
        if (registered) {
            EXPECT_EQ(warnings.size(), 1u);
            continue;
        }
        ASSERT_EQ(warnings.size(), 5u) << "one for each placement, as it starts";
        EXPECT_EQ(warnings[1], "p.ini:6: warning: gauge00 (dgind!dirgyro) binds the named variable 'dir_gyro_offset', "
                               "which the panel does not register (named=dir_gyro_offset:int32 in [Host]): what it "
                               "writes there goes nowhere");
        EXPECT_EQ(warnings[4].substr(0, 25), "p.ini:12: warning: gauge0");
    }
}

} // namespace

// Reading a good panel file: every key lands where the host uses it.
#include <gtest/gtest.h>

#include "panel.h"

namespace {

TEST(PanelConfig, ReadsHostKeysWindowsAndGauges)
{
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
    auto config = parse_panel_config(text, "panels/p.ini", "/default");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->modules, std::filesystem::path("panels/../mods"));
    EXPECT_EQ(config->named, (std::vector<std::string>{"dir_gyro_offset", "other"}));
    EXPECT_FALSE(config->key_delay.has_value());
    ASSERT_EQ(config->windows.size(), 2u);
    const PanelWindow& window = config->windows[0];
    EXPECT_EQ(window.size.width, 300);
    EXPECT_EQ(window.size.height, 200);
    EXPECT_EQ(window.background.b, 3);
    ASSERT_EQ(window.gauges.size(), 2u);
    EXPECT_EQ(window.gauges[0].key, "gauge01"); // by number, not by line
    EXPECT_EQ(window.gauges[0].module, "QTAX_RPM_DUAL");
    EXPECT_EQ(window.gauges[0].height, 100);
    EXPECT_EQ(window.gauges[1].gauge, "vsi");
    EXPECT_EQ(window.gauges[1].width, 120);
    EXPECT_FALSE(window.gauges[1].height.has_value());
    EXPECT_EQ(window.gauges[1].line, 10);
    EXPECT_EQ(config->windows[1].position.x, 300);
    ASSERT_EQ(config->start.size(), 2u);
    EXPECT_EQ(config->start[0].setting.token->number, 773u);
    EXPECT_EQ(config->start[0].setting.value, 1.0);
    EXPECT_EQ(config->start[0].line, 16);
    EXPECT_EQ(config->start[1].setting.token->name, "VERTICAL_SPEED");
    EXPECT_EQ(config->start[1].setting.value, -250.0);
}

TEST(PanelConfig, DefaultsWithoutHostSection)
{
    auto config = parse_panel_config("[Window00]\nsize=10,10\ngauge00=a!b,0,0,5\n", "p.ini", "/beside/panelhost");
    ASSERT_TRUE(config.ok()) << config.error().message;
    EXPECT_EQ(config->modules, std::filesystem::path("/beside/panelhost"));
    EXPECT_EQ(config->key_delay, 0);
    EXPECT_TRUE(config->named.empty());
}

// The tachometer's face is 302 x 302: a width alone gives the same height.
TEST(Panel, HeightFollowsTheFaceAspectNamedVariablesAreRegisteredAndStartValuesSet)
{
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
    EXPECT_EQ(panel.value()->size().width, 420);
    EXPECT_EQ(panel.value()->size().height, 330);
    EXPECT_EQ(panel.value()->host().named().count("dir_gyro_offset"), 1u);
    EXPECT_EQ(panel.value()->host().vars().get(135), 4000.0); // [Start], before frame 0
}

} // namespace

// The host's services and element runtime, driving the two-gauge test module.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "chain.h"
#include "input_limits.h"
#include "panel_host.h"

namespace {

// Each test gets a new PanelHost built from default HostOptions. place() loads the test module
// again on every call and places the named gauge in it, returning the pointer host->place hands
// back.
class Host : public ::testing::Test {
protected:
    void SetUp() override { host = std::make_unique<PanelHost>(options); }

    Placement* place(const char* gauge)
    {
        auto module = host->load_module(NATIVE_TEST_MODULE);
        EXPECT_TRUE(module.ok()) << module.error().message;
        auto placement = host->place(*module.value(), gauge);
        EXPECT_TRUE(placement.ok()) << placement.error().message;
        return placement.value();
    }

    // Starts the placement if needed and runs one frame of it.
    void frame(Placement* placement, int64_t number)
    {
        // A placement is started only once. Frames after the first only run it.
        if (!placement->installed) {
            ASSERT_TRUE(host->start(*placement).ok());
        }
        // Key events are applied after begin_frame and before run_frame, so events due by this
        // frame number reach the variables before the gauge's elements read them.
        host->begin_frame(number);
        host->apply_due_key_events();
        Status ran = host->run_frame(*placement);
        ASSERT_TRUE(ran.ok()) << ran.error().message;
    }

    HostOptions options;
    std::unique_ptr<PanelHost> host;
};

TEST_F(Host, InstallFillsTheHostPartsAndKillGivesThemBack)
{
    Placement* alpha = place("test_alpha");
    ASSERT_TRUE(host->start(*alpha).ok());
    // test_alpha's chain has a static face showing bitmap 100 (8 x 6), a needle whose image is
    // bitmap 101 (5 x 3, 8-bit), and a slider.
    ASSERT_EQ(alpha->chain.size(), 3u);
    auto* face = reinterpret_cast<ElementStaticImage*>(alpha->chain[0]);
    ASSERT_NE(face->image, nullptr);
    EXPECT_EQ(face->image->size.width, 8);
    EXPECT_EQ(face->image->size.height, 6);
    const LoadedImage* needle = alpha->image_at(1);
    ASSERT_NE(needle, nullptr);
    EXPECT_EQ(needle->image.width, 5);
    EXPECT_EQ(needle->image.bits_per_pixel, 8);
    // Stopping takes the images back: the face's slot and the needle's slot both return to null.
    host->stop(*alpha);
    EXPECT_EQ(face->image, nullptr);
    EXPECT_EQ(reinterpret_cast<ElementNeedle*>(alpha->chain[1])->image, nullptr);
}

TEST_F(Host, KeepsItsOwnImagesAndTextBuffersWhateverTheModuleWritesInItsRecords)
{
    Placement* alpha = place("test_alpha");
    Placement* beta = place("test_beta");
    ASSERT_TRUE(host->start(*alpha).ok());
    ASSERT_TRUE(host->start(*beta).ok());
    // The modules scribble over the host's parts of their records after install: the
    // image slots, and a text element's character count (the host would write its
    // terminating zero there).
    for (Element* element : alpha->chain)
        if (HostImage** slot = element_image_slot(element))
            *slot = reinterpret_cast<HostImage*>(uintptr_t{0x10});
    bool has_text = false;
    for (Element* element : beta->chain)
        if (element->kind == ElementKind::TextString) {
            // A count of 2^30 characters in the text element does not change the text. With token
            // 65 at 7, the callback's text is still "007", zero-padded to three digits.
            reinterpret_cast<ElementTextString*>(element)->chars = 1u << 30;
            has_text = true;
        }
    ASSERT_TRUE(has_text);
    EXPECT_EQ(alpha->face_size().width, 8);
    EXPECT_EQ(alpha->face_size().height, 6);
    ASSERT_NE(alpha->image_at(1), nullptr);
    EXPECT_EQ(alpha->image_at(1)->image.width, 5);
    host->vars().set(65, 7.0);
    host->begin_frame(0);
    EXPECT_TRUE(host->run_frame(*alpha).ok());
    EXPECT_TRUE(host->run_frame(*beta).ok());
    EXPECT_EQ(beta->states[2].text, "007");
}

TEST_F(Host, EveryPlacementOfAGaugeShowsTheTextItsCallbackWrites)
{
    // Both placements share the gauge's records, the text element's buffer slot too;
    // each frame's text lands in the buffer of the placement being run, whichever
    // installed last or stopped first.
    Placement* first = place("test_beta");
    Placement* second = place("test_beta");
    Placement* third = place("test_beta");
    // With token 65 at 12, the text is "012" in every placement run.
    host->vars().set(65, 12.0);
    frame(first, 0);
    frame(second, 0);
    frame(third, 0);
    EXPECT_EQ(first->states[2].text, "012");
    EXPECT_EQ(second->states[2].text, "012");
    // Stopping the third placement, which installed last, leaves the shared buffer slot usable:
    // the other two still show the new value 34 as "034".
    host->stop(*third);
    host->vars().set(65, 34.0);
    frame(first, 1);
    frame(second, 1);
    EXPECT_EQ(first->states[2].text, "034");
    EXPECT_EQ(second->states[2].text, "034");
}

TEST_F(Host, EachBitmapIsDecodedOnceAndSharedByEveryPlacement)
{
    Placement* first = place("test_alpha");
    Placement* second = place("test_alpha");
    Placement* beta = place("test_beta");
    for (Placement* placement : {first, second, beta})
        ASSERT_TRUE(host->start(*placement).ok());
    ASSERT_NE(first->image_at(0), nullptr);
    for (size_t index = 0; index < first->chain.size(); ++index)
        EXPECT_EQ(second->image_at(index), first->image_at(index)) << "element " << index;
    // Both gauges show bitmap 100 as their face.
    EXPECT_EQ(beta->image_at(0), first->image_at(0));
    // host->bitmap returns the same decoded image the placements hold, which shows the host
    // decodes each module bitmap only once.
    auto face = host->bitmap(*first->module, 100);
    ASSERT_TRUE(face.ok()) << face.error().message;
    EXPECT_EQ(face.value(), first->image_at(0));
}

TEST_F(Host, PlacesAtMostTheBoundOfGauges)
{
    // max_placements placements fill the panel, and the message gives the bound as 256.
    for (size_t i = 0; i < max_placements; ++i)
        place("test_alpha");
    auto module = host->load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok());
    auto refused = host->place(*module.value(), "test_beta");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, "testpair!test_beta: cannot place more than 256 gauges in one panel");
}

TEST_F(Host, AFrameShowsCallbackResultsElseSourceValues)
{
    Placement* alpha = place("test_alpha");
    Placement* beta = place("test_beta");
    // Token 10 makes the needle visible, 65 feeds the needle and the text, 69 is the slider's x
    // source and 84 the sprite's rotation.
    host->vars().set(10, 1.0);
    host->vars().set(65, 50.0);
    host->vars().set(69, 7.0);
    host->vars().set(84, -30.5);
    frame(alpha, 0);
    frame(beta, 0);

    // Needle through its table: the callback doubles the source, 100 is straight up.
    EXPECT_EQ(alpha->states[1].value, 100.0);
    // The callback turns 50 into 100, and the table puts 100 at 270 degrees, which is straight up
    // with y growing downward.
    EXPECT_NEAR(alpha->states[1].angle, 270.0, 1e-12);
    // Slider: x has no callback (its source), y has one (minus the x source).
    EXPECT_EQ(alpha->states[2].x, 7.0);
    EXPECT_EQ(alpha->states[2].y, -7.0);
    // Text: the callback wrote into the host's buffer of chars + 1 bytes.
    EXPECT_EQ(beta->states[2].text, "050");
    EXPECT_EQ(beta->states[2].value, 50.0);
    // Needle without table turns by its value in degrees; sprite rotation from its source.
    EXPECT_EQ(beta->states[3].angle, 50.0);
    EXPECT_EQ(beta->states[4].rotation, -30.5);
}

TEST_F(Host, ANeedleValueThatIsNotANumberLeavesTheNeedleWhereItWas)
{
    Placement* alpha = place("test_alpha");
    ASSERT_TRUE(host->start(*alpha).ok());
    // Frame 0 places the needle. A NaN in frame 1 and an infinity in frame 2 must both leave it at
    // that angle.
    const double values[] = {1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()};
    double placed = 0.0;
    for (size_t frame = 0; frame < std::size(values); ++frame) {
        host->vars().set(65, values[frame]);
        host->begin_frame(static_cast<int64_t>(frame));
        ASSERT_TRUE(host->run_frame(*alpha).ok());
        if (frame == 0)
            placed = alpha->states[1].angle;
        SCOPED_TRACE(values[frame]);
        EXPECT_EQ(alpha->states[1].angle, placed);
    }
    // Not where the first table row would put it.
    ASSERT_FALSE(alpha->needle_tables[1].empty());
    // This rules out a needle that only looks unchanged because every frame fell back to the first
    // table row.
    EXPECT_NE(placed, alpha->needle_tables[1][0].angle);
}

// The angles are the host's: it computes them into its own copy of the rows, so that a
// table claiming rows beyond its end never has the module's neighbouring data written.
TEST_F(Host, NeedleTableAnglesGoToTheHostsCopyAndNeverIntoTheModule)
{
    Placement* alpha = place("test_alpha");
    frame(alpha, 0);
    const auto* needle = reinterpret_cast<const ElementNeedle*>(alpha->chain[1]);
    // The module's own rows keep an angle of 0.0, while the host's copy has the same values and
    // computed angles that differ from row to row.
    ASSERT_GT(needle->table_rows, 1u);
    const std::vector<NonlinearityTable>& copy = alpha->needle_tables[1];
    ASSERT_EQ(copy.size(), needle->table_rows);
    for (uint32_t row = 0; row < needle->table_rows; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(needle->table[row].angle, 0.0);
        EXPECT_EQ(copy[row].value, needle->table[row].value);
    }
    EXPECT_NE(copy[0].angle, copy[1].angle);
}

// A 610 gauge hands its mouse list over at install; a list outside the module is
// refused there and never hit-tested.
TEST(HostServices, AMouseListRegisteredFromOutsideTheModuleIsRefused)
{
    PanelHost host;
    auto module = host.load_module(PROBE_MODULES "/registers_foreign_mouse_list.gau");
    ASSERT_TRUE(module.ok()) << module.error().message;
    auto placement = host.place(*module.value(), "probe");
    ASSERT_TRUE(placement.ok()) << placement.error().message;
    Status started = host.start(*placement.value());
    ASSERT_FALSE(started.ok());
    EXPECT_THAT(started.error().message,
                testing::HasSubstr("probe: install: the mouse list it registers: mouse list record 0 (" +
                                   std::to_string(sizeof(MouseRectList)) +
                                   " bytes at 0x1000) does not lie in the module's loaded data"));
    // The refused list is never stored, so there is nothing to hit-test clicks against.
    EXPECT_EQ(placement.value()->registered_mouse, nullptr);
}

TEST_F(Host, TheGaugeCallbackHidesAndShowsBeforeEachUpdate)
{
    Placement* alpha = place("test_alpha");
    frame(alpha, 0);
    // With token 10 at 0, the gauge callback adds image_flag_hidden to the needle's flags before
    // the update. With token 10 at 1, only 0x83 remains.
    EXPECT_EQ(alpha->chain[1]->image_flags, 0x83u | image_flag_hidden);
    host->vars().set(10, 1.0);
    frame(alpha, 1);
    EXPECT_EQ(alpha->chain[1]->image_flags, 0x83u);
}

TEST_F(Host, IntegerTokensHoldA32BitIntegerInTheValuesFirstBytes)
{
    host->vars().set(52, 2.9);
    host->vars().set(65, 2.9);
    // Token 52 is an integer token: 2.9 reads back as the int32 2, and -1 as -1. Token 65 keeps
    // its double 2.9.
    ModuleVar to_from = {.token = 52};
    ModuleVar speed = {.token = 65};
    PanelHost::services()->variable_lookup(&to_from);
    PanelHost::services()->variable_lookup(&speed);
    EXPECT_EQ(module_var_int32(to_from), 2);
    EXPECT_EQ(speed.value, 2.9);
    host->vars().set(52, -1.0);
    PanelHost::services()->variable_initialize(&to_from);
    EXPECT_EQ(module_var_int32(to_from), -1);
}

TEST_F(Host, NamedVariablesBindWhenRegisteredAndToNullOtherwise)
{
    host->register_named("dir_gyro_offset");
    ModuleVar bound = {};
    ModuleVar unbound = {};
    // A registered name binds data to an int32 the host keeps, so a write through it shows in
    // named(). An unknown name leaves data null.
    PanelHost::services()->initialize_variable_by_name(&bound, "dir_gyro_offset");
    PanelHost::services()->initialize_variable_by_name(&unbound, "no_such_variable");
    ASSERT_NE(bound.data, nullptr);
    EXPECT_EQ(unbound.data, nullptr);
    *static_cast<int32_t*>(bound.data) = -17;
    EXPECT_EQ(*host->named().at("dir_gyro_offset"), -17);
}

TEST_F(Host, AClickCallsTheChildWhoseBoxAndMaskMatch)
{
    Placement* alpha = place("test_alpha");
    frame(alpha, 0);
    host->begin_frame(1);
    // The third argument is how long the press is held. (2, 2) lies outside the knob's box and
    // queues nothing, while (5, 2) hits it and queues event 65717 with the value 42.
    host->press(*alpha, {2, 2}, 0); // outside the knob's box
    EXPECT_TRUE(alpha->key_events.empty());
    host->press(*alpha, {5, 2}, 0);
    ASSERT_EQ(alpha->key_events.size(), 1u);
    EXPECT_EQ(alpha->key_events[0].id, 65717u);
    EXPECT_EQ(alpha->key_events[0].value, 42);
}

TEST_F(Host, AHeldButtonRepeats)
{
    Placement* alpha = place("test_alpha");
    frame(alpha, 0);
    int events = 0;
    std::vector<int64_t> frames_with_events;
    for (int64_t number = 1; number <= 20; ++number) {
        host->begin_frame(number);
        if (number == 1)
            host->press(*alpha, {5, 2}, 12); // held through frame 12
        if (!alpha->key_events.empty())
            frames_with_events.push_back(number);
        events += static_cast<int>(alpha->key_events.size());
    }
    // The press, then repeats after the first delay and at the interval until release.
    const std::vector<int64_t> expected = {1, 1 + mouse_repeat_delay_frames, 1 + mouse_repeat_delay_frames + 2,
                                           1 + mouse_repeat_delay_frames + 4};
    EXPECT_EQ(frames_with_events, expected);
    EXPECT_EQ(events, 4);
}

struct KeyDelayCase {
    // The number of frames between a press and its effect, or nullopt for never, like
    // key_delay=never in a panel file.
    std::optional<int64_t> delay;
    int64_t first_frame_with_course; // -1: never
};

void PrintTo(const KeyDelayCase& c, std::ostream* out)
{
    *out << "delay " << (c.delay ? std::to_string(*c.delay) : "never");
}

class KeyDelay : public ::testing::TestWithParam<KeyDelayCase> {};

TEST_P(KeyDelay, KeyEventsSetTheCourseTokenAfterTheDelay)
{
    PanelHost host({.key_event_delay = GetParam().delay});
    auto module = host.load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok());
    Placement* alpha = host.place(*module.value(), "test_alpha").value();
    ASSERT_TRUE(host.start(*alpha).ok());
    int64_t first = -1;
    for (int64_t number = 0; number < 10; ++number) {
        host.begin_frame(number);
        if (number == 2)
            host.press(*alpha, {5, 2}, 0);
        host.apply_due_key_events();
        if (first < 0 && host.vars().get(54) == 42.0)
            first = number;
    }
    EXPECT_EQ(first, GetParam().first_frame_with_course);
}

INSTANTIATE_TEST_SUITE_P(Delays, KeyDelay,
                         ::testing::Values(KeyDelayCase{0, 2}, KeyDelayCase{3, 5}, KeyDelayCase{std::nullopt, -1}));

TEST_F(Host, AFailureZeroesItsElementsUntilRepaired)
{
    Placement* alpha = place("test_alpha");
    host->vars().set(65, 50.0);
    host->vars().set(10, 1.0);
    frame(alpha, 0);
    EXPECT_EQ(alpha->states[1].value, 100.0);
    // Failure 20 is on the needle's failure list with the action zero. Its value reads 0, so the
    // table gives it the angle for 0, and repair(20) brings back the callback's 100.
    host->fail(20);
    frame(alpha, 1);
    EXPECT_EQ(alpha->states[1].failure_action, failure_action_zero);
    EXPECT_EQ(alpha->states[1].value, 0.0);
    EXPECT_NEAR(alpha->states[1].angle, 180.0, 1e-12);
    EXPECT_EQ(alpha->states[2].x, 0.0) << "the slider has no failure list";
    host->repair(20);
    frame(alpha, 2);
    EXPECT_EQ(alpha->states[1].value, 100.0);
}

TEST_F(Host, PlacingAnUnknownGaugeNamesTheGaugesThereAre)
{
    auto module = host->load_module(NATIVE_TEST_MODULE);
    ASSERT_TRUE(module.ok());
    auto placement = host->place(*module.value(), "test_gamma");
    ASSERT_FALSE(placement.ok());
    // The message lists the gauges the module does have, in the order they appear in it.
    EXPECT_EQ(placement.error().message,
              std::string(NATIVE_TEST_MODULE) + ": no gauge named 'test_gamma' (it has test_alpha, test_beta)");
}

} // namespace

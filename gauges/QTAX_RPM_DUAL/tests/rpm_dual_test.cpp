// The tachometer's records and routines: the native module loaded afresh for each
// test through the host core (so its state starts at zero), its routines called
// directly with the recording services in the host's place.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "gauge_test.h"
#include "record_checks.h"
#include "rpm_dual_geometry.h"

namespace {

// Swaps in the recording services and keeps typed pointers to the five chain elements in chain
// order: face, right needle, left needle, right patch, left patch.
class RpmDualRoutines : public GaugeTest {
protected:
    RpmDualRoutines() : GaugeTest(MODULE_FILE, "QTAX_RPM_DUAL") {}

    void SetUp() override
    {
        GaugeTest::SetUp();
        // Once the base setup has failed fatally, the module records are unusable, so the element
        // lookups are skipped.
        if (HasFatalFailure())
            return;
        use_recording_services();
        face = element<ElementStaticImage>(0);
        right_needle = element<ElementNeedle>(1);
        left_needle = element<ElementNeedle>(2);
        right_patch = element<ElementStaticImage>(3);
        left_patch = element<ElementStaticImage>(4);
    }

    // The mouse list the gauge hands over at install, with the calls cleared.
    MouseRectList* install_and_take_mouse_list()
    {
        // The list is the subject of the last recorded mouse_list_install, or null if install made
        // none. Clearing the calls leaves later checks with only their own calls.
        header->install(0);
        MouseRectList* list = nullptr;
        for (const RecordedCall& call : recorded.calls)
            if (call.service == "mouse_list_install")
                list = static_cast<MouseRectList*>(const_cast<void*>(call.subject));
        recorded.calls.clear();
        return list;
    }

    // Sets both scaler tokens and lets gauge_update look them up.
    void update_scalers(double left, double right)
    {
        // The recording services answer variable_lookup from this map: 154 is the left engine's
        // scaler and 189 the right's. update is the routine that looks them up.
        recorded.tokens[154] = left;
        recorded.tokens[189] = right;
        header->update();
    }

    ElementStaticImage* face = nullptr;
    ElementNeedle* right_needle = nullptr;
    ElementNeedle* left_needle = nullptr;
    ElementStaticImage* right_patch = nullptr;
    ElementStaticImage* left_patch = nullptr;
};

// --- Records ---

TEST_F(RpmDualRoutines, LinkageNamesTheOneGaugeAndTwoSeparateModuleRoutines)
{
    // Module id 19. The null second slot ends the gauge table after its one gauge, and the second
    // import entry is zeroed.
    EXPECT_EQ(linkage->module_id, 19u);
    EXPECT_NE(linkage->start, nullptr);
    EXPECT_NE(linkage->release, nullptr);
    EXPECT_NE(linkage->start, linkage->release);
    EXPECT_EQ(linkage->reserved[0] | linkage->reserved[1] | linkage->reserved[2], 0u);
    EXPECT_EQ(linkage_gauge_table(linkage)[1], nullptr);
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].pointer, nullptr);

    // Neither module routine may call any panel service.
    linkage->start();
    linkage->release();
    EXPECT_TRUE(recorded.calls.empty());
}

TEST_F(RpmDualRoutines, HeaderIsThe610FormWithoutMouseListOrGaugeCallback)
{
    EXPECT_EQ(header->version, 610u);
    EXPECT_STREQ(header->name, "QTAX_RPM_DUAL");
    EXPECT_EQ(header->elements[0], &face->common);
    EXPECT_EQ(header->elements[1], nullptr);
    EXPECT_EQ(header->default_width_mm, 100u);
    EXPECT_EQ(header->default_height_mm, 0u);
    EXPECT_EQ(header->mouse, nullptr);
    EXPECT_EQ(header->gauge_callback, nullptr);
    // The seven routines have different function types, so they are cast to void* to share one
    // list.
    for (auto routine : {reinterpret_cast<void*>(header->query), reinterpret_cast<void*>(header->install),
                         reinterpret_cast<void*>(header->initialize), reinterpret_cast<void*>(header->update),
                         reinterpret_cast<void*>(header->generate), reinterpret_cast<void*>(header->draw),
                         reinterpret_cast<void*>(header->kill)})
        EXPECT_NE(routine, nullptr);
}

// has_failures says whether the element must carry the face's failure list or none at all.
struct ExpectedElement {
    StoredElement stored;
    bool has_failures;
};

TEST_F(RpmDualRoutines, ChainIsFaceRightNeedleLeftNeedleAndTheTwoPatches)
{
    // Bitmap 255 is the face and 4096 serves both needles. Needles store their pivot on the face
    // and then the needle bitmap's own pivot. 4128 is the right patch and 4112 the left.
    const ExpectedElement expected[] = {
        {{ElementKind::StaticImage, 255, {0, 0}, {0, 0}, 0x4009}, true},
        {{ElementKind::Needle, 4096, {rpm_dual_right_pivot_x, rpm_dual_right_pivot_y},
          {rpm_dual_needle_pivot_x, rpm_dual_needle_pivot_y}, 0x4003}, true},
        {{ElementKind::Needle, 4096, {rpm_dual_left_pivot_x, rpm_dual_left_pivot_y},
          {rpm_dual_needle_pivot_x, rpm_dual_needle_pivot_y}, 0x4003}, true},
        {{ElementKind::StaticImage, 4128, {rpm_dual_right_patch_x, rpm_dual_right_patch_y}, {0, 0}, 0x4003}, false},
        {{ElementKind::StaticImage, 4112, {rpm_dual_left_patch_x, rpm_dual_left_patch_y}, {0, 0}, 0x4003}, false},
    };
    // The first three elements share the face's failure list pointer, while the patches carry
    // none.
    const Element* element = &face->common;
    const FailureList* shared_failures = face->common.failures;
    for (const ExpectedElement& want : expected) {
        ASSERT_NE(element, nullptr);
        SCOPED_TRACE("bitmap " + std::to_string(want.stored.bitmap_id));
        expect_stored_element(*element, want.stored, header, want.has_failures ? shared_failures : nullptr);
        element = element_next(element);
    }
    // Exactly five elements: the chain ends after the left patch.
    EXPECT_EQ(element, nullptr);
    EXPECT_EQ(left_patch->common.successors, nullptr);
    EXPECT_EQ(face->image, nullptr);

    ASSERT_NE(shared_failures, nullptr);
    // One failure entry, key 1 with action 2, followed by a zero key that ends the list.
    EXPECT_EQ(shared_failures[0].key, 1u);
    EXPECT_EQ(shared_failures[0].action, 2u);
    EXPECT_EQ(shared_failures[1].key, 0u);
}

// Stored rows hold only position and value. Their angle stays zero, and the host test checks the
// angles the host places.
void expect_table(const ElementNeedle* needle, std::span<const TablePoint> rows)
{
    ASSERT_EQ(needle->table_rows, rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        EXPECT_EQ(needle->table[i].x, rows[i].x);
        EXPECT_EQ(needle->table[i].y, rows[i].y);
        EXPECT_EQ(needle->table[i].value, rows[i].value);
        EXPECT_EQ(needle->table[i].angle, 0.0);
    }
}

TEST_F(RpmDualRoutines, NeedlesCarryTheirTokensTablesRateLimitAndWords)
{
    // The right needle reads token 170 and the left 135, matching the host test's engine speeds.
    EXPECT_EQ(right_needle->source.token, 170u);
    EXPECT_EQ(left_needle->source.token, 135u);
    for (const ElementNeedle* needle : {right_needle, left_needle}) {
        // The limit of 6 is the 6 degrees a frame that the host test allows the needles to swing.
        EXPECT_EQ(needle->rate_limit, 6);
        EXPECT_EQ(needle->callback, nullptr);
        EXPECT_NE(needle->variable_callback, nullptr);
        EXPECT_EQ(needle->image, nullptr);
    }
    // Two distinct callbacks are what let each needle divide by its own engine's scaler.
    EXPECT_NE(left_needle->variable_callback, right_needle->variable_callback);
    EXPECT_EQ(right_needle->words[0], 223u);
    EXPECT_EQ(right_needle->words[1], 8u);
    EXPECT_EQ(left_needle->words[0], 70u);
    EXPECT_EQ(left_needle->words[1], 8u);

    expect_table(left_needle, rpm_dual_left_table_points);
    expect_table(right_needle, rpm_dual_right_table_points);
}

TEST_F(RpmDualRoutines, MouseListOnlyCarriesTheHelpId)
{
    // Three records: Parent, EndOfParent and EndOfList. All have zero boxes, cursor -1 and no
    // function, and only the parent carries help id 0xa020.
    const MouseRectList* list = install_and_take_mouse_list();
    ASSERT_NE(list, nullptr);
    const MouseRectKind kinds[] = {MouseRectKind::Parent, MouseRectKind::EndOfParent, MouseRectKind::EndOfList};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(list[i].kind, kinds[i]);
        EXPECT_EQ(list[i].box.x | list[i].box.y | list[i].box.width | list[i].box.height, 0);
        EXPECT_EQ(list[i].cursor, -1);
        EXPECT_EQ(list[i].help_id, i == 0 ? 0xa020u : 0u);
        EXPECT_EQ(list[i].event_mask, 0u);
        EXPECT_EQ(list[i].function, nullptr);
    }
}

// --- Lifecycle routines ---

TEST_F(RpmDualRoutines, RoutinesCallTheServicesInTheirOrder)
{
    // Giving the face a loaded image of face_size square lets install pass that size to the mouse
    // list.
    HostImage loaded_face = {.size = {rpm_dual_face_size, rpm_dual_face_size}};
    recorded.root_image = &loaded_face;
    Element* root = &face->common;

    header->query();
    header->install(0xdeadbeef);
    // The calls so far are query, element install and mouse install, so index 2 holds the mouse
    // list.
    const MouseRectList* mouse = static_cast<const MouseRectList*>(recorded.calls[2].subject);
    header->initialize();
    header->update();
    header->generate(0x80000001);
    header->draw();
    header->kill();

    ASSERT_GE(recorded.calls.size(), 7u);
    // Calls 5 and 6 are the two variable_initialize calls, whose subjects are the scaler
    // variables.
    const auto* left_scaler = static_cast<const ModuleVar*>(recorded.calls[5].subject);
    const auto* right_scaler = static_cast<const ModuleVar*>(recorded.calls[6].subject);
    // Install's argument and generate's 0x80000001 pass through unchanged. The mouse list receives
    // the address of the face image's size.
    const std::vector<RecordedCall> expected = {
        {"element_list_query", root},
        {"element_list_install", root, 0xdeadbeef},
        {"mouse_list_install", mouse, reinterpret_cast<uintptr_t>(&loaded_face.size)},
        {"mouse_list_register", mouse},
        {"element_list_initialize", root},
        {"variable_initialize", left_scaler},
        {"variable_initialize", right_scaler},
        {"element_list_update", root},
        {"variable_lookup", left_scaler},
        {"variable_lookup", right_scaler},
        {"element_list_generate", root, 0x80000001},
        {"element_list_draw", root},
        {"mouse_list_unregister", mouse},
        {"element_list_kill", root},
    };
    EXPECT_EQ(recorded.calls, expected);
    // The face's size is read after element install has filled it.
    EXPECT_EQ(recorded.size_at_mouse_install.width, rpm_dual_face_size);
    EXPECT_EQ(recorded.size_at_mouse_install.height, rpm_dual_face_size);
    // The left engine's scaler first, then the right one's.
    EXPECT_EQ(left_scaler->token, 154u);
    EXPECT_EQ(right_scaler->token, 189u);
}

TEST_F(RpmDualRoutines, InstallPassesAZeroSizeWhenTheFaceDidNotLoad)
{
    // With no face image, install still installs and registers the mouse list. It passes a
    // non-null size pointer whose contents read 0 by 0.
    recorded.root_image = nullptr;
    header->install(7);

    ASSERT_EQ(recorded.calls.size(), 3u);
    EXPECT_EQ(recorded.calls[1].service, "mouse_list_install");
    EXPECT_NE(recorded.calls[1].argument, 0u);
    EXPECT_EQ(recorded.size_at_mouse_install.width, 0);
    EXPECT_EQ(recorded.size_at_mouse_install.height, 0);
    EXPECT_EQ(recorded.calls[2].service, "mouse_list_register");
}

// --- Needle values ---

double needle_value(ElementNeedle* needle, double raw)
{
    // Writes the raw speed into the needle's source variable and calls its variable callback, as
    // the host would after reading the token.
    needle->source.value = raw;
    return needle->variable_callback(&needle->source);
}

// One scaler is used for both engines, along with a raw speed and the exact rpm expected.
struct NeedleCase {
    const char* what;
    double scaler;
    double raw;
    double rpm;
};

// Prints only the label, so failures name the case.
void PrintTo(const NeedleCase& c, std::ostream* out)
{
    *out << c.what;
}

class NeedleValue : public RpmDualRoutines, public ::testing::WithParamInterface<NeedleCase> {};

TEST_P(NeedleValue, IsRawSpeedOverTheScalersDivisor)
{
    const NeedleCase& c = GetParam();
    header->initialize();
    update_scalers(c.scaler, c.scaler);
    for (ElementNeedle* needle : {left_needle, right_needle}) {
        const double rpm = needle_value(needle, c.raw);
        EXPECT_EQ(rpm, c.rpm) << std::hexfloat << rpm;
        EXPECT_EQ(std::signbit(rpm), std::signbit(c.rpm));
    }
}

// Case names come from the labels with every non-alphanumeric character turned into '_', so "red
// 40 mark" becomes red_40_mark.
INSTANTIATE_TEST_SUITE_P(
    Cases, NeedleValue,
    ::testing::Values(NeedleCase{"red 40 mark", 16384.0, 16000.0, 4000.0},
                      NeedleCase{"engine stopped", 16384.0, 0.0, 0.0},
                      NeedleCase{"scaler not filled", 0.0, 16000.0, 0.0},
                      NeedleCase{"scaler not filled, negative speed", 0.0, -16000.0, -0.0},
                      // Dividing twice rounds differently from 16000 * 12345 / 65536
                      // (0x1.78bd5p+11) in the last bit.
                      NeedleCase{"division order", 12345.0, 16000.0, 0x1.78bd4ffffffffp+11}),
    [](const ::testing::TestParamInfo<NeedleCase>& param) {
        std::string name = param.param.what;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

// The left scaler of 16384 gives 4000 and the right scaler of 8192 gives 2000. A right scaler of
// 32768 should give 8000, but only once update has looked it up, and the left needle stays at
// 4000.
TEST_F(RpmDualRoutines, EachNeedleFollowsOnlyItsOwnEnginesScaler)
{
    header->initialize();
    update_scalers(16384.0, 8192.0);
    EXPECT_EQ(needle_value(left_needle, 16000.0), 4000.0);
    EXPECT_EQ(needle_value(right_needle, 16000.0), 2000.0);

    // A new right scaler reaches the right needle after the next update only.
    recorded.tokens[189] = 32768.0;
    EXPECT_EQ(needle_value(right_needle, 16000.0), 2000.0);
    header->update();
    EXPECT_EQ(needle_value(left_needle, 16000.0), 4000.0);
    EXPECT_EQ(needle_value(right_needle, 16000.0), 8000.0);
}

} // namespace

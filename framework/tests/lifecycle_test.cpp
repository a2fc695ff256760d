// The lifecycle routines of the two-gauge test module, driven through a services
// table that records every call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gauge_test.h"

namespace {

class Lifecycle : public GaugeTest {
protected:
    Lifecycle() : GaugeTest(NATIVE_TEST_MODULE, "test_alpha") {}

    void SetUp() override
    {
        // The base setup runs first. The results are the distinct values 11 to 17, so a routine's
        // return value shows which service it forwarded to and that it passed that service's
        // result through.
        GaugeTest::SetUp();
        // Each routine must hand back what its service returned.
        recorded.results = {{"element_list_query", 11},    {"element_list_install", 12}, {"element_list_initialize", 13},
                            {"element_list_update", 14},   {"element_list_generate", 15}, {"element_list_draw", 16},
                            {"element_list_kill", 17}};
        // After a fatal failure the fixture's records can't be relied on, so the recording
        // services are swapped in only when none occurred.
        if (!HasFatalFailure())
            use_recording_services();
    }
};

TEST_F(Lifecycle, ModuleRecordsHoldTheirFixedValues)
{
    // 19 and 15 are linkage_module_id and import_id_panel_services. The gauge table holds two
    // headers and then a null address, and ImportTable ends with its id 0 entry.
    EXPECT_EQ(linkage->module_id, 19u);
    EXPECT_EQ(linkage->reserved[0] | linkage->reserved[1] | linkage->reserved[2], 0u);
    EXPECT_EQ(imports[0].id, 15u);
    ASSERT_NE(linkage_gauge_table(linkage)[0], nullptr);
    ASSERT_NE(linkage_gauge_table(linkage)[1], nullptr);
    EXPECT_EQ(linkage_gauge_table(linkage)[2], nullptr);
    EXPECT_STREQ(linkage_gauge_table(linkage)[0]->name, "test_alpha");
    EXPECT_STREQ(linkage_gauge_table(linkage)[1]->name, "test_beta");
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].pointer, nullptr);
}

TEST_F(Lifecycle, EachRoutineForwardsOnceWithItsOwnRootAndArgument)
{
    for (int which = 0; which < 2; ++which) {
        GaugeHeader* gauge = linkage_gauge_table(linkage)[which];
        GaugeHeader* other = linkage_gauge_table(linkage)[1 - which];
        Element* root = gauge->elements[0];
        // The other gauge's root is copied as a static-image record, so the byte comparison below
        // shows that the routines touch only their own gauge.
        const ElementStaticImage other_root_before = *reinterpret_cast<ElementStaticImage*>(other->elements[0]);
        // Clearing first means only this gauge's calls are compared.
        recorded.calls.clear();

        EXPECT_EQ(gauge->query(), 11u);
        EXPECT_EQ(gauge->install(0xdeadbeef), 12u);
        EXPECT_EQ(gauge->initialize(), 13u);
        EXPECT_EQ(gauge->update(), 14u);
        EXPECT_EQ(gauge->generate(0), 15u);
        // Generate flags pass through unchanged, from 0 up to all ones, just as install passes its
        // handle through.
        EXPECT_EQ(gauge->generate(0xffffffff), 15u);
        EXPECT_EQ(gauge->draw(), 16u);
        EXPECT_EQ(gauge->kill(), 17u);

        const std::vector<RecordedCall> expected = {
            {"element_list_query", root},          {"element_list_install", root, 0xdeadbeef},
            {"element_list_initialize", root},     {"element_list_update", root},
            {"element_list_generate", root, 0},    {"element_list_generate", root, 0xffffffff},
            {"element_list_draw", root},           {"element_list_kill", root},
        };
        EXPECT_EQ(recorded.calls, expected) << gauge->name;
        EXPECT_EQ(std::memcmp(&other_root_before, other->elements[0], sizeof other_root_before), 0)
            << "the other gauge's root changed";
    }
}

TEST_F(Lifecycle, ModuleRoutinesDoNothing)
{
    // The whole two-gauge Linkage: the six words, two header addresses and the null end.
    unsigned char before[sizeof(ModuleLinkage<2>)];
    std::memcpy(before, linkage, sizeof before);
    for (int i = 0; i < 3; ++i) {
        linkage->start();
        linkage->release();
    }
    EXPECT_EQ(std::memcmp(before, linkage, sizeof before), 0);
    EXPECT_TRUE(recorded.calls.empty());
}

TEST_F(Lifecycle, ServicesAreReadAfreshAtEveryCall)
{
    // A second table whose draw is the first table's kill.
    PanelServices second = *RecordingServices::table();
    // Draw in the second table records as kill, so a routine that kept using the first table would
    // record draw twice.
    second.element_list_draw = second.element_list_kill;
    header->draw();
    imports[0].pointer = &second;
    header->draw();
    EXPECT_EQ(recorded.services(), (std::vector<std::string>{"element_list_draw", "element_list_kill"}));
}

} // namespace

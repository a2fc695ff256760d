// Loading modules: the records the loader checks, the services address it stores,
// the start and release routines it calls, and every module it refuses.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "loader.h"

namespace {

using testing::ElementsAre;
using testing::EndsWith;
using testing::StartsWith;

// Key events the probe module's start and release routines send.
constexpr uint32_t probe_started_event = 1;
// Ids checked against the events that record_key_event collects: started once on load, released
// once on unload.
constexpr uint32_t probe_released_event = 2;

// Shared by every test in this file and only ever appended to, so each test clears it before
// loading a module.
std::vector<uint32_t> events;

// Stands in for the host's key-event service: it records the event id, ignores the second argument
// and reports 0.
uint32_t GAUGE_CALL record_key_event(uint32_t event_id, uint32_t)
{
    events.push_back(event_id);
    return 0;
}

PanelServices recording_services()
{
    // Value-initialised, so every service but trigger_key_event is null or zero.
    PanelServices services{};
    services.trigger_key_event = record_key_event;
    return services;
}

// The gauge lookup matches whole names: "test" is a prefix of both gauge names and still finds
// neither. The last check shows the loader stored the services address in the module's first
// import entry.
TEST(LoadedModule, LoadsTheTestModuleAndFindsItsGauges)
{
    PanelServices services{};
    auto module = LoadedModule::load(NATIVE_TEST_MODULE, &services);
    ASSERT_TRUE(module) << module.error().message;
    EXPECT_EQ((*module)->name(), "testpair");
    ASSERT_EQ((*module)->gauges().size(), 2u);
    EXPECT_STREQ((*module)->gauges()[0]->name, "test_alpha");
    EXPECT_STREQ((*module)->gauges()[1]->name, "test_beta");
    EXPECT_EQ((*module)->gauge("test_beta"), (*module)->gauges()[1]);
    EXPECT_EQ((*module)->gauge("test_alpha"), (*module)->gauges()[0]);
    EXPECT_EQ((*module)->gauge("test"), nullptr);
    EXPECT_EQ((*module)->file().import_table()[0].pointer, &services);
}

// The inner block bounds the module's lifetime. Its destruction at the closing brace must call the
// release routine, which appends the second event after the first.
TEST(LoadedModule, StoresTheServicesBeforeStartAndReleasesOnUnload)
{
    events.clear();
    PanelServices services = recording_services();
    {
        auto module = LoadedModule::load(PROBE_MODULES "/good.gau", &services);
        ASSERT_TRUE(module) << module.error().message;
        // The start routine reached the host through the stored address.
        EXPECT_THAT(events, ElementsAre(probe_started_event));
        ASSERT_EQ((*module)->gauges().size(), 1u);
        EXPECT_EQ((*module)->gauges()[0]->version, 700u);
    }
    EXPECT_THAT(events, ElementsAre(probe_started_event, probe_released_event));
}

TEST(LoadedModule, RefusesModulesThatBreakTheRecordsWithoutCallingThem)
{
    // Each variant names a probe module built to break one record. The expected message follows
    // "PATH: " and must match exactly.
    struct Case {
        const char* variant;
        std::string message;
    };
    const Case cases[] = {
        {"module_id_7", "module id is 7, not 19"},
        {"version_500", "gauge 'probe' has header version 500 (expected 700 or 610)"},
        {"no_services_entry", "ImportTable has no entry with id 15 for the panel services"},
        {"endless_import_table", "ImportTable has no end within 64 entries"},
        {"endless_gauge_table", "gauge table has no end within 64 entries"},
        {"foreign_gauge_address", "gauge table entry 0 points outside the module"},
        {"no_name", "gauge 0 has no name"},
        {"no_element_list", "gauge 'probe' has no element list"},
        {"empty_element_list", "gauge 'probe' has an empty element list"},
        {"endless_chain", "gauge 'probe': element chain does not end within 1024 elements"},
    };
    // ASSERT_FALSE inside the loop ends the whole test at the first variant that loads.
    // SCOPED_TRACE names that variant in the failure.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.variant);
        events.clear();
        PanelServices services = recording_services();
        const std::string path = std::string(PROBE_MODULES "/") + test.variant + ".gau";
        auto module = LoadedModule::load(path, &services);
        ASSERT_FALSE(module);
        EXPECT_EQ(module.error().message, path + ": " + test.message);
        // An empty event list shows that the start routine never ran, so the checks happen before
        // any module code is called.
        EXPECT_TRUE(events.empty()) << "a refused module's routines ran";
    }
}

// Builds the middle of a size-and-address message: bytes(8) gives "(8 bytes at ", and the cases
// append the address and the closing parenthesis.
std::string bytes(size_t size)
{
    return "(" + std::to_string(size) + " bytes at ";
}

// Each record a pointer leads to is held against the module's loaded image before the
// host follows it: the host would otherwise fault reading it, writing its own parts of
// it or calling it. The message names the gauge and the record.
TEST(LoadedModule, RefusesRecordsThatPointOutsideTheModuleOrIntoTheWrongPartOfIt)
{
    // Where a message holds an address that is not fixed, only its start and end are compared. An
    // empty ends matches any message.
    struct Case {
        const char* variant;
        std::string starts; // after "PATH: "
        std::string ends;
    };
    // The three endings tell which part of the image a record had to lie in: loaded data for
    // reading, writable data for what the host writes, and code for what it calls.
    const std::string data = "does not lie in the module's loaded data";
    const std::string writable = "does not lie in the module's writable data";
    const std::string code = "does not lie in the module's code";
    // Sizes follow the claimed counts: a table of 2 rows spans 2 * sizeof(NonlinearityTable)
    // bytes. Claiming 1000 rows runs the span past the writable data even though the start lies
    // inside it.
    const Case cases[] = {
        {"name_outside", "gauge 0: its name (at 0x1000) runs outside the module's loaded data", ""},
        {"element_list_outside", "gauge 'probe': element list " + bytes(sizeof(Element*)) + "0x1000) " + data, ""},
        {"element_outside", "gauge 'probe': element 1 " + bytes(sizeof(Element)) + "0x1000) " + data, ""},
        // A record in relocated data that the loader made read-only.
        {"element_read_only", "gauge 'probe': element 2 (StaticImage) " + bytes(sizeof(ElementStaticImage)) + "0x",
         ") " + writable},
        {"successors_outside",
         "gauge 'probe': element 1 (Needle): successor list " + bytes(sizeof(Element*)) + "0x1000) " + data, ""},
        {"failures_outside",
         "gauge 'probe': element 1 (Needle): failure list entry 0 " + bytes(sizeof(FailureList)) + "0x1000) " + data, ""},
        {"mouse_list_outside", "gauge 'probe': mouse list record 0 " + bytes(sizeof(MouseRectList)) + "0x1000) " + data,
         ""},
        {"mouse_function_outside", "gauge 'probe': mouse list record 1: mouse function at 0x1000 " + code, ""},
        {"mouse_function_in_data", "gauge 'probe': mouse list record 1: mouse function at 0x", " " + code},
        {"table_outside",
         "gauge 'probe': element 1 (Needle): table of 2 rows " + bytes(2 * sizeof(NonlinearityTable)) + "0x1000) " +
             writable,
         ""},
        // 1000 rows claimed over the 2 there are.
        {"table_overrun", "gauge 'probe': element 1 (Needle): table of 1000 rows " + bytes(1000 * sizeof(NonlinearityTable)),
         ") " + writable},
        {"callback_outside", "gauge 'probe': element 1 (Needle): callback at 0x1000 " + code, ""},
        {"text_callback_outside", "gauge 'probe': element 3 (TextString): callback at 0x1000 " + code, ""},
        {"slider_callback_outside", "gauge 'probe': element 4 (Slider): y callback at 0x1000 " + code, ""},
        {"icon_callback_outside", "gauge 'probe': element 5 (Icon): callback at 0x1000 " + code, ""},
        {"sprite_callback_outside", "gauge 'probe': element 6 (Sprite): rotation callback at 0x1000 " + code, ""},
        {"moving_image_callback_outside", "gauge 'probe': element 7 (MovingImage): y callback at 0x1000 " + code,
         ""},
        // The last record of the writable segment moved on by a word, and the gauge's
        // name by a byte: their last bytes lie past the segment's end.
        {"record_past_segment_end",
         "gauge 'probe': element 2 (StaticImage) " + bytes(sizeof(ElementStaticImage)) + "0x", ") " + writable},
        {"name_past_segment_end", "gauge 0: its name (at 0x", ") runs outside the module's loaded data"},
        {"update_in_data", "gauge 'probe': update routine at 0x", " " + code},
        {"no_install", "gauge 'probe': install routine is missing", ""},
        {"start_in_data", "Linkage: start routine at 0x", " " + code},
        {"import_table_absolute", "ImportTable entry 0 " + bytes(sizeof(ImportEntry)) + "0x10) " + data, ""},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.variant);
        events.clear();
        PanelServices services = recording_services();
        const std::string path = std::string(PROBE_MODULES "/") + test.variant + ".gau";
        auto module = LoadedModule::load(path, &services);
        ASSERT_FALSE(module);
        // StartsWith and EndsWith together pin the message while leaving the address between them
        // free.
        EXPECT_THAT(module.error().message, StartsWith(path + ": " + test.starts));
        EXPECT_THAT(module.error().message, EndsWith(test.ends));
        EXPECT_TRUE(events.empty()) << "a refused module's routines ran";
    }
}

// A record, and a name, that end with the writable segment lie in it: the twins of
// record_past_segment_end and name_past_segment_end.
TEST(LoadedModule, TakesRecordsThatEndWithTheirSegment)
{
    // Boundary check: a record whose last byte is the segment's last byte is accepted, while the
    // past-end variants, one word or byte further, are refused.
    for (const char* variant : {"record_at_segment_end", "name_at_segment_end"}) {
        SCOPED_TRACE(variant);
        events.clear();
        PanelServices services = recording_services();
        auto module = LoadedModule::load(std::string(PROBE_MODULES "/") + variant + ".gau", &services);
        ASSERT_TRUE(module) << module.error().message;
        EXPECT_THAT(events, ElementsAre(probe_started_event));
        const GaugeHeader* header = (*module)->gauges()[0];
        EXPECT_STREQ(header->name, "probe");
        // Following elements[0] through two successor links reaches the StaticImage at the
        // segment's end, so the accepted chain can still be walked.
        EXPECT_EQ(header->elements[0]->successors[0]->successors[0]->kind, ElementKind::StaticImage);
    }
}

TEST(LoadedModule, PassesOnTheFileErrors)
{
    PanelServices services{};
    // A file that does not exist is reported as the path followed by ": no such module file", with
    // nothing else appended.
    auto module = LoadedModule::load("panels/missing.gau", &services);
    ASSERT_FALSE(module);
    EXPECT_EQ(module.error().message, "panels/missing.gau: no such module file");
}

} // namespace

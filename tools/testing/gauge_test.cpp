/*
 * Provides a test fixture that loads a built module into its own PanelHost, places one named gauge
 * and keeps pointers to the module's linkage, import table, placement and header. Tests use these
 * pointers once SetUp has passed, and each test calls start itself. run_frame advances the
 * fixture's frame counter and applies due key events before running the gauge.
 * use_recording_services points the module's panel services import at the recorder. TearDown
 * restores the host's table, so later calls reach the host again.
 */
#include "gauge_test.h"

#include <cstdio>
#include <utility>

#include "chain.h"
#include "list_limit.h"

GaugeTest::GaugeTest(std::filesystem::path module_file, std::string gauge_name)
    : m_module_file(std::move(module_file)), m_gauge_name(std::move(gauge_name))
{
}

void GaugeTest::SetUp()
{
    auto loaded = host.load_module(m_module_file);
    // A failed ASSERT returns from SetUp only, and gtest then skips the test body.
    ASSERT_TRUE(loaded.ok()) << loaded.error().message;
    module = loaded.value();
    linkage = module->file().linkage();
    imports = module->file().import_table();
    auto placed = host.place(*module, m_gauge_name);
    ASSERT_TRUE(placed.ok()) << placed.error().message;
    placement = placed.value();
    header = placement->header;
}

void GaugeTest::TearDown()
{
    // The host's own services again, for the kill the host sends as it ends.
    if (m_services_entry != nullptr)
        m_services_entry->pointer = PanelHost::services();
}

void GaugeTest::start()
{
    const Status started = host.start(*placement);
    ASSERT_TRUE(started.ok()) << started.error().message;
}

void GaugeTest::run_frame()
{
    // The counter is passed and then incremented, so the first frame is numbered 0.
    host.begin_frame(frame++);
    host.apply_due_key_events();
    const Status ran = host.run_frame(*placement);
    ASSERT_TRUE(ran.ok()) << ran.error().message;
}

std::vector<Element*> GaugeTest::stored_chain() const
{
    return element_chain(gauge_root(header), max_elements_per_chain);
}

std::vector<uint32_t> GaugeTest::flags() const
{
    std::vector<uint32_t> out;
    for (const Element* element : stored_chain())
        out.push_back(element->image_flags);
    return out;
}

void GaugeTest::use_recording_services()
{
    // The scan stops at an entry whose id is 0 or after max_list_entries entries, whichever comes
    // first.
    for (size_t i = 0; i < max_list_entries && imports[i].id != 0; ++i)
        if (imports[i].id == import_id_panel_services) {
            m_services_entry = &imports[i];
            m_services_entry->pointer = RecordingServices::table();
            return;
        }
    ADD_FAILURE() << "the module has no panel services entry";
}

std::string flags_text(const std::vector<uint32_t>& flags)
{
    std::string text;
    char hex[16];
    for (uint32_t f : flags) {
        // Each entry is at most " 0xffffffff" plus the terminator, 12 bytes, which fits in `hex`.
        std::snprintf(hex, sizeof hex, " 0x%x", f);
        text += hex;
    }
    return text;
}

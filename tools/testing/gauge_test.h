// A gauge of a built module run through the panel host core: the fixture every
// module's tests start from. Each test loads the module afresh, so its records start
// as stored; the gauge is placed but not started.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "panel_host.h"
#include "recording_services.h"

class GaugeTest : public ::testing::Test {
protected:
    // `module_file` is the built native module (the tests' MODULE_FILE).
    GaugeTest(std::filesystem::path module_file, std::string gauge_name);

    void SetUp() override;
    void TearDown() override;

    // Install, pre-initialise callback (700 form), initialize.
    void start();
    // One frame: the next frame number, due key events, then the gauge's calls.
    void run_frame();

    // The chain as the module stores it, walked from the header's root; usable
    // before start.
    std::vector<Element*> stored_chain() const;
    // The chain element at `index` as its kind's record.
    template <class Kind>
    Kind* element(size_t index) const
    {
        return reinterpret_cast<Kind*>(stored_chain().at(index));
    }
    // The image flags of the chain's elements, in chain order.
    std::vector<uint32_t> flags() const;

    // From now until the test ends the module calls `recorded` instead of the host.
    void use_recording_services();

    PanelHost host;
    RecordingServices recorded;
    LoadedModule* module = nullptr;
    LinkageHead* linkage = nullptr; // its gauge table: linkage_gauge_table(linkage)
    ImportEntry* imports = nullptr;
    Placement* placement = nullptr;
    GaugeHeader* header = nullptr;
    int64_t frame = 0;

private:
    std::filesystem::path m_module_file;
    std::string m_gauge_name;
    ImportEntry* m_services_entry = nullptr; // set while a recorder takes the host's place
};

// Flags as text for failure messages: " 0x3 0x7 ...".
std::string flags_text(const std::vector<uint32_t>& flags);

// Both course deviation indicators placed on one panel host, as the tests drive them.
// A host loads the module afresh, so its records and course states start as stored.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "cdi_geometry.h"
#include "panel_host.h"

// What tells the two gauges apart in the tests.
struct CdiGauge {
    const char* name;
    uint32_t course_token;
    uint32_t key_event;
    uint32_t chain_length;
    uint32_t lit_readout;
    uint32_t unlit_readout;
};

inline constexpr CdiGauge cdiva = {"cdiva_nb", 54, 65717, 18, 4, 12};
inline constexpr CdiGauge cdivg = {"cdivg_nb", 45, 65716, 22, 4, 14};
inline constexpr std::array<CdiGauge, 2> cdi_gauges = {cdiva, cdivg};

// Tokens both gauges read.
inline constexpr uint32_t avionics_power = 773;
inline constexpr uint32_t panel_lights_nav = 619;

// Face points inside the mouse zones.
inline constexpr PixelPoint knob_left_half = {cdi_knob_x - 12, cdi_knob_y};
inline constexpr PixelPoint knob_right_half = {cdi_knob_x + 12, cdi_knob_y};
inline constexpr PixelPoint readout_box = {86, 165};

class CdiHost {
public:
    explicit CdiHost(HostOptions options = {}) : host(options)
    {
        auto loaded = host.load_module(MODULE_FILE);
        EXPECT_TRUE(loaded.ok()) << loaded.error().message;
        if (!loaded.ok())
            return;
        module = loaded.value();
        for (size_t g = 0; g < cdi_gauges.size(); ++g) {
            auto placed = host.place(*module, cdi_gauges[g].name);
            EXPECT_TRUE(placed.ok()) << placed.error().message;
            if (placed.ok())
                gauges[g] = placed.value();
        }
    }

    bool ready() const { return gauges[0] != nullptr && gauges[1] != nullptr; }

    void start()
    {
        for (Placement* placement : gauges) {
            const Status started = host.start(*placement);
            EXPECT_TRUE(started.ok()) << started.error().message;
        }
    }

    // One frame of both gauges.
    void run_frame()
    {
        collect_key_events();
        host.begin_frame(frame++);
        collected = {0, 0};
        host.apply_due_key_events();
        for (Placement* placement : gauges) {
            const Status ran = host.run_frame(*placement);
            EXPECT_TRUE(ran.ok()) << ran.error().message;
        }
    }

    // The key events a gauge sent since the last time they were taken.
    std::vector<KeyEvent> take_key_events(size_t g)
    {
        collect_key_events();
        return std::exchange(sent[g], {});
    }

    // The hidden flag of every element of a gauge, in chain order.
    std::vector<bool> hidden(size_t g) const
    {
        std::vector<bool> out;
        for (const Element* element : gauges[g]->chain)
            out.push_back((element->image_flags & image_flag_hidden) != 0);
        return out;
    }

    // The gauge's course as its knob's callback gives it now, without an update.
    double course(size_t g) const
    {
        Element* knob = gauges[g]->chain.at(1);
        return reinterpret_cast<ElementNeedle*>(knob)->callback(knob);
    }

    std::string readout(size_t g, uint32_t index) const { return gauges[g]->states.at(index).text; }

    PanelHost host;
    LoadedModule* module = nullptr;
    std::array<Placement*, 2> gauges = {};
    int64_t frame = 0;

private:
    // A frame clears the placements' key events; they are kept here first.
    void collect_key_events()
    {
        for (size_t g = 0; g < gauges.size(); ++g) {
            const std::vector<KeyEvent>& events = gauges[g]->key_events;
            sent[g].insert(sent[g].end(), events.begin() + static_cast<ptrdiff_t>(collected[g]), events.end());
            collected[g] = events.size();
        }
    }

    std::array<std::vector<KeyEvent>, 2> sent;
    std::array<size_t, 2> collected = {0, 0};
};

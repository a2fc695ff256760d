// A PanelServices table that records every call a module makes into it, for tests
// that call a gauge's routines directly with no host behind them. One recorder is
// active at a time (the newest), since the services are plain functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "services.h"

struct RecordedCall {
    std::string service;   // the service's field name in PanelServices
    const void* subject;   // the root element, mouse list or variable it was given
    uint64_t argument = 0; // the handle, generate flags, key event, or the size's address
    bool operator==(const RecordedCall&) const = default;
};

class RecordingServices {
public:
    RecordingServices();
    ~RecordingServices();
    RecordingServices(const RecordingServices&) = delete;
    RecordingServices& operator=(const RecordingServices&) = delete;

    // The table to put in a module's ImportTable entry; it records into this recorder
    // while it is the active one.
    static PanelServices* table();

    // The calls made so far, in order.
    std::vector<RecordedCall> calls;
    // What variable_lookup fills a variable with, by token; 0 for the others.
    std::map<uint32_t, double> tokens;
    // What element_list_install hangs on the root element's host image reference;
    // null leaves it unset, as when the bitmap does not load.
    HostImage* root_image = nullptr;
    // The size mouse_list_install found when it was called.
    PixelSize size_at_mouse_install = {-1, -1};
    // What each service returns, by field name; 1 for those not named.
    std::map<std::string, uint32_t> results;

    // The calls' service names, in order.
    std::vector<std::string> services() const;
    // The variables variable_lookup was given, in order.
    std::vector<const ModuleVar*> lookups() const;

private:
    RecordingServices* m_previous; // active again when this one ends
};

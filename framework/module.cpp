// The exported services entry and the empty module routines.
#include "export.h"
#include "services.h"

extern "C" {
GAUGE_EXPORT constinit ImportEntry ImportTable[2] = {
    {.id = import_id_panel_services, .pointer = nullptr},
    {.id = 0, .pointer = nullptr},
};
}

void GAUGE_CALL module_init() {}

void GAUGE_CALL module_deinit() {}

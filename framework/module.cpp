// The exported services entry.
#include "export.h"
#include "services.h"

extern "C" {
// constinit makes both entries constant-initialized, so they hold before any module code runs.
GAUGE_EXPORT constinit ImportEntry ImportTable[2] = {
    {.id = import_id_panel_services, .pointer = nullptr},
    {.id = 0, .pointer = nullptr},
};
}

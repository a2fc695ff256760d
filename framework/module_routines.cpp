// The empty module routines. They sit alone in this object of the static framework
// library so that a module defining its own module_init and module_deinit links
// those instead: the linker only takes this object for a name still undefined.
#include "services.h"

void GAUGE_CALL module_init() {}

void GAUGE_CALL module_deinit() {}

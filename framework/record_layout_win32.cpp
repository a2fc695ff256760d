// The records as the 32-bit Windows deliverable lays them out: every size and field
// offset of the layout list (record_layout32.h) held against the compiler's, so that a
// field that moves, grows or changes alignment fails the build instead of misleading a
// host that reads the records in this layout.
#include <cstddef>

#include "record_layout32.h"
#include "services.h"

static_assert(sizeof(void*) == 4, "this file describes the 32-bit deliverable");

#define LAYOUT32_CHECK_FIELD(type, name, offset, shape)                                               \
    static_assert(offsetof(type, name) == (offset), #type "." #name " is not where the layout has it"); \
    static_assert(sizeof(type::name) == layout32::field_size({#name, offset, LAYOUT32_SHAPE_##shape}), \
                  #type "." #name " is not the size the layout gives it");
#define LAYOUT32_CHECK_RECORD(type, size, fields) \
    static_assert(sizeof(type) == (size), #type " is not the size the layout gives it"); \
    fields(LAYOUT32_CHECK_FIELD)
LAYOUT32_RECORDS(LAYOUT32_CHECK_RECORD)

// Linkage's gauge table follows its six words in place.
static_assert(offsetof(ModuleLinkage<1>, module_id) == 0);
static_assert(offsetof(ModuleLinkage<1>, gauges) == layout32::LinkageHead_layout.size);
static_assert(sizeof(ModuleLinkage<1>) == layout32::LinkageHead_layout.size + 2 * sizeof(GaugeHeader*));
static_assert(offsetof(ModuleLinkage<2>, gauges) == layout32::LinkageHead_layout.size);
static_assert(sizeof(ModuleLinkage<2>) == layout32::LinkageHead_layout.size + 3 * sizeof(GaugeHeader*));

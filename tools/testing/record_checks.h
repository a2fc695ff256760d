// What the tests of every gauge check on its records as the module stores them.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "records.h"
#include "services.h"

// The common part of one element as a gauge's table gives it.
struct StoredElement {
    ElementKind kind;
    int32_t bitmap_id;
    PixelPoint position;
    PixelPoint offset;
    uint32_t image_flags;
};

// Checks the element's common part: the given values, its owner and failure list,
// the host's parts still empty, the zero words zero, and a successor list of at most
// one element.
void expect_stored_element(const Element& element, const StoredElement& want, const GaugeHeader* owner,
                           const FailureList* failures);

// One element of a stored chain, and whether it carries the chain's failure list.
struct StoredChainElement {
    StoredElement element;
    bool has_failures;
};

// Checks a stored chain against its table, to its end: every element's common part
// (expect_stored_element), the one failure list the marked elements share, holding
// `failure` then its end entry, and no successor list on the last element.
void expect_stored_chain(const std::vector<Element*>& chain, std::span<const StoredChainElement> expected,
                         const GaugeHeader* owner, FailureList failure);

// An icon of one bitmap that no token or callback switches.
void expect_fixed_icon(const Element& element);

// One record of a mouse list as a gauge's table gives it; a child calls a routine.
struct StoredMouseRecord {
    MouseRectKind kind;
    PixelBox box;
    int32_t cursor;
    uint32_t event_mask;
};

// Checks a mouse list record by record against its table: kind, box, cursor, no help
// id, event mask, and a routine on children only.
void expect_mouse_records(const MouseRectList* mouse, std::span<const StoredMouseRecord> expected);

// The mouse list of a gauge without clicks: one parent rectangle, its end and the
// list's end, every one empty, with no cursor, help, events or routine.
void expect_empty_mouse_list(const MouseRectList* mouse);

// A module whose Linkage carries this one gauge and names a single routine for both
// start and release: the module id, the reserved words zero, the gauge table `header`
// then its end, and the import table the panel services (`services`) then its end.
void expect_lone_gauge_linkage(const LinkageHead* linkage, const ImportEntry* imports, const GaugeHeader* header,
                               const PanelServices* services);

// The parts of a 700-form header that gauges with a gauge callback share: the version,
// the name, one root element, a default width and no default height, and the host's
// flags, user area and reserved words zero as stored.
void expect_700_header(const GaugeHeader* header, const char* name, uint32_t default_width_mm);

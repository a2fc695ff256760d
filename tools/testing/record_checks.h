// What the tests of every gauge check on an element record as the module stores it.
#pragma once

#include <cstdint>

#include "records.h"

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

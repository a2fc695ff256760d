#include "record_checks.h"

#include <gtest/gtest.h>

void expect_stored_element(const Element& element, const StoredElement& want, const GaugeHeader* owner,
                           const FailureList* failures)
{
    EXPECT_EQ(element.kind, want.kind);
    EXPECT_EQ(element.bitmap_id, want.bitmap_id);
    EXPECT_EQ(element.position.x, want.position.x);
    EXPECT_EQ(element.position.y, want.position.y);
    EXPECT_EQ(element.offset.x, want.offset.x);
    EXPECT_EQ(element.offset.y, want.offset.y);
    EXPECT_EQ(element.image_flags, want.image_flags);
    EXPECT_EQ(element.owner, owner);
    EXPECT_EQ(element.failures, failures);
    EXPECT_EQ(element.previous_position.x, 0);
    EXPECT_EQ(element.previous_position.y, 0);
    EXPECT_EQ(element.previous_element, nullptr);
    EXPECT_EQ(element.instrumentation_flags, 0u);
    EXPECT_EQ(element.reserved, 0u);
    if (element.successors != nullptr) {
        EXPECT_EQ(element.successors[1], nullptr);
    }
}

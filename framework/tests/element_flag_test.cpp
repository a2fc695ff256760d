/*
 * Tests for element_flag_set and element_flag_clear, which are expected to start at a root
 * element, take the given number of steps along each element's first successor, and set or clear a
 * mask in the image flags of the element reached. A three-element chain with distinct flags lets
 * each case check that only the reached element changed, and that a walk past the end, into an
 * empty successor list or from null changes nothing.
 */
#include <gtest/gtest.h>

#include "element_flag.h"

namespace {

// A chain of three elements, each with flags that tell them apart.
struct Chain {
    // Zero-initialised, so the last element's successors stays null and ends the chain.
    Element elements[3] = {};
    Element* after0[2] = {&elements[1], nullptr};
    Element* after1[2] = {&elements[2], nullptr};

    Chain()
    {
        elements[0].successors = after0;
        elements[1].successors = after1;
        elements[0].image_flags = 0x3;
        elements[1].image_flags = 0x83;
        elements[2].image_flags = 0x4003;
    }

    uint32_t flags(int index) const { return elements[index].image_flags; }
};

TEST(ElementFlag, StepsFromTheRootToTheElementAtThatIndex)
{
    for (uint32_t index = 0; index < 3; ++index) {
        Chain chain;
        element_flag_set(&chain.elements[0], index, image_flag_hidden);
        for (uint32_t other = 0; other < 3; ++other) {
            // A fresh Chain gives the untouched flags to compare against.
            const uint32_t before = Chain().flags(static_cast<int>(other));
            EXPECT_EQ(chain.flags(static_cast<int>(other)), other == index ? (before | image_flag_hidden) : before)
                << "set at " << index << ", element " << other;
        }
        element_flag_clear(&chain.elements[0], index, image_flag_hidden);
        for (int other = 0; other < 3; ++other)
            EXPECT_EQ(chain.flags(other), Chain().flags(other)) << "cleared at " << index;
    }
}

TEST(ElementFlag, PastTheEndOfTheChainChangesNothing)
{
    // Any count of 3 or more falls off the chain; 0xffffffff also checks that a huge count does
    // not wrap round onto a reachable element.
    for (uint32_t steps : {3u, 4u, 1000u, 0xffffffffu}) {
        Chain chain;
        element_flag_set(&chain.elements[0], steps, 0xffffffff);
        element_flag_clear(&chain.elements[0], steps, 0xffffffff);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(chain.flags(i), Chain().flags(i)) << "steps " << steps;
    }
}

TEST(ElementFlag, AnEmptySuccessorListEndsTheWalk)
{
    Chain chain;
    Element* empty[1] = {nullptr};
    // A list whose first entry is null, so element 1 has no next element and index 2 is never
    // reached.
    chain.elements[1].successors = empty;
    element_flag_set(&chain.elements[0], 2, image_flag_hidden);
    EXPECT_EQ(chain.flags(2), 0x4003u);
    EXPECT_EQ(chain.flags(1), 0x83u);
}

TEST(ElementFlag, OnlyTheGivenBitsChange)
{
    Chain chain;
    // Worked example: 0x83 | 0x40000004 = 0x40000087; clearing 0x40000001 then gives 0x86.
    element_flag_set(&chain.elements[0], 1, 0x40000004);
    EXPECT_EQ(chain.flags(1), 0x40000087u);
    element_flag_clear(&chain.elements[0], 1, 0x40000001);
    EXPECT_EQ(chain.flags(1), 0x00000086u);
}

TEST(ElementFlag, SettingASetBitOrClearingAClearBitIsANoOp)
{
    Chain chain;
    element_flag_set(&chain.elements[0], 2, 0x4000);
    EXPECT_EQ(chain.flags(2), 0x4003u);
    element_flag_clear(&chain.elements[0], 2, image_flag_hidden);
    EXPECT_EQ(chain.flags(2), 0x4003u);
}

TEST(ElementFlag, NullStartChangesNothingForAnyStepCount)
{
    for (uint32_t steps : {0u, 1u, 5u, 0xffffffffu}) {
        element_flag_set(nullptr, steps, image_flag_hidden);
        element_flag_clear(nullptr, steps, image_flag_hidden);
    }
    SUCCEED() << "no read through null (the sanitize build would stop here)";
}

} // namespace

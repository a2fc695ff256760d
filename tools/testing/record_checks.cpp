/*
 * Checks, with googletest, the records a gauge module stores against tables of expected values, so
 * each gauge's test states only its own numbers. Most checks are EXPECTs, so one mismatch still
 * lets the rest be compared. The ASSERTs guard a size or pointer that later reads depend on.
 * Because these helpers return void, a failed ASSERT ends only the helper, not the calling test.
 * The chain check uses the element check for each element.
 */
#include "record_checks.h"

#include <gtest/gtest.h>

#include <string>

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
    // Owner and failure list are compared by address, so the element must point at the very header
    // and list the caller passes, not merely equal ones.
    EXPECT_EQ(element.owner, owner);
    EXPECT_EQ(element.failures, failures);
    // The host's run-time parts must still be zero or null as the module stores them.
    EXPECT_EQ(element.previous_position.x, 0);
    EXPECT_EQ(element.previous_position.y, 0);
    EXPECT_EQ(element.previous_element, nullptr);
    EXPECT_EQ(element.instrumentation_flags, 0u);
    EXPECT_EQ(element.reserved, 0u);
    // Only index 1 is read, so a present successor list passes with any first entry as long as its
    // second is the null end.
    if (element.successors != nullptr) {
        EXPECT_EQ(element.successors[1], nullptr);
    }
}

void expect_stored_chain(const std::vector<Element*>& chain, std::span<const StoredChainElement> expected,
                         const GaugeHeader* owner, FailureList failure)
{
    // Guards the indexing of `expected` below; on a mismatch the helper stops here.
    ASSERT_EQ(chain.size(), expected.size());
    // Takes the failure list of the first element marked as carrying one and stops looking. The
    // per-element checks below then require every marked element to point at this same list, and
    // every unmarked one at null.
    const FailureList* failures = nullptr;
    for (size_t i = 0; i < chain.size() && failures == nullptr; ++i)
        if (expected[i].has_failures)
            failures = chain[i]->failures;
    // At least one element must be marked, so a chain without a failure list fails here.
    ASSERT_NE(failures, nullptr);
    // Entry 0 holds the given failure; entry 1 is the end entry, with key and action both zero.
    EXPECT_EQ(failures[0].key, failure.key);
    EXPECT_EQ(failures[0].action, failure.action);
    EXPECT_EQ(failures[1].key, 0u);
    EXPECT_EQ(failures[1].action, 0u);

    for (size_t i = 0; i < chain.size(); ++i) {
        SCOPED_TRACE("chain index " + std::to_string(i));
        expect_stored_element(*chain[i], expected[i].element, owner, expected[i].has_failures ? failures : nullptr);
    }
    // Reached only after a marked element was found, so the chain is not empty and back() is
    // valid.
    EXPECT_EQ(chain.back()->successors, nullptr);
}

void expect_fixed_icon(const Element& element)
{
    // Reads the element as the head of an icon record, so the caller must pass an element that
    // really is an icon.
    const auto& icon = reinterpret_cast<const ElementIcon&>(element);
    EXPECT_EQ(icon.icon_count, 1u);
    EXPECT_EQ(icon.source.token, 0u);
    EXPECT_EQ(icon.callback, nullptr);
}

void expect_mouse_records(const MouseRectList* mouse, std::span<const StoredMouseRecord> expected)
{
    ASSERT_NE(mouse, nullptr);
    // Exactly `expected.size()` records are read, with no end marker sought, so the table must
    // list the end records it wants checked.
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE("mouse record " + std::to_string(i + 1));
        const StoredMouseRecord& want = expected[i];
        EXPECT_EQ(mouse[i].kind, want.kind);
        EXPECT_EQ(mouse[i].box.x, want.box.x);
        EXPECT_EQ(mouse[i].box.y, want.box.y);
        EXPECT_EQ(mouse[i].box.width, want.box.width);
        EXPECT_EQ(mouse[i].box.height, want.box.height);
        EXPECT_EQ(mouse[i].cursor, want.cursor);
        EXPECT_EQ(mouse[i].help_id, 0u);
        EXPECT_EQ(mouse[i].event_mask, want.event_mask);
        // A routine must be set on child records and absent on every other kind.
        EXPECT_EQ(mouse[i].function != nullptr, want.kind == MouseRectKind::Child);
    }
}

void expect_empty_mouse_list(const MouseRectList* mouse)
{
    ASSERT_NE(mouse, nullptr);
    // The fixed three-record shape of a list with no clicks: the parent rectangle, its end, then
    // the list's end.
    const MouseRectKind kinds[] = {MouseRectKind::Parent, MouseRectKind::EndOfParent, MouseRectKind::EndOfList};
    for (size_t i = 0; i < std::size(kinds); ++i) {
        SCOPED_TRACE("mouse record " + std::to_string(i));
        EXPECT_EQ(mouse[i].kind, kinds[i]);
        // The OR of the four box fields is zero only when each field is zero.
        EXPECT_EQ(mouse[i].box.x | mouse[i].box.y | mouse[i].box.width | mouse[i].box.height, 0);
        EXPECT_EQ(mouse[i].cursor, -1);
        EXPECT_EQ(mouse[i].help_id, 0u);
        EXPECT_EQ(mouse[i].event_mask, 0u);
        EXPECT_EQ(mouse[i].function, nullptr);
    }
}

void expect_lone_gauge_linkage(const LinkageHead* linkage, const ImportEntry* imports, const GaugeHeader* header,
                               const PanelServices* services)
{
    // The fixed module id and import id that the checked module must carry.
    EXPECT_EQ(linkage->module_id, 19u);
    ASSERT_NE(linkage->start, nullptr);
    // Start must be non-null before the comparison means anything: a single routine serves both
    // start and release.
    EXPECT_EQ(linkage->start, linkage->release);
    EXPECT_EQ(linkage->reserved[0] | linkage->reserved[1] | linkage->reserved[2], 0u);
    // The gauge table holds this one header and then its null end.
    EXPECT_EQ(linkage_gauge_table(linkage)[0], header);
    EXPECT_EQ(linkage_gauge_table(linkage)[1], nullptr);
    // One import entry for the services table, then an end entry with id 0 and no pointer.
    EXPECT_EQ(imports[0].id, 15u);
    EXPECT_EQ(imports[0].pointer, services);
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].pointer, nullptr);
}

void expect_700_header(const GaugeHeader* header, const char* name, uint32_t default_width_mm)
{
    // The version-specific fields (flags, user area, reserved words) are reached through this view
    // of the same header.
    const auto* header700 = reinterpret_cast<const GaugeHeader700*>(header);
    EXPECT_EQ(header->version, 700u);
    EXPECT_STREQ(header->name, name);
    // Only index 1 is checked, so exactly one root element comes before the null end.
    EXPECT_EQ(header->elements[1], nullptr);
    EXPECT_EQ(header->default_width_mm, default_width_mm);
    EXPECT_EQ(header->default_height_mm, 0u);
    EXPECT_NE(header->gauge_callback, nullptr);
    EXPECT_EQ(header700->flags, 0u);
    EXPECT_EQ(header700->user_area, nullptr);
    for (uint32_t word : header700->reserved)
        EXPECT_EQ(word, 0u);
}

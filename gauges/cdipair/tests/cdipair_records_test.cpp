// The records of both course deviation indicators as the built native module stores
// them, before the host has installed anything.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "cdi_geometry.h"
#include "cdi_host.h"
#include "record_checks.h"

namespace {

// One expected element of a stored chain. failure_listed says whether the element points at the
// gauge's only failure list, the one found on chain[5]; expect_stored_element is then handed that
// list, or null otherwise.
struct ChainRow {
    StoredElement stored;
    bool failure_listed;
};

using K = ElementKind;

// cdiva has 18 elements, matching chain_length: the bezel, the knob, and then two sets of eight.
// Rows 10 to 17 repeat rows 2 to 9 and differ only in flag bits, because the first set carries
// 0x4000. The tests rely on these indices: 2 and 10 are the cards, 3 is the face, 4 and 12 are the
// readouts, 5/6 and 13/14 are the TO/FROM pair, 8 and 16 are the bars, and 9 and 17 are the NAV
// flags.
const std::vector<ChainRow> cdiva_chain = {
    {{K::StaticImage, 256, {0, 0}, {0, 0}, 0x00000003}, false},
    {{K::Needle, 262, {cdi_knob_x, cdi_knob_y}, {cdi_knob_pivot_x, cdi_knob_pivot_y}, 0x00000083}, false},
    {{K::Needle, 268, {cdi_pivot_x, cdi_pivot_y}, {cdi_card_pivot_x, cdi_card_pivot_y}, 0x40004083}, false},
    {{K::Icon, 291, {cdi_face_x, cdi_face_y}, {0, 0}, 0x40004003}, false},
    {{K::TextString, -1, {60, 143}, {0, 0}, 0x0000C002}, true},
    {{K::Icon, 294, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40004003}, true},
    {{K::Icon, 297, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40004003}, true},
    {{K::Icon, 272, {119, 45}, {0, 0}, 0x40004003}, false},
    {{K::Slider, 265, {cdiva_bar_x, cdi_bar_y}, {0, 0}, 0x40004083}, true},
    {{K::Icon, 259, {115, 199}, {0, 0}, 0x40004003}, true},
    {{K::Needle, 268, {cdi_pivot_x, cdi_pivot_y}, {cdi_card_pivot_x, cdi_card_pivot_y}, 0x00000083}, false},
    {{K::Icon, 291, {cdi_face_x, cdi_face_y}, {0, 0}, 0x40000003}, false},
    {{K::TextString, -1, {60, 143}, {0, 0}, 0x00008002}, true},
    {{K::Icon, 294, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40000003}, true},
    {{K::Icon, 297, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40000003}, true},
    {{K::Icon, 272, {119, 45}, {0, 0}, 0x40000003}, false},
    {{K::Slider, 265, {cdiva_bar_x, cdi_bar_y}, {0, 0}, 0x40000083}, true},
    {{K::Icon, 259, {115, 199}, {0, 0}, 0x40000003}, true},
};

// cdivg has 22 elements. Each set adds the glideslope bar 287 after the deviation bar and the
// glideslope flag 284 after the NAV flag, so the second set starts at 12. Unlike cdiva, its
// readouts carry no failure list.
const std::vector<ChainRow> cdivg_chain = {
    {{K::StaticImage, 256, {0, 0}, {0, 0}, 0x00000003}, false},
    {{K::Needle, 262, {cdi_knob_x, cdi_knob_y}, {cdi_knob_pivot_x, cdi_knob_pivot_y}, 0x00000083}, false},
    {{K::Needle, 268, {cdi_pivot_x, cdi_pivot_y}, {cdi_card_pivot_x, cdi_card_pivot_y}, 0x40004083}, false},
    {{K::Icon, 281, {cdi_face_x, cdi_face_y}, {0, 0}, 0x40004003}, false},
    {{K::TextString, -1, {60, 143}, {0, 0}, 0x0000C002}, false},
    {{K::Icon, 294, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40004003}, true},
    {{K::Icon, 297, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40004003}, true},
    {{K::Icon, 272, {119, 45}, {0, 0}, 0x40004003}, false},
    {{K::Slider, 265, {cdivg_bar_x, cdi_bar_y}, {0, 0}, 0x40004083}, true},
    {{K::Slider, 287, {cdivg_glideslope_bar_x, cdivg_glideslope_bar_y}, {0, 0}, 0x40004083}, true},
    {{K::Icon, 259, {115, 199}, {0, 0}, 0x40004003}, true},
    {{K::Icon, 284, {193, 115}, {0, 0}, 0x40004003}, true},
    {{K::Needle, 268, {cdi_pivot_x, cdi_pivot_y}, {cdi_card_pivot_x, cdi_card_pivot_y}, 0x00000083}, false},
    {{K::Icon, 281, {cdi_face_x, cdi_face_y}, {0, 0}, 0x40000003}, false},
    {{K::TextString, -1, {60, 143}, {0, 0}, 0x00008002}, false},
    {{K::Icon, 294, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40000003}, true},
    {{K::Icon, 297, {cdi_to_from_x, cdi_to_from_y}, {0, 0}, 0x40000003}, true},
    {{K::Icon, 272, {119, 45}, {0, 0}, 0x40000003}, false},
    {{K::Slider, 265, {cdivg_bar_x, cdi_bar_y}, {0, 0}, 0x40000083}, true},
    {{K::Slider, 287, {cdivg_glideslope_bar_x, cdivg_glideslope_bar_y}, {0, 0}, 0x40000083}, true},
    {{K::Icon, 259, {115, 199}, {0, 0}, 0x40000003}, true},
    {{K::Icon, 284, {193, 115}, {0, 0}, 0x40000003}, true},
};

// Indexed by gauge number, in the same order as cdi_gauges.
const std::vector<ChainRow>* const chain_tables[] = {&cdiva_chain, &cdivg_chain};

class CdiRecords : public ::testing::Test {
protected:
    // Every test here dereferences both placements, so a failed load or place stops the test
    // before it starts.
    void SetUp() override { ASSERT_TRUE(cdi.ready()); }

    GaugeHeader* header(size_t g) const { return cdi.gauges[g]->header; }

    // The stored chain, walked from the root before install.
    std::vector<Element*> stored_chain(size_t g) const
    {
        // The walk follows element_next from the header's root. It stops after 32 elements so that
        // a looping chain cannot hang the test; that case then fails the size assertions instead.
        std::vector<Element*> chain;
        for (Element* e = gauge_root(header(g)); e != nullptr && chain.size() < 32; e = element_next(e))
            chain.push_back(e);
        return chain;
    }

    CdiHost cdi;
};

TEST_F(CdiRecords, LinkageHoldsCdivaThenCdivgAndOneEmptyRoutineForStartAndRelease)
{
    const LinkageHead* linkage = cdi.module->file().linkage();
    // The linkage carries module id 19 and a single routine used for both start and release. Its
    // gauge table lists cdiva then cdivg and ends in null. The import table holds one entry, id
    // 15, followed by a zero entry.
    EXPECT_EQ(linkage->module_id, 19u);
    ASSERT_NE(linkage->start, nullptr);
    EXPECT_EQ(linkage->start, linkage->release);
    EXPECT_EQ(linkage->reserved[0] | linkage->reserved[1] | linkage->reserved[2], 0u);
    GaugeHeader* const* gauges = linkage_gauge_table(linkage);
    EXPECT_EQ(gauges[0], header(0));
    EXPECT_EQ(gauges[1], header(1));
    EXPECT_EQ(gauges[2], nullptr);
    const ImportEntry* imports = cdi.module->file().import_table();
    EXPECT_EQ(imports[0].id, 15u);
    EXPECT_EQ(imports[1].id, 0u);
    EXPECT_EQ(imports[1].pointer, nullptr);
}

TEST_F(CdiRecords, HeadersAreThe700FormEachWithItsOwnRoutines)
{
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(cdi_gauges[g].name);
        const GaugeHeader* h = header(g);
        // Both headers use version 700. The name must match the one the host placed by, and
        // elements[1] being null means the element list holds a single root. The default size is
        // 38 mm wide with a height of 0.
        EXPECT_EQ(h->version, 700u);
        EXPECT_STREQ(h->name, cdi_gauges[g].name);
        EXPECT_EQ(h->elements[1], nullptr);
        EXPECT_EQ(h->default_width_mm, 38u);
        EXPECT_EQ(h->default_height_mm, 0u);
        EXPECT_NE(h->gauge_callback, nullptr);
        // The flags, user area and reserved words exist only in the 700 form of the header, so the
        // header is read through that layout.
        const auto* h700 = reinterpret_cast<const GaugeHeader700*>(h);
        EXPECT_EQ(h700->flags, 0u);
        EXPECT_EQ(h700->user_area, nullptr);
        for (uint32_t word : h700->reserved)
            EXPECT_EQ(word, 0u);
    }
    const GaugeHeader* a = header(0);
    const GaugeHeader* b = header(1);
    // No routine is shared between the two gauges, so each gauge's code can act only on its own
    // state.
    EXPECT_NE(a->gauge_callback, b->gauge_callback);
    EXPECT_NE(a->query, b->query);
    EXPECT_NE(a->install, b->install);
    EXPECT_NE(a->initialize, b->initialize);
    EXPECT_NE(a->update, b->update);
    EXPECT_NE(a->generate, b->generate);
    EXPECT_NE(a->draw, b->draw);
    EXPECT_NE(a->kill, b->kill);
}

TEST_F(CdiRecords, MouseListsStepTheKnobAndToggleTheReadout)
{
    // Both gauges use the same list. The first child spans x 13 to 35 and the second x 37 to 59,
    // and they are pressed as the knob's left (down) and right (up) halves. The third child spans
    // x 68 to 105 and y 150 to 179, so it contains readout_box (86, 165), which toggles the
    // readout.
    const StoredMouseRecord rows[] = {
        {MouseRectKind::Parent, {0, 0, 0, 0}, -1, 0},
        {MouseRectKind::Child, {13, 200, 23, 44}, 2, 0x20200000},
        {MouseRectKind::Child, {37, 200, 23, 44}, 1, 0x20200000},
        {MouseRectKind::Child, {68, 150, 38, 30}, 5, 0x20000000},
        {MouseRectKind::EndOfParent, {0, 0, 0, 0}, -1, 0},
        {MouseRectKind::EndOfList, {0, 0, 0, 0}, -1, 0},
    };
    std::set<MouseFunction> functions;
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(cdi_gauges[g].name);
        const MouseRectList* mouse = header(g)->mouse;
        expect_mouse_records(mouse, rows);
        // expect_mouse_records has already reported a missing list, and skipping here keeps
        // mouse[i] from reading through null.
        if (mouse == nullptr)
            continue;
        for (size_t i = 0; i < std::size(rows); ++i)
            if (rows[i].kind == MouseRectKind::Child)
                functions.insert(mouse[i].function);
    }
    // Six distinct routines means no rectangle shares a function with another, whether within one
    // gauge or across the two gauges.
    EXPECT_EQ(functions.size(), 6u) << "down, up and toggle, each gauge its own";
}

TEST_F(CdiRecords, ChainsHoldEveryElementAsTabled)
{
    // Both sets collect pointers from both gauges, so their sizes at the end show how many
    // distinct tables and course routines exist overall.
    std::set<const NonlinearityTable*> card_tables;
    std::set<ElementCallback> course_callbacks;
    for (size_t g = 0; g < 2; ++g) {
        SCOPED_TRACE(cdi_gauges[g].name);
        const std::vector<ChainRow>& rows = *chain_tables[g];
        const std::vector<Element*> chain = stored_chain(g);
        // The table and the gauge's chain_length must agree, since the host and visibility tests
        // index chains by these positions.
        ASSERT_EQ(chain.size(), rows.size());
        ASSERT_EQ(chain.size(), cdi_gauges[g].chain_length);
        // The last element has no successors, which ends the chain the walk followed.
        EXPECT_EQ(chain.back()->successors, nullptr);

        // One failure list per gauge: key 13, action 1.
        const FailureList* failures = chain[5]->failures;
        ASSERT_NE(failures, nullptr);
        const std::vector<uint32_t> pairs = {failures[0].key, failures[0].action, failures[1].key, failures[1].action};
        EXPECT_EQ(pairs, (std::vector<uint32_t>{13, 1, 0, 0}));

        const auto* knob = reinterpret_cast<const ElementNeedle*>(chain[1]);
        ASSERT_NE(knob->callback, nullptr);
        course_callbacks.insert(knob->callback);
        ElementCallback readout_callback = nullptr;
        std::set<ElementCallback> bar_callbacks;
        for (size_t i = 0; i < chain.size(); ++i) {
            SCOPED_TRACE("chain index " + std::to_string(i));
            expect_stored_element(*chain[i], rows[i].stored, header(g), rows[i].failure_listed ? failures : nullptr);
            switch (chain[i]->kind) {
            case K::Needle: {
                const auto* needle = reinterpret_cast<const ElementNeedle*>(chain[i]);
                EXPECT_EQ(needle->source.token, 61u);
                EXPECT_EQ(needle->rate_limit, 0);
                EXPECT_EQ(needle->callback, knob->callback);
                EXPECT_EQ(needle->variable_callback, nullptr);
                EXPECT_EQ(needle->words[0] | needle->words[1], 0u);
                // Only the knob, at index 1, turns without a table. Each card carries all the
                // cdi_card_points rows, with angle 0 in every row.
                if (i == 1) {
                    EXPECT_EQ(needle->table, nullptr);
                    EXPECT_EQ(needle->table_rows, 0u);
                    break;
                }
                ASSERT_EQ(needle->table_rows, cdi_card_points.size());
                card_tables.insert(needle->table);
                for (size_t row = 0; row < cdi_card_points.size(); ++row) {
                    EXPECT_EQ(needle->table[row].value, cdi_card_points[row].value) << row;
                    EXPECT_EQ(needle->table[row].x, cdi_card_points[row].x) << row;
                    EXPECT_EQ(needle->table[row].y, cdi_card_points[row].y) << row;
                    EXPECT_EQ(needle->table[row].angle, 0.0) << row;
                }
                break;
            }
            case K::Icon: {
                const auto* icon = reinterpret_cast<const ElementIcon*>(chain[i]);
                EXPECT_EQ(icon->icon_count, 1u);
                EXPECT_EQ(icon->source.token, 0u);
                EXPECT_EQ(icon->callback, nullptr);
                break;
            }
            case K::Slider: {
                // The deviation bar moves along x, the glideslope bar (287) along y.
                const auto* slider = reinterpret_cast<const ElementSlider*>(chain[i]);
                // Only bitmap 287 is the glideslope bar, and it is the only slider that moves
                // along y.
                const bool glideslope = chain[i]->bitmap_id == 287;
                EXPECT_EQ(slider->x.source.token, 0u);
                EXPECT_EQ(slider->y.source.token, 0u);
                // A scale of 0.5 on the moving axis is what makes a bar move half a pixel per unit
                // of its value, as the bar test in cdipair_test.cpp checks.
                EXPECT_EQ(slider->x.scale, glideslope ? 0.0 : 0.5);
                EXPECT_EQ(slider->y.scale, glideslope ? 0.5 : 0.0);
                const ElementCallback moving = glideslope ? slider->y.callback : slider->x.callback;
                const ElementCallback still = glideslope ? slider->x.callback : slider->y.callback;
                EXPECT_NE(moving, nullptr);
                EXPECT_EQ(still, nullptr);
                bar_callbacks.insert(moving);
                break;
            }
            case K::TextString: {
                const auto* text = reinterpret_cast<const ElementTextString*>(chain[i]);
                EXPECT_EQ(text->box.width, 50);
                EXPECT_EQ(text->box.height, 30);
                // Three characters is the room for a course from 0 to 359.
                EXPECT_EQ(text->chars, 3u);
                for (const ModuleVar& source : text->sources)
                    EXPECT_EQ(source.token, 0u);
                EXPECT_EQ(text->foreground, 0x00FFFFFFu);
                EXPECT_EQ(text->background, 0x00000000u);
                EXPECT_EQ(text->highlight, 0x0000FFFFu);
                // The whole fixed field is compared, so the name must be "ARIAL" followed by 27
                // zero bytes, with no other bytes left over.
                EXPECT_EQ(std::string(text->font, sizeof text->font), std::string("ARIAL") + std::string(27, '\0'));
                EXPECT_EQ(text->weight, 400);
                EXPECT_EQ(text->charset, 1u);
                EXPECT_EQ(text->layout, 0x25u);
                EXPECT_EQ(text->text, nullptr);
                ASSERT_NE(text->callback, nullptr);
                // The first readout seen sets the routine, and the gauge's other readout must then
                // use the same one.
                if (readout_callback != nullptr) {
                    EXPECT_EQ(text->callback, readout_callback);
                }
                readout_callback = text->callback;
                break;
            }
            default:
                break;
            }
        }
        // The deviation bars share one routine; cdivg's glideslope bars another.
        EXPECT_EQ(bar_callbacks.size(), g == 0 ? 1u : 2u);
    }
    // Two cards per gauge times two gauges gives four, so no two cards share a table pointer.
    EXPECT_EQ(card_tables.size(), 4u) << "every card has its own copy of the table";
    EXPECT_EQ(course_callbacks.size(), 2u) << "each gauge turns its own knob and cards";
}

} // namespace

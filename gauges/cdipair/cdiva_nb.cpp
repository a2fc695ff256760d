// The course deviation indicator "cdiva_nb" for the first navigation receiver:
// compass card under a fixed course index, deviation bar over a row of dots, TO/FROM
// triangles, NAV warning flag, OBS knob and course readout. Every face element is
// there twice, for a lit and for a dark panel.
#include "cdi_display.h"
#include "lifecycle.h"

// Declared ahead because every element below stores &cdiva_header.common as its owner, while the
// header, defined last, points back at this file's element list, mouse list and callback.
extern GaugeHeader700 cdiva_header;

namespace {

// Chain indices: the bezel and the knob, then the lit set, then the unlit set.
enum CdivaIndex : uint32_t {
    // Each value is an element's place in the successors chain, counted from the bezel at 0, and
    // these are the numbers cdi_hide and cdi_show receive, so this order must follow the chain.
    bezel,
    knob,
    lit_card,
    lit_face,
    lit_readout,
    lit_from,
    lit_to,
    lit_index,
    lit_bar,
    lit_nav_flag,
    unlit_card,
    unlit_face,
    unlit_readout,
    unlit_from,
    unlit_to,
    unlit_index,
    unlit_bar,
    unlit_nav_flag,
    cdiva_chain_length,
};

// Zero at load, so the course starts at 0 with show_digits 0, and the readout stays blank until
// the first click on it sets show_digits to 1.
constinit ObsState cdiva_obs = {};

// This receiver's host values: pre_update copies the course into cdiva_obs, the deviation drives
// both bars, the TO/FROM value picks a triangle and the validity value drives the NAV flags.
constinit ModuleVar cdiva_course = {.token = 54};
constinit ModuleVar cdiva_deviation = {.token = 50};
constinit ModuleVar cdiva_to_from = {.token = 52};
constinit ModuleVar cdiva_nav_valid = {.token = 58};

using CdivaObs = ObsControl<cdiva_obs, cdiva_course, 65717>;
// Binds the shared course routines to cdiva_obs, cdiva_course and this gauge's key event, so the
// mouse list and elements below touch only this gauge's course.
constexpr MouseFunction cdiva_obs_up = CdivaObs::step_up;
constexpr MouseFunction cdiva_obs_down = CdivaObs::step_down;
constexpr MouseFunction cdiva_readout_toggle = CdivaObs::toggle_readout;
constexpr ElementCallback cdiva_obs_value = CdivaObs::course_value;
constexpr ElementCallback cdiva_readout_text = CdivaObs::readout_text;
constexpr ElementCallback cdiva_cdi_value = cdi_deviation_value<cdiva_deviation>;

// Acts only on the pre-update service; every other service code returns at once, and the third
// argument is never read.
void GAUGE_CALL cdiva_gauge_callback(GaugeHeader* header, uint32_t service_code, uint32_t)
{
    if (service_code != service_pre_update)
        return;
    // Must run first: it reloads cdi_power and cdi_panel_light, which both gauges share, before
    // they are tested here, and adopts the host's course unless a knob step is still pending.
    CdivaObs::pre_update();
    Element* root = gauge_root(header);
    if (cdi_power == 1) {
        // While powered, a light value other than 1 or 0 matches neither branch and leaves every
        // element as the last update set it.
        if (cdi_panel_light == 1) {
            // Everything of the unlit set but its readout is hidden; the flag and the triangles
            // are left out of cdi_show because the two switch calls below decide them from the
            // host.
            cdi_hide(root, {unlit_card, unlit_face, unlit_from, unlit_to, unlit_index, unlit_bar, unlit_nav_flag});
            cdi_show(root, {lit_card, lit_face, lit_index, lit_bar});
            cdi_switch_flag(root, cdiva_nav_valid, lit_nav_flag);
            cdi_switch_to_from(root, cdiva_to_from, lit_from, lit_to);
        } else if (cdi_panel_light == 0) {
            // The lit card stays: the unlit one is drawn over it, the same at the same angle.
            cdi_hide(root, {lit_face, lit_readout, lit_from, lit_to, lit_index, lit_bar, lit_nav_flag});
            cdi_show(root, {unlit_card, unlit_face, unlit_index, unlit_bar});
            cdi_switch_flag(root, cdiva_nav_valid, unlit_nav_flag);
            cdi_switch_to_from(root, cdiva_to_from, unlit_from, unlit_to);
        }
        // Returning here keeps the unpowered steps below from hiding the triangle just chosen.
        return;
    }
    // Unpowered: no TO/FROM, and the NAV flag of the set the lights select. The bars
    // read zero and rest where they stand.
    cdi_hide(root, {lit_from, lit_to, unlit_from, unlit_to});
    // Only exactly 1 selects the lit flag; any other value shows the unlit one, so here no light
    // value leaves the flags untouched.
    if (cdi_panel_light == 1) {
        cdi_show(root, {lit_nav_flag});
        cdi_hide(root, {unlit_nav_flag});
    } else {
        cdi_show(root, {unlit_nav_flag});
        cdi_hide(root, {lit_nav_flag});
    }
}

// Each card has its own copy of the table, since the host writes the angles into it.
constinit auto cdiva_lit_card_table = needle_table(cdi_card_points);
constinit auto cdiva_unlit_card_table = needle_table(cdi_card_points);

// Ends with a zero entry. The readouts, triangles, bars and NAV flags share it; the bezel, knob,
// cards, faces and index carry none.
constinit FailureList cdiva_failures[] = {{.key = 13, .action = 1}, {.key = 0, .action = 0}};

// The helper takes down, up and toggle in that order, for the knob's left rectangle, its right one
// and the readout's; swapping the first two reverses the knob.
constinit std::array<MouseRectList, 6> cdiva_mouse = cdi_mouse_list(cdiva_obs_down, cdiva_obs_up, cdiva_readout_toggle);

// Declared ahead because each element's successors names the next one, which is defined further
// down.
extern ElementNeedle cdiva_knob;
extern ElementNeedle cdiva_lit_card;
extern ElementIcon cdiva_lit_face;
extern ElementTextString cdiva_lit_readout;
extern ElementIcon cdiva_lit_from;
extern ElementIcon cdiva_lit_to;
extern ElementIcon cdiva_lit_index;
extern ElementSlider cdiva_lit_bar;
extern ElementIcon cdiva_lit_nav_flag;
extern ElementNeedle cdiva_unlit_card;
extern ElementIcon cdiva_unlit_face;
extern ElementTextString cdiva_unlit_readout;
extern ElementIcon cdiva_unlit_from;
extern ElementIcon cdiva_unlit_to;
extern ElementIcon cdiva_unlit_index;
extern ElementSlider cdiva_unlit_bar;
extern ElementIcon cdiva_unlit_nav_flag;

// The chain, in order. Image flags: 0x40000000 hides, 0x4000 marks the lit set. The lit
// set starts hidden but for its readout; the unlit set shows its card and readout.
constinit ElementStaticImage cdiva_bezel = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 256, .position = {0, 0},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_knob>, .image_flags = 0x3},
};

// No table, so the knob turns by course_value alone; both cards use the same callback, so knob and
// card move together when the course steps.
constinit ElementNeedle cdiva_knob = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 262, .position = {cdi_knob_x, cdi_knob_y},
               .offset = {cdi_knob_pivot_x, cdi_knob_pivot_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_card>, .image_flags = 0x83},
    .source = {.token = 61},
    .rate_limit = 0,
    .callback = cdiva_obs_value,
};

// Starts hidden, with the lit mark. It turns about cdi_pivot by its own copy of the card table: at
// course 90 the row valued 90 points the card at face point (250, 125).
constinit ElementNeedle cdiva_lit_card = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 268, .position = {cdi_pivot_x, cdi_pivot_y},
               .offset = {cdi_card_pivot_x, cdi_card_pivot_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_face>,
               .image_flags = 0x40004083},
    .source = {.token = 61},
    .table = cdiva_lit_card_table.data(),
    .table_rows = cdiva_lit_card_table.size(),
    .rate_limit = 0,
    .callback = cdiva_obs_value,
};

constinit ElementIcon cdiva_lit_face = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 291, .position = {cdi_face_x, cdi_face_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_readout>,
               .image_flags = 0x40004003},
    .icon_count = 1,
};

// cdi_readout fills in the bitmap, position, box and font; these flags carry the lit mark but not
// the hide bit, so this readout shows from load.
constinit ElementTextString cdiva_lit_readout = cdi_readout(
    {.kind = ElementKind::TextString, .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_from>,
     .failures = cdiva_failures, .image_flags = 0x0000C002},
    cdiva_readout_text);

// Shares its position with the TO triangle. When powered, cdi_switch_to_from shows at most one of
// the two; unpowered, both are hidden.
constinit ElementIcon cdiva_lit_from = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 294, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_to>,
               .failures = cdiva_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

constinit ElementIcon cdiva_lit_to = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 297, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_index>,
               .failures = cdiva_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

// An icon, not a needle, so the course index stays at (119, 45) while the card turns beneath it.
constinit ElementIcon cdiva_lit_index = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 272, .position = {119, 45},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_bar>,
               .image_flags = 0x40004003},
    .icon_count = 1,
};

// The deviation drives only the x axis, at scale 0.5; the y axis has scale 0.0 and no callback.
constinit ElementSlider cdiva_lit_bar = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 265, .position = {cdiva_bar_x, cdi_bar_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_lit_nav_flag>,
               .failures = cdiva_failures, .image_flags = 0x40004083},
    .x = {.scale = 0.5, .callback = cdiva_cdi_value},
    .y = {.scale = 0.0},
};

// The last lit element; its successor begins the unlit set with its card.
constinit ElementIcon cdiva_lit_nav_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 259, .position = {115, 199},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_card>,
               .failures = cdiva_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

// Same bitmap, pivot and callback as the lit card, but without the hide bit or the lit mark, so
// this card shows from load.
constinit ElementNeedle cdiva_unlit_card = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 268, .position = {cdi_pivot_x, cdi_pivot_y},
               .offset = {cdi_card_pivot_x, cdi_card_pivot_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_face>, .image_flags = 0x83},
    .source = {.token = 61},
    .table = cdiva_unlit_card_table.data(),
    .table_rows = cdiva_unlit_card_table.size(),
    .rate_limit = 0,
    .callback = cdiva_obs_value,
};

constinit ElementIcon cdiva_unlit_face = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 291, .position = {cdi_face_x, cdi_face_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_readout>,
               .image_flags = 0x40000003},
    .icon_count = 1,
};

// The gauge callback never names this readout, so it keeps the visibility it has at load.
constinit ElementTextString cdiva_unlit_readout = cdi_readout(
    {.kind = ElementKind::TextString, .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_from>,
     .failures = cdiva_failures, .image_flags = 0x00008002},
    cdiva_readout_text);

constinit ElementIcon cdiva_unlit_from = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 294, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_to>,
               .failures = cdiva_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

constinit ElementIcon cdiva_unlit_to = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 297, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_index>,
               .failures = cdiva_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

constinit ElementIcon cdiva_unlit_index = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 272, .position = {119, 45},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_bar>,
               .image_flags = 0x40000003},
    .icon_count = 1,
};

// Uses the same deviation callback and scale as the lit bar, so whichever set shows, its bar
// stands at the same offset.
constinit ElementSlider cdiva_unlit_bar = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 265, .position = {cdiva_bar_x, cdi_bar_y},
               .owner = &cdiva_header.common, .successors = cdi_followed_by<cdiva_unlit_nav_flag>,
               .failures = cdiva_failures, .image_flags = 0x40000083},
    .x = {.scale = 0.5, .callback = cdiva_cdi_value},
    .y = {.scale = 0.0},
};

// The chain's tail: it has no successors.
constinit ElementIcon cdiva_unlit_nav_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 259, .position = {115, 199},
               .owner = &cdiva_header.common, .failures = cdiva_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

// Fails to build if an index is added after unlit_nav_flag, so the enum's last index stays the
// chain's last element.
static_assert(unlit_nav_flag + 1 == cdiva_chain_length);

// Only the bezel is listed, with a null terminator; every other element is reached from it through
// the successors chain.
constinit Element* cdiva_elements[] = {&cdiva_bezel.common, nullptr};

} // namespace

// The exported record named cdiva_nb: 38 mm wide by default, with this file's mouse list and
// pre-update callback. cdipair.cpp lists its common part first among the module's gauges.
constinit GaugeHeader700 cdiva_header = {
    .common = {
        .version = gauge_version_700,
        .name = "cdiva_nb",
        .elements = cdiva_elements,
        GAUGE_LIFECYCLE_ROUTINES(cdiva_header),
        .default_width_mm = 38,
        .mouse = cdiva_mouse.data(),
        .gauge_callback = cdiva_gauge_callback,
    },
};

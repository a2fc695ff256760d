// The course deviation indicator "cdivg_nb" for the second navigation receiver: all
// that cdiva_nb shows, plus a glideslope bar over a column of dots and a glideslope
// warning flag. Every face element is there twice, for a lit and for a dark panel.
#include "cdi_display.h"
#include "lifecycle.h"

// Declared ahead because every element below stores &cdivg_header.common as its owner, while the
// header, defined last, points back at this file's element list, mouse list and callback.
extern GaugeHeader700 cdivg_header;

namespace {

// Chain indices: the bezel and the knob, then the lit set, then the unlit set.
enum CdivgIndex : uint32_t {
    // Each value is an element's place in the successors chain, counted from the bezel at 0, and
    // these are the numbers cdi_hide and cdi_show receive. In each set, the glideslope bar follows
    // the deviation bar and the glideslope flag follows the NAV flag.
    bezel,
    knob,
    lit_card,
    lit_face,
    lit_readout,
    lit_from,
    lit_to,
    lit_index,
    lit_bar,
    lit_gs_bar,
    lit_nav_flag,
    lit_gs_flag,
    unlit_card,
    unlit_face,
    unlit_readout,
    unlit_from,
    unlit_to,
    unlit_index,
    unlit_bar,
    unlit_gs_bar,
    unlit_nav_flag,
    unlit_gs_flag,
    cdivg_chain_length,
};

// Zero at load, so the course starts at 0 and the readout stays blank until the first click on it
// sets show_digits to 1.
constinit ObsState cdivg_obs = {};

// This receiver's host values: the course goes to cdivg_obs through pre_update, the deviation and
// glideslope drive their bars, the TO/FROM value picks a triangle and the two validity values
// drive their flags.
constinit ModuleVar cdivg_course = {.token = 45};
constinit ModuleVar cdivg_deviation = {.token = 40};
constinit ModuleVar cdivg_glideslope = {.token = 41};
constinit ModuleVar cdivg_to_from = {.token = 43};
constinit ModuleVar cdivg_nav_valid = {.token = 49};
constinit ModuleVar cdivg_gs_valid = {.token = 44};

using CdivgObs = ObsControl<cdivg_obs, cdivg_course, 65716>;
// Binds the shared course routines to cdivg_obs, cdivg_course and this gauge's key event; the key
// event differs from the one in cdiva_nb.
constexpr MouseFunction cdivg_obs_up = CdivgObs::step_up;
constexpr MouseFunction cdivg_obs_down = CdivgObs::step_down;
constexpr MouseFunction cdivg_readout_toggle = CdivgObs::toggle_readout;
constexpr ElementCallback cdivg_obs_value = CdivgObs::course_value;
constexpr ElementCallback cdivg_readout_text = CdivgObs::readout_text;
constexpr ElementCallback cdivg_cdi_value = cdi_deviation_value<cdivg_deviation>;
// The glideslope bars use the same helper as the deviation bars, with cdivg_glideslope as its
// source.
constexpr ElementCallback cdivg_gs_value = cdi_deviation_value<cdivg_glideslope>;

// Acts only on the pre-update service; every other service code returns at once, and the third
// argument is never read.
void GAUGE_CALL cdivg_gauge_callback(GaugeHeader* header, uint32_t service_code, uint32_t)
{
    if (service_code != service_pre_update)
        return;
    // Must run first: it reloads cdi_power and cdi_panel_light, which both gauges share, before
    // they are tested, and adopts the host's course unless a knob step is still pending.
    CdivgObs::pre_update();
    Element* root = gauge_root(header);
    if (cdi_power == 1) {
        // While powered, a light value other than 1 or 0 matches neither branch and leaves every
        // element as the last update set it.
        if (cdi_panel_light == 1) {
            // Everything of the unlit set but its readout is hidden, both warning flags included.
            cdi_hide(root, {unlit_card, unlit_face, unlit_from, unlit_to, unlit_index, unlit_bar, unlit_gs_bar,
                            unlit_nav_flag, unlit_gs_flag});
            // The flags and triangles are left out of cdi_show because the switch calls below
            // decide them.
            cdi_show(root, {lit_card, lit_face, lit_index, lit_bar, lit_gs_bar});
            // Each flag is switched by its own validity value, glideslope from cdivg_gs_valid and
            // NAV from cdivg_nav_valid, so either can show without the other.
            cdi_switch_flag(root, cdivg_gs_valid, lit_gs_flag);
            cdi_switch_flag(root, cdivg_nav_valid, lit_nav_flag);
            cdi_switch_to_from(root, cdivg_to_from, lit_from, lit_to);
        } else if (cdi_panel_light == 0) {
            // The lit card stays: the unlit one is drawn over it, the same at the same angle.
            cdi_hide(root, {lit_face, lit_readout, lit_from, lit_to, lit_index, lit_bar, lit_gs_bar, lit_nav_flag,
                            lit_gs_flag});
            // Mirrors the lit branch with the unlit set: its fixed parts are shown, then each flag
            // and one triangle are chosen from the host.
            cdi_show(root, {unlit_card, unlit_face, unlit_index, unlit_bar, unlit_gs_bar});
            cdi_switch_flag(root, cdivg_gs_valid, unlit_gs_flag);
            cdi_switch_flag(root, cdivg_nav_valid, unlit_nav_flag);
            cdi_switch_to_from(root, cdivg_to_from, unlit_from, unlit_to);
        }
        // Returning here keeps the unpowered steps below from hiding the triangle just chosen.
        return;
    }
    // Unpowered: no TO/FROM, and both warning flags of the set the lights select. The
    // bars read zero and rest where they stand.
    cdi_hide(root, {lit_from, lit_to, unlit_from, unlit_to});
    // Only exactly 1 selects the lit flags; any other value shows the unlit pair, so here no light
    // value leaves the flags untouched.
    if (cdi_panel_light == 1) {
        cdi_show(root, {lit_nav_flag, lit_gs_flag});
        cdi_hide(root, {unlit_nav_flag, unlit_gs_flag});
    } else {
        cdi_show(root, {unlit_nav_flag, unlit_gs_flag});
        cdi_hide(root, {lit_nav_flag, lit_gs_flag});
    }
}

// Each card has its own copy of the table, since the host writes the angles into it.
constinit auto cdivg_lit_card_table = needle_table(cdi_card_points);
constinit auto cdivg_unlit_card_table = needle_table(cdi_card_points);

// Ends with a zero entry. Unlike in cdiva_nb, neither readout carries it; the triangles, all four
// bars and all four flags do.
constinit FailureList cdivg_failures[] = {{.key = 13, .action = 1}, {.key = 0, .action = 0}};

// The helper takes down, up and toggle in that order, for the knob's left rectangle, its right one
// and the readout's.
constinit std::array<MouseRectList, 6> cdivg_mouse = cdi_mouse_list(cdivg_obs_down, cdivg_obs_up, cdivg_readout_toggle);

// Declared ahead because each element's successors names the next one, which is defined further
// down.
extern ElementNeedle cdivg_knob;
extern ElementNeedle cdivg_lit_card;
extern ElementIcon cdivg_lit_face;
extern ElementTextString cdivg_lit_readout;
extern ElementIcon cdivg_lit_from;
extern ElementIcon cdivg_lit_to;
extern ElementIcon cdivg_lit_index;
extern ElementSlider cdivg_lit_bar;
extern ElementSlider cdivg_lit_gs_bar;
extern ElementIcon cdivg_lit_nav_flag;
extern ElementIcon cdivg_lit_gs_flag;
extern ElementNeedle cdivg_unlit_card;
extern ElementIcon cdivg_unlit_face;
extern ElementTextString cdivg_unlit_readout;
extern ElementIcon cdivg_unlit_from;
extern ElementIcon cdivg_unlit_to;
extern ElementIcon cdivg_unlit_index;
extern ElementSlider cdivg_unlit_bar;
extern ElementSlider cdivg_unlit_gs_bar;
extern ElementIcon cdivg_unlit_nav_flag;
extern ElementIcon cdivg_unlit_gs_flag;

// The chain, in order. Image flags: 0x40000000 hides, 0x4000 marks the lit set. Both
// readouts and the unlit card are shown until the first update; the rest of the two
// sets starts hidden.
constinit ElementStaticImage cdivg_bezel = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 256, .position = {0, 0},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_knob>, .image_flags = 0x3},
};

// No table, so the knob turns by course_value alone; both cards use the same callback, so knob and
// card move together.
constinit ElementNeedle cdivg_knob = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 262, .position = {cdi_knob_x, cdi_knob_y},
               .offset = {cdi_knob_pivot_x, cdi_knob_pivot_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_card>, .image_flags = 0x83},
    .source = {.token = 61},
    .rate_limit = 0,
    .callback = cdivg_obs_value,
};

// Starts hidden, with the lit mark. It turns by its own copy of the card table: at course 0 the
// row valued 0 points the card at face point (126, 243).
constinit ElementNeedle cdivg_lit_card = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 268, .position = {cdi_pivot_x, cdi_pivot_y},
               .offset = {cdi_card_pivot_x, cdi_card_pivot_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_face>,
               .image_flags = 0x40004083},
    .source = {.token = 61},
    .table = cdivg_lit_card_table.data(),
    .table_rows = cdivg_lit_card_table.size(),
    .rate_limit = 0,
    .callback = cdivg_obs_value,
};

// Bitmap 281 where cdiva_nb's faces use 291; the position is the same.
constinit ElementIcon cdivg_lit_face = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 281, .position = {cdi_face_x, cdi_face_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_readout>,
               .image_flags = 0x40004003},
    .icon_count = 1,
};

// No failure list, and no hide bit, so this readout shows from load.
constinit ElementTextString cdivg_lit_readout = cdi_readout(
    {.kind = ElementKind::TextString, .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_from>,
     .image_flags = 0x0000C002},
    cdivg_readout_text);

// Shares its position with the TO triangle. When powered, cdi_switch_to_from shows at most one of
// the two; unpowered, both are hidden.
constinit ElementIcon cdivg_lit_from = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 294, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_to>,
               .failures = cdivg_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

constinit ElementIcon cdivg_lit_to = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 297, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_index>,
               .failures = cdivg_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

// An icon, not a needle, so the course index stays fixed while the card turns beneath it.
constinit ElementIcon cdivg_lit_index = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 272, .position = {119, 45},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_bar>,
               .image_flags = 0x40004003},
    .icon_count = 1,
};

// Placed at cdivg_bar_x, two pixels left of cdiva_nb's bar. Only the x axis has a callback, at
// scale 0.5.
constinit ElementSlider cdivg_lit_bar = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 265, .position = {cdivg_bar_x, cdi_bar_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_gs_bar>,
               .failures = cdivg_failures, .image_flags = 0x40004083},
    .x = {.scale = 0.5, .callback = cdivg_cdi_value},
    .y = {.scale = 0.0},
};

// The glideslope bar's axes are the reverse of the deviation bar's: y has scale 0.5 and the
// glideslope callback, while x has scale 0.0 and no callback.
constinit ElementSlider cdivg_lit_gs_bar = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 287, .position = {cdivg_glideslope_bar_x, cdivg_glideslope_bar_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_nav_flag>,
               .failures = cdivg_failures, .image_flags = 0x40004083},
    .x = {.scale = 0.0},
    .y = {.scale = 0.5, .callback = cdivg_gs_value},
};

// Its successor is the glideslope flag, not the unlit set as in cdiva_nb.
constinit ElementIcon cdivg_lit_nav_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 259, .position = {115, 199},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_lit_gs_flag>,
               .failures = cdivg_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

// The last lit element, at (193, 115); its successor begins the unlit set with its card.
constinit ElementIcon cdivg_lit_gs_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 284, .position = {193, 115},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_card>,
               .failures = cdivg_failures, .image_flags = 0x40004003},
    .icon_count = 1,
};

// Same bitmap, pivot and callback as the lit card, but without the hide bit or the lit mark, so
// this card shows from load.
constinit ElementNeedle cdivg_unlit_card = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 268, .position = {cdi_pivot_x, cdi_pivot_y},
               .offset = {cdi_card_pivot_x, cdi_card_pivot_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_face>, .image_flags = 0x83},
    .source = {.token = 61},
    .table = cdivg_unlit_card_table.data(),
    .table_rows = cdivg_unlit_card_table.size(),
    .rate_limit = 0,
    .callback = cdivg_obs_value,
};

constinit ElementIcon cdivg_unlit_face = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 281, .position = {cdi_face_x, cdi_face_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_readout>,
               .image_flags = 0x40000003},
    .icon_count = 1,
};

// The gauge callback never names this readout, so it keeps the visibility it has at load.
constinit ElementTextString cdivg_unlit_readout = cdi_readout(
    {.kind = ElementKind::TextString, .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_from>,
     .image_flags = 0x00008002},
    cdivg_readout_text);

constinit ElementIcon cdivg_unlit_from = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 294, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_to>,
               .failures = cdivg_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

constinit ElementIcon cdivg_unlit_to = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 297, .position = {cdi_to_from_x, cdi_to_from_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_index>,
               .failures = cdivg_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

constinit ElementIcon cdivg_unlit_index = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 272, .position = {119, 45},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_bar>,
               .image_flags = 0x40000003},
    .icon_count = 1,
};

// Same deviation callback and scale as the lit bar, so both bars stand at the same offset.
constinit ElementSlider cdivg_unlit_bar = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 265, .position = {cdivg_bar_x, cdi_bar_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_gs_bar>,
               .failures = cdivg_failures, .image_flags = 0x40000083},
    .x = {.scale = 0.5, .callback = cdivg_cdi_value},
    .y = {.scale = 0.0},
};

// Same glideslope callback and scale as the lit glideslope bar, and the same resting position.
constinit ElementSlider cdivg_unlit_gs_bar = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 287, .position = {cdivg_glideslope_bar_x, cdivg_glideslope_bar_y},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_nav_flag>,
               .failures = cdivg_failures, .image_flags = 0x40000083},
    .x = {.scale = 0.0},
    .y = {.scale = 0.5, .callback = cdivg_gs_value},
};

constinit ElementIcon cdivg_unlit_nav_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 259, .position = {115, 199},
               .owner = &cdivg_header.common, .successors = cdi_followed_by<cdivg_unlit_gs_flag>,
               .failures = cdivg_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

// The chain's tail: it has no successors.
constinit ElementIcon cdivg_unlit_gs_flag = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 284, .position = {193, 115},
               .owner = &cdivg_header.common, .failures = cdivg_failures, .image_flags = 0x40000003},
    .icon_count = 1,
};

// Fails to build if an index is added after unlit_gs_flag, so the enum's last index stays the
// chain's last element.
static_assert(unlit_gs_flag + 1 == cdivg_chain_length);

// Only the bezel is listed, with a null terminator; every other element is reached from it through
// the successors chain.
constinit Element* cdivg_elements[] = {&cdivg_bezel.common, nullptr};

} // namespace

// The exported record named cdivg_nb, 38 mm wide by default like cdiva_nb. cdipair.cpp lists its
// common part second among the module's gauges.
constinit GaugeHeader700 cdivg_header = {
    .common = {
        .version = gauge_version_700,
        .name = "cdivg_nb",
        .elements = cdivg_elements,
        GAUGE_LIFECYCLE_ROUTINES(cdivg_header),
        .default_width_mm = 38,
        .mouse = cdivg_mouse.data(),
        .gauge_callback = cdivg_gauge_callback,
    },
};

// A one-gauge module for the loader's tests, built once per variant (PROBE_VARIANT):
// the good one tells the host through its services when its start and release
// routines run; every other one breaks one rule the loader checks. Not shipped.
#include <link.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "services.h"

namespace {

enum class Variant {
    good,
    module_id_7,
    version_500,
    no_services_entry,
    endless_import_table,
    endless_gauge_table,
    foreign_gauge_address,
    no_name,
    no_element_list,
    empty_element_list,
    endless_chain,
    no_import_table,
    no_exports,
    // A record pointing outside the module (at an address nothing is mapped at), or
    // into a part of it the host may not use so.
    name_outside,
    element_list_outside,
    element_outside,
    element_read_only,
    successors_outside,
    failures_outside,
    mouse_list_outside,
    mouse_function_outside,
    mouse_function_in_data,
    table_outside,
    table_overrun,
    callback_outside,
    text_callback_outside,
    slider_callback_outside,
    icon_callback_outside,
    sprite_callback_outside,
    moving_image_callback_outside,
    // The last element as the last record of the writable segment, and one word past
    // it (the nearest an aligned record comes); the gauge name's last byte as the
    // segment's last byte, and one byte past it.
    record_at_segment_end,
    record_past_segment_end,
    name_at_segment_end,
    name_past_segment_end,
    update_in_data,
    no_install,
    start_in_data,
    import_table_absolute,
    registers_foreign_mouse_list,
    // A routine run at load that never returns.
    hangs_at_load,
};
constexpr Variant variant = Variant::PROBE_VARIANT;

// An address where nothing is mapped.
template <class T>
T outside()
{
    return reinterpret_cast<T>(uintptr_t{0x1000});
}

// The key events the module routines send, so a test sees that they ran and when.
constexpr uint32_t probe_started_event = 1;
constexpr uint32_t probe_released_event = 2;

// Room for an ImportTable without an end inside the host's bound on
// list walks (max_list_entries, 64).
constexpr size_t probe_import_room = 64;

constexpr std::array<ImportEntry, probe_import_room> probe_imports()
{
    std::array<ImportEntry, probe_import_room> entries{};
    if (variant == Variant::endless_import_table)
        for (ImportEntry& entry : entries)
            entry.id = 3;
    else
        entries[0].id = variant == Variant::no_services_entry ? 3 : import_id_panel_services;
    return entries;
}

} // namespace

// The two exports take their names from assembler labels so that the table can be
// bigger than the two entries a gauge module has; the variants without them keep the
// records but do not export them.
#if PROBE_EXPORTS_IMPORT_TABLE
#define PROBE_IMPORT_TABLE_LABEL __asm__("ImportTable") __attribute__((visibility("default")))
#else
#define PROBE_IMPORT_TABLE_LABEL
#endif
#if PROBE_EXPORTS_LINKAGE
#define PROBE_LINKAGE_LABEL __asm__("Linkage") __attribute__((visibility("default")))
#else
#define PROBE_LINKAGE_LABEL
#endif
// An ImportTable that is an absolute address rather than a record of the module.
#if PROBE_ABSOLUTE_IMPORT_TABLE
__asm__(".globl ImportTable\n.set ImportTable, 0x10\n");
#endif

constinit std::array<ImportEntry, probe_import_room> probe_import_table PROBE_IMPORT_TABLE_LABEL = probe_imports();

namespace {

PanelServices* services()
{
    return probe_import_table[0].pointer;
}

void GAUGE_CALL probe_start()
{
    services()->trigger_key_event(probe_started_event, 0);
}

void GAUGE_CALL probe_release()
{
    services()->trigger_key_event(probe_released_event, 0);
}

extern GaugeHeader700 probe_header;
extern ElementNeedle probe_needle;
extern ElementStaticImage probe_cover;

Element* probe_root()
{
    return probe_header.common.elements[0];
}

uint32_t GAUGE_CALL probe_query() { return services()->element_list_query(probe_root()); }
uint32_t GAUGE_CALL probe_install(uint32_t resource_handle)
{
    if (variant == Variant::registers_foreign_mouse_list)
        services()->mouse_list_register(outside<MouseRectList*>(), &probe_header.common);
    return services()->element_list_install(probe_root(), resource_handle);
}
uint32_t GAUGE_CALL probe_initialize() { return services()->element_list_initialize(probe_root()); }
uint32_t GAUGE_CALL probe_update() { return services()->element_list_update(probe_root()); }
uint32_t GAUGE_CALL probe_generate(uint32_t flags) { return services()->element_list_generate(probe_root(), flags); }
uint32_t GAUGE_CALL probe_draw() { return services()->element_list_draw(probe_root()); }
uint32_t GAUGE_CALL probe_kill() { return services()->element_list_kill(probe_root()); }

int32_t GAUGE_CALL probe_click(PixelPoint*, uint32_t) { return 0; }
double GAUGE_CALL probe_needle_value(Element*) { return 0.0; }

extern ElementTextString probe_text;
extern ElementSlider probe_slider;
extern ElementIcon probe_icon;
extern ElementSprite probe_sprite;
extern ElementMovingImage probe_moving;

// Face, needle, cover, then one element of each kind with a callback; the endless
// chain leads from the last back to the needle.
constinit Element* probe_after_face[] = {&probe_needle.common, nullptr};
constinit Element* probe_after_needle[] = {&probe_cover.common, nullptr};
constinit Element* probe_after_cover[] = {&probe_text.common, nullptr};
constinit Element* probe_after_text[] = {&probe_slider.common, nullptr};
constinit Element* probe_after_slider[] = {&probe_icon.common, nullptr};
constinit Element* probe_after_icon[] = {&probe_sprite.common, nullptr};
constinit Element* probe_after_sprite[] = {&probe_moving.common, nullptr};

constinit FailureList probe_failures[] = {{.key = 20, .action = 1}, {.key = 0, .action = 0}};
constinit NonlinearityTable probe_table[] = {{.x = 0, .y = 10, .value = 0.0}, {.x = 10, .y = 0, .value = 1.0}};

constinit ElementStaticImage probe_cover = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = probe_after_cover},
};
constinit ElementTextString probe_text = {
    .common = {.kind = ElementKind::TextString, .bitmap_id = -1, .owner = &probe_header.common,
               .successors = probe_after_text},
    .box = {10, 10},
    .chars = 3,
    .callback = probe_needle_value,
};
constinit ElementSlider probe_slider = {
    .common = {.kind = ElementKind::Slider, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = probe_after_slider},
    .x = {.callback = probe_needle_value},
    .y = {.callback = probe_needle_value},
};
constinit ElementIcon probe_icon = {
    .common = {.kind = ElementKind::Icon, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = probe_after_icon},
    .callback = probe_needle_value,
    .icon_count = 1,
};
constinit ElementSprite probe_sprite = {
    .common = {.kind = ElementKind::Sprite, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = probe_after_sprite},
    .rotation = {.callback = probe_needle_value},
};
constinit ElementMovingImage probe_moving = {
    .common = {.kind = ElementKind::MovingImage, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = variant == Variant::endless_chain ? probe_after_face : nullptr},
    .y = {.callback = probe_needle_value},
};

// Room at the end of the writable segment (zero data, the last there is) for a record
// placed against its end.
constinit std::array<uint8_t, 256> probe_tail_room{};
// A cover in data that is read-only once the module is loaded.
const ElementStaticImage probe_read_only_cover = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 1, .owner = &probe_header.common},
};
constinit ElementNeedle probe_needle = {
    .common = {.kind = ElementKind::Needle, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = probe_after_needle, .failures = probe_failures},
    .table = probe_table,
    .table_rows = 2,
    .callback = probe_needle_value,
};
constinit ElementStaticImage probe_face = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 1, .owner = &probe_header.common,
               .successors = probe_after_face},
};

constinit Element* probe_elements[] = {variant == Variant::empty_element_list ? nullptr : &probe_face.common, nullptr};

constinit MouseRectList probe_mouse[] = {
    {.kind = MouseRectKind::Parent, .cursor = cursor_none},
    {.kind = MouseRectKind::Child, .box = {0, 0, 10, 10}, .cursor = cursor_toggle, .event_mask = mouse_event_click,
     .function = probe_click},
    {.kind = MouseRectKind::EndOfParent, .cursor = cursor_none},
    {.kind = MouseRectKind::EndOfList, .cursor = cursor_none},
};

constexpr uint32_t probe_version()
{
    if (variant == Variant::version_500)
        return 500;
    return variant == Variant::registers_foreign_mouse_list ? gauge_version_610 : gauge_version_700;
}

constinit GaugeHeader700 probe_header = {
    .common = {
        .version = probe_version(),
        .name = variant == Variant::no_name ? nullptr : "probe",
        .elements = variant == Variant::no_element_list ? nullptr : probe_elements,
        .query = probe_query,
        .install = variant == Variant::no_install ? nullptr : probe_install,
        .initialize = probe_initialize,
        .update = probe_update,
        .generate = probe_generate,
        .draw = probe_draw,
        .kill = probe_kill,
        .mouse = variant == Variant::registers_foreign_mouse_list ? nullptr : probe_mouse,
    },
};

// Room for a gauge table without an end inside the host's bound on
// list walks (max_list_entries, 64).
constexpr size_t probe_gauge_room = 64;

constexpr ModuleLinkage<probe_gauge_room> probe_linkage_record()
{
    ModuleLinkage<probe_gauge_room> linkage{};
    linkage.module_id = variant == Variant::module_id_7 ? 7 : linkage_module_id;
    linkage.start = probe_start;
    linkage.release = probe_release;
    linkage.gauges[0] = &probe_header.common;
    if (variant == Variant::endless_gauge_table)
        for (GaugeHeader*& gauge : linkage.gauges)
            gauge = &probe_header.common;
    return linkage;
}

} // namespace

constinit ModuleLinkage<probe_gauge_room> probe_linkage PROBE_LINKAGE_LABEL = probe_linkage_record();

namespace {

// Where the loader's writable segment that holds the records ends.
uintptr_t writable_segment_end()
{
    struct Search {
        uintptr_t record;
        uintptr_t end;
    } search{reinterpret_cast<uintptr_t>(&probe_header), 0};
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) {
            auto* wanted = static_cast<Search*>(data);
            for (ElfW(Half) i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = object->dlpi_phdr[i];
                const uintptr_t start = object->dlpi_addr + header.p_vaddr;
                if (header.p_type == PT_LOAD && (header.p_flags & PF_W) != 0 && wanted->record >= start &&
                    wanted->record < start + header.p_memsz)
                    wanted->end = start + header.p_memsz;
            }
            return wanted->end != 0 ? 1 : 0;
        },
        &search);
    return search.end;
}

// Where `size` bytes placed `past` bytes short of ending with the writable segment
// start, in the module's tail room. Where the tail room does not end the segment, the
// module id breaks instead and there is no place, so that no test passes on a record
// placed elsewhere.
uint8_t* place_at_segment_end(size_t size, size_t past)
{
    const uintptr_t end = writable_segment_end();
    const auto room = reinterpret_cast<uintptr_t>(probe_tail_room.data());
    const uintptr_t place = end - size + past;
    if (end == 0 || place < room || end > room + probe_tail_room.size()) {
        probe_linkage.module_id = 0;
        return nullptr;
    }
    return reinterpret_cast<uint8_t*>(place);
}

// A copy of the cover as the needle's successor, writing only what lies in the segment.
void place_cover_at_segment_end(size_t past)
{
    uint8_t* place = place_at_segment_end(sizeof(ElementStaticImage), past);
    if (place == nullptr)
        return;
    ElementStaticImage cover = probe_cover;
    cover.common.successors = nullptr;
    std::memcpy(place, &cover, sizeof cover - past);
    probe_after_needle[0] = reinterpret_cast<Element*>(place);
}

// The gauge's name "probe", its end `past` bytes past the writable segment's. The
// bytes past the segment, mapped with its last page, are written too where they share
// it, so that only the segment's end tells the name from a good one.
void place_name_at_segment_end(size_t past)
{
    static constexpr char name[] = "probe";
    uint8_t* place = place_at_segment_end(sizeof name, past);
    if (place == nullptr)
        return;
    const auto end = reinterpret_cast<uintptr_t>(place) + sizeof name - past;
    if (past > 0 && end % static_cast<uintptr_t>(sysconf(_SC_PAGESIZE)) == 0) {
        probe_linkage.module_id = 0;
        return;
    }
    std::memcpy(place, name, sizeof name);
    probe_header.common.name = reinterpret_cast<const char*>(place);
}

// What a constant initialiser cannot say: addresses outside the module, and routines
// that point at data. Set once the loader has mapped the module.
[[gnu::constructor]] void probe_break_records()
{
    GaugeHeader& header = probe_header.common;
    switch (variant) {
    case Variant::foreign_gauge_address:
        // A header on the heap, outside the module.
        probe_linkage.gauges[0] = static_cast<GaugeHeader*>(std::calloc(1, sizeof(GaugeHeader)));
        break;
    case Variant::name_outside:
        header.name = outside<const char*>();
        break;
    case Variant::element_list_outside:
        header.elements = outside<Element**>();
        break;
    case Variant::element_outside:
        probe_after_face[0] = outside<Element*>();
        break;
    case Variant::element_read_only:
        probe_after_needle[0] = const_cast<Element*>(&probe_read_only_cover.common);
        break;
    case Variant::successors_outside:
        probe_needle.common.successors = outside<Element**>();
        break;
    case Variant::failures_outside:
        probe_needle.common.failures = outside<FailureList*>();
        break;
    case Variant::mouse_list_outside:
        header.mouse = outside<MouseRectList*>();
        break;
    case Variant::mouse_function_outside:
        probe_mouse[1].function = outside<MouseFunction>();
        break;
    case Variant::mouse_function_in_data:
        probe_mouse[1].function = reinterpret_cast<MouseFunction>(&probe_face);
        break;
    case Variant::table_outside:
        probe_needle.table = outside<NonlinearityTable*>();
        break;
    case Variant::table_overrun:
        probe_needle.table_rows = 1000;
        break;
    case Variant::callback_outside:
        probe_needle.callback = outside<ElementCallback>();
        break;
    case Variant::text_callback_outside:
        probe_text.callback = outside<ElementCallback>();
        break;
    case Variant::slider_callback_outside:
        probe_slider.y.callback = outside<ElementCallback>();
        break;
    case Variant::icon_callback_outside:
        probe_icon.callback = outside<ElementCallback>();
        break;
    case Variant::sprite_callback_outside:
        probe_sprite.rotation.callback = outside<ElementCallback>();
        break;
    case Variant::moving_image_callback_outside:
        probe_moving.y.callback = outside<ElementCallback>();
        break;
    case Variant::record_at_segment_end:
        place_cover_at_segment_end(0);
        break;
    case Variant::record_past_segment_end:
        place_cover_at_segment_end(sizeof(void*));
        break;
    case Variant::name_at_segment_end:
        place_name_at_segment_end(0);
        break;
    case Variant::name_past_segment_end:
        place_name_at_segment_end(1);
        break;
    case Variant::update_in_data:
        header.update = reinterpret_cast<GaugeRoutine>(&probe_face);
        break;
    case Variant::start_in_data:
        probe_linkage.start = reinterpret_cast<ModuleRoutine>(&probe_face);
        break;
    case Variant::hangs_at_load:
        while (true)
            pause();
    default:
        break;
    }
}

// Gives the heap header back when the loader unloads the refused module.
[[gnu::destructor]] void probe_release_outside()
{
    if (variant == Variant::foreign_gauge_address)
        std::free(probe_linkage.gauges[0]);
}

} // namespace

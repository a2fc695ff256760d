// A one-gauge module for the loader's tests, built once per variant (PROBE_VARIANT):
// the good one tells the host through its services when its start and release
// routines run; every other one breaks one rule the loader checks. Not shipped.
#include <array>
#include <cstdlib>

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
};
constexpr Variant variant = Variant::PROBE_VARIANT;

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

constinit std::array<ImportEntry, probe_import_room> probe_import_table PROBE_IMPORT_TABLE_LABEL = probe_imports();

namespace {

void GAUGE_CALL probe_start()
{
    probe_import_table[0].pointer->trigger_key_event(probe_started_event, 0);
}

void GAUGE_CALL probe_release()
{
    probe_import_table[0].pointer->trigger_key_event(probe_released_event, 0);
}

extern GaugeHeader probe_header;
extern ElementStaticImage probe_needle;
extern ElementStaticImage probe_cover;

// Face, needle, cover; the endless chain leads from the cover back to the needle.
constinit Element* probe_after_face[] = {&probe_needle.common, nullptr};
constinit Element* probe_after_needle[] = {&probe_cover.common, nullptr};

constinit ElementStaticImage probe_cover = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 1, .owner = &probe_header,
               .successors = variant == Variant::endless_chain ? probe_after_face : nullptr},
};
constinit ElementStaticImage probe_needle = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 1, .owner = &probe_header,
               .successors = probe_after_needle},
};
constinit ElementStaticImage probe_face = {
    .common = {.kind = ElementKind::StaticImage, .bitmap_id = 1, .owner = &probe_header,
               .successors = probe_after_face},
};

constinit Element* probe_elements[] = {variant == Variant::empty_element_list ? nullptr : &probe_face.common, nullptr};

constinit GaugeHeader probe_header = {
    .version = variant == Variant::version_500 ? 500 : gauge_version_610,
    .name = variant == Variant::no_name ? nullptr : "probe",
    .elements = variant == Variant::no_element_list ? nullptr : probe_elements,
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
    linkage.gauges[0] = &probe_header;
    if (variant == Variant::endless_gauge_table)
        for (GaugeHeader*& gauge : linkage.gauges)
            gauge = &probe_header;
    return linkage;
}

} // namespace

constinit ModuleLinkage<probe_gauge_room> probe_linkage PROBE_LINKAGE_LABEL = probe_linkage_record();

namespace {

// The foreign variant's table names a header on the heap, outside the module, once
// the loader has mapped it.
[[gnu::constructor]] void probe_point_outside()
{
    if (variant == Variant::foreign_gauge_address)
        probe_linkage.gauges[0] = static_cast<GaugeHeader*>(std::calloc(1, sizeof(GaugeHeader)));
}

// Gives that header back when the loader unloads the refused module.
[[gnu::destructor]] void probe_release_outside()
{
    if (variant == Variant::foreign_gauge_address)
        std::free(probe_linkage.gauges[0]);
}

} // namespace

// The records as the 32-bit Windows deliverable lays them out, as data: each record's
// size and each field's offset and shape. The Windows build holds the compiler to it
// (record_layout_win32.cpp); the module file checks read Windows modules by it, with
// no compiler of that layout at hand. One list below gives both.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace layout32 {

// What a field holds: 32-bit words, addresses (32 bits, relocated by the loader),
// 64-bit or 32-bit floats, characters, or records of their own.
enum class Shape : uint8_t { word, address, float64, float32, chars, record };

// Declared ahead because a Field points at the Record of its entries and a Record holds Fields.
struct Record;

struct Field {
    std::string_view name;
    // Bytes from the start of the record that holds the field.
    uint32_t offset;
    Shape shape;
    uint32_t count;        // entries of an array, 1 otherwise
    // Null for every other shape, as the shape macros below give it.
    const Record* record;  // what each entry is, for Shape::record
};

struct Record {
    std::string_view name;
    // The record's whole size, gaps included, so it can exceed the sum of its field sizes;
    // ModuleVar's fields take 28 of its 32 bytes.
    uint32_t size;
    // Fields in ascending offset order, as each list gives them; a span over the array the macros
    // generate.
    std::span<const Field> fields;
};

// Each record: RECORD(type, size, its field list); each field: FIELD(type, name,
// offset, shape), shape one of WORD, WORDS(n), ADDRESS, FLOAT64, FLOAT32S(n), CHARS(n),
// RECORD(type), RECORDS(type, n). A record comes after the records it holds.
#define LAYOUT32_PIXEL_POINT(FIELD) \
    FIELD(PixelPoint, x, 0, WORD)   \
    FIELD(PixelPoint, y, 4, WORD)
#define LAYOUT32_PIXEL_SIZE(FIELD)     \
    FIELD(PixelSize, width, 0, WORD) \
    FIELD(PixelSize, height, 4, WORD)
#define LAYOUT32_PIXEL_BOX(FIELD)       \
    FIELD(PixelBox, x, 0, WORD)         \
    FIELD(PixelBox, y, 4, WORD)         \
    FIELD(PixelBox, width, 8, WORD)     \
    FIELD(PixelBox, height, 12, WORD)
// Only the size is laid out: a PixelSize at 0 filling all 8 bytes.
#define LAYOUT32_HOST_IMAGE(FIELD) \
    FIELD(HostImage, size, 0, RECORD(PixelSize))
// Offsets jump from value_type at 8 to value at 16, so bytes 12 to 15 belong to no field and each
// 64-bit float starts at a multiple of 8.
#define LAYOUT32_MODULE_VAR(FIELD)              \
    FIELD(ModuleVar, token, 0, WORD)            \
    FIELD(ModuleVar, data, 4, ADDRESS)          \
    FIELD(ModuleVar, value_type, 8, WORD)       \
    FIELD(ModuleVar, value, 16, FLOAT64)        \
    FIELD(ModuleVar, previous_value, 24, FLOAT64)
// Two words, then two 64-bit floats at 8 and 16, with no gaps: 24 bytes.
#define LAYOUT32_NONLINEARITY_TABLE(FIELD)      \
    FIELD(NonlinearityTable, x, 0, WORD)        \
    FIELD(NonlinearityTable, y, 4, WORD)        \
    FIELD(NonlinearityTable, value, 8, FLOAT64) \
    FIELD(NonlinearityTable, angle, 16, FLOAT64)
#define LAYOUT32_FAILURE_LIST(FIELD) \
    FIELD(FailureList, key, 0, WORD) \
    FIELD(FailureList, action, 4, WORD)
// box is a PixelBox of four words, so it spans 4 to 20 and cursor follows at 20.
#define LAYOUT32_MOUSE_RECT_LIST(FIELD)              \
    FIELD(MouseRectList, kind, 0, WORD)              \
    FIELD(MouseRectList, box, 4, RECORD(PixelBox))   \
    FIELD(MouseRectList, cursor, 20, WORD)           \
    FIELD(MouseRectList, help_id, 24, WORD)          \
    FIELD(MouseRectList, event_mask, 28, WORD)       \
    FIELD(MouseRectList, function, 32, ADDRESS)
// Twelve fields with no gaps: 2 words, three 8-byte points, 4 addresses and 3 words make 8 + 24 +
// 16 + 12 = 60 bytes.
#define LAYOUT32_ELEMENT(FIELD)                                  \
    FIELD(Element, kind, 0, WORD)                                \
    FIELD(Element, bitmap_id, 4, WORD)                           \
    FIELD(Element, position, 8, RECORD(PixelPoint))              \
    FIELD(Element, previous_position, 16, RECORD(PixelPoint))    \
    FIELD(Element, offset, 24, RECORD(PixelPoint))               \
    FIELD(Element, owner, 32, ADDRESS)                           \
    FIELD(Element, previous_element, 36, ADDRESS)                \
    FIELD(Element, successors, 40, ADDRESS)                      \
    FIELD(Element, failures, 44, ADDRESS)                        \
    FIELD(Element, image_flags, 48, WORD)                        \
    FIELD(Element, instrumentation_flags, 52, WORD)              \
    FIELD(Element, reserved, 56, WORD)
// The image follows common at 60 with no gap; 60 + 4 gives the size 64.
#define LAYOUT32_ELEMENT_STATIC_IMAGE(FIELD)                \
    FIELD(ElementStaticImage, common, 0, RECORD(Element))   \
    FIELD(ElementStaticImage, image, 60, ADDRESS)
// source starts at 64, not at common's end 60, leaving a 4-byte gap before the ModuleVar; the last
// address, at 124, ends exactly at the size 128.
#define LAYOUT32_ELEMENT_NEEDLE(FIELD)                      \
    FIELD(ElementNeedle, common, 0, RECORD(Element))        \
    FIELD(ElementNeedle, source, 64, RECORD(ModuleVar))     \
    FIELD(ElementNeedle, table, 96, ADDRESS)                \
    FIELD(ElementNeedle, table_rows, 100, WORD)             \
    FIELD(ElementNeedle, rate_limit, 104, WORD)             \
    FIELD(ElementNeedle, callback, 108, ADDRESS)            \
    FIELD(ElementNeedle, variable_callback, 112, ADDRESS)   \
    FIELD(ElementNeedle, words, 116, WORDS(2))              \
    FIELD(ElementNeedle, image, 124, ADDRESS)
// callback ends at 44 and the size is 48, so the last 4 bytes hold no field; the slider's axes at
// 64 and 112 step by those 48.
#define LAYOUT32_ELEMENT_AXIS(FIELD)                    \
    FIELD(ElementAxis, source, 0, RECORD(ModuleVar))    \
    FIELD(ElementAxis, scale, 32, FLOAT64)              \
    FIELD(ElementAxis, callback, 40, ADDRESS)
// x at 64 after a 4-byte gap, y at 64 + 48 = 112, image at 160 ending at 164, and 4 unused bytes
// up to 168.
#define LAYOUT32_ELEMENT_SLIDER(FIELD)                  \
    FIELD(ElementSlider, common, 0, RECORD(Element))    \
    FIELD(ElementSlider, x, 64, RECORD(ElementAxis))    \
    FIELD(ElementSlider, y, 112, RECORD(ElementAxis))   \
    FIELD(ElementSlider, image, 160, ADDRESS)
#define LAYOUT32_ELEMENT_ICON(FIELD)                    \
    FIELD(ElementIcon, common, 0, RECORD(Element))      \
    FIELD(ElementIcon, source, 64, RECORD(ModuleVar))   \
    FIELD(ElementIcon, callback, 96, ADDRESS)           \
    FIELD(ElementIcon, icon_count, 100, WORD)           \
    FIELD(ElementIcon, image, 104, ADDRESS)
// mask_bitmap_id fills the 60-to-64 span that ElementSlider leaves empty, so the axes sit at the
// same 64 and 112.
#define LAYOUT32_ELEMENT_MOVING_IMAGE(FIELD)                    \
    FIELD(ElementMovingImage, common, 0, RECORD(Element))       \
    FIELD(ElementMovingImage, mask_bitmap_id, 60, WORD)         \
    FIELD(ElementMovingImage, x, 64, RECORD(ElementAxis))       \
    FIELD(ElementMovingImage, y, 112, RECORD(ElementAxis))      \
    FIELD(ElementMovingImage, image, 160, ADDRESS)
// Two 32-bit floats take 60 to 68, then a gap to 72; the three axes follow 48 apart, and image at
// 216 ends at 220 of 224.
#define LAYOUT32_ELEMENT_SPRITE(FIELD)                          \
    FIELD(ElementSprite, common, 0, RECORD(Element))            \
    FIELD(ElementSprite, texture_scale, 60, FLOAT32S(2))        \
    FIELD(ElementSprite, x, 72, RECORD(ElementAxis))            \
    FIELD(ElementSprite, y, 120, RECORD(ElementAxis))           \
    FIELD(ElementSprite, rotation, 168, RECORD(ElementAxis))    \
    FIELD(ElementSprite, image, 216, ADDRESS)
// No gaps: 3 sources of 32 bytes span 72 to 168, font's 32 characters 180 to 212, and callback at
// 228 ends at the size 232.
#define LAYOUT32_ELEMENT_TEXT_STRING(FIELD)                         \
    FIELD(ElementTextString, common, 0, RECORD(Element))            \
    FIELD(ElementTextString, box, 60, RECORD(PixelSize))            \
    FIELD(ElementTextString, chars, 68, WORD)                       \
    FIELD(ElementTextString, sources, 72, RECORDS(ModuleVar, 3))    \
    FIELD(ElementTextString, foreground, 168, WORD)                 \
    FIELD(ElementTextString, background, 172, WORD)                 \
    FIELD(ElementTextString, highlight, 176, WORD)                  \
    FIELD(ElementTextString, font, 180, CHARS(32))                  \
    FIELD(ElementTextString, weight, 212, WORD)                     \
    FIELD(ElementTextString, charset, 216, WORD)                    \
    FIELD(ElementTextString, layout, 220, WORD)                     \
    FIELD(ElementTextString, text, 224, ADDRESS)                    \
    FIELD(ElementTextString, callback, 228, ADDRESS)
// Fourteen 4-byte fields, 3 words and 11 addresses, at steps of 4 from 0, for a size of 56.
#define LAYOUT32_GAUGE_HEADER(FIELD)                        \
    FIELD(GaugeHeader, version, 0, WORD)                    \
    FIELD(GaugeHeader, name, 4, ADDRESS)                    \
    FIELD(GaugeHeader, elements, 8, ADDRESS)                \
    FIELD(GaugeHeader, query, 12, ADDRESS)                  \
    FIELD(GaugeHeader, install, 16, ADDRESS)                \
    FIELD(GaugeHeader, initialize, 20, ADDRESS)             \
    FIELD(GaugeHeader, update, 24, ADDRESS)                 \
    FIELD(GaugeHeader, generate, 28, ADDRESS)               \
    FIELD(GaugeHeader, draw, 32, ADDRESS)                   \
    FIELD(GaugeHeader, kill, 36, ADDRESS)                   \
    FIELD(GaugeHeader, default_width_mm, 40, WORD)          \
    FIELD(GaugeHeader, default_height_mm, 44, WORD)         \
    FIELD(GaugeHeader, mouse, 48, ADDRESS)                  \
    FIELD(GaugeHeader, gauge_callback, 52, ADDRESS)
// common fills 0 to 56; flags, user_area and the four reserved words take 56 to 80.
#define LAYOUT32_GAUGE_HEADER_700(FIELD)                    \
    FIELD(GaugeHeader700, common, 0, RECORD(GaugeHeader))   \
    FIELD(GaugeHeader700, flags, 56, WORD)                  \
    FIELD(GaugeHeader700, user_area, 60, ADDRESS)           \
    FIELD(GaugeHeader700, reserved, 64, WORDS(4))
// The three reserved words take 12 to 24, the end of the record.
#define LAYOUT32_LINKAGE_HEAD(FIELD)                \
    FIELD(LinkageHead, module_id, 0, WORD)          \
    FIELD(LinkageHead, start, 4, ADDRESS)           \
    FIELD(LinkageHead, release, 8, ADDRESS)         \
    FIELD(LinkageHead, reserved, 12, WORDS(3))
#define LAYOUT32_IMPORT_ENTRY(FIELD)        \
    FIELD(ImportEntry, id, 0, WORD)         \
    FIELD(ImportEntry, pointer, 4, ADDRESS)
// Fourteen addresses at steps of 4, from 0 to 52, so the size is 14 * 4 = 56.
#define LAYOUT32_PANEL_SERVICES(FIELD)                          \
    FIELD(PanelServices, element_list_query, 0, ADDRESS)        \
    FIELD(PanelServices, element_list_install, 4, ADDRESS)      \
    FIELD(PanelServices, element_list_initialize, 8, ADDRESS)   \
    FIELD(PanelServices, element_list_update, 12, ADDRESS)      \
    FIELD(PanelServices, element_list_generate, 16, ADDRESS)    \
    FIELD(PanelServices, element_list_draw, 20, ADDRESS)        \
    FIELD(PanelServices, element_list_kill, 24, ADDRESS)        \
    FIELD(PanelServices, mouse_list_install, 28, ADDRESS)       \
    FIELD(PanelServices, mouse_list_register, 32, ADDRESS)      \
    FIELD(PanelServices, mouse_list_unregister, 36, ADDRESS)    \
    FIELD(PanelServices, trigger_key_event, 40, ADDRESS)        \
    FIELD(PanelServices, variable_initialize, 44, ADDRESS)      \
    FIELD(PanelServices, initialize_variable_by_name, 48, ADDRESS) \
    FIELD(PanelServices, variable_lookup, 52, ADDRESS)

// Order matters: each RECORD(type) field expands to the address of type##_layout, which must
// already be declared, so PixelPoint precedes Element and ElementAxis precedes ElementSlider.
#define LAYOUT32_RECORDS(RECORD)                                        \
    RECORD(PixelPoint, 8, LAYOUT32_PIXEL_POINT)                         \
    RECORD(PixelSize, 8, LAYOUT32_PIXEL_SIZE)                           \
    RECORD(PixelBox, 16, LAYOUT32_PIXEL_BOX)                            \
    RECORD(HostImage, 8, LAYOUT32_HOST_IMAGE)                           \
    RECORD(ModuleVar, 32, LAYOUT32_MODULE_VAR)                          \
    RECORD(NonlinearityTable, 24, LAYOUT32_NONLINEARITY_TABLE)          \
    RECORD(FailureList, 8, LAYOUT32_FAILURE_LIST)                       \
    RECORD(MouseRectList, 36, LAYOUT32_MOUSE_RECT_LIST)                 \
    RECORD(Element, 60, LAYOUT32_ELEMENT)                               \
    RECORD(ElementStaticImage, 64, LAYOUT32_ELEMENT_STATIC_IMAGE)       \
    RECORD(ElementNeedle, 128, LAYOUT32_ELEMENT_NEEDLE)                 \
    RECORD(ElementAxis, 48, LAYOUT32_ELEMENT_AXIS)                      \
    RECORD(ElementSlider, 168, LAYOUT32_ELEMENT_SLIDER)                 \
    RECORD(ElementIcon, 112, LAYOUT32_ELEMENT_ICON)                     \
    RECORD(ElementMovingImage, 168, LAYOUT32_ELEMENT_MOVING_IMAGE)      \
    RECORD(ElementSprite, 224, LAYOUT32_ELEMENT_SPRITE)                 \
    RECORD(ElementTextString, 232, LAYOUT32_ELEMENT_TEXT_STRING)        \
    RECORD(GaugeHeader, 56, LAYOUT32_GAUGE_HEADER)                      \
    RECORD(GaugeHeader700, 80, LAYOUT32_GAUGE_HEADER_700)               \
    RECORD(LinkageHead, 24, LAYOUT32_LINKAGE_HEAD)                      \
    RECORD(ImportEntry, 8, LAYOUT32_IMPORT_ENTRY)                       \
    RECORD(PanelServices, 56, LAYOUT32_PANEL_SERVICES)

// The list as constants: layout32::Element_layout and so on.
#define LAYOUT32_SHAPE_WORD ::layout32::Shape::word, 1, nullptr
// Each shape expands to the last three Field initializers: shape, count and record pointer.
#define LAYOUT32_SHAPE_WORDS(n) ::layout32::Shape::word, n, nullptr
#define LAYOUT32_SHAPE_ADDRESS ::layout32::Shape::address, 1, nullptr
#define LAYOUT32_SHAPE_FLOAT64 ::layout32::Shape::float64, 1, nullptr
#define LAYOUT32_SHAPE_FLOAT32S(n) ::layout32::Shape::float32, n, nullptr
#define LAYOUT32_SHAPE_CHARS(n) ::layout32::Shape::chars, n, nullptr
// A record shape refers to a layout made earlier in the expansion; a type not yet defined there
// does not compile.
#define LAYOUT32_SHAPE_RECORD(type) ::layout32::Shape::record, 1, &::layout32::type##_layout
#define LAYOUT32_SHAPE_RECORDS(type, n) ::layout32::Shape::record, n, &::layout32::type##_layout
// #name turns the field name into its string; type goes unused here, and the trailing comma lets
// entries run straight into an array initializer.
#define LAYOUT32_FIELD_ENTRY(type, name, offset, shape) Field{#name, offset, LAYOUT32_SHAPE_##shape},
// Each record yields two inline constexpr variables, type_fields and type_layout, whose span takes
// its length from the array.
#define LAYOUT32_RECORD_ENTRY(type, size, fields)                                  \
    inline constexpr Field type##_fields[] = {fields(LAYOUT32_FIELD_ENTRY)};       \
    inline constexpr Record type##_layout = {#type, size, type##_fields};
// For instance RECORD(PixelPoint, 8, ...) becomes PixelPoint_fields = {Field{"x", 0, Shape::word,
// 1, nullptr}, Field{"y", 4, Shape::word, 1, nullptr}} and PixelPoint_layout = {"PixelPoint", 8,
// PixelPoint_fields}.
LAYOUT32_RECORDS(LAYOUT32_RECORD_ENTRY)
#undef LAYOUT32_RECORD_ENTRY
#undef LAYOUT32_FIELD_ENTRY

// The bytes a field takes.
constexpr uint32_t field_size(const Field& field)
{
    // For example, texture_scale takes 4 * 2 = 8 bytes, font 32, and sources 32 * 3 = 96, using
    // ModuleVar_layout's size with its gap.
    switch (field.shape) {
    case Shape::word:
    case Shape::address:
    case Shape::float32:
        return 4 * field.count;
    case Shape::float64:
        return 8 * field.count;
    case Shape::chars:
        return field.count;
    case Shape::record:
        return field.record->size * field.count;
    }
    // Reached only by a Shape value that none of the cases name.
    return 0;
}

} // namespace layout32

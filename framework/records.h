// The records a gauge module is made of and that it shares with the panel host.
// Field order is the order the host reads them in; 32-bit fields are fixed-width,
// values are 64-bit floats and addresses are pointers (32 bits in the deliverable).
#pragma once

#include <cstdint>
#include <cstring>

#include "callconv.h"

struct Element;
struct GaugeHeader;
struct ModuleVar;
struct MouseRect;

// Header versions: the Flight Simulator 2000 form and the older Flight Simulator 98 form.
inline constexpr uint32_t gauge_version_700 = 700;
inline constexpr uint32_t gauge_version_610 = 610;

// Image-flag bit that tells the host not to draw an element.
inline constexpr uint32_t image_flag_hidden = 0x40000000;
// Image-flag bit that makes the host leave a bitmap's pure black pixels undrawn.
inline constexpr uint32_t image_flag_transparent = 0x1;

enum class ElementKind : uint32_t {
    StaticImage = 0,
    Needle = 1,
    TextString = 2,
    Slider = 3,
    Icon = 4,
    MovingImage = 5,
    Sprite = 6,
};

struct PixelPoint {
    int32_t x;
    int32_t y;
};

struct PixelSize {
    int32_t width;
    int32_t height;
};

struct PixelBox {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

// The host's loaded image. A module only ever reads its size, which opens the record.
struct HostImage {
    PixelSize size;
};

// Callback forms.
using ElementCallback = double(GAUGE_CALL*)(Element* element);
using VariableCallback = double(GAUGE_CALL*)(ModuleVar* variable);
using GaugeCallback = void(GAUGE_CALL*)(GaugeHeader* header, uint32_t service_code, uint32_t extra);
using MouseFunction = int32_t(GAUGE_CALL*)(PixelPoint* point, uint32_t event_mask);

// Lifecycle routine forms.
using ModuleRoutine = void(GAUGE_CALL*)();
using GaugeRoutine = uint32_t(GAUGE_CALL*)();
using GaugeInstallRoutine = uint32_t(GAUGE_CALL*)(uint32_t resource_handle);
using GaugeGenerateRoutine = uint32_t(GAUGE_CALL*)(uint32_t generate_flags);

// Service codes the host passes to a gauge callback.
inline constexpr uint32_t service_pre_initialize = 4;
inline constexpr uint32_t service_pre_update = 6;

// A host variable. As stored only the token is set; the rest belongs to the host.
struct ModuleVar {
    uint32_t token;
    void* data;
    uint32_t value_type;
    // A 64-bit float, or for a token the host keeps as an integer a 32-bit integer
    // in its first four bytes.
    double value;
    double previous_value;
};

// The 32-bit integer a host keeps in the first four bytes of an integer token's value.
inline int32_t module_var_int32(const ModuleVar& variable)
{
    int32_t whole;
    std::memcpy(&whole, &variable.value, sizeof whole);
    return whole;
}

inline void module_var_set_int32(ModuleVar& variable, int32_t whole)
{
    variable.value = 0.0;
    std::memcpy(&variable.value, &whole, sizeof whole);
}

// One row of a needle's table: the face point the needle points at for a value.
struct NonlinearityTable {
    int32_t x;
    int32_t y;
    double value;
    double angle; // the host's
};

// One {failure key, failure action} pair; a list ends with key 0.
struct FailureList {
    uint32_t key;
    uint32_t action;
};

enum class MouseRectKind : uint32_t {
    EndOfList = 0,
    Parent = 1,
    Child = 2,
    EndOfParent = 3,
};

// One record of a gauge's mouse list: parent, children, end of parent, end of list.
struct MouseRectList {
    MouseRectKind kind;
    PixelBox box;
    int32_t cursor;
    uint32_t help_id;
    uint32_t event_mask;
    MouseFunction function;
};

// Cursor codes and event-mask bits of the host that the gauges use.
inline constexpr int32_t cursor_none = -1;
inline constexpr int32_t cursor_increase = 1;
inline constexpr int32_t cursor_decrease = 2;
inline constexpr int32_t cursor_toggle = 5;
inline constexpr uint32_t mouse_event_click = 0x20000000;
inline constexpr uint32_t mouse_event_repeat = 0x00200000;

// What opens every element record.
struct Element {
    ElementKind kind;
    int32_t bitmap_id;
    PixelPoint position;
    PixelPoint previous_position; // the host's
    PixelPoint offset;
    GaugeHeader* owner;
    Element* previous_element; // the host's
    Element** successors;      // null-terminated list, or null on the last element
    FailureList* failures;
    uint32_t image_flags;
    uint32_t instrumentation_flags;
    uint32_t reserved;
};

struct ElementStaticImage {
    Element common;
    HostImage* image; // the host's
};

struct ElementNeedle {
    Element common;
    ModuleVar source;
    NonlinearityTable* table;
    uint32_t table_rows;
    int32_t rate_limit;
    ElementCallback callback;          // 700 form
    VariableCallback variable_callback; // 610 form
    uint32_t words[2];                 // 610 form only; no routine reads them
    HostImage* image;                  // the host's
};

// One moving axis of a slider, a sprite or a moving image.
struct ElementAxis {
    ModuleVar source;
    double scale;
    ElementCallback callback;
};

struct ElementSlider {
    Element common;
    ElementAxis x;
    ElementAxis y;
    HostImage* image; // the host's
};

struct ElementIcon {
    Element common;
    ModuleVar source;
    ElementCallback callback;
    uint32_t icon_count;
    HostImage* image; // the host's
};

struct ElementMovingImage {
    Element common;
    int32_t mask_bitmap_id;
    ElementAxis x;
    ElementAxis y;
    HostImage* image; // the host's
};

struct ElementSprite {
    Element common;
    float texture_scale[2];
    ElementAxis x;
    ElementAxis y;
    ElementAxis rotation;
    HostImage* image; // the host's
};

// Windows colour value 0x00BBGGRR.
using ColorRef = uint32_t;

struct ElementTextString {
    Element common;
    PixelSize box;
    uint32_t chars;
    ModuleVar sources[3];
    ColorRef foreground;
    ColorRef background;
    ColorRef highlight;
    char font[32];
    int32_t weight;
    uint32_t charset;
    uint32_t layout;
    char* text; // the host's buffer of chars + 1 bytes
    ElementCallback callback;
};

// The part of a gauge header both forms share; the 610 form ends after the gauge callback.
struct GaugeHeader {
    uint32_t version;
    const char* name;
    Element** elements; // null-terminated; its first entry is the root
    GaugeRoutine query;
    GaugeInstallRoutine install;
    GaugeRoutine initialize;
    GaugeRoutine update;
    GaugeGenerateRoutine generate;
    GaugeRoutine draw;
    GaugeRoutine kill;
    uint32_t default_width_mm;
    uint32_t default_height_mm;
    MouseRectList* mouse;
    GaugeCallback gauge_callback;
};

// The 700 form continues with slots that belong to the host and stay zero as stored.
struct GaugeHeader700 {
    GaugeHeader common;
    uint32_t flags;
    void* user_area;
    uint32_t reserved[4];
};

// The root element of a gauge: the first entry of its element list.
inline Element* gauge_root(const GaugeHeader* header)
{
    return header->elements[0];
}

// The element a successor list's first entry names, or null at the end of the chain.
inline Element* element_next(const Element* element)
{
    return element->successors != nullptr ? element->successors[0] : nullptr;
}

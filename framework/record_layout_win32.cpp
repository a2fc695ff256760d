// The records as the 32-bit Windows deliverable lays them out: sizes and field
// offsets pinned, so that a field that moves, grows or changes alignment fails the
// build instead of misleading a host that reads the records in this layout.
#include <cstddef>

#include "services.h"

static_assert(sizeof(void*) == 4, "this file describes the 32-bit deliverable");

static_assert(sizeof(PixelPoint) == 8);
static_assert(offsetof(PixelPoint, x) == 0);
static_assert(offsetof(PixelPoint, y) == 4);

static_assert(sizeof(PixelSize) == 8);
static_assert(offsetof(PixelSize, width) == 0);
static_assert(offsetof(PixelSize, height) == 4);

static_assert(sizeof(PixelBox) == 16);
static_assert(offsetof(PixelBox, x) == 0);
static_assert(offsetof(PixelBox, y) == 4);
static_assert(offsetof(PixelBox, width) == 8);
static_assert(offsetof(PixelBox, height) == 12);

static_assert(sizeof(HostImage) == 8);
static_assert(offsetof(HostImage, size) == 0);

static_assert(sizeof(ModuleVar) == 32);
static_assert(offsetof(ModuleVar, token) == 0);
static_assert(offsetof(ModuleVar, data) == 4);
static_assert(offsetof(ModuleVar, value_type) == 8);
static_assert(offsetof(ModuleVar, value) == 16);
static_assert(offsetof(ModuleVar, previous_value) == 24);

static_assert(sizeof(NonlinearityTable) == 24);
static_assert(offsetof(NonlinearityTable, x) == 0);
static_assert(offsetof(NonlinearityTable, y) == 4);
static_assert(offsetof(NonlinearityTable, value) == 8);
static_assert(offsetof(NonlinearityTable, angle) == 16);

static_assert(sizeof(FailureList) == 8);
static_assert(offsetof(FailureList, key) == 0);
static_assert(offsetof(FailureList, action) == 4);

static_assert(sizeof(MouseRectList) == 36);
static_assert(offsetof(MouseRectList, kind) == 0);
static_assert(offsetof(MouseRectList, box) == 4);
static_assert(offsetof(MouseRectList, cursor) == 20);
static_assert(offsetof(MouseRectList, help_id) == 24);
static_assert(offsetof(MouseRectList, event_mask) == 28);
static_assert(offsetof(MouseRectList, function) == 32);

static_assert(sizeof(Element) == 60);
static_assert(offsetof(Element, kind) == 0);
static_assert(offsetof(Element, bitmap_id) == 4);
static_assert(offsetof(Element, position) == 8);
static_assert(offsetof(Element, previous_position) == 16);
static_assert(offsetof(Element, offset) == 24);
static_assert(offsetof(Element, owner) == 32);
static_assert(offsetof(Element, previous_element) == 36);
static_assert(offsetof(Element, successors) == 40);
static_assert(offsetof(Element, failures) == 44);
static_assert(offsetof(Element, image_flags) == 48);
static_assert(offsetof(Element, instrumentation_flags) == 52);
static_assert(offsetof(Element, reserved) == 56);

static_assert(sizeof(ElementStaticImage) == 64);
static_assert(offsetof(ElementStaticImage, common) == 0);
static_assert(offsetof(ElementStaticImage, image) == 60);

static_assert(sizeof(ElementNeedle) == 128);
static_assert(offsetof(ElementNeedle, common) == 0);
static_assert(offsetof(ElementNeedle, source) == 64);
static_assert(offsetof(ElementNeedle, table) == 96);
static_assert(offsetof(ElementNeedle, table_rows) == 100);
static_assert(offsetof(ElementNeedle, rate_limit) == 104);
static_assert(offsetof(ElementNeedle, callback) == 108);
static_assert(offsetof(ElementNeedle, variable_callback) == 112);
static_assert(offsetof(ElementNeedle, words) == 116);
static_assert(offsetof(ElementNeedle, image) == 124);

static_assert(sizeof(ElementAxis) == 48);
static_assert(offsetof(ElementAxis, source) == 0);
static_assert(offsetof(ElementAxis, scale) == 32);
static_assert(offsetof(ElementAxis, callback) == 40);

static_assert(sizeof(ElementSlider) == 168);
static_assert(offsetof(ElementSlider, common) == 0);
static_assert(offsetof(ElementSlider, x) == 64);
static_assert(offsetof(ElementSlider, y) == 112);
static_assert(offsetof(ElementSlider, image) == 160);

static_assert(sizeof(ElementIcon) == 112);
static_assert(offsetof(ElementIcon, common) == 0);
static_assert(offsetof(ElementIcon, source) == 64);
static_assert(offsetof(ElementIcon, callback) == 96);
static_assert(offsetof(ElementIcon, icon_count) == 100);
static_assert(offsetof(ElementIcon, image) == 104);

static_assert(sizeof(ElementMovingImage) == 168);
static_assert(offsetof(ElementMovingImage, common) == 0);
static_assert(offsetof(ElementMovingImage, mask_bitmap_id) == 60);
static_assert(offsetof(ElementMovingImage, x) == 64);
static_assert(offsetof(ElementMovingImage, y) == 112);
static_assert(offsetof(ElementMovingImage, image) == 160);

static_assert(sizeof(ElementSprite) == 224);
static_assert(offsetof(ElementSprite, common) == 0);
static_assert(offsetof(ElementSprite, texture_scale) == 60);
static_assert(offsetof(ElementSprite, x) == 72);
static_assert(offsetof(ElementSprite, y) == 120);
static_assert(offsetof(ElementSprite, rotation) == 168);
static_assert(offsetof(ElementSprite, image) == 216);

static_assert(sizeof(ElementTextString) == 232);
static_assert(offsetof(ElementTextString, common) == 0);
static_assert(offsetof(ElementTextString, box) == 60);
static_assert(offsetof(ElementTextString, chars) == 68);
static_assert(offsetof(ElementTextString, sources) == 72);
static_assert(offsetof(ElementTextString, foreground) == 168);
static_assert(offsetof(ElementTextString, background) == 172);
static_assert(offsetof(ElementTextString, highlight) == 176);
static_assert(offsetof(ElementTextString, font) == 180);
static_assert(offsetof(ElementTextString, weight) == 212);
static_assert(offsetof(ElementTextString, charset) == 216);
static_assert(offsetof(ElementTextString, layout) == 220);
static_assert(offsetof(ElementTextString, text) == 224);
static_assert(offsetof(ElementTextString, callback) == 228);

static_assert(sizeof(GaugeHeader) == 56);
static_assert(offsetof(GaugeHeader, version) == 0);
static_assert(offsetof(GaugeHeader, name) == 4);
static_assert(offsetof(GaugeHeader, elements) == 8);
static_assert(offsetof(GaugeHeader, query) == 12);
static_assert(offsetof(GaugeHeader, install) == 16);
static_assert(offsetof(GaugeHeader, initialize) == 20);
static_assert(offsetof(GaugeHeader, update) == 24);
static_assert(offsetof(GaugeHeader, generate) == 28);
static_assert(offsetof(GaugeHeader, draw) == 32);
static_assert(offsetof(GaugeHeader, kill) == 36);
static_assert(offsetof(GaugeHeader, default_width_mm) == 40);
static_assert(offsetof(GaugeHeader, default_height_mm) == 44);
static_assert(offsetof(GaugeHeader, mouse) == 48);
static_assert(offsetof(GaugeHeader, gauge_callback) == 52);

static_assert(sizeof(GaugeHeader700) == 80);
static_assert(offsetof(GaugeHeader700, common) == 0);
static_assert(offsetof(GaugeHeader700, flags) == 56);
static_assert(offsetof(GaugeHeader700, user_area) == 60);
static_assert(offsetof(GaugeHeader700, reserved) == 64);

static_assert(sizeof(LinkageHead) == 24);
static_assert(offsetof(LinkageHead, module_id) == 0);
static_assert(offsetof(LinkageHead, start) == 4);
static_assert(offsetof(LinkageHead, release) == 8);
static_assert(offsetof(LinkageHead, reserved) == 12);

static_assert(sizeof(ModuleLinkage<1>) == 32);
static_assert(offsetof(ModuleLinkage<1>, module_id) == 0);
static_assert(offsetof(ModuleLinkage<1>, start) == 4);
static_assert(offsetof(ModuleLinkage<1>, release) == 8);
static_assert(offsetof(ModuleLinkage<1>, reserved) == 12);
static_assert(offsetof(ModuleLinkage<1>, gauges) == 24);

static_assert(sizeof(ModuleLinkage<2>) == 36);
static_assert(offsetof(ModuleLinkage<2>, module_id) == 0);
static_assert(offsetof(ModuleLinkage<2>, start) == 4);
static_assert(offsetof(ModuleLinkage<2>, release) == 8);
static_assert(offsetof(ModuleLinkage<2>, reserved) == 12);
static_assert(offsetof(ModuleLinkage<2>, gauges) == 24);

static_assert(sizeof(ImportEntry) == 8);
static_assert(offsetof(ImportEntry, id) == 0);
static_assert(offsetof(ImportEntry, pointer) == 4);

static_assert(sizeof(PanelServices) == 56);
static_assert(offsetof(PanelServices, element_list_query) == 0);
static_assert(offsetof(PanelServices, element_list_install) == 4);
static_assert(offsetof(PanelServices, element_list_initialize) == 8);
static_assert(offsetof(PanelServices, element_list_update) == 12);
static_assert(offsetof(PanelServices, element_list_generate) == 16);
static_assert(offsetof(PanelServices, element_list_draw) == 20);
static_assert(offsetof(PanelServices, element_list_kill) == 24);
static_assert(offsetof(PanelServices, mouse_list_install) == 28);
static_assert(offsetof(PanelServices, mouse_list_register) == 32);
static_assert(offsetof(PanelServices, mouse_list_unregister) == 36);
static_assert(offsetof(PanelServices, trigger_key_event) == 40);
static_assert(offsetof(PanelServices, variable_initialize) == 44);
static_assert(offsetof(PanelServices, initialize_variable_by_name) == 48);
static_assert(offsetof(PanelServices, variable_lookup) == 52);

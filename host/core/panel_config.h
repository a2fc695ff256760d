// Panel files: the windows of a panel, the gauges placed in them by name and size,
// and the host's own settings. The INI form panel designers know:
//
//   ; a comment: a line starting with ; or #, or from a ; after a space
//   [Host]
//   modules=../dist/native             ; module folder, relative to this file
//   named=dir_gyro_offset:int32        ; named variables, NAME:TYPE, comma-separated
//   key_delay=0                        ; frames before a key event acts, or never
//
//   [Window00]
//   size=640,330                       ; pixels
//   position=0,0                       ; on the panel; windows must not overlap
//   background=40,40,40                ; R,G,B
//   gauge00=QTAX_RPM_DUAL!QTAX_RPM_DUAL, 10, 10, 300        ; module!gauge, x, y, width[, height]
//
//   [Start]
//   AVIONICS_POWER=1                   ; a token's value before frame 0, by name or number
//
// Without modules= the host looks beside the running program; int32 is the one type
// of named variable. A gauge's height follows its face's aspect when left out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"
#include "result.h"
#include "tokens.h"

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
};

struct GaugeLine {
    std::string key; // gauge00 ...
    int line = 0;
    std::string module; // a file name in the module folder, without .gau
    std::string gauge;
    PixelPoint position = {0, 0};    // in its window
    int32_t width = 0;
    std::optional<int32_t> height;   // from the face's aspect when absent
};

struct PanelWindow {
    std::string name; // Window00 ...
    int line = 0;     // of its section header
    PixelSize size = {0, 0};
    PixelPoint position = {0, 0};
    Rgb8 background;
    std::vector<GaugeLine> gauges; // in the order of their numbers, drawn in that order
};

// A token's value from the [Start] section.
struct StartValue {
    TokenSetting setting;
    int line = 0;
};

struct PanelConfig {
    std::string file; // as named, for messages
    std::filesystem::path modules;
    std::vector<std::string> named;
    std::optional<int64_t> key_delay = 0; // empty: key events never act
    std::vector<PanelWindow> windows;
    std::vector<StartValue> start; // set before frame 0, in file order
};

// `default_modules` is the module folder when the file names none.
Result<PanelConfig> parse_panel_config(std::string_view text, const std::string& file,
                                       const std::filesystem::path& default_modules);
Result<PanelConfig> load_panel_config(const std::filesystem::path& file, const std::filesystem::path& default_modules);

// "file:line: " for messages about a line of a panel file.
std::string panel_where(const std::string& file, int line);

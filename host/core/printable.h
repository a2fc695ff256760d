// Text from outside (file contents, feed lines, names a module gives) on its way to a
// terminal.
#pragma once

#include <string>
#include <string_view>

// The text as it may go to a terminal: control characters (escape sequences, a NUL
// from a damaged file) and bytes that are no UTF-8 are written as \xNN, so the whole
// text shows and none of it acts on the terminal.
std::string printable(std::string_view text);

// Writes "panelhost: TEXT" and a line end on standard error, the text made printable:
// every message panelhost itself prints goes through here, so that no path, name or
// line from outside reaches the terminal raw.
void say(std::string_view text);

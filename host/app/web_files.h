// The page that shows the served panel: its files as they are in web/, built into
// panelhost so that it serves them wherever it runs.
#pragma once

#include <string_view>

struct WebFile {
    std::string_view path; // "/index.html"
    std::string_view content_type;
    std::string_view bytes;
};

// The file at a request's path, or null.
const WebFile* find_web_file(std::string_view path);

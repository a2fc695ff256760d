# Writes a C++ source holding files as byte arrays, for find_web_file (web_files.h).
#   cmake -DOUT=web_files_data.cpp -DDIR=host/app/web -DFILES=index.html,panel.js -P embed_web_files.cmake
string(REPLACE "," ";" FILES "${FILES}")
set(entries "")
set(arrays "")
set(index 0)
foreach(name IN LISTS FILES)
    file(READ "${DIR}/${name}" hex HEX)
    string(LENGTH "${hex}" hex_length)
    math(EXPR size "${hex_length} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
    if(name MATCHES "\\.html$")
        set(type "text/html; charset=utf-8")
    elseif(name MATCHES "\\.js$")
        set(type "text/javascript; charset=utf-8")
    elseif(name MATCHES "\\.css$")
        set(type "text/css; charset=utf-8")
    elseif(name MATCHES "\\.png$")
        set(type "image/png")
    else()
        message(FATAL_ERROR "embed_web_files: no content type for ${name}")
    endif()
    string(APPEND arrays "constexpr char file_${index}[] = {${bytes} 0};\n")
    string(APPEND entries "    {\"/${name}\", \"${type}\", {file_${index}, ${size}}},\n")
    math(EXPR index "${index} + 1")
endforeach()
file(WRITE "${OUT}.new" "// Made by cmake/embed_web_files.cmake from host/app/web: edit those files.
#include \"web_files.h\"

namespace {

${arrays}
constexpr WebFile files[] = {
${entries}};

} // namespace

const WebFile* find_web_file(std::string_view path)
{
    for (const WebFile& file : files) {
        if (file.path == path)
            return &file;
    }
    return nullptr;
}
")
file(COPY_FILE "${OUT}.new" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.new")

# add_gauge_art(MODULE PAINTER source)
#
# The native build compiles the module's painter (its art.cpp, which defines the
# module's bitmap list, module_bitmaps() from tools/art/painter.h, with the entry point
# tools/art/paint_main.cpp) into paint_MODULE and runs it. It writes into
# GAUGES_ART_DIR/MODULE every listed bitmap as <id>.bmp, the manifest bitmaps.txt
# (id, width, height, bits per pixel a line) and, last, bitmaps.rc (one
# `id BITMAP "id.bmp"` line a bitmap), which the module's .rc file includes. The win32
# build cannot run the painter and takes the files the native build wrote. Sets
# MODULE_ART_DIR in the caller's scope to their folder and MODULE_ART_RC to bitmaps.rc.

set(GAUGES_ART_TOOLS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools/art")

function(add_gauge_art module)
    cmake_parse_arguments(ARG "" "PAINTER" "" ${ARGN})
    set(dir "${GAUGES_ART_DIR}/${module}")
    if(NOT WIN32)
        add_executable(paint_${module}
            "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PAINTER}"
            "${GAUGES_ART_TOOLS_DIR}/paint_main.cpp")
        target_link_libraries(paint_${module} PRIVATE gauge_art)
        # The module's geometry gives its needle tables in the framework's row type.
        target_include_directories(paint_${module} PRIVATE "${GAUGES_FRAMEWORK_DIR}")
        add_custom_command(
            OUTPUT "${dir}/bitmaps.rc"
            BYPRODUCTS "${dir}/bitmaps.txt"
            COMMAND paint_${module} "${dir}"
            DEPENDS paint_${module}
            COMMENT "Painting the art of ${module}"
            VERBATIM)
        add_custom_target(${module}_art ALL DEPENDS "${dir}/bitmaps.rc")
    endif()
    set(${module}_ART_DIR "${dir}" PARENT_SCOPE)
    set(${module}_ART_RC "${dir}/bitmaps.rc" PARENT_SCOPE)
endfunction()

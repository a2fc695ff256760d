# add_gauge_art(MODULE PAINTER source IDS id...)
#
# The native build compiles the module's painter (its art.cpp, which defines
# paint_module_art from tools/art/painter.h, with the entry point
# tools/art/paint_main.cpp) into paint_MODULE and runs it to write
# GAUGES_ART_DIR/MODULE/<id>.bmp for every id. The win32 build cannot run it and takes
# the files the native build wrote. Sets MODULE_ART_FILES in the caller's scope to the
# list of those files and MODULE_ART_DIR to their folder.

set(GAUGES_ART_TOOLS_DIR "${CMAKE_CURRENT_LIST_DIR}/../tools/art")

function(add_gauge_art module)
    cmake_parse_arguments(ARG "" "PAINTER" "IDS" ${ARGN})
    set(dir "${GAUGES_ART_DIR}/${module}")
    set(outputs "")
    foreach(id IN LISTS ARG_IDS)
        list(APPEND outputs "${dir}/${id}.bmp")
    endforeach()
    if(NOT WIN32)
        add_executable(paint_${module}
            "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_PAINTER}"
            "${GAUGES_ART_TOOLS_DIR}/paint_main.cpp")
        target_link_libraries(paint_${module} PRIVATE gauge_art)
        add_custom_command(
            OUTPUT ${outputs}
            COMMAND "${CMAKE_COMMAND}" -E make_directory "${dir}"
            COMMAND paint_${module} "${dir}"
            DEPENDS paint_${module}
            COMMENT "Painting the art of ${module}"
            VERBATIM)
        add_custom_target(${module}_art ALL DEPENDS ${outputs})
    endif()
    set(${module}_ART_FILES "${outputs}" PARENT_SCOPE)
    set(${module}_ART_DIR "${dir}" PARENT_SCOPE)
endfunction()

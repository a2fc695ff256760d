# add_gauge_module(NAME (FORM 700|610 | RC file) SOURCES ... [ART painter.cpp | BITMAPS dir] [TEST])
#
# Builds one gauge module from its folder. On Windows: a PE32 DLL named NAME.gau that
# exports Linkage and ImportTable and carries the .rc file's resources. FORM writes the
# module's .rc file: the version resource its gauge form carries (700: "1.0.0",
# "Flight Simulator 2000 Gauge"; 610: "1.0", "FS98 Gauge") and its bitmaps; RC names a
# hand-written one instead. Elsewhere: a
# shared object NAME.gau exporting the same two symbols, with the same compiled
# resource data (windres's .res output) in its ".gauge_res" section. Shipped modules
# land in GAUGES_DIST_DIR, TEST modules in the build's testmodules folder.
#
# ART names the module's painter, whose bitmap list gives the bitmaps, the resource
# lines (bitmaps.rc, which the .rc file includes) and the tests' manifest (see
# GaugeArt.cmake). A TEST module may instead take hand-made bitmaps from BITMAPS, a
# folder holding them and their bitmaps.txt manifest. Every module with either is
# listed for the module file checks (add_module_file_tests in GaugeTests.cmake).

find_program(GAUGES_WINDRES NAMES i686-w64-mingw32-windres x86_64-w64-mingw32-windres windres REQUIRED)
if(NOT WIN32)
    find_program(GAUGES_OBJCOPY NAMES objcopy REQUIRED)
endif()

set(GAUGES_FRAMEWORK_DIR "${CMAKE_CURRENT_LIST_DIR}/../framework")

# The .rc file of a module of gauge form 700 or 610: its version resource, then the
# bitmap lines its painter writes.
function(write_gauge_rc rc form)
    if(form STREQUAL "700")
        set(version_text "1.0.0")
        set(description "Flight Simulator 2000 Gauge")
    elseif(form STREQUAL "610")
        set(version_text "1.0")
        set(description "FS98 Gauge")
    else()
        message(FATAL_ERROR "add_gauge_module: FORM is 700 or 610, not '${form}'")
    endif()
    file(CONFIGURE OUTPUT "${rc}" CONTENT [[
#define GAUGE_FILE_VERSION 1,0,0,0
#define GAUGE_FILE_VERSION_TEXT "${version_text}"
#define GAUGE_DESCRIPTION "${description}"
#include "gauge_version.rc"

#include "bitmaps.rc"
]])
endfunction()

function(add_gauge_module name)
    cmake_parse_arguments(ARG "TEST" "RC;FORM;ART;BITMAPS" "SOURCES" ${ARGN})
    if(ARG_TEST)
        set(out_dir "${CMAKE_BINARY_DIR}/testmodules")
        set(windows_file "${GAUGES_WIN32_BUILD_DIR}/testmodules/${name}.gau")
    else()
        set(out_dir "${GAUGES_DIST_DIR}")
        set(windows_file "${GAUGES_WIN32_DIST_DIR}/${name}.gau")
    endif()

    if(ARG_FORM)
        set(rc "${CMAKE_CURRENT_BINARY_DIR}/${name}.rc")
        write_gauge_rc("${rc}" ${ARG_FORM})
    else()
        set(rc "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_RC}")
    endif()
    set(resource_depends "${rc}" "${GAUGES_FRAMEWORK_DIR}/gauge_version.rc")
    set(art_dir "")
    if(ARG_ART)
        add_gauge_art(${name} PAINTER "${ARG_ART}")
        set(art_dir "${${name}_ART_DIR}")
        list(APPEND resource_depends "${${name}_ART_RC}")
    elseif(ARG_BITMAPS)
        set(art_dir "${CMAKE_CURRENT_SOURCE_DIR}/${ARG_BITMAPS}")
        file(GLOB bitmap_files CONFIGURE_DEPENDS "${art_dir}/*.bmp")
        list(APPEND resource_depends ${bitmap_files})
    endif()
    set(include_flags -I "${CMAKE_CURRENT_SOURCE_DIR}" -I "${GAUGES_FRAMEWORK_DIR}")
    if(art_dir)
        list(APPEND include_flags -I "${art_dir}")
        set_property(GLOBAL APPEND PROPERTY GAUGES_CHECKED_MODULES
            "${name}\t$<TARGET_FILE:${name}>\t${windows_file}\t${rc}\t${art_dir}")
    endif()

    if(WIN32)
        set(res "${CMAKE_CURRENT_BINARY_DIR}/${name}.res.o")
        set(format coff)
    else()
        set(res "${CMAKE_CURRENT_BINARY_DIR}/${name}.res")
        set(format res)
    endif()
    add_custom_command(
        OUTPUT "${res}"
        COMMAND "${GAUGES_WINDRES}" ${include_flags} -O ${format} -i "${rc}" -o "${res}"
        DEPENDS ${resource_depends}
        COMMENT "Compiling resources of ${name}"
        VERBATIM)
    add_custom_target(${name}_resources DEPENDS "${res}")

    add_library(${name} MODULE ${ARG_SOURCES})
    if(NOT ARG_TEST)
        set_property(GLOBAL APPEND PROPERTY GAUGES_SHIPPED_MODULES ${name})
    endif()
    add_dependencies(${name} ${name}_resources)
    target_link_libraries(${name} PRIVATE gauge_framework)
    target_compile_options(${name} PRIVATE -fno-exceptions -fno-rtti)
    set_target_properties(${name} PROPERTIES
        PREFIX ""
        SUFFIX ".gau"
        LIBRARY_OUTPUT_DIRECTORY "${out_dir}"
        RUNTIME_OUTPUT_DIRECTORY "${out_dir}")

    if(WIN32)
        target_sources(${name} PRIVATE "${res}")
        set_source_files_properties("${res}" PROPERTIES EXTERNAL_OBJECT TRUE GENERATED TRUE)
        target_link_options(${name} PRIVATE
            "${GAUGES_FRAMEWORK_DIR}/module.def" -static -static-libgcc -static-libstdc++)
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${GAUGES_FRAMEWORK_DIR}/module.def")
    else()
        set_target_properties(${name} PROPERTIES C_VISIBILITY_PRESET hidden CXX_VISIBILITY_PRESET hidden)
        target_link_options(${name} PRIVATE
            "-Wl,--version-script=${GAUGES_FRAMEWORK_DIR}/module.map" -Wl,--no-undefined)
        set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS "${GAUGES_FRAMEWORK_DIR}/module.map" "${res}")
        add_custom_command(TARGET ${name} POST_BUILD
            COMMAND "${GAUGES_OBJCOPY}" --add-section ".gauge_res=${res}"
                    --set-section-flags .gauge_res=readonly,contents "$<TARGET_FILE:${name}>"
            VERBATIM)
    endif()
endfunction()

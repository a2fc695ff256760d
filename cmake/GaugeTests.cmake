# add_gauge_tests(MODULE SOURCES test.cpp... [LIBRARIES library...])
#
# A module's tests in one line: one test program, MODULE_tests, of the given sources,
# on the test kit (tools/testing), run by CTest. Its sources see MODULE_FILE, the
# built native module, and ART_DIR, the folder of its painted bitmaps and their
# manifest, and include the module's own headers (its geometry). LIBRARIES adds what some tests need beyond the kit, such as host_render
# to draw the gauge. Nothing on Windows, which runs no tests itself.
function(add_gauge_tests module)
    if(WIN32)
        return()
    endif()
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBRARIES" ${ARGN})
    add_executable(${module}_tests ${ARG_SOURCES})
    target_link_libraries(${module}_tests PRIVATE gauge_test_kit ${ARG_LIBRARIES} GTest::gtest_main)
    target_include_directories(${module}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}")
    add_dependencies(${module}_tests ${module})
    if(TARGET ${module}_art)
        add_dependencies(${module}_tests ${module}_art)
    endif()
    target_compile_definitions(${module}_tests PRIVATE
        MODULE_FILE="$<TARGET_FILE:${module}>"
        ART_DIR="${GAUGES_ART_DIR}/${module}")
    gtest_discover_tests(${module}_tests)
endfunction()

# add_module_file_tests()
#
# After every module is added: one test over every module built with art or bitmaps
# (tools/testing/module_file_test.cpp), parameterised by the list the modules left.
function(add_module_file_tests)
    if(WIN32)
        return()
    endif()
    get_property(modules GLOBAL PROPERTY GAUGES_CHECKED_MODULES)
    list(JOIN modules "\n" lines)
    set(list_file "${CMAKE_BINARY_DIR}/checked_modules.txt")
    file(GENERATE OUTPUT "${list_file}" CONTENT "${lines}\n")
    add_executable(module_file_tests "${CMAKE_SOURCE_DIR}/tools/testing/module_file_test.cpp")
    target_link_libraries(module_file_tests PRIVATE gauge_test_kit GTest::gtest_main)
    foreach(line IN LISTS modules)
        string(REGEX MATCH "^[^\t]+" module "${line}")
        add_dependencies(module_file_tests ${module})
        if(TARGET ${module}_art)
            add_dependencies(module_file_tests ${module}_art)
        endif()
    endforeach()
    target_compile_definitions(module_file_tests PRIVATE CHECKED_MODULES="${list_file}")
    gtest_discover_tests(module_file_tests)
endfunction()

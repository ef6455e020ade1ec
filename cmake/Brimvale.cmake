# SPDX-License-Identifier: GPL-3.0-or-later
# Shared build helpers: warnings, sanitizers, module libraries and tests.

if(BRIMVALE_SANITIZE)
    string(REPLACE ";" "," _brimvale_san "${BRIMVALE_SANITIZE}")
    add_compile_options(-fsanitize=${_brimvale_san} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${_brimvale_san})
endif()

# Warnings for one of our own targets.
function(brimvale_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra)
    if(BRIMVALE_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# brimvale_library(NAME name SOURCES ... [LIBS ...] [QT])
# A static library brimvale_<name> with the alias brimvale::<name>; its folder's parent is on the
# include path, so headers are included as "engine/vocoder.h".
# brimvale_plugin_module(TARGET target NAME file-name DIR folder [NODELETE] SOURCES ...)
# A shared module a host opens: named `file-name`.so in `folder`, with only the symbols the code
# marks for export leaving it, so that two plugins in one host never bind to each other's code.
# NODELETE for a module that starts Qt, which keeps threads and handlers that point into it.
function(brimvale_plugin_module)
    cmake_parse_arguments(ARG "NODELETE" "TARGET;NAME;DIR" "SOURCES" ${ARGN})
    add_library(${ARG_TARGET} MODULE ${ARG_SOURCES})
    target_include_directories(${ARG_TARGET} PRIVATE "${PROJECT_SOURCE_DIR}/src")
    set_target_properties(${ARG_TARGET} PROPERTIES
        OUTPUT_NAME ${ARG_NAME} PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${ARG_DIR}"
        CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
    target_link_options(${ARG_TARGET} PRIVATE -Wl,--no-undefined -Wl,--exclude-libs,ALL)
    if(ARG_NODELETE)
        target_link_options(${ARG_TARGET} PRIVATE -Wl,-z,nodelete)
    endif()
    brimvale_warnings(${ARG_TARGET})
endfunction()

function(brimvale_library)
    cmake_parse_arguments(ARG "QT" "NAME;INCLUDE_ROOT" "SOURCES;LIBS" ${ARGN})
    set(target brimvale_${ARG_NAME})
    add_library(${target} STATIC ${ARG_SOURCES})
    add_library(brimvale::${ARG_NAME} ALIAS ${target})
    if(NOT ARG_INCLUDE_ROOT)
        get_filename_component(ARG_INCLUDE_ROOT "${CMAKE_CURRENT_SOURCE_DIR}" DIRECTORY)
    endif()
    target_include_directories(${target} PUBLIC "${ARG_INCLUDE_ROOT}")
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    if(ARG_QT)
        set_target_properties(${target} PROPERTIES AUTOMOC ON AUTORCC ON)
    endif()
    brimvale_warnings(${target})
endfunction()

# brimvale_test(NAME name SOURCES ... [LIBS ...] [QT])
# One GoogleTest binary per module. QT tests get a main that makes a headless QApplication.
function(brimvale_test)
    if(NOT BRIMVALE_BUILD_TESTS)
        return()
    endif()
    cmake_parse_arguments(ARG "QT" "NAME" "SOURCES;LIBS" ${ARGN})
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    if(ARG_QT)
        target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} brimvale::qt_test_main)
        set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC ON AUTORCC ON)
    else()
        target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
    endif()
    brimvale_warnings(${ARG_NAME})
    gtest_discover_tests(${ARG_NAME} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
        PROPERTIES LABELS ${ARG_NAME})
endfunction()

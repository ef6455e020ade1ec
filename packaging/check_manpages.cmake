# SPDX-License-Identifier: GPL-3.0-or-later
# Each manual page in PAGES renders without a single groff warning and names itself for whatis.
foreach(page IN LISTS PAGES)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C.UTF-8 MANWIDTH=80
                            man --warnings=w -l "${page}"
        RESULT_VARIABLE status OUTPUT_VARIABLE text ERROR_VARIABLE warnings)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "" OR text STREQUAL "")
        message(FATAL_ERROR "${page}: status ${status}\n${warnings}")
    endif()
    execute_process(COMMAND lexgrog "${page}" RESULT_VARIABLE status OUTPUT_VARIABLE whatis)
    get_filename_component(program "${page}" NAME_WE)
    if(NOT status EQUAL 0 OR NOT whatis MATCHES ": \"${program} - ")
        message(FATAL_ERROR "${page}: lexgrog says ${whatis}")
    endif()
    message(STATUS "${whatis}")
endforeach()

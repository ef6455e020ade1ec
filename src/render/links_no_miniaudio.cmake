# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the program holds any of miniaudio's functions or data: the offline renderer needs
# no audio device, and a device library linked in by accident would show here first.
# cmake -DPROGRAM=<brimvale-render> -P links_no_miniaudio.cmake
execute_process(COMMAND nm "${PROGRAM}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR symbols STREQUAL "")
    message(FATAL_ERROR "nm could not read ${PROGRAM}")
endif()
string(REGEX MATCHALL "[ \t][A-Za-z] ma_[A-Za-z0-9_]+" found "${symbols}")
list(LENGTH found count)
if(count GREATER 0)
    list(SUBLIST found 0 5 first)
    message(FATAL_ERROR "${PROGRAM} holds ${count} of miniaudio's symbols, among them: ${first}")
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# Fails when the plugin's module needs a Qt library, or the panel's module holds the sound's
# code: Qt stays out of the host's audio side, and the panel has no DSP.
# cmake -DPLUGIN=<brimvale.so> -DPANEL=<brimvale_ui.so> -P links_no_qt.cmake
execute_process(COMMAND readelf -d "${PLUGIN}" OUTPUT_VARIABLE needed RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR needed STREQUAL "")
    message(FATAL_ERROR "readelf could not read ${PLUGIN}")
endif()
if(needed MATCHES "libQt")
    message(FATAL_ERROR "${PLUGIN} needs Qt:\n${needed}")
endif()
execute_process(COMMAND nm -C "${PANEL}" OUTPUT_VARIABLE symbols RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR symbols STREQUAL "")
    message(FATAL_ERROR "nm could not read ${PANEL}")
endif()
if(symbols MATCHES "carrier::(simd|NewCarrier)|engine::")
    message(FATAL_ERROR "${PANEL} holds the sound's code")
endif()

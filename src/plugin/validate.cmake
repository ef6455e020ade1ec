# SPDX-License-Identifier: GPL-3.0-or-later
# Runs lv2_validate on the bundle's files: fails on a non-zero exit and on any line that says
# "error" apart from the summary of zero errors, since sord_validate can exit 0 after errors.
# cmake -DLV2_VALIDATE=<program> -DBUNDLE=<dir> -P validate.cmake
execute_process(COMMAND "${LV2_VALIDATE}" "${BUNDLE}/manifest.ttl" "${BUNDLE}/brimvale.ttl"
    "${BUNDLE}/presets.ttl"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
string(REGEX REPLACE "Found 0 errors among[^\n]*" "" rest "${out}${err}")
string(TOLOWER "${rest}" rest)
if(NOT rc EQUAL 0 OR rest MATCHES "error")
    message(FATAL_ERROR "lv2_validate found errors in ${BUNDLE}")
endif()

# SPDX-License-Identifier: GPL-3.0-or-later
# The AppStream file validates with no error, warning or remark. Only the pedantic note on the
# identifier's capitals may remain: the identifier is the desktop entry's, which desktops know.
execute_process(COMMAND ${APPSTREAMCLI} validate --no-net --pedantic "${METAINFO}"
    RESULT_VARIABLE status OUTPUT_VARIABLE report ERROR_VARIABLE report)
message(STATUS "${report}")
string(REGEX MATCHALL "(^|\n)[A-Z]: [^\n]*" remarks "${report}")
list(FILTER remarks EXCLUDE REGEX "P: [^:]+:[0-9]+: cid-contains-uppercase-letter")
if(NOT status EQUAL 0 OR remarks)
    message(FATAL_ERROR "appstreamcli: status ${status}: ${remarks}")
endif()

# SPDX-License-Identifier: Apache-2.0
# Reads Doxygen's warnings (cmake -DLOG=warnings.log -P check-warnings.cmake)
# and fails on every one, except that a field, constant, macro or type
# without a comment of its own is only counted: an undocumented call fails,
# and so does every fault in a comment that Doxygen reports.
file(STRINGS "${LOG}" lines)
set(failures "")
set(tolerated 0)
foreach(line IN LISTS lines)
    if(line MATCHES "\\((variable|macro definition|enumvalue|enumeration|typedef)\\) of (file|struct|union) .* is not documented\\.$"
       OR line MATCHES ": warning: Compound [A-Za-z0-9_]+ is not documented\\.$")
        math(EXPR tolerated "${tolerated} + 1")
    elseif(NOT line STREQUAL "")
        string(APPEND failures "${line}\n")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "The API reference has faults (each call needs its comment):\n${failures}")
endif()
message(STATUS "API reference: no undocumented call; ${tolerated} fields, constants and types without a comment of their own (listed in ${LOG})")

# SPDX-License-Identifier: Apache-2.0
# Compares the dynamic symbols that LIBRARY defines with the names that the
# public headers in HEADERS declare with WXR_API. Every public name must be
# exported under the WXR_1 version, and nothing else may be.
file(GLOB headers ${HEADERS}/*.h)
set(declared "")
foreach(h IN LISTS headers)
    file(READ ${h} text)
    string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" "" text "${text}")
    string(REGEX REPLACE "//[^\n]*" "" text "${text}")
    string(REGEX REPLACE "(^|\n)[ \t]*#[^\n]*" "\\1" text "${text}")
    string(REGEX REPLACE "[\r\n\t ]+" " " text "${text}")
    # The declarations of a header: from WXR_API to the end of the statement.
    string(REGEX MATCHALL "WXR_API [^;{]*" decls "${text}")
    foreach(d IN LISTS decls)
        if(d MATCHES "^WXR_API $")
            continue()
        endif()
        # The declared name is the identifier before the first "(" or "[",
        # unless that "(" opens a function-pointer declarator "(*name)".
        if(d MATCHES "\\(\\*[ ]*([A-Za-z_][A-Za-z_0-9]*)[ ]*\\)")
            list(APPEND declared ${CMAKE_MATCH_1})
        elseif(d MATCHES "([A-Za-z_][A-Za-z_0-9]*)[ ]*[\\(\\[]")
            list(APPEND declared ${CMAKE_MATCH_1})
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES declared)
list(SORT declared)

execute_process(COMMAND ${NM} -D --defined-only --extern-only ${LIBRARY}
                OUTPUT_VARIABLE nm_out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${nm_out}")
set(exported "")
set(unversioned "")
foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* A ")
        continue() # the version node's own symbol
    elseif(line MATCHES "^[0-9a-fA-F]* [A-Za-z] ([^@ ]+)(@+([A-Za-z_0-9.]+))?$")
        set(name ${CMAKE_MATCH_1})
        list(APPEND exported ${name})
        if(NOT CMAKE_MATCH_3 STREQUAL "WXR_1")
            list(APPEND unversioned ${name})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES exported)
list(SORT exported)

set(missing ${declared})
list(REMOVE_ITEM missing ${exported})
set(extra ${exported})
list(REMOVE_ITEM extra ${declared})
list(LENGTH declared n_declared)
list(LENGTH exported n_exported)
message(STATUS "declared ${n_declared} public names, libwxr exports ${n_exported}")
if(missing OR extra OR unversioned)
    message(FATAL_ERROR "export mismatch\n  declared but not exported: ${missing}\n"
                        "  exported but not declared: ${extra}\n"
                        "  exported outside WXR_1: ${unversioned}")
endif()

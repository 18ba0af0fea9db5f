# SPDX-License-Identifier: Apache-2.0
# Commands: the lexical scanner, argument lists and keyword parsing.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrlxpc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrlxsc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrlxal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrlxpa.cpp)

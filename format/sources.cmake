# SPDX-License-Identifier: Apache-2.0
# The format engine, format streams, print calls and the hex dump.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrsspf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssnf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssbf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssfl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsspr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssdp.cpp)

# SPDX-License-Identifier: Apache-2.0
# The process runtime: locks, memory, time, status names, process state and
# storage, the command line, thread numbers, thread context, build information.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrssgl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssmm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsstm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssnm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssrt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssps.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssmn.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsstc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssbi.cpp)

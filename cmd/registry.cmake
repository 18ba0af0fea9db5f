# SPDX-License-Identifier: Apache-2.0
# Commands: the command registry, consoles and the console socket.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrlc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcreg.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrr1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrs1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcru1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrmd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrn1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcre1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrf1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrd1.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrcd.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcrsv.cpp)

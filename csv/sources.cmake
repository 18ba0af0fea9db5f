# SPDX-License-Identifier: Apache-2.0
# Modules: the module loader and the csv1 command.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrcslc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcs1l.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcs1u.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcs1e.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcs1i.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcsnm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcsne.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcsun.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcsdm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrcsfe.cpp)

# SPDX-License-Identifier: Apache-2.0
# Environment and configuration: the basic-services state and its start-up,
# the environment store and files, string evaluation, system information,
# configuration variables and the environment report.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrssic.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssvf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssvl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssev.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssle.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssge.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssse.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsspe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssif.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsscf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssde.cpp)

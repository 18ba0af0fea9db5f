# SPDX-License-Identifier: Apache-2.0
# The trace facility: the trace state, trace points and their
# synchronisation, records and the capture ring, classes, settings, filters,
# the string table, stores, exits and environment functions, the log file
# set and its inventory, the ras1 command.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrralc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrasy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrapf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrabf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrasw.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrracm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrracl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrranf.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrafo.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrasp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrars.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrraex.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrafr.cpp)

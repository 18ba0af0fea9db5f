# SPDX-License-Identifier: Apache-2.0
# The THB1 threaded height-balanced tree.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrthbt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrthbd.cpp)

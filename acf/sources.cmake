# SPDX-License-Identifier: Apache-2.0
# Access control: login, test and logout through an external checking
# program.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxraclc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxracdl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxracck.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrac1i.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrac1t.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrac1o.cpp)

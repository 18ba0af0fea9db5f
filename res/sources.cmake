# SPDX-License-Identifier: Apache-2.0
# Resources: the logical resource manager and the res1 command.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrre0i.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrere.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrecr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrreus.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrredr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrrede.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrre0d.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrre0e.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrre0k.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrre0n.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrre1d.cpp)

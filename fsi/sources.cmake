# SPDX-License-Identifier: Apache-2.0
# Files: paths, file information, directory lists with name patterns, and
# parameter files.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrfsap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrfsep.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrfsqi.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrfsnc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrfsdl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrfspr.cpp)

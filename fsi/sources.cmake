# SPDX-License-Identifier: Apache-2.0
# Files: parameter files.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrfspr.cpp)

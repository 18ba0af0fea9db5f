# SPDX-License-Identifier: Apache-2.0
# Anchors and aliases (anc1.h).
list(APPEND WXR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wxranlp.cpp)

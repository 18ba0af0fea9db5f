# SPDX-License-Identifier: Apache-2.0
# The bss1 management command.
list(APPEND WXR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wxrssmc.cpp)

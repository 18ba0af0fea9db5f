# SPDX-License-Identifier: Apache-2.0
# The subcommands of the bss1 management command.
list(APPEND WXR_SOURCES ${CMAKE_CURRENT_LIST_DIR}/wxrssmh.cpp)

# SPDX-License-Identifier: Apache-2.0
# Signals and faults: the signal services (SIG1: the signal table, the
# catcher, actions and masks, the flight recorder) and the fault frames
# (PFM1: thread records, raising, first-failure capture, inhibiting).
file(GLOB _wxr_sig_units CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/wxr*.cpp)
list(SORT _wxr_sig_units)
list(APPEND WXR_SOURCES ${_wxr_sig_units})

# SPDX-License-Identifier: Apache-2.0
# Signals and faults: the signal services (SIG1: the signal table, the
# catcher, actions and masks, the flight recorder) and the fault frames
# (PFM1: thread records, regions, raising, first-failure capture, inhibiting).
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgac.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgdp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgdt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgfr.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgnl.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgnm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgnp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgnt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgpe.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgpm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgqy.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgra.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgrh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgsu.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsgwa.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1a.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1c.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1d.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1e.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1i.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1r.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1s.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1t.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpf1u.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfdt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpffc.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfft.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfgh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfnp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfnt.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfrs.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfsh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrpfsi.cpp)

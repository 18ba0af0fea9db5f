# SPDX-License-Identifier: Apache-2.0
# String and sorting utilities: base64, case conversion and comparison, the
# tokenizer, table search and the in-place sorts.
list(APPEND WXR_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/wxrssb6.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsscm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsstk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrssfk.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrsssl.cpp)

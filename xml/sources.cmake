# SPDX-License-Identifier: Apache-2.0
# The XML1 family: expat's interface under XML1_ names, each call forwarded
# to expat's. The only part of the library that uses expat; the link is
# private to libwxr.
find_package(EXPAT REQUIRED)
set(_wxr_xml_units
    ${CMAKE_CURRENT_LIST_DIR}/wxrxmlp.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrxmlh.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrxmld.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrxmlm.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wxrxmlv.cpp)
list(APPEND WXR_SOURCES ${_wxr_xml_units})
list(APPEND WXR_LINK_LIBS EXPAT::EXPAT)
# Each forwarding call compiles to one jump through the GOT entry of its
# expat function, rather than a jump to a PLT stub that jumps again.
set_source_files_properties(${_wxr_xml_units} PROPERTIES COMPILE_OPTIONS -fno-plt)

# SPDX-License-Identifier: Apache-2.0
# The warnings each part of the build is held to.
#
#   WXR_LIBRARY_WARNINGS  the library's own units
#   WXR_WARNINGS          what is built around it: tests, examples
#
# With WXR_WERROR (off by default, on in tools/check) both are errors, so CI
# fails on a new warning while a newer compiler on a user's machine cannot
# break the build.
option(WXR_WERROR "Treat compiler warnings as errors (on in tools/check)" OFF)

set(WXR_WARNINGS -Wall -Wextra)
set(WXR_LIBRARY_WARNINGS -Wall -Wextra -Wshadow -Wconversion
    # Callbacks and handlers keep the full signature their table gives.
    -Wno-unused-parameter
    # clang's -Wconversion includes the sign changes that GCC leaves to
    # -Wsign-conversion; both compilers apply the same rule.
    $<$<COMPILE_LANG_AND_ID:CXX,Clang>:-Wno-sign-conversion>)

# GCC 12 warns inside libstdc++ for `"text" + std::string(...)` once inlined
# (a false -Wrestrict, GCC bug 105329, fixed in GCC 13); the tests build such
# strings throughout.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    list(APPEND WXR_WARNINGS $<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()

if(WXR_WERROR)
    list(APPEND WXR_WARNINGS -Werror)
    list(APPEND WXR_LIBRARY_WARNINGS -Werror)
endif()

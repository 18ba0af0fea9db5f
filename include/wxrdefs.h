/* SPDX-License-Identifier: Apache-2.0 */
/*
 * wxrdefs.h - what every public header of libwxr shares.
 *
 * The export macro that marks the library's public names, the C linkage
 * brackets and the release version (wxrversion.h). Callers never need to
 * include this header themselves: each family header does.
 *
 * The headers are C99 (and C++); an older C is refused here rather than
 * failing later on a fixed-width type or an inline function.
 */
#ifndef WXRDEFS_H
#define WXRDEFS_H

#if !defined(__cplusplus) && (!defined(__STDC_VERSION__) || __STDC_VERSION__ < 199901L)
#error "the libwxr headers need C99 or later (-std=c99)"
#endif

#include <stddef.h>
#include <stdint.h>

#include "wxrversion.h"

#if defined(WXR_BUILDING_LIBRARY)
#define WXR_API __attribute__((visibility("default")))
#else
#define WXR_API
#endif

#ifdef __cplusplus
#define WXR_BEGIN_DECLS extern "C" {
#define WXR_END_DECLS }
#else
#define WXR_BEGIN_DECLS
#define WXR_END_DECLS
#endif

/* Layout checks on public records, usable from C99 and C++. */
#ifdef __cplusplus
#define WXR_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define WXR_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#else
#define WXR_STATIC_ASSERT_JOIN2(a, b) a##b
#define WXR_STATIC_ASSERT_JOIN(a, b) WXR_STATIC_ASSERT_JOIN2(a, b)
/* C99 forbids a second typedef of one name: each check gets a name of its
   own, which the line alone does not give across headers. */
#if defined(__COUNTER__)
#define WXR_STATIC_ASSERT_ID __COUNTER__
#else
#define WXR_STATIC_ASSERT_ID __LINE__
#endif
#define WXR_STATIC_ASSERT(cond, msg)                                                               \
    typedef char WXR_STATIC_ASSERT_JOIN(wxr_static_assert_, WXR_STATIC_ASSERT_ID)[(cond) ? 1 : -1]
#endif

#endif /* WXRDEFS_H */

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * stc1.h - status codes.
 *
 * Every exported function of libwxr reports its outcome as a status code, its
 * result. 0 (STC1_Success) means the operation did what was asked; every other
 * value names the kind of failure, or for STC1_Warning a completed operation
 * with a remark. Many functions add a reason code (rsn1.h) through their last
 * argument. STC1_GetName turns a status into its name for messages.
 */
#ifndef STC1_H
#define STC1_H

#include "wxrdefs.h"

/* The status table: code, name. One list yields the constants and the names. */
#define STC1_STATUS_MAP(X)                                                                         \
    X(0, Success)                                                                                  \
    X(1, BadArgument)                                                                              \
    X(2, BadObject)                                                                                \
    X(3, BusyObject)                                                                               \
    X(4, Duplicate)                                                                                \
    X(5, NotThere)                                                                                 \
    X(6, ProtocolError)                                                                            \
    X(7, Shortage)                                                                                 \
    X(8, SystemError)                                                                              \
    X(9, UnknownError)                                                                             \
    X(10, Warning)                                                                                 \
    X(11, Authority)

/* The codes are the table's positions, so the number of rows is the count. */
/* clang-format off */
enum {
#define STC1_ENUM_(code, name) STC1_##name = code,
    STC1_STATUS_MAP(STC1_ENUM_)
#undef STC1_ENUM_
#define STC1_ONE_(code, name) + 1
    STC1_STATUS_COUNT = 0 STC1_STATUS_MAP(STC1_ONE_)
#undef STC1_ONE_
};
/* clang-format on */

/* A status code as functions return it. */
typedef uint32_t STC1_status_t;

WXR_BEGIN_DECLS

/* The status names: entry n holds the name of status n, zero-padded to 20 bytes. */
WXR_API extern const char STC1_NAM[STC1_STATUS_COUNT][20];

/* Stores the name of status `code` in *name and returns STC1_Success for codes 0
   to 10. For any other code stores nothing and returns STC1_NotThere; mind
   that this includes 11 (STC1_Authority): the table names it, but the call's
   range stops one short, so read STC1_NAM[STC1_Authority] for its name. The
   text is static; do not change or free it. */
WXR_API uint32_t STC1_GetName(int32_t code, const char **name);

WXR_END_DECLS

#endif /* STC1_H */

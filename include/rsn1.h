/* SPDX-License-Identifier: Apache-2.0 */
/*
 * rsn1.h - reason codes.
 *
 * A reason refines a status (stc1.h): functions that have one store it through
 * their last argument, on success (RSN1_NoReason) as on failure. RSN1_GetName
 * turns a reason into its name for messages.
 *
 * Mind the first two names: the reason that goes with success is
 * RSN1_NoReason (26), not RSN1_NoError (0). Code 0 is an ordinary reason that
 * no call of the library stores on success, so test a reason against
 * RSN1_NoReason, never against 0.
 */
#ifndef RSN1_H
#define RSN1_H

#include "wxrdefs.h"

/* The reason table: code, name. One list yields the constants and the names. */
#define RSN1_REASON_MAP(X)                                                                         \
    X(0, NoError)                                                                                  \
    X(1, Arguments)                                                                                \
    X(2, Ascend)                                                                                   \
    X(3, Authority)                                                                                \
    X(4, BufferCount)                                                                              \
    X(5, Comparator)                                                                               \
    X(6, Communication)                                                                            \
    X(7, Conflict)                                                                                 \
    X(8, Count)                                                                                    \
    X(9, Deadlock)                                                                                 \
    X(10, Default)                                                                                 \
    X(11, Descend)                                                                                 \
    X(12, Direction)                                                                               \
    X(13, Empty)                                                                                   \
    X(14, EndOfFile)                                                                               \
    X(15, Existence)                                                                               \
    X(16, First)                                                                                   \
    X(17, Format)                                                                                  \
    X(18, Full)                                                                                    \
    X(19, InUse)                                                                                   \
    X(20, IOError)                                                                                 \
    X(21, Last)                                                                                    \
    X(22, Length)                                                                                  \
    X(23, Minimum)                                                                                 \
    X(24, Maximum)                                                                                 \
    X(25, Mode)                                                                                    \
    X(26, NoReason)                                                                                \
    X(27, NotAllowed)                                                                              \
    X(28, NotFound)                                                                                \
    X(29, NotHeld)                                                                                 \
    X(30, Path)                                                                                    \
    X(31, Precision)                                                                               \
    X(32, Previous)                                                                                \
    X(33, Priority)                                                                                \
    X(34, Prior)                                                                                   \
    X(35, Range)                                                                                   \
    X(36, Relation)                                                                                \
    X(37, Scale)                                                                                   \
    X(38, Sequence)                                                                                \
    X(39, Size)                                                                                    \
    X(40, Space)                                                                                   \
    X(41, Storage)                                                                                 \
    X(42, SystemReject)                                                                            \
    X(43, Threshold)                                                                               \
    X(44, Type)                                                                                    \
    X(45, Undefined)                                                                               \
    X(46, Unique)                                                                                  \
    X(47, VolumeFull)                                                                              \
    X(48, NotReady)                                                                                \
    X(49, More)                                                                                    \
    X(50, Chain)                                                                                   \
    X(51, Exit)                                                                                    \
    X(52, Anchor)                                                                                  \
    X(53, Interrupted)                                                                             \
    X(54, TimeOut)                                                                                 \
    X(55, Values)                                                                                  \
    X(56, Command)                                                                                 \
    X(57, Define)                                                                                  \
    X(58, Reset)                                                                                   \
    X(59, Truncate)                                                                                \
    X(60, Incomplete)                                                                              \
    X(61, InquiryError)                                                                            \
    X(62, Open)                                                                                    \
    X(63, Access)                                                                                  \
    X(64, User)

/* The codes are the table's positions, so the number of rows is the count.
   RSN1_NoError (0) is not the success reason: that is RSN1_NoReason (26). */
/* clang-format off */
enum {
#define RSN1_ENUM_(code, name) RSN1_##name = code,
    RSN1_REASON_MAP(RSN1_ENUM_)
#undef RSN1_ENUM_
#define RSN1_ONE_(code, name) + 1
    RSN1_REASON_COUNT = 0 RSN1_REASON_MAP(RSN1_ONE_)
#undef RSN1_ONE_
};
/* clang-format on */

WXR_BEGIN_DECLS

/* The reason names: entry n holds the name of reason n, zero-padded to 20 bytes. */
WXR_API extern const char RSN1_NAM[RSN1_REASON_COUNT][20];

/* Stores the name of reason `code` in *name and returns STC1_Success for codes 0
   to 63. For any other code stores nothing and returns STC1_NotThere; mind
   that this includes 64 (RSN1_User): the table names it, but the call's range
   stops one short, so read RSN1_NAM[RSN1_User] for its name. The text is
   static; do not change or free it. */
WXR_API uint32_t RSN1_GetName(int32_t code, const char **name);

WXR_END_DECLS

#endif /* RSN1_H */

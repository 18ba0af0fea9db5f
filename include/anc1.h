/* SPDX-License-Identifier: Apache-2.0 */
/*
 * anc1.h - named anchors and aliases.
 *
 * An anchor lets independent parts of one process meet at a named address:
 * one part saves an address under a name (ANC1_SaveAnchorAddress) and the
 * others look it up; or the first part to ask for a name gets a block of
 * zero-filled storage made for it, and every later one the same block
 * (ANC1_LocateCreateAnchor tells the first with STC1_Warning, so that it can
 * fill the block in):
 *
 *     ANC1_name_t name = {"agent.counters", 0, 14};
 *     void *block;
 *     uint32_t reason;
 *     uint32_t status = ANC1_LocateCreateAnchor(name, sizeof(counters_t), &block, &reason);
 *     if (status == STC1_Warning) set_up(block);
 *     else if (status != STC1_Success) fail(status, reason);
 *
 * Names are counted bytes compared exactly (case matters). Anchors live until
 * ANC1_ForgetAnchorAddress. The anchor operations are serialised, so two
 * threads asking for one name get one block and exactly one of them gets
 * STC1_Warning; the storage itself is the callers' to guard.
 *
 * An alias is a small handle for a value of the caller's: a resource (res1.h)
 * of the type "ANC1_Alias" whose object is the value, which ANC1_ConvertAlias
 * gives back until ANC1_ReleaseAlias.
 *
 * Statuses are those of stc1.h and reasons those of rsn1.h; the anchor
 * operations store a reason unless `reason` is NULL.
 */
#ifndef ANC1_H
#define ANC1_H

#include "wxrdefs.h"

WXR_BEGIN_DECLS

/* A name, passed by value: `length` bytes at `text`, need not be terminated.
   `size` is not read. */
typedef struct ANC1_name {
    const char *text;
    int16_t size;
    int16_t length; /* 0 to 32,767 */
} ANC1_name_t;

/* Builds the component's state. 0. */
WXR_API uint32_t ANC1_Initialize(void);

/* Does nothing. 0. */
WXR_API uint32_t ANC1_Terminate(void);

/* Anchors `address` under `name`. STC1_Success/RSN1_NoError;
   STC1_Duplicate/RSN1_Prior when the name is anchored already (nothing
   changes); STC1_Shortage/RSN1_Storage; STC1_BadArgument/RSN1_Length for a
   negative length, or text NULL with a length. */
WXR_API uint32_t ANC1_SaveAnchorAddress(ANC1_name_t name, void *address, uint32_t *reason);

/* Stores the address anchored under `name`. STC1_Success/RSN1_NoError;
   STC1_NotThere/RSN1_NotFound (*address NULL); STC1_BadArgument/RSN1_Length. */
WXR_API uint32_t ANC1_LocateAnchorAddress(ANC1_name_t name, void **address, uint32_t *reason);

/* Stores the address anchored under `name`: STC1_Success/RSN1_NoError when it
   was anchored (`size` is then not used); else anchors `size` zero-filled
   bytes (NULL for 0), stores their address and returns
   STC1_Warning/RSN1_NotFound: the caller is the first and sets them up.
   STC1_Shortage/RSN1_Storage; STC1_BadArgument/RSN1_Length (negative length)
   or /RSN1_Size (a size that cannot be allocated with the name). */
WXR_API uint32_t ANC1_LocateCreateAnchor(ANC1_name_t name, uint64_t size, void **address,
                                         uint32_t *reason);

/* Removes the anchor of `name`, freeing storage made by
   ANC1_LocateCreateAnchor. STC1_Success/RSN1_NoReason; STC1_NotThere/
   RSN1_NotFound; STC1_BadArgument/RSN1_Length. */
WXR_API uint32_t ANC1_ForgetAnchorAddress(ANC1_name_t name, uint32_t *reason);

/* Makes an alias for `value` and stores its handle. The status of
   RES1_Create (STC1_Shortage when no handle can be had). */
WXR_API uint32_t ANC1_ReserveAlias(uint32_t *handle, void *value);

/* Stores the value of an alias. STC1_Success; STC1_NotThere for a handle
   released or never made; STC1_Authority for a handle of another type
   (which is left alone). *value is NULL on failure. */
WXR_API uint32_t ANC1_ConvertAlias(uint32_t handle, void **value);

/* Releases an alias: from now on its handle is refused. STC1_Success,
   STC1_NotThere or STC1_Authority. */
WXR_API uint32_t ANC1_ReleaseAlias(uint32_t handle);

WXR_END_DECLS

WXR_STATIC_ASSERT(offsetof(ANC1_name_t, text) == 0, "ANC1_name_t layout");
WXR_STATIC_ASSERT(offsetof(ANC1_name_t, size) == sizeof(void *), "ANC1_name_t layout");
WXR_STATIC_ASSERT(offsetof(ANC1_name_t, length) == sizeof(void *) + 2, "ANC1_name_t layout");

#endif /* ANC1_H */

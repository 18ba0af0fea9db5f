/* SPDX-License-Identifier: Apache-2.0 */
/*
 * res1.h - the logical resource manager: checked, use-counted handles.
 *
 * A component that hands its objects to callers hands out 32-bit handles
 * instead of pointers. It registers a resource type once (a name and a
 * destructor) and creates a resource of that type for each object, optionally
 * owned by another resource. Whoever holds a handle takes a use with RES1_Use,
 * which proves that the handle is still valid and of the expected type and
 * keeps the object alive, and gives it back with RES1_Drop:
 *
 *     void *object;
 *     if (RES1_Use(handle, my_type, &object) == STC1_Success) {
 *         work_on(object);
 *         RES1_Drop(handle);
 *     }
 *
 * RES1_Destroy schedules a resource, with every resource it owns directly or
 * indirectly, for destruction. The type's destructor runs on the object when
 * the last use is given back, in the thread that gives it back, with no lock
 * of the manager held (it may call RES1 itself); owned resources go before
 * their owners. From that moment the handle is refused (STC1_NotThere), also
 * after its slot has been given to a new resource: a slot's handle changes at
 * every reuse and repeats only after 2,048 reuses.
 *
 * Handle 0 is never valid: callers use it to mean no handle. Every operation
 * returns a status (stc1.h) and may be called from any thread. The `res1`
 * management command lists the types and their resources; the configuration
 * variable RES1_DEBUG names types (blank-separated, case ignored) whose new
 * resources write a line to the service log at each step of their life.
 */
#ifndef RES1_H
#define RES1_H

#include "wxrdefs.h"
#include "stc1.h"

WXR_BEGIN_DECLS

/* Bits of a handle. */
#define RES1_HANDLE_SLOT 0x0000000Fu       /* slot within its page (16 a page) */
#define RES1_HANDLE_PAGE 0x000FFFF0u       /* page number */
#define RES1_HANDLE_ACTIVE 0x00100000u     /* set while the handle is valid */
#define RES1_HANDLE_GENERATION 0xFFE00000u /* advanced at every reuse of the slot */

/* The destructor of a resource type, given the resource's object. */
typedef void (*RES1_destructor_t)(void *object);

/* Registers a resource type named by `length` bytes of `name` (need not be
   unique: a second registration makes a second type) whose resources are
   destroyed by `destructor` (may be NULL). Stores the type handle. Types live
   as long as the process. STC1_Success; STC1_Shortage when no storage could
   be had; STC1_BadArgument when `type` is NULL. */
WXR_API uint32_t RES1_Register(uint32_t *type, RES1_destructor_t destructor, const char *name,
                               uint64_t length);

/* Creates a resource of `type` for `object`, owned by the resource `owner` (0:
   none), and stores its handle. The caller holds one use of it and gives it
   back with RES1_Drop once the object is set up. The resource holds a use of
   its owner for its whole life. STC1_Success (also when the owner is being
   destroyed: the new resource is then already scheduled for destruction);
   STC1_BadObject for an invalid type handle; STC1_BadArgument for an invalid
   owner handle or a NULL `handle`; STC1_Shortage when no slot could be had. */
WXR_API uint32_t RES1_Create(uint32_t *handle, uint32_t type, uint32_t owner, void *object);

/* Takes one use of the resource and stores its object. STC1_Success (the use
   is kept until RES1_Drop); STC1_NotThere for an invalid handle;
   STC1_Authority when the resource is not of `type` (no use is kept). On
   failure *object is set to NULL. A resource scheduled for destruction stays
   usable until its last use is given back. */
WXR_API uint32_t RES1_Use(uint32_t handle, uint32_t type, void **object);

/* Gives back one use; when it was the last of a resource scheduled for
   destruction, the destructor runs before this returns. STC1_Success;
   STC1_NotThere for an invalid handle; STC1_BadObject for a type handle.
   Giving back more uses than were taken revokes the handle. */
WXR_API uint32_t RES1_Drop(uint32_t handle);

/* Schedules the resource and every resource it owns, directly or not, for
   destruction. Each goes when its last use is given back: an idle resource
   before this returns. STC1_Success; STC1_Warning when it was already
   scheduled (nothing more happens); STC1_NotThere for an invalid handle;
   STC1_BadObject for a type handle (types are never destroyed). */
WXR_API uint32_t RES1_Destroy(uint32_t handle);

WXR_END_DECLS

#endif /* RES1_H */

/* SPDX-License-Identifier: Apache-2.0 */
/*
 * thb1.h - threaded height-balanced trees.
 *
 * A THB1 tree keeps caller items in key order in an AVL tree whose empty
 * child links are threads to the in-order neighbours, so a cursor steps
 * forwards and backwards without a stack or parent links. The caller gives
 * three functions when the tree is made: the key of an item, a comparison of
 * two keys, and (optionally) a release function the tree calls for each item
 * it lets go of (replaced, deleted, emptied or destroyed).
 *
 * Trees and cursors are reached through handle records that the caller
 * declares; a handle carries an identifier, so a cleared, stale-typed or
 * wrong handle is refused with STC1_BadObject. Callers may copy a tree handle
 * freely: once the tree is destroyed, every copy of its handle is refused.
 *
 *     THB1_handle_t tree, cursor;
 *     void *item;
 *     THB1_Create(&tree, compare_names, name_of, free_record);
 *     THB1_Insert(&tree, &cursor, record, THB1_KEEP);
 *     THB1_Reset(&tree, &cursor);
 *     while (THB1_Next(&cursor, &item) == STC1_Success) use(item);
 *     THB1_Destroy(&tree);
 *
 * The family takes no locks: a tree must not be used by two threads at once.
 * Cursors stay valid while their node exists; a deletion may move another
 * item into the node a cursor is at, so do not rely on cursors across one.
 */
#ifndef THB1_H
#define THB1_H

#include "wxrdefs.h"
#include "stc1.h"

WXR_BEGIN_DECLS

/* Identifiers of the two kinds of handle. */
#define THB1P_ID_TREE "TREE"
#define THB1P_ID_NODE "NODE"

/* A tree handle (id "TREE") or a cursor (id "NODE"), owned by the caller. An
   operation that fills a handle clears the whole record first. */
typedef struct THB1_handle {
    void *pointer; /* tree: a reference checked by the library; cursor: its node */
    char id[4];    /* THB1P_ID_TREE or THB1P_ID_NODE, not terminated */
} THB1_handle_t;

/* Compares two keys: negative when a sorts before b, 0 equal, positive after.
   A search, insertion or deletion calls it once per level it descends. */
typedef int32_t (*THB1_compare_t)(const void *a, const void *b);
/* Returns the key of an item. Must give the same key for as long as the item
   is in the tree. */
typedef const void *(*THB1_key_t)(const void *item);
/* Called once for each item the tree lets go of. */
typedef void (*THB1_release_t)(void *item);

/* Makes an empty tree and fills *tree. `compare` and `key` must not be NULL;
   `release` may be. STC1_Shortage (handle left cleared) when no memory. */
WXR_API uint32_t THB1_Create(THB1_handle_t *tree, THB1_compare_t compare, THB1_key_t key,
                             THB1_release_t release);

/* The `replace` argument of THB1_Insert. */
enum {
    THB1_KEEP = 0,   /* an item with an equal key stays: STC1_Duplicate */
    THB1_REPLACE = 1 /* an item with an equal key is released and replaced */
};

/* Inserts `item` and sets *cursor at its node (`cursor` may be NULL: no cursor
   is returned). An item with an equal key is STC1_Duplicate (tree unchanged)
   with `replace` THB1_KEEP; with any other value the old item is released
   (unless it is `item` itself) and replaced. STC1_Shortage: unchanged. */
WXR_API uint32_t THB1_Insert(THB1_handle_t *tree, THB1_handle_t *cursor, void *item,
                             int32_t replace);

/* Finds the item whose key equals `key`: sets *cursor at it (unless `cursor`
   is NULL) and *item. STC1_NotThere (cursor cleared, *item NULL) when there
   is none. */
WXR_API uint32_t THB1_Find(THB1_handle_t *tree, THB1_handle_t *cursor, const void *key,
                           void **item);

/* Deletes the item whose key equals `key` and releases it; STC1_NotThere
   when there is none. */
WXR_API uint32_t THB1_Delete(THB1_handle_t *tree, const void *key);

/* Sets *cursor at the tree's head: before the first and after the last item.
   STC1_BadArgument when `cursor` is NULL. */
WXR_API uint32_t THB1_Reset(THB1_handle_t *tree, THB1_handle_t *cursor);

/* Moves the cursor to the next (previous) item and stores it in *item; from
   the head, to the first (last) item. STC1_NotThere at the end (start), the
   cursor unchanged and *item NULL. */
WXR_API uint32_t THB1_Next(THB1_handle_t *cursor, void **item);
WXR_API uint32_t THB1_Prior(THB1_handle_t *cursor, void **item);

/* Releases every item, in order, and leaves an empty tree. */
WXR_API uint32_t THB1_Empty(THB1_handle_t *tree);

/* Releases every item, in order, frees the tree and clears *tree (also when
   the handle was not valid, which gives STC1_BadObject: a copy of the handle
   of a tree already destroyed frees nothing). */
WXR_API uint32_t THB1_Destroy(THB1_handle_t *tree);

WXR_END_DECLS

WXR_STATIC_ASSERT(offsetof(THB1_handle_t, pointer) == 0, "THB1_handle_t layout");
WXR_STATIC_ASSERT(offsetof(THB1_handle_t, id) == sizeof(void *), "THB1_handle_t layout");
WXR_STATIC_ASSERT(sizeof(THB1_handle_t) == 2 * sizeof(void *), "THB1_handle_t layout");

#endif /* THB1_H */

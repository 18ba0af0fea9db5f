/* SPDX-License-Identifier: Apache-2.0 */
/* Every public header compiled as C99, and the runtime called through from C. */
#include "all_headers.h"

#include <stdio.h>
#include <string.h>

/* Drives the library's C interface from one C program, from locks and storage through state
   descriptors to files, lists, anchors and logins. A failed check is printed and counted, the run
   goes on, and the count decides the exit status. Some checks depend on what earlier calls left
   behind, such as the block to free or the state to compare. */
static int failures = 0;
/* Evaluates the condition once, so calls with side effects can stand inside it. The do-while makes
   it a single statement. */
#define CHECK(cond)                                                                                \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            printf("%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                        \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

typedef struct c_state {
    int constructed;
} c_state_t;

static void construct(void *state) {
    ((c_state_t *)state)->constructed = 1;
}

/* Pairs the state's size with its constructor; NULL means there is no destructor to run. */
static BSS1_descriptor_t c_state_t_BSS1__P =
    BSS1_DESCRIPTOR_INIT(sizeof(c_state_t), construct, NULL);

int main(void) {
    static BSS1_lock_t lock; /* zero: valid before first use */
    const char *name = NULL;
    void *block = NULL;
    uint32_t reason = 0;
    const BSS1_build_info_t *info = NULL;
    c_state_t *state;

    BSS1_GetLock(&lock);
    BSS1_ReleaseLock(&lock);

    CHECK(BSS1_GetMem(32, &block, &reason) == STC1_Success && reason == RSN1_NoReason);
    /* Passes the same size the block was obtained with. */
    CHECK(BSS1_FreeMem(32, block, &reason) == STC1_Success);
    CHECK(STC1_GetName(STC1_Shortage, &name) == STC1_Success && strcmp(name, "Shortage") == 0);
    CHECK(RSN1_GetName(RSN1_Storage, &name) == STC1_Success && strcmp(name, "Storage") == 0);

    state = (c_state_t *)BSS1_RESOLVE(c_state_t_BSS1__P, "wxrctst");
    CHECK(state != NULL && state->constructed == 1);
    /* A second resolve must find the state made above, not construct another. */
    CHECK(BSS1_RESOLVE(c_state_t_BSS1__P, "wxrctst") == state);
    CHECK(BSS1_ProcessStg(24, 0) != NULL);
    CHECK(BSS1_ThreadID() != 0);

    vzbld00(&info);
    /* The tests run left to right, so the count is checked before entry 15 is read. */
    CHECK(info != NULL && info->info_count == 18 && strcmp(info->info_strings[15], "wxr") == 0);

    {
        PRM1_handle_t *file = NULL;
        CHECK(PRM1_OpenFile(&file, "/nonexistent/agent.prm") == PRM1_CannotOpen && file == NULL);
        CHECK(PRM1_CloseFile(NULL) == PRM1_NullHandle);
    }

    {
        FSI1_list_t list;
        FSI1_info_t file_info;
        char path[FSI1_PATH_SIZE];
        ANC1_name_t anchor = {"c-anchor", 0, 8};
        void *address = NULL;
        ACF1_item_t items[1] = {{ACF1_USER, "c", ACF1_TERMINATED}};
        CHECK(FSI1_AbsolutePath("/etc", path, sizeof path) == FSI1_Success &&
              strcmp(path, "/etc") == 0);
        CHECK(FSI1_QueryInfo("*", &file_info) == FSI1_Wildcard);
        CHECK(FSI1_NewList(&list, "/", FSI1_LIST_AUTO) == FSI1_Success);
        CHECK(FSI1_FetchList(&list, &file_info) == FSI1_Success);
        /* The first delete ends the list; the second must be refused as a bad handle. */
        CHECK(FSI1_DeleteList(&list) == FSI1_Success && FSI1_DeleteList(&list) == FSI1_BadHandle);
        /* The expected answer here is STC1_Warning together with an address, not STC1_Success. */
        CHECK(ANC1_LocateCreateAnchor(anchor, 16, &address, &reason) == STC1_Warning &&
              address != NULL);
        /* Only a user item is given, without a password, so the login must report something
           missing. */
        CHECK(ACF1_Login(NULL, 1, items) == ACF1_Missing);
    }

    if (failures == 0) printf("C interface: all checks passed\n");
    return failures == 0 ? 0 : 1;
}

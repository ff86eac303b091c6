/* Mod snapshots in save states: named providers (packages whose plugins
 * keep state beside the guest) and guards register here; every save state
 * then carries one "MSNP" blob with a record per active provider, checked
 * whole before any provider sees a byte of it. Loaded observers learn that
 * a state was loaded. The container calls the psx_mod_snapshot_* entries of
 * mods/mod_runtime.h; the host asks mod_runtime_savestate_scope for the
 * token that keeps the save states of different content plans apart.
 *
 * Registration must not run at the same time as capture, validation, read
 * or notification (all on the main thread, guest stopped); the registries
 * only grow. */
#ifndef PSX_MOD_SNAPSHOT_H
#define PSX_MOD_SNAPSHOT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PSX_MOD_SNAPSHOT_MAX_ENTRIES 64
#define PSX_MOD_SNAPSHOT_MAX_VERSIONED_GUARDS 8
#define PSX_MOD_SNAPSHOT_MAX_NAME 96
#define PSX_MOD_SNAPSHOT_MAX_BLOB (16u * 1024u * 1024u)

/* What a provider hands in: its data version (non-zero), the bytes it
 * writes now, the writer (exactly size bytes, non-zero on success), a pure
 * check of a record, its restore, and an optional readiness test (0 while
 * a snapshot must not be taken or loaded). */
typedef struct PsxModSnapshotProvider {
    uint32_t version;
    uint32_t (*size)(void);
    int (*write)(void *dest, uint32_t size);
    int (*validate)(const void *data, uint32_t size);
    void (*read)(const void *data, uint32_t size);
    int (*ready)(void);
} PsxModSnapshotProvider;

typedef int (*psx_mod_snapshot_ready_fn)(void);
typedef int (*psx_mod_snapshot_validate_fn)(const void *data, uint32_t size);
typedef void (*psx_mod_snapshot_loaded_fn)(const void *image, uint32_t size);

/* Names are package ids: 1 to 96 of a-z, 0-9, '-', '.', '_', neither
 * starting nor ending with '.'. Each returns 1 registered, 0 refused. */
int psx_mod_register_snapshot_provider(const char *name, const PsxModSnapshotProvider *provider);
/* A guard: an optional ready test, and optionally a version with the
 * check of its records (both or neither; at most 8 guards carry one). */
int psx_mod_register_snapshot_guard(const char *name, psx_mod_snapshot_ready_fn ready, uint32_t version,
                                    psx_mod_snapshot_validate_fn validate);
int psx_mod_register_snapshot_loaded_observer(const char *name, psx_mod_snapshot_loaded_fn observer);

/* Tests only: both registries emptied. */
void psx_mod_snapshot_clear_for_tests(void);

#ifdef __cplusplus
}
#endif

#endif

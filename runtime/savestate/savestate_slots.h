/* The twelve save-state slots of a session: where their files live and how
 * they are named (BIOS, game, disc and mod set), their thumbnails and
 * HD-texture residency files, and the requests by which the host, the
 * debug server and the save-state menu ask for a save or a load. Requests
 * are only recorded; savestate_poll (savestate.h), called from the
 * interrupt check, does the work at a guest basic-block boundary.
 * Main thread only. */
#ifndef PSX_SAVESTATE_SLOTS_H
#define PSX_SAVESTATE_SLOTS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define SAVESTATE_SLOT_COUNT 12
#define SAVESTATE_THUMB_W 128
#define SAVESTATE_THUMB_H 96
#define SAVESTATE_THUMB_MAGIC 0x48545350u /* "PSTH" */

/* What the slots tell the host, and how a load hands the guest back. The
 * host shell installs its callbacks; members left null do nothing, except
 * resume_at (psx_scheduler_resume_at) and now_ms (psx_host_mono_ms). */
typedef struct SavestateHostHooks {
    void (*refused)(int is_load, int slot, const char *text);
    void (*notify)(int is_load, int slot, int ok);
    void (*loaded)(void);
    /* Continues the guest at pc after a load; does not come back. */
    void (*resume_at)(uint32_t pc);
    uint64_t (*now_ms)(void);
} SavestateHostHooks;
/* Null restores the defaults. */
void savestate_set_host_hooks(const SavestateHostHooks *hooks);
/* The hooks in use (rewind's loads tell the host through them too). */
const SavestateHostHooks *savestate_host_hooks(void);

/* --- Configuration --- */
void savestate_configure(const char *root, uint32_t bios_checksum, uint32_t entry_pc, const char *bios_token,
                         uint32_t openbios_wordsum);
/* Where the identity of the disc in the drive comes from: identity_of
 * (disc) with the roster's disc number (0 for a single disc) gives at most
 * 64 printable characters, or null/empty for none. Read at each
 * savestate_set_disc_scope (savestate.h); slots are named by it and every
 * save records it. */
void savestate_set_disc_identity_source(const char *(*identity_of)(int disc));
const char *savestate_disc_identity(void);
/* Why the last slot or blob load failed, as a sentence; empty after one
 * that worked. */
const char *savestate_last_load_error(void);
/* 1 when the scope is valid: empty, or 64 lower-case hexadecimal digits. */
int savestate_set_content_scope(const char *digest);
void savestate_set_title_blocked(int blocked);
int savestate_title_blocked(void);
const char *savestate_dir(void);
const char *savestate_root_dir(void);
const char *savestate_bios_token(void);
uint32_t savestate_openbios_wordsum(void);
void savestate_get_integrity(uint32_t *out_checksum, uint32_t *out_entry_pc);
uint32_t savestate_last_save_pc(void);

/* Back to the unconfigured state with no request, status or error kept. */
void savestate_slots_reset(void);

/* --- Slots: each fails when unconfigured, out of scope or above 11 --- */
int savestate_slot_path(int slot, char *buf, size_t size);
int savestate_slot_exists(int slot);
int savestate_slot_mtime(int slot, int64_t *out_time);
/* The whole container file (1 byte to 16 MiB); the caller frees it. */
int savestate_read_slot(int slot, uint8_t **out_data, size_t *out_len);
int savestate_write_slot(int slot, const uint8_t *data, size_t len);
int savestate_slot_compatible(int slot, char *reason, size_t reason_size);
int savestate_capture_thumb(int slot);
/* 128 x 96 pixels 0xAARRGGBB only. */
int savestate_read_thumb(int slot, uint32_t *pixels, int width, int height);

/* --- Requests: 1 when recorded --- */
int savestate_request_save(int slot);
int savestate_request_load(int slot);
int savestate_request_save_protocol(int slot);
int savestate_request_load_protocol(int slot);
int savestate_request_load_blob_protocol(const uint8_t *data, size_t size);
int savestate_pending(void);
int savestate_take_load_completed(void);
int savestate_take_load_failed(void);
int savestate_take_save_failed(void);

typedef struct SavestateStatus {
    uint32_t generation;
    uint32_t pending;
    int32_t last_ok;
    uint32_t last_op_load;
    int32_t last_slot;
} SavestateStatus;
void savestate_get_status(SavestateStatus *out);
/* The status members for the debug server's JSON object; returns the
 * characters written. */
int savestate_status_json(char *buf, size_t size);

uint32_t savestate_resolve_resume_pc(struct CPUState *ctx, uint32_t hint);
int savestate_resume_pc_ok(uint32_t pc);

#ifdef __cplusplus
}
#endif

#endif

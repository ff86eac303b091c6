/* The machine-state container: the one serialised form of the whole
 * emulated machine ("BXSP": a 36-byte header and tagged sections). Slot
 * save states write it to files, rewind and the netplay self-check keep it
 * in memory, and a one-shot capture writes it when the game starts. Every
 * entry point returns 1 on success and 0 on failure; ctx is the session's
 * CPU context, bios and entry the values of header words 2 and 3.
 * Main thread only, while no guest code runs. */
#ifndef PSX_SAVESTATE_CONTAINER_H
#define PSX_SAVESTATE_CONTAINER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define BOOT_STATE_MAGIC 0x50535842u /* "BXSP" */
#define BOOT_STATE_HEADER_BYTES 36u
#define BOOT_STATE_MAX_BYTES 67108864u /* 64 MiB: container, section and inflated-size limit */

/* --- Writer --- */

/* A compressed container published atomically at path: a failed save
 * leaves an existing file as it was. */
int boot_state_save(struct CPUState *ctx, uint32_t bios, uint32_t entry, const char *path);
/* A compressed container in a new heap buffer the caller frees. */
int boot_state_save_buffer(struct CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **out_data, size_t *out_len);
/* The same uncompressed, VRAM through the dirty-row mirror (rewind, the
 * load rollback, the netplay self-check). */
int boot_state_save_buffer_raw(struct CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **out_data,
                               size_t *out_len);
/* The raw container handed to a consumer in order instead of being built
 * in a buffer: begin gets its total size first (0 stops the save), then
 * put gets every byte once, in pieces that may point into the running
 * machine (RAM, SPU RAM, the VRAM mirror); 0 stops the save. Sections
 * built in place are written into scratch, which the writer grows with
 * realloc and the caller keeps and frees. */
typedef struct BootStateRawStream {
    void *user;
    int (*begin)(void *user, uint64_t total);
    int (*put)(void *user, const uint8_t *data, size_t n);
    uint8_t *scratch;
    size_t scratch_cap;
} BootStateRawStream;
int boot_state_save_raw_stream(struct CPUState *ctx, uint32_t bios, uint32_t entry, BootStateRawStream *stream);
/* A raw capture that replaces a caller-held buffer: an empty data pointer
 * comes with length 0, a non-empty one with a non-zero length. On failure
 * the caller's buffer is untouched. */
int boot_state_capture_raw(struct CPUState *ctx, uint32_t bios, uint32_t entry, uint8_t **inout_data,
                           size_t *inout_len, size_t *out_len);
/* Rows copied by the last raw save (512 for a whole copy) and whether it
 * was incremental. */
uint32_t boot_state_last_vram_dirty_rows(void);
int boot_state_last_vram_incremental(void);
void boot_state_vram_mirror_reset(void);
/* Arms a one-shot capture to path; the game-started marker triggers it. */
void boot_state_set_capture(const char *path, uint32_t bios, uint32_t entry);
void boot_state_trigger_capture(struct CPUState *ctx);

/* --- Checker and loader --- */

/* 1 when the container may be loaded into this session; the comma-joined
 * reason words go into reason (may be null or of size 0). */
int boot_state_check_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, char *reason,
                            size_t reason_size);
/* Copies the nine header words. */
int boot_state_parse_header(const uint8_t *data, size_t size, uint32_t out[9]);

typedef int (*boot_state_pc_ok_fn)(uint32_t pc);
/* Every load checks the whole container before it changes anything.
 * The plain loads take their own rollback snapshot and restore it should
 * a section refuse while applying. The checked loads veto the restored
 * PC before anything is applied; their callers hold a rollback of their
 * own. The quiet load is the rollback itself: no notification, no check. */
int boot_state_load_buffer(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry, struct CPUState *ctx);
int boot_state_load_buffer_checked(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry,
                                   struct CPUState *ctx, boot_state_pc_ok_fn pc_ok);
int boot_state_load_buffer_quiet(const uint8_t *data, size_t size, uint32_t bios, uint32_t entry,
                                 struct CPUState *ctx);
int boot_state_load(const char *path, uint32_t bios, uint32_t entry, struct CPUState *ctx);
int boot_state_load_checked(const char *path, uint32_t bios, uint32_t entry, struct CPUState *ctx,
                            boot_state_pc_ok_fn pc_ok);
/* After a checked load that refused, puts back the machine the caller
 * saved in rollback (a raw container) and frees it. Should that fail too,
 * the machine state is lost and the run halts with "WHAT stopped at
 * section FAILED and UNDO failed at section N; the machine state is
 * lost". */
void boot_state_restore_or_halt(uint8_t *rollback, size_t len, uint32_t bios, uint32_t entry,
                                struct CPUState *ctx, uint32_t failed, const char *what, const char *undo);
/* Tag of the section whose apply failed in the last load, 0 for none. */
uint32_t boot_state_last_failed_section(void);
/* Why the last load failed, as a sentence for the user ("the file is
 * truncated (...)", "it was saved on another machine (...)", "the file is
 * damaged (section 8 fails its checksum)"); empty after a load that worked. */
const char *boot_state_last_load_error(void);

/* The disc every later save records (at most 64 printable characters; null
 * or empty: none), and the one this session records. */
void boot_state_set_disc_identity(const char *identity);
const char *boot_state_disc_identity(void);
/* The disc a container was saved on: 1 with it in out, 0 when the
 * container names none. */
int boot_state_disc_identity_of(const uint8_t *data, size_t size, char *out, size_t cap);

#ifdef __cplusplus
}
#endif

#endif

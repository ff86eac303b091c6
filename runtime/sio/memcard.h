/* The two memory cards as host files: a raw 131072-byte image (1024
 * frames of 128 bytes) optionally followed by an extension trailer kept
 * as is. Called by the card protocol of serial port 0 for sectors, by
 * session set-up and teardown, and by the launcher's card inspector. */
#ifndef PSX_MEMCARD_H
#define PSX_MEMCARD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MEMCARD_IMAGE_BYTES 131072u
#define MEMCARD_FRAME_BYTES 128u
#define MEMCARD_FRAMES 1024u
/* Longest card path kept, in bytes, without the terminating zero. */
#define MEMCARD_PATH_MAX 511u

typedef struct MemcardSlotBinding {
    const char *path; /* explicit card file, or null/empty for the folder's */
    int32_t enabled;
} MemcardSlotBinding;

typedef struct MemcardSummary {
    uint32_t exists;        /* the file opened */
    uint32_t formatted;     /* a whole image starting with "MC" */
    uint32_t blocks_used;
    uint32_t blocks_total;  /* always 15 */
    uint8_t block_used[15]; /* per directory entry 1-15 */
    uint8_t spare;
    int64_t mtime;
    int64_t size;
} MemcardSummary;

/* Extension codec: load rejects a card with a negative result; save
 * returns the trailer length to append (0..131072). */
typedef int (*memcard_extension_load_fn)(int slot, const uint8_t *image, const uint8_t *trailer,
                                         uint32_t trailer_len);
typedef int (*memcard_extension_save_fn)(int slot, const uint8_t *image, uint8_t *out,
                                         uint32_t capacity);

void memcard_init_slots(const char *dir, const MemcardSlotBinding *bind);
void memcard_init(const char *dir);
void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES]);
int memcard_format_file(const char *path);

int memcard_is_present(int slot);
int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_FRAME_BYTES]);
int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_FRAME_BYTES]);
void memcard_flush(int slot);
void memcard_flush_all(void);
int memcard_last_flush_result(int slot);
/* On: memcard_flush hands the card to a writer thread and returns at
 * once; its result says whether the card's file has been failing. The
 * write is made moments later; memcard_flush_all waits for it and makes
 * good a write that failed. Off (the default): every flush writes before
 * it returns. The session turns it on. */
void memcard_set_background_writes(int on);
/* 1 once per run of failed writes of slot's file, with the first failure's
 * reason in why (cap bytes); the host shows it on the screen. */
int memcard_take_failure_news(int slot, char *why, size_t cap);
/* 1 when slot holds a card whose file does not hold its latest contents
 * (its last write failed, or it could not be written), with why. */
int memcard_unsaved(int slot, char *why, size_t cap);

/* A hold keeps the game's sector writes off the card files while the
 * machine runs frames it will take back: begin keeps the present images,
 * rewind puts them back (a reloaded earlier state reads the card it read
 * the first time), end publishes whatever the game has written since. */
void memcard_hold_begin(void);
void memcard_hold_rewind(void);
void memcard_hold_end(void);
int memcard_hold_active(void);

void memcard_set_extension_codec(memcard_extension_load_fn load, memcard_extension_save_fn save);
int memcard_extension_codec_active(void);

int memcard_export_raw(int slot, uint8_t dst[MEMCARD_IMAGE_BYTES]);
int memcard_import_raw(int slot, const uint8_t src[MEMCARD_IMAGE_BYTES]);

int memcard_rebind_dir(const char *dir);
int memcard_rebind_paths(const char *p1, const char *p2);
int memcard_rebind_path(int slot, const char *path);
int memcard_reload_bound(void);

int memcard_summary_path(const char *path, MemcardSummary *out);
int memcard_debug_info(int slot, const char **path, uint8_t head[2], int *present, int *dirty);
uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t len, uint8_t *dst);

#ifdef __cplusplus
}
#endif

#endif

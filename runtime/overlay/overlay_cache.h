/* The overlay module cache: the loader's start-up, the cache tree (one
 * folder per game, compiler tier and codegen configuration), the index of
 * module files found there, the interface-revision sweep with its marker,
 * the lazy index of their manifest entries by address and by RAM page, the
 * exact-entry bitmap the dispatcher asks first, the loader's last message,
 * and the warm-up thread that maps the executable's text modules early.
 * Module loading and the dispatcher read these tables. */
#ifndef PSX_OVERLAY_CACHE_H
#define PSX_OVERLAY_CACHE_H

#include <stdint.h>

#include "overlay/overlay_manifest.h"
#include "overlay/overlay_paths.h"

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_CACHE_IDX_CAP 4096
#define OVERLAY_LAZY_CAP 65536
#define OVERLAY_LAZY_LINK_CAP 524288
#define OVERLAY_LAZY_PAGES 2048
#define OVERLAY_LAZY_HASH_SLOTS 65536
#define OVERLAY_MSG_SIZE 256
#define OVERLAY_TIER_GCC 2
#define OVERLAY_TIER_TCC 1

typedef struct overlay_cache_entry {
    uint32_t region;
    uint32_t checksum;
    uint32_t segment;
    uint64_t mtime_ns;
    int32_t manifest_count;
    int32_t indexed_count;
    uint8_t tier;
    uint8_t manifest_accepted;
    uint8_t load_failed;
    int32_t bios_resident;
    int32_t suppressed;
    int32_t loaded_check_paths; /* -1 before the first already-loaded check */
    int32_t loaded_result;
    char path[OVERLAY_PATH_MAX];
} overlay_cache_entry;

/* Check states of a lazy entry. */
#define OVERLAY_LAZY_UNCHECKED 255u
#define OVERLAY_LAZY_MATCHED 0u
#define OVERLAY_LAZY_MISMATCHED 1u

typedef struct overlay_lazy_entry {
    int32_t cache_index;
    overlay_man_entry man;
    int32_t gen_sum;
    uint8_t state;
    int32_t next_same_addr;
    int32_t next_same_file;
} overlay_lazy_entry;

/* --- Start-up. --- */
void overlay_loader_init(const char *cache_dir, const char *game_id, uint32_t config_hash);
int overlay_loader_is_active(void);
/* The folder of one tier: "<cache>/<game>/<tier>/linux-x64/cg22_..._f0". */
int overlay_cache_tier_dir(const char *tier, char *out, size_t size);
/* The cache folder handed to overlay_loader_init and the game id as
 * sanitised there for use as a folder name. */
const char *overlay_cache_dir(void);
const char *overlay_cache_game_id(void);
/* This build's tag, "cg22_e060fa62_gc<config hash>_f0". */
void overlay_cache_tag(char *out, size_t size);

/* --- Scan (start-up and rescan). --- */
void overlay_cache_scan(void);
void rebuild_lazy_manifest_index(void);

/* --- Cache index. --- */
int32_t overlay_cache_count(void);
overlay_cache_entry *overlay_cache_entry_at(int32_t i);
/* Index of the entry with this path, or -1. */
int32_t overlay_cache_find_path(const char *path);

/* --- Lazy index. --- */
int32_t overlay_loader_lazy_manifest_count(void);
int overlay_loader_lazy_manifest_overflow(void);
overlay_lazy_entry *overlay_lazy_at(int32_t i);
/* First lazy entry of the address chain that may hold phys, or -1. */
int32_t overlay_lazy_addr_head(uint32_t phys);
int32_t overlay_lazy_file_head(int32_t cache_index);
/* Page chains: first link of a 4 KiB page; a link gives its entry and the
 * next link (-1 ends). */
int32_t overlay_lazy_page_head(uint32_t page);
int32_t overlay_lazy_page_link(int32_t link, int32_t *next);

/* --- Exact-entry bitmap. --- */
void overlay_cache_set_exact_entry(uint32_t addr);
int overlay_loader_is_candidate(uint32_t pc);

/* --- Messages: each replaces the last; none is printed. --- */
void overlay_loader_msg(const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
const char *overlay_loader_last_msg(void);

/* Empty: capture calls it and expects nothing. */
void overlay_loader_check_cache(void);

/* --- Warm-up of the executable's text modules. --- */
enum {
    OVERLAY_WARM_IDLE = 0,
    OVERLAY_WARM_QUEUED = 1,
    OVERLAY_WARM_LOADED = 2,
    OVERLAY_WARM_TAKEN = 3,
    OVERLAY_WARM_FAILED = -1
};
/* Selects and queues the modules and starts the thread; it maps them once
 * the not-before time (5000 ms after start-up) has come. */
void overlay_image_warm_seed_boot_text(void);
int overlay_warm_state(int32_t cache_index);
/* Main thread, before loading a file itself: a queued slot is taken. */
void overlay_warm_take(int32_t cache_index);
/* After its own load: a warm handle is freed, a taken slot idle again. */
void overlay_warm_release(int32_t cache_index);
/* Capacity: cancel one file's queued warm load. */
void overlay_warm_cancel(int32_t cache_index);
/* Capacity: cancel every queued warm load and free every warm library. */
void overlay_warm_drop_all(void);
int overlay_warm_dropped(void);
/* Libraries loaded warm, and warm loads queued and not yet finished
 * (either output may be null). */
void overlay_image_warm_counts(int32_t *loaded, int32_t *pending);
/* Test seams: the delay before the thread loads, and waiting for it. */
void overlay_image_warm_set_delay_ms(uint32_t ms);
void overlay_image_warm_join(void);

/* Test seam: the loader back to its state at process start. */
void overlay_cache_reset(void);

#ifdef __cplusplus
}
#endif

#endif

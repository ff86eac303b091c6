/* The `.ranges` manifest beside every overlay module: the guest entries the
 * module serves, each with the CRC-32 of the RAM bytes it was compiled
 * from and the code ranges those bytes lie in, plus the module's segment,
 * pair id and provenance. Any fault makes the whole manifest invalid. */
#ifndef PSX_OVERLAY_MANIFEST_H
#define PSX_OVERLAY_MANIFEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define OVERLAY_MAN_MAX_RANGES 16
/* Code lies in the first 8 MiB of physical memory. */
#define OVERLAY_MAN_PHYS_LIMIT 0x800000u

typedef struct overlay_man_entry {
    uint32_t addr; /* guest entry, segment bits included */
    uint32_t crc;
    int32_t valid; /* man_structurally_valid */
    uint32_t start[OVERLAY_MAN_MAX_RANGES];
    uint32_t len[OVERLAY_MAN_MAX_RANGES];
    int32_t nranges;
} overlay_man_entry;

typedef struct overlay_manifest {
    overlay_man_entry *entries;
    int32_t count;
    int32_t capacity;
    uint64_t pair_id;
    int32_t has_pair;
    /* 0 none, 1 hosted-v1, 2 orphan-v1, -1 unknown or repeated. */
    int32_t provenance;
    uint32_t segment;
} overlay_manifest;

/* Parses manifest text. 1 on success (free the result with
 * overlay_manifest_free); 0 with the reason in err and nothing to free. */
int overlay_manifest_parse(const char *text, size_t size, overlay_manifest *out, char *err, size_t err_size);
/* Reads and parses a manifest file; 0 also for a missing or unreadable one. */
int overlay_manifest_read(const char *path, overlay_manifest *out, char *err, size_t err_size);
void overlay_manifest_free(overlay_manifest *m);
/* Whether an entry could be registered as a routine. */
int man_structurally_valid(const overlay_man_entry *e);

#ifdef __cplusplus
}
#endif

#endif

/* The overlay loader's means to keep a wrong native routine from doing
 * harm and to find it, as far as they stand apart from loaded modules: the
 * native-block list (entry addresses that never run natively, filled from
 * PSX_NATIVE_BLOCK and the debug server, consulted by overlay dispatch)
 * and the fingerprint log of register state around native and interpreted
 * runs of overlay routines. Main thread only. */
#ifndef PSX_LOADER_DIAG_H
#define PSX_LOADER_DIAG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

/* --- Native-block list. --- */
#define PSX_NATIVE_BLOCK_CAP 64u
/* Lists addr (stored physical): the new count, the unchanged count when
 * it is listed already, -1 when the list is full. */
int overlay_loader_native_block_add(uint32_t addr);
/* Empties the list and zeroes the hit count. */
void overlay_loader_native_block_clear(void);
/* Copies up to max entries into out; returns the full count. */
int overlay_loader_native_block_list(uint32_t *out, int max);
uint64_t overlay_loader_native_block_hits(void);
/* 1 (and a hit counted) when addr's physical address is listed. */
int overlay_native_blocked(uint32_t addr);

/* --- Fingerprint log. --- */
#define PSX_FP_RING 65536u
/* r0..r31, HI, LO. */
#define PSX_FP_REGS 34u
typedef struct PsxFpRecord {
    uint64_t seq;
    uint64_t cycle;
    uint32_t addr; /* physical */
    uint32_t in_crc;
    uint32_t out_crc;
    int32_t native;
    uint32_t in_regs[PSX_FP_REGS];
    uint32_t out_regs[PSX_FP_REGS];
} PsxFpRecord;

/* PSX_OVERLAY_FP_LOG, read once: fingerprints are logged when it is on. */
int overlay_fp_enabled(void);
/* Copies r0..r31, HI, LO of ctx into dst. */
void overlay_regs_snap(uint32_t dst[PSX_FP_REGS], const struct CPUState *ctx);
/* CRC-32 over r1..r31, HI and LO (132 bytes, little-endian). */
uint32_t overlay_regs_crc(const struct CPUState *ctx);
/* Appends a record of the run at pc from the input snapshot to ctx;
 * returns the output CRC. */
uint32_t overlay_fp_log(uint32_t pc, const uint32_t in[PSX_FP_REGS], const struct CPUState *ctx, int native);
/* Copies the record with that sequence number; 0 when it is not held. */
int overlay_fp_record_at(uint64_t seq, PsxFpRecord *out);
/* Empties the ring: no record is held afterwards. */
void overlay_fp_log_clear(void);
/* Writes the held records, oldest first, as a JSON array to path (through
 * a temporary name); the number written, 0xFFFFFFFF when the file cannot
 * be written. */
uint32_t overlay_loader_write_fp_file(const char *path);
/* The same through another publisher (the debug server's, which keeps a
 * client's name inside its output folder). */
typedef int (*overlay_fp_publish_fn)(const char *path, const void *data, size_t size, char *err, size_t err_cap);
uint32_t overlay_loader_write_fp_file_to(const char *path, overlay_fp_publish_fn publish);

#ifdef __cplusplus
}
#endif

#endif

/* Per-part digests of the machine state: one CRC-32 per part (CPU,
 * clocks, root counters, RAM, the interpreter's dirty pages, the title
 * mod, GPU with VRAM, sound, CD-ROM, scratchpad, DMA, serial port), so
 * that two runs fed the same input can be compared frame by frame and a
 * divergence named. The rollback self-check takes them every frame of its
 * windows; a netplay session would compare the core and master digests
 * between peers. Main (emulation) thread only: the device snapshots go
 * through process-wide scratch buffers. */
#ifndef PSX_NETPLAY_STATE_DIGEST_H
#define PSX_NETPLAY_STATE_DIGEST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

typedef struct NetplayCoreDigest {
    uint32_t cpu;
    uint32_t clk;
    uint32_t tim;
    uint32_t ram;
    uint32_t dirty;
    uint32_t mod;
    uint32_t total;
} NetplayCoreDigest;

typedef struct NetplaySioDigestParts {
    uint32_t part[5]; /* registers, controller, card, pacing, attribution */
} NetplaySioDigestParts;

void netplay_core_digest_parts(const struct CPUState *cpu, NetplayCoreDigest *out);
uint32_t netplay_core_digest(const struct CPUState *cpu);
uint32_t netplay_master_digest(const struct CPUState *cpu);
uint32_t netplay_av_digest(void);
uint32_t netplay_spu_regs_digest(void);
uint32_t netplay_spu_digest(void);
uint32_t netplay_mdec_digest(void);
uint32_t netplay_aux_digest(void);
uint32_t netplay_cdrom_digest(void);
uint32_t netplay_spad_digest(void);
uint32_t netplay_dma_digest(void);
uint32_t netplay_sio_digest(void);
/* Fills out and returns the fifth part; with a null out, the snapshot's
 * size. */
uint32_t netplay_sio_digest_parts(NetplaySioDigestParts *out);
uint32_t netplay_baseline_ext_digest(void);

/* Scratch buffers that could not grow since start-up. A digest taken
 * without its buffer is 0, which would compare equal between two runs
 * that both lost it: callers that compare digests watch this count and
 * treat a change as "unavailable". */
uint64_t netplay_digest_unavailable_count(void);
/* Tests: snapshots above this many bytes find no scratch buffer (0: no
 * limit). */
void netplay_digest_set_scratch_limit(uint64_t bytes);

#ifdef __cplusplus
}
#endif

#endif

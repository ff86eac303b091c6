/* Device traffic with interrupts landing all over a frame loop, for the
 * native-against-interpreted comparison. Root counter 0 runs free on the
 * system clock as the program's clock; counter 1 counts scanlines and
 * counter 2 system cycles, both interrupting at their targets; VBlank and
 * DMA completions (GPU and SPU channels) interrupt too. Each frame clears
 * an ordering table by DMA, sorts rectangles into it, sends it to the GPU
 * as a linked list, moves a block to sound RAM and back by DMA, works a
 * checksum and polls counter 1's reached-target bit, then waits for the
 * VBlank handler's flag.
 *
 * The handler keeps a record of every interrupt: the pending lines, the
 * resume address, counter 0 (when) and counter 2 (how long since its last
 * target). Values, in order: the records' address and count, VBlanks,
 * counter 1, counter 2 and DMA interrupts, GPU and SPU completions seen
 * in DICR, counter 0 just after counters 1 and 2 were started, counter 0
 * at the end, 1 when every frame's table was linked, sound-RAM words that
 * came back different, the checksum and polls that ran out (the order
 * of devdiff.h). Kept to code the generator translates: no switch (a
 * jump table), no GTE. */
#include "guest.h"

#include "gpu_dma.h"

#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define DICR REG(0xBF8010F4u)
#define T_COUNT(n) REG(0xBF801100u + 16u * (n))
#define T_MODE(n) REG(0xBF801104u + 16u * (n))
#define T_TARGET(n) REG(0xBF801108u + 16u * (n))
#define SPU16(a) (*(volatile uint16_t *)(a))
#define SPU_XFER_ADDR SPU16(0xBF801DA6u)
#define SPUCNT SPU16(0xBF801DAAu)
#define SPU_XFER_CTRL SPU16(0xBF801DACu)
#define SPUSTAT SPU16(0xBF801DAEu)

#define IRQ_VBLANK (1u << 0)
#define IRQ_DMA (1u << 3)
#define IRQ_T1 (1u << 5)
#define IRQ_T2 (1u << 6)
#define DICR_GPU (1u << 26)
#define DICR_SPU (1u << 28)

#include "devdiff.h"

#define DD_OT 32u
#define DD_PRIMS 12u
#define DD_SPU_WORDS 64u
#define DD_POLL 2000000u

static DdRecord records[DD_RECORDS];
static volatile uint32_t record_count, vblank_flag;
static volatile uint32_t vblanks, t1_irqs, t2_irqs, dma_irqs, gpu_done, spu_done;
static uint32_t ot[DD_OT];
static uint32_t prims[DD_PRIMS][4];
static uint32_t spu_out[DD_SPU_WORDS], spu_back[DD_SPU_WORDS];
static uint32_t timeouts;

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    /* Counter 2 first: the two reads are a fixed distance apart, so
     * counter 0 less counter 2 dates the target the interrupt came from. */
    uint32_t t2 = T_COUNT(2), t0 = T_COUNT(0);
    uint32_t pending = I_STAT & I_MASK, n = record_count;
    if (n < DD_RECORDS) {
        records[n].pending = pending;
        records[n].epc = epc;
        records[n].stamp = t0;
        records[n].t2 = t2;
    }
    record_count = n + 1u;
    if (((cause >> 2) & 31u) != 0) return epc + 4u;
    if (pending & IRQ_VBLANK) {
        vblanks = vblanks + 1u;
        vblank_flag = 1;
    }
    if (pending & IRQ_T1) t1_irqs = t1_irqs + 1u;
    if (pending & IRQ_T2) t2_irqs = t2_irqs + 1u;
    if (pending & IRQ_DMA) {
        uint32_t d = DICR;
        dma_irqs = dma_irqs + 1u;
        if (d & DICR_GPU) gpu_done = gpu_done + 1u;
        if (d & DICR_SPU) spu_done = spu_done + 1u;
        DICR = d; /* the flags written back as ones are acknowledged */
    }
    I_STAT = ~pending; /* zeros acknowledge */
    return epc;
}

static void wait_idle(uint32_t ch) {
    uint32_t spins;
    for (spins = 0; DMA_CHCR(ch) & CHCR_BUSY; spins++)
        if (spins == DD_POLL) {
            timeouts++;
            return;
        }
    BARRIER();
}

static void ot_clear(void) {
    DMA_MADR(6) = (uint32_t)&ot[DD_OT - 1u];
    DMA_BCR(6) = DD_OT;
    DMA_CHCR(6) = 0x11000002u; /* start, backwards, to RAM */
    wait_idle(6);
}

static uint32_t ot_linked(void) {
    uint32_t k;
    if (ot[0] != 0x00FFFFFFu) return 0;
    for (k = 1; k < DD_OT; k++)
        if (ot[k] != ((uint32_t)&ot[k - 1u] & 0x00FFFFFFu)) return 0;
    return 1;
}

/* Flat rectangles of the frame's colours, each linked into the bucket
 * its depth picks. */
static void sort_prims(uint32_t frame) {
    uint32_t i;
    for (i = 0; i < DD_PRIMS; i++) {
        uint32_t z = (i * 7u + frame * 3u) % DD_OT;
        uint32_t x = (i * 23u + frame * 11u) % 300u, y = (i * 17u + frame * 5u) % 220u;
        prims[i][0] = (3u << 24) | (ot[z] & 0x00FFFFFFu);
        prims[i][1] = 0x60000000u | ((frame * 40u + i * 9u) & 0xFFFFFFu);
        prims[i][2] = (y << 16) | x;
        prims[i][3] = ((8u + i) << 16) | (12u + frame);
        ot[z] = (uint32_t)&prims[i][0] & 0x00FFFFFFu;
    }
}

static void send_ot(void) {
    uint32_t spins;
    for (spins = 0; !(GP1 & (1u << 26)); spins++) /* ready for a command */
        if (spins == DD_POLL) {
            timeouts++;
            break;
        }
    GP1 = 0x04000002u; /* DMA to GP0 */
    BARRIER();
    DMA_MADR(2) = (uint32_t)&ot[DD_OT - 1u] & 0xFFFFFFu;
    DMA_BCR(2) = 0;
    DMA_CHCR(2) = 0x01000401u; /* linked list from RAM */
    wait_idle(2);
}

/* Waits until SPUSTAT shows the transfer mode written to SPUCNT. */
static void spu_mode(uint16_t cnt) {
    uint32_t spins;
    SPUCNT = cnt;
    for (spins = 0; (SPUSTAT & 0x30u) != (cnt & 0x30u); spins++)
        if (spins == DD_POLL) {
            timeouts++;
            return;
        }
}

static void spu_block(uint32_t *buf, uint32_t chcr) {
    SPU_XFER_ADDR = 0x1000u / 8u;
    DMA_MADR(4) = (uint32_t)buf;
    DMA_BCR(4) = ((DD_SPU_WORDS / 16u) << 16) | 16u;
    BARRIER();
    DMA_CHCR(4) = chcr;
    wait_idle(4);
}

static uint32_t spu_round_trip(uint32_t frame) {
    uint32_t i, bad = 0;
    for (i = 0; i < DD_SPU_WORDS; i++) spu_out[i] = (frame << 24) ^ (i * 0x01010101u) ^ 0x5A5A0000u;
    spu_mode(0x8020u);
    spu_block(spu_out, 0x01000201u);
    spu_mode(0x8030u);
    spu_block(spu_back, 0x01000200u);
    spu_mode(0x8000u);
    for (i = 0; i < DD_SPU_WORDS; i++) bad += spu_back[i] != spu_out[i];
    return bad;
}

static void wait_scanline_target(void) {
    uint32_t spins;
    (void)T_MODE(1); /* reading the mode clears its reached bits */
    for (spins = 0; !(T_MODE(1) & (1u << 11)); spins++)
        if (spins == DD_POLL) {
            timeouts++;
            return;
        }
}

int main(void) {
    uint32_t sr, frame, spins, linked = 1, spu_bad = 0, sum = 0, t1_start, t2_start, end;
    qv_exc_hook = on_exception;
    DPCR = DPCR | 0x08080800u; /* channels 2, 4 and 6 */
    DICR = 0x00800000u | (1u << 18) | (1u << 20);
    qv_gpu_show_320x240();
    spu_mode(0x8000u);
    SPU_XFER_CTRL = 0x0004u;

    T_MODE(0) = 0x0000u; /* free-running on the system clock */
    T_TARGET(1) = DD_T1_LINES;
    T_MODE(1) = 0x0158u; /* scanlines, reset and IRQ at target, repeated */
    t1_start = T_COUNT(0);
    T_TARGET(2) = DD_T2_TARGET;
    T_MODE(2) = 0x0058u; /* system clock, reset and IRQ at target, repeated */
    t2_start = T_COUNT(0);
    I_STAT = 0;
    I_MASK = IRQ_VBLANK | IRQ_DMA | IRQ_T1 | IRQ_T2;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));

    for (frame = 0; frame < DD_FRAMES; frame++) {
        ot_clear();
        linked &= ot_linked();
        sort_prims(frame);
        send_ot();
        spu_bad += spu_round_trip(frame);
        sum ^= dd_work(sum + frame, DD_WORK_ROUNDS(frame));
        wait_scanline_target();
        for (spins = 0; !vblank_flag; spins++)
            if (spins == 10u * DD_POLL) {
                timeouts++;
                break;
            }
        vblank_flag = 0;
    }
    sr &= ~1u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    end = T_COUNT(0);
    I_MASK = 0;

    qv_put((uint32_t)&records[0]);
    qv_put(record_count);
    qv_put(vblanks);
    qv_put(t1_irqs);
    qv_put(t2_irqs);
    qv_put(dma_irqs);
    qv_put(gpu_done);
    qv_put(spu_done);
    qv_put(t1_start);
    qv_put(t2_start);
    qv_put(end);
    qv_put(linked);
    qv_put(spu_bad);
    qv_put(sum);
    qv_put(timeouts);
    return 0;
}

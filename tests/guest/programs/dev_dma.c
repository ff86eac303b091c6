/* The DMA controller through its registers.
 *  1. Ordering-table clear (channel 6) of QV_DMA_OT words: values are the
 *     table's address, its words, then CHCR once the channel went idle.
 *  2. A linked list to the GPU (channel 2): a CPU-to-VRAM copy of 2x2
 *     pixels, an empty node, and a draw-mode command in the last node.
 *     Values: GPUSTAT & 0x7FF, the two words GPUREAD gives for a
 *     VRAM-to-CPU copy of the same rectangle, the same two words moved by a
 *     channel 2 block transfer to RAM, channel 2's CHCR afterwards and how
 *     far its MADR moved.
 *  3. DICR with interrupts off: after a completion with the channel and
 *     master enables set, DICR and I_STAT & 8; after a second completion
 *     with I_STAT acknowledged but the flag still set, the same two; DICR
 *     after the flag's acknowledge; DICR and I_STAT & 8 with the force bit.
 *  4. DICR interrupt to the handler: a linked-list completion with channel
 *     2 enabled; values are the interrupts the handler took, DICR and
 *     I_STAT & 8 as the handler saw them, and both after the handler
 *     acknowledged them.
 *  5. Channel 6's CHCR: a start without the trigger bit waits (CHCR, then a
 *     table word still holding its old value), the trigger then runs it
 *     (CHCR, the last word); only bits 24, 28 and 30 are kept by a write and
 *     bit 1 always reads as 1 (CHCR after 0xAEFFFFFF, 0x40000000, 0). */
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define DMA_MADR(c) REG(0xBF801080u + 16u * (c))
#define DMA_BCR(c) REG(0xBF801084u + 16u * (c))
#define DMA_CHCR(c) REG(0xBF801088u + 16u * (c))
#define DPCR REG(0xBF8010F0u)
#define DICR REG(0xBF8010F4u)
#define GP0 REG(0xBF801810u)
#define GP1 REG(0xBF801814u)
#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)

#define QV_DMA_OT 8u
#define IRQ_DMA (1u << 3)
#define CHCR_BUSY 0x01000000u
#define RECT_XY ((100u << 16) | 200u)
#define RECT_WH ((2u << 16) | 2u)

static uint32_t ot[QV_DMA_OT];
static uint32_t list[12];
static uint32_t readback[2];
static uint32_t ot2[4];
static volatile uint32_t irqs, dicr_seen, istat_seen;

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    if (((cause >> 2) & 31u) != 0) return epc + 4u;
    if (I_STAT & IRQ_DMA) {
        irqs = irqs + 1u;
        dicr_seen = DICR;
        istat_seen = I_STAT & IRQ_DMA;
        /* Writing the flag bits back acknowledges them; the enables stay. */
        DICR = dicr_seen & 0x7FFF807Fu;
        I_STAT = ~IRQ_DMA;
    }
    return epc;
}

/* The compiler must not move RAM accesses across a transfer: the
 * controller reads and writes that memory behind its back. */
#define BARRIER() __asm__ volatile("" ::: "memory")

/* Starts a channel and waits until it is idle again. */
static void transfer(uint32_t ch, const void *madr, uint32_t bcr, uint32_t chcr) {
    uint32_t spins;
    DMA_MADR(ch) = (uint32_t)madr;
    DMA_BCR(ch) = bcr;
    BARRIER();
    DMA_CHCR(ch) = chcr;
    for (spins = 0; (DMA_CHCR(ch) & CHCR_BUSY) && spins < 100000u; spins++) BARRIER();
    BARRIER();
}

static void ot_clear(void) {
    transfer(6, &ot[QV_DMA_OT - 1u], QV_DMA_OT, 0x11000002u);
}

static uint32_t link(const uint32_t *next, uint32_t words) {
    return (words << 24) | (next ? (uint32_t)next & 0xFFFFFFu : 0xFFFFFFu);
}

static void gpu_list(void) {
    list[0] = link(&list[6], 5);
    list[1] = 0xA0000000u;
    list[2] = RECT_XY;
    list[3] = RECT_WH;
    list[4] = 0x7FFF1234u;
    list[5] = 0x04218001u;
    list[6] = link(&list[7], 0);
    list[7] = link(0, 1);
    list[8] = 0xE100052Au;
    GP1 = 0x04000002u;
    transfer(2, &list[0], 0, 0x01000401u);
}

static void vram_read_command(void) {
    GP0 = 0xC0000000u;
    GP0 = RECT_XY;
    GP0 = RECT_WH;
}

int main(void) {
    uint32_t i, sr, spins;
    qv_exc_hook = on_exception;
    DPCR = 0x07654321u | 0x08000800u;

    /* 1. */
    ot_clear();
    qv_put((uint32_t)&ot[0]);
    for (i = 0; i < QV_DMA_OT; i++) qv_put(ot[i]);
    qv_put(DMA_CHCR(6));

    /* 2. */
    gpu_list();
    qv_put(GP1 & 0x7FFu);
    vram_read_command();
    qv_put(GP0);
    qv_put(GP0);
    vram_read_command();
    GP1 = 0x04000003u;
    transfer(2, &readback[0], (1u << 16) | 2u, 0x01000200u);
    qv_put(readback[0]);
    qv_put(readback[1]);
    qv_put(DMA_CHCR(2));
    qv_put(DMA_MADR(2) - ((uint32_t)&readback[0] & 0xFFFFFFu)); /* MADR holds 24 bits */

    /* 3. */
    I_STAT = ~IRQ_DMA;
    DICR = 0x00C00000u;
    ot_clear();
    qv_put(DICR);
    qv_put(I_STAT & IRQ_DMA);
    I_STAT = ~IRQ_DMA;
    ot_clear();
    qv_put(DICR);
    qv_put(I_STAT & IRQ_DMA);
    DICR = 0x40C00000u;
    qv_put(DICR);
    DICR = 0x00008000u;
    qv_put(DICR);
    qv_put(I_STAT & IRQ_DMA);
    DICR = 0;
    I_STAT = ~IRQ_DMA;

    /* 4. */
    DICR = 0x00840000u;
    I_MASK = IRQ_DMA;
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    gpu_list();
    for (spins = 0; irqs == 0 && spins < 100000u; spins++) __asm__ volatile("" ::: "memory");
    sr &= ~1u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    I_MASK = 0;
    qv_put(irqs);
    qv_put(dicr_seen);
    qv_put(istat_seen);
    qv_put(DICR);
    qv_put(I_STAT & IRQ_DMA);

    /* 5. */
    for (i = 0; i < 4u; i++) ot2[i] = 0x5A5A5A5Au;
    BARRIER();
    DMA_MADR(6) = (uint32_t)&ot2[3];
    DMA_BCR(6) = 4u;
    DMA_CHCR(6) = 0x01000000u;
    for (spins = 0; spins < 2000u; spins++) BARRIER();
    qv_put(DMA_CHCR(6));
    qv_put(ot2[0]);
    DMA_CHCR(6) = 0x11000000u;
    for (spins = 0; (DMA_CHCR(6) & CHCR_BUSY) && spins < 100000u; spins++) BARRIER();
    qv_put(DMA_CHCR(6));
    qv_put(ot2[0]);
    DMA_CHCR(6) = 0xAEFFFFFFu;
    qv_put(DMA_CHCR(6));
    DMA_CHCR(6) = 0x40000000u;
    qv_put(DMA_CHCR(6));
    DMA_CHCR(6) = 0;
    qv_put(DMA_CHCR(6));
    return 0;
}

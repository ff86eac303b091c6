/* Device traffic of a game's main loop: VBlank and root counter 2
 * interrupts taken by the handler while the loop clears an ordering table
 * by DMA every frame, polls the channel until it is idle, then polls for
 * the next VBlank. The handler keeps the resume address of every interrupt
 * in RAM, so two runs that agree on RAM took them at the same
 * instructions. Values: the frames run (QV_MIX_FRAMES), 1 when at least as
 * many timer interrupts as frames arrived, 1 when every frame's table was
 * linked (each word the address of the one before it, the first the end
 * marker 0x00FFFFFF), and I_STAT & I_MASK left pending (0). */
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define I_STAT REG(0xBF801070u)
#define I_MASK REG(0xBF801074u)
#define DMA6_MADR REG(0xBF8010E0u)
#define DMA6_BCR REG(0xBF8010E4u)
#define DMA6_CHCR REG(0xBF8010E8u)
#define DPCR REG(0xBF8010F0u)
#define T2_MODE REG(0xBF801124u)
#define T2_TARGET REG(0xBF801128u)
#define IRQ_VBLANK (1u << 0)
#define IRQ_TIMER2 (1u << 6)

#define QV_MIX_FRAMES 3u
#define QV_MIX_OT 64u
#define QV_MIX_POINTS 128u

static volatile uint32_t vblanks, timer_irqs, points_taken;
static uint32_t points[QV_MIX_POINTS];
static uint32_t ot[QV_MIX_OT];

static uint32_t on_exception(uint32_t cause, uint32_t epc) {
    uint32_t pending = I_STAT & I_MASK;
    if (pending & IRQ_VBLANK) {
        vblanks = vblanks + 1u;
        I_STAT = ~IRQ_VBLANK; /* writing 0 acknowledges */
    }
    if (pending & IRQ_TIMER2) {
        timer_irqs = timer_irqs + 1u;
        I_STAT = ~IRQ_TIMER2;
    }
    points[points_taken % QV_MIX_POINTS] = epc;
    points_taken = points_taken + 1u;
    return ((cause >> 2) & 31u) == 0 ? epc : epc + 4u;
}

static uint32_t table_linked(void) {
    uint32_t k;
    if (ot[0] != 0x00FFFFFFu) return 0;
    for (k = 1; k < QV_MIX_OT; k++)
        if (ot[k] != ((uint32_t)&ot[k - 1] & 0x00FFFFFFu)) return 0;
    return 1;
}

int main(void) {
    uint32_t sr, frame, spins, linked = 1, k;
    qv_exc_hook = on_exception;
    T2_TARGET = 0x8000u;
    T2_MODE = 0x0058u; /* reset at target, IRQ at target, repeated */
    I_STAT = 0;
    I_MASK = IRQ_VBLANK | IRQ_TIMER2;
    DPCR |= 0x08000000u; /* channel 6 enabled */
    __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
    sr |= 0x401u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    for (frame = 0; frame < QV_MIX_FRAMES; frame++) {
        uint32_t seen = vblanks;
        for (k = 0; k < QV_MIX_OT; k++) ot[k] = 0xDEADBEEFu;
        DMA6_MADR = (uint32_t)&ot[QV_MIX_OT - 1u];
        DMA6_BCR = QV_MIX_OT;
        DMA6_CHCR = 0x11000002u; /* start, backwards, to RAM */
        for (spins = 0; (DMA6_CHCR & 0x01000000u) && spins < 100000u; spins++) __asm__ volatile("" ::: "memory");
        linked &= table_linked();
        for (spins = 0; vblanks == seen && spins < 10000000u; spins++) __asm__ volatile("" ::: "memory");
    }
    I_MASK = 0;
    sr &= ~1u;
    __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    qv_put(vblanks >= QV_MIX_FRAMES ? QV_MIX_FRAMES : vblanks);
    qv_put(timer_irqs >= QV_MIX_FRAMES ? 1u : 0u);
    qv_put(linked);
    qv_put(I_STAT & I_MASK);
    return 0;
}

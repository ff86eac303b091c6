/* Diagnostics of exception delivery: the counters of entries, exits and
 * refusals, the check-path and delivery-decision tallies, and the ring of
 * interrupt contexts (one entry per delivery). Read by the debug server,
 * the end-of-run report and tests. */
#ifndef PSX_EXCEPTIONS_DIAG_H
#define PSX_EXCEPTIONS_DIAG_H

#include <stdint.h>

#include "core/exceptions.h"

#ifdef __cplusplus
extern "C" {
#endif

uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
typedef struct PsxDeliveryDiag {
    uint64_t need_defer, need_irq, skip_none, skip_sr, skip_cooldown, skip_nested;
} PsxDeliveryDiag;
void psx_interrupt_delivery_diag(PsxDeliveryDiag *out);
typedef struct PsxCheckPathDiag {
    uint64_t entry, fast_sr, fast_none, total_checks, evaluations, deliveries;
} PsxCheckPathDiag;
void psx_interrupt_check_path_diag(PsxCheckPathDiag *out);
typedef struct PsxFreezeDiag {
    uint64_t total_checks;
    uint32_t dispatch_count;
    uint32_t in_exception;
    uint64_t cooldown_left;
    uint64_t entries;
    uint64_t reentry_blocks;
} PsxFreezeDiag;
void psx_get_freeze_diag(PsxFreezeDiag *out);
/* Handler exits and the cycles spent in them, by the lowest pending and
 * enabled interrupt line at entry (0 VBlank .. 10 lightpen). */
#define PSX_EXC_SOURCES 11
void psx_exception_source_stats(uint64_t exits[PSX_EXC_SOURCES], uint64_t cycles[PSX_EXC_SOURCES]);
void interrupts_log_last_vblank_irqctx(const char *label);

/* Interrupt context ring: one entry per delivery. */
#define PSX_IRQCTX_RING_LEN 4096u
typedef struct PsxIrqCtx {
    uint64_t seq;
    uint64_t entry_cycle;
    uint64_t tcb;          /* kernel's current TCB at entry */
    uint64_t entry_word;   /* guest word at the resume PC */
    uint64_t cdrom_dma;
    uint64_t i_stat;
    uint64_t frame;
    uint64_t mask_sr;      /* I_MASK << 32 | SR at entry */
    uint64_t vblank_dma;   /* VBlank pending << 32 | DMA execution depth */
    uint64_t resume_epc;   /* resume PC << 32 | EPC */
    uint64_t restores_sp_site; /* restores << 48 | pump site << 32 | r29 */
    uint64_t decision;     /* reason | exit PC << 8 (32 bits) | restored << 40 | same thread << 48 */
    uint64_t v0;           /* at exit << 32 | as saved */
    uint64_t v1;           /* at exit << 32 | as saved */
    uint64_t exit_cycle;
} PsxIrqCtx;

/* Counters of delivery (they only grow until the machine is set up again)
 * and the context ring, in delivery's diag record. */
typedef struct PsxExcDiag {
    uint64_t entries_total;
    uint64_t reentry_blocks;
    uint64_t irq_deliveries;
    /* Call bails found still set at an exception's entry (cleared there). */
    uint64_t bail_anomalies;
    uint64_t vblank_deliveries;
    uint64_t cdrom_deliveries;
    uint64_t exits_total;
    uint64_t cycles_total;
    PsxIrqCtx irqctx_ring[PSX_IRQCTX_RING_LEN];
    uint64_t irqctx_seq;
} PsxExcDiag;
PsxExcDiag *psx_exception_diag(void);

#ifdef __cplusplus
}
#endif

#endif

/* Interrupt controller and the two events the machine core schedules
 * itself. Devices raise their lines here; the memory bus reads and
 * acknowledges I_STAT and I_MASK and asks for Cause IP2 to be refreshed;
 * the device deadline steps the VBlank and SPU sample events. Exception
 * delivery lives in core/exceptions.h. */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Frame period of the SPU sample event: one 44.1 kHz sample. */
#define PSX_SPU_SAMPLE_CYCLES 768u
/* A VBlank held back by a memory-card transfer waits at most this many
 * frame periods without serial-port progress. */
#define PSX_VBLANK_CARD_HOLD_PERIODS 10u

/* Power-on state; forgets the registered Cause word until the machine's
 * owner registers its context's again. */
void interrupts_init(void);

/* Registers the context's Cause word and refreshes IP2 in it at once. */
void psx_irq_set_cause_ptr(uint32_t *cause);
/* Sets bit `line` (0..31) of I_STAT and refreshes Cause IP2; `detail`
 * goes only to the device trace. */
void psx_irq_raise(int line, int detail);
/* Recomputes Cause bit 10 (IP2) from I_STAT AND I_MASK AND 0x7FF. */
void psx_irq_refresh_cause_ip2(void);
/* Non-zero while a guest exception handler runs (core/exceptions.cpp). */
int psx_get_in_exception(void);

/* The host's mid-frame audio pump, run at VBlank and on sample events. */
void psx_set_midframe_audio_pump(void (*pump)(void));

/* VBlank event: cycles until it is due (0 once the period is reached). */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(int cycles);
/* Nonzero when a step short of VBlank only adds to the count since the
 * last one: no port progress is waiting to be noted. */
int interrupts_steps_idle(void);
void interrupts_service_scheduled_events(void);
uint32_t interrupts_get_cycles_since_vblank(void);
void interrupts_set_cycles_since_vblank(uint32_t cycles);
/* Notes serial-port progress (the memory-card hold of VBlank reads it). */
void interrupts_note_sio_progress(void);

/* SPU sample event on 768-cycle boundaries; PSX_NO_EVENT when off. */
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

/* Distance to the next event the guest could take with the current
 * I_MASK: VBlank (only with I_MASK bit 0), root counters, CD-ROM, DMA and
 * SIO. */
uint32_t cycles_to_next_event(void);

/* Co-simulation diagnostics. */
uint64_t interrupts_cosim_hash(uint64_t seed);
void interrupts_cosim_dump(uint32_t *cycles_since_vblank, uint32_t *in_exception);

/* Diagnostics: VBlank interrupts raised since machine set-up, and the
 * dispatch count since the last VBlank (the freeze report's). */
typedef struct PsxIrqDiag {
    uint64_t vblank_raises;
    uint32_t dispatch_count;
} PsxIrqDiag;
PsxIrqDiag *interrupts_diag(void);
typedef struct PsxSpuSampleDiag {
    uint64_t deadline_queries;
    uint64_t enabled_queries;
    uint64_t ctrl_rejects;
    uint64_t pump_null_rejects;
    uint64_t mode_rejects;
    uint64_t service_checks;
    uint64_t enabled_services;
    uint64_t raw_boundaries;
    uint64_t deferred_mismatches;
    uint64_t service_pumps;
    uint32_t last_query_phase;
    uint32_t last_query_delta;
    uint32_t last_service_phase;
} PsxSpuSampleDiag;
void psx_spu_sample_event_diag(PsxSpuSampleDiag *out);

#ifdef __cplusplus
}
#endif

#endif

/* Interrupt controller, scheduled events and exception delivery. */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_irq_set_cause_ptr(uint32_t *cause);
/* Sets bit `line` of the interrupt status and refreshes Cause IP2;
 * `detail` goes only to the device trace. */
void psx_irq_raise(int line, int detail);
/* Recomputes Cause bit 10 (IP2) from I_STAT and I_MASK. */
void psx_irq_refresh_cause_ip2(void);
/* Non-zero while an exception is being delivered. */
int psx_get_in_exception(void);
uint32_t interrupts_get_cycles_since_vblank(void);

/* Scheduled events of the device deadline: the VBlank event once per
 * frame period and the SPU sample event on 768-cycle boundaries. */
uint32_t interrupts_cycles_to_vblank(void);
void interrupts_advance_cycles(int cycles);
void interrupts_service_scheduled_events(void);
uint32_t psx_spu_sample_event_cycles_to_next(void);
void psx_spu_sample_event_service(void);

#ifdef __cplusplus
}
#endif

#endif

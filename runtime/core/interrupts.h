/* Interrupt controller, scheduled events and exception delivery. */
#ifndef PSX_INTERRUPTS_H
#define PSX_INTERRUPTS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void psx_irq_set_cause_ptr(uint32_t *cause);
/* Recomputes Cause bit 10 (IP2) from I_STAT and I_MASK. */
void psx_irq_refresh_cause_ip2(void);
/* Non-zero while an exception is being delivered. */
int psx_get_in_exception(void);

#ifdef __cplusplus
}
#endif

#endif

/* Serial port 0: controllers and memory cards. Called by the memory bus
 * for the SIO registers and by the device deadline. */
#ifndef PSX_SIO_H
#define PSX_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);
void sio_tick(int cycles);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
/* Writes every dirty memory card to its file. */
void memcard_flush_all(void);

/* Device deadline: step SIO0 by that many cycles; cycles to its next IRQ
 * or internal event among the I_MASK lines in mask (0xFFFFFFFF = all),
 * 0xFFFFFFFF when none. */
void sio_advance(uint32_t cycles);
uint32_t sio_cycles_to_irq(uint32_t mask);

#ifdef __cplusplus
}
#endif

#endif

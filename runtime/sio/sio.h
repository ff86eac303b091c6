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
/* Non-zero while the memory-card driver asks deferred presents to wait. */
int sio_hold_present_for_card(void);
/* Writes every dirty memory card to its file. */
void memcard_flush_all(void);

#ifdef __cplusplus
}
#endif

#endif

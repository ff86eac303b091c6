/* The CD-ROM drive controller. Called by the memory bus for its four
 * byte registers, by DMA channel 3 and by the device deadline. */
#ifndef PSX_CDROM_H
#define PSX_CDROM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

uint32_t cdrom_read(uint32_t address);
void cdrom_write(uint32_t address, uint32_t value);

/* Device deadline: step the controller; cycles to its next interrupt
 * (0xFFFFFFFF = none). */
void cdrom_advance(uint32_t cycles);
uint32_t cdrom_cycles_to_irq(uint32_t limit);

#ifdef __cplusplus
}
#endif

#endif

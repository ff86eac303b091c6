/* Guest time: one cycle count and the single device deadline. */
#ifndef PSX_CYCLES_H
#define PSX_CYCLES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Brings every device up to the current cycle before an I/O access. */
void psx_devices_mmio_sync(void);

#ifdef __cplusplus
}
#endif

#endif

/* Overlay capture and runtime compilation: the shutdown entry points. */
#ifndef PSX_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_CAPTURE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

void autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

/* DMA into RAM: before `bytes` bytes land at physical RAM offset `phys`,
 * and after, with the bytes now in RAM. */
void overlay_capture_before_dma(uint32_t phys, uint32_t bytes);
void overlay_capture_on_dma(uint32_t phys, uint32_t bytes, const uint8_t *data);

/* The runtime compiler's operations (the code provider's table). */
int autocompile_configured(void);
int autocompile_request(void);
int autocompile_busy(void);
void autocompile_poll_main(void);

#ifdef __cplusplus
}
#endif

#endif

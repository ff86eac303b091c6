/* Overlay capture and runtime compilation: the shutdown entry points. */
#ifndef PSX_OVERLAY_CAPTURE_H
#define PSX_OVERLAY_CAPTURE_H

#ifdef __cplusplus
extern "C" {
#endif

void autocompile_shutdown(void);
void overlay_autocapture_shutdown(void);
void overlay_capture_wait_pending(void);
void overlay_capture_write_json(void);

#ifdef __cplusplus
}
#endif

#endif

#include "exec/overlay_capture.h"

// Nothing is captured or compiled until the overlay cache lands, so there
// is nothing to stop or write.
extern "C" void autocompile_shutdown(void) {}
extern "C" void overlay_autocapture_shutdown(void) {}
extern "C" void overlay_capture_wait_pending(void) {}
extern "C" void overlay_capture_write_json(void) {}
extern "C" void overlay_capture_before_dma(uint32_t, uint32_t) {}
extern "C" void overlay_capture_on_dma(uint32_t, uint32_t, const uint8_t *) {}
extern "C" int autocompile_configured(void) { return 0; }
extern "C" int autocompile_request(void) { return 0; }
extern "C" int autocompile_busy(void) { return 0; }
extern "C" void autocompile_poll_main(void) {}

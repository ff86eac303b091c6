/*
 * Answers serial port reads with zero and drops writes, ticks and card hand-offs.
 */
#include "sio/sio.h"

extern "C" uint32_t sio_read(uint32_t) { return 0; }
extern "C" void sio_write(uint32_t, uint32_t) {}
extern "C" void sio_tick(int) {}
extern "C" void sio_card_handoff_on_imask(uint32_t, uint32_t) {}
extern "C" int sio_hold_present_for_card(void) { return 0; }

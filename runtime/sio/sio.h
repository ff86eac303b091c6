/* Serial port 0 with the controller on port 1 and the two memory cards.
 * Called by the memory bus for the SIO registers (0x1F801040-0x1F80105F),
 * by the device deadline and cycle accounting, and by the host input path
 * for the pad state it feeds each frame. Emulation thread only. */
#ifndef PSX_SIO_H
#define PSX_SIO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Port reset at session set-up: registers, exchange, pacing, controller
 * and card protocol state. Leaves the controller unplugged. */
void sio_init(void);

/* Register window; 16-bit values zero-extended. */
uint32_t sio_read(uint32_t address);
void sio_write(uint32_t address, uint32_t value);

/* Cycles to the next paced event when interrupt 7 is in mask, else
 * 0xFFFFFFFF. */
uint32_t sio_cycles_to_irq(uint32_t mask);
/* Elapsed guest cycles from the cycle accounting. */
void sio_advance(uint32_t cycles);
/* Nonzero when a step changes nothing: no transfer paced, no interrupt
 * counting down (which an I_STAT read would also move). */
int sio_steps_idle(void);
/* Any paced byte or /ACK outstanding; the advance is nearly free without. */
int sio_timing_active(void);
/* Pacing over cycles (none for 0), then one step of the delayed
 * interrupt; the bus calls sio_tick(0) before each I_STAT read. */
void sio_tick(int cycles);
void sio_tick_quantum(void);

/* Save-state section: 549 bytes, no header. The older 547-, 545- and
 * 537-byte forms are read with the missing fields defaulted. A section is
 * decoded and checked whole before anything changes; 0 refuses it. */
#define SIO_SNAPSHOT_BYTES 549u
uint64_t sio_snapshot_bytes(void);
void sio_snapshot_write(uint8_t *buf);
int sio_snapshot_validate(const uint8_t *data, uint32_t size);
int sio_snapshot_read(const uint8_t *data, uint32_t size);
/* Ends of the registers, controller, card, pacing and attribution parts,
 * for netplay digests. */
void sio_snapshot_section_ends(uint32_t ends[5]);

/* Machine-core signals around memory-card transactions. */
int sio_card_protocol_active(void);
int sio_hold_present_for_card(void);
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask);
/* Bytes exchanged so far: the port's progress counter. */
uint32_t sio_get_seq(void);

/* Controller on port 1. Every function with a port acts for port 0 only:
 * setters ignore other ports, getters answer an idle pad for them.
 * Types: 0 digital, 1 analog, 2 JogCon, 3 NeGcon. */
void sio_set_pad_connected(int port, int connected);
void sio_connect_pad(int port);
void sio_set_pad_config_capable(int port, int capable);
void sio_set_pad_state(uint16_t buttons);
void sio_set_pad_state_slot(int port, uint16_t buttons);
void sio_set_pad_sticks(int port, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_negcon(int port, uint8_t a, uint8_t b, uint8_t c);
void sio_set_pad_type(int port, int type, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_set_pad_analog(int port, int on, uint8_t lx, uint8_t ly, uint8_t rx, uint8_t ry);
void sio_request_pad_type(int port, int type);
void sio_set_legacy_cfg(int on);
int sio_get_legacy_cfg(void);
void sio_get_pad_rumble(int port, uint8_t *small_motor, uint8_t *large_motor);
void sio_get_pad_jogcon_motor(int port, uint8_t *command, uint8_t *strength);
uint16_t sio_get_pad_buttons(void);
uint16_t sio_get_pad_buttons_slot(int port);
int sio_get_pad_connected(int port);
int sio_get_pad_analog(int port);
int sio_get_pad_mode_locked(int port);
void sio_get_pad_sticks(int port, uint8_t out[4]);
void sio_get_pad_negcon(int port, uint8_t out[3]);
/* Canonical idle digital pad at a netplay session start. */
void sio_netplay_canonicalize_session_pads(void);

/* Multitap is not built: setters do nothing, getters answer 0; only the
 * analog-mode flag is kept for the host's pad-mode logic. */
void sio_set_multitap(int on);
int sio_get_multitap(void);
void sio_set_multitap_port(int port, int on);
int sio_get_multitap_port(int port);
int sio_pad_on_multitap(int port);
void sio_set_multitap_analog(int on);
int sio_get_multitap_analog(void);

#ifdef __cplusplus
}
#endif

#endif

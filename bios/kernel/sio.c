/* Serial port 0, as the pad and memory-card drivers use it: a port is
 * selected, bytes are exchanged one at a time (each answered, and /ACKed
 * while the device wants more), and the port is let go. Polled, with
 * interrupts as the caller has them. */
#include "kernel.h"

#define JOY_DATA (*(volatile uint8_t *)0xBF801040u)
#define JOY_STAT (*(volatile uint16_t *)0xBF801044u)
#define JOY_MODE (*(volatile uint16_t *)0xBF801048u)
#define JOY_CTRL (*(volatile uint16_t *)0xBF80104Au)
#define JOY_BAUD (*(volatile uint16_t *)0xBF80104Eu)

#define STAT_RX_READY 0x0002u
#define STAT_ACK 0x0080u
#define CTRL_ACKNOWLEDGE 0x0010u
/* STAT reads an /ACK may take to come after its byte. */
#define ACK_POLLS 400u
#define BYTE_POLLS 200000u

void k_sio_init(void) {
    JOY_CTRL = 0x0040u; /* reset */
    JOY_MODE = 0x000Du;
    JOY_BAUD = 0x0088u;
    JOY_CTRL = 0;
}

void k_sio_select(uint32_t port) { JOY_CTRL = (uint16_t)(0x0003u | (port ? 0x2000u : 0)); }

void k_sio_deselect(void) { JOY_CTRL = 0; }

int k_sio_exchange(uint8_t out, uint8_t *in) {
    uint32_t i;
    JOY_DATA = out;
    for (i = 0; !(JOY_STAT & STAT_RX_READY); i++)
        if (i == BYTE_POLLS) {
            *in = 0xFF;
            return 0;
        }
    *in = JOY_DATA;
    for (i = 0; i < ACK_POLLS; i++)
        if (JOY_STAT & STAT_ACK) {
            JOY_CTRL = (uint16_t)(JOY_CTRL | CTRL_ACKNOWLEDGE);
            return 1;
        }
    return 0;
}

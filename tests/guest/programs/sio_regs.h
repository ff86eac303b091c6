/* Serial port 0 (pads and memory cards) as guest programs reach it
 * (uncached KSEG1 addresses), with I_STAT for the VBlank and the port's
 * interrupt line. */
#ifndef QV_SIO_REGS_H
#define QV_SIO_REGS_H

#include "guest.h"

#define REG16(a) (*(volatile uint16_t *)(a))
#define REG32(a) (*(volatile uint32_t *)(a))
#define SIO_DATA (*(volatile uint8_t *)0xBF801040u)
#define SIO_STAT REG16(0xBF801044u)
#define SIO_MODE REG16(0xBF801048u)
#define SIO_CTRL REG16(0xBF80104Au)
#define SIO_BAUD REG16(0xBF80104Eu)
#define I_STAT REG32(0xBF801070u)

#define IRQ_VBLANK (1u << 0)
#define IRQ_SIO (1u << 7)
#define CTRL_TX 0x0001u
#define CTRL_SELECT 0x0002u
#define CTRL_ACK 0x0010u
#define CTRL_ACK_IRQ 0x1000u
#define CTRL_SLOT2 0x2000u

/* The port reset and set up as a pad driver does: 8 bits, clock / 64,
 * 250 kHz; a pending /ACK interrupt acknowledged. */
static inline void sio_port_setup(void) {
    SIO_CTRL = 0x0040u;
    SIO_MODE = 0x000Du;
    SIO_BAUD = 0x0088u;
    I_STAT = ~IRQ_SIO;
}

#endif

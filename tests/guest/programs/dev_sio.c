/* A controller poll through serial port 0, as a pad driver does it with
 * interrupts off: select the slot, send 01 42 00 00 ..., and after each
 * byte read the reply from DATA and wait for the pad's /ACK (interrupt 7
 * in I_STAT), acknowledging it in CTRL and I_STAT. The poll stops at the
 * first byte without /ACK. Slot 1 is polled, then slot 2. Values per slot:
 * the bytes exchanged, then for each its reply and 1 when the /ACK came,
 * then STAT bit 9 as seen after the last acknowledge (0).
 * With a nonzero param, slot 1 is instead polled param times, each poll
 * after the next VBlank (I_STAT bit 0), as a game polls once a frame.
 * With bit 31 of param set, the memory card in slot 1 is read instead:
 * sectors 0 .. n-1 (n in the low bits), each with the card's read command
 * (81 52 00 00 MSB LSB 00 00 00 00, 128 data bytes, checksum, end byte).
 * Each byte is stored into card_buf straight from DATA, as a card driver
 * copies it. Values: the address of card_buf, then per sector its
 * checksum, its end byte and its first data byte. */
#include "sio_regs.h"

#define MAX_BYTES 9u

static int wait_for(volatile uint32_t *reg, uint32_t bit, uint32_t spins) {
    while (spins--)
        if (*reg & bit) return 1;
    return 0;
}

static int wait_stat(uint16_t bit, uint32_t spins) {
    while (spins--)
        if (SIO_STAT & bit) return 1;
    return 0;
}

static void poll_slot(uint16_t slot) {
    static uint32_t reply[MAX_BYTES], acked[MAX_BYTES];
    static const uint8_t tx[MAX_BYTES] = {0x01, 0x42, 0, 0, 0, 0, 0, 0, 0};
    uint32_t n = 0, i;
    const uint16_t ctrl = CTRL_TX | CTRL_SELECT | CTRL_ACK_IRQ | slot;
    SIO_CTRL = ctrl;
    while (n < MAX_BYTES) {
        SIO_DATA = tx[n];
        wait_stat(0x0002u, 20000u);
        reply[n] = SIO_DATA;
        acked[n] = (uint32_t)wait_for(&I_STAT, IRQ_SIO, 3000u);
        n++;
        if (!acked[n - 1]) break;
        SIO_CTRL = ctrl | CTRL_ACK;
        I_STAT = ~IRQ_SIO;
    }
    qv_put(n);
    for (i = 0; i < n; i++) {
        qv_put(reply[i]);
        qv_put(acked[i]);
    }
    qv_put((SIO_STAT >> 9) & 1u);
    SIO_CTRL = 0;
}

#define CARD_READ 0x80000000u
#define CARD_BYTES 140u

static uint8_t card_buf[CARD_BYTES];

static void read_card_sector(uint32_t sector) {
    const uint8_t head[10] = {0x81, 0x52, 0, 0, (uint8_t)(sector >> 8), (uint8_t)sector, 0, 0, 0, 0};
    static uint8_t head_reply[10];
    const uint16_t ctrl = CTRL_TX | CTRL_SELECT | CTRL_ACK_IRQ;
    uint32_t n;
    SIO_CTRL = ctrl;
    for (n = 0; n < 10u + CARD_BYTES; n++) {
        volatile uint8_t *dst = n < 10u ? &head_reply[n] : &card_buf[n - 10u];
        SIO_DATA = n < 10u ? head[n] : 0;
        wait_stat(0x0002u, 20000u);
        *dst = SIO_DATA;
        if (!wait_for(&I_STAT, IRQ_SIO, 3000u)) break;
        SIO_CTRL = ctrl | CTRL_ACK;
        I_STAT = ~IRQ_SIO;
    }
    SIO_CTRL = 0;
    qv_put(card_buf[128]);
    qv_put(card_buf[129]);
    qv_put(card_buf[0]);
}

int main(void) {
    uint32_t polls = QV_RESULTS->param, i;
    sio_port_setup();
    if (polls & CARD_READ) {
        qv_put((uint32_t)card_buf);
        for (i = 0; i < (polls & ~CARD_READ); i++) read_card_sector(i);
        return 0;
    }
    if (!polls) {
        poll_slot(0);
        poll_slot(CTRL_SLOT2);
        return 0;
    }
    for (i = 0; i < polls; i++) {
        I_STAT = ~IRQ_VBLANK;
        wait_for(&I_STAT, IRQ_VBLANK, 2000000u);
        poll_slot(0);
    }
    return 0;
}

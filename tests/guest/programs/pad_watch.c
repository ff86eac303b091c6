/* A game's pad loop: once a frame, after each VBlank (I_STAT bit 0), the
 * pad in slot 1 is polled through serial port 0 as a pad driver does it
 * (01 42 00 00 00, each byte's reply read once the pad's /ACK came), and
 * whenever the pad's ID byte or its button word changes the console says
 * so: "pad: id 41 buttons FFFF" (hexadecimal; the buttons active low, as
 * the pad sends them; id 00 and buttons FFFF when no pad answers). */
#include "sio_regs.h"

#define CTRL_POLL (CTRL_TX | CTRL_SELECT | CTRL_ACK_IRQ)

static int wait_for(uint32_t bit, uint32_t spins) {
    while (spins--)
        if (I_STAT & bit) return 1;
    return 0;
}

/* One byte out and its reply; 0 when the pad gave no /ACK after it. */
static int exchange(uint8_t out, uint8_t *in) {
    uint32_t spins = 20000u;
    SIO_DATA = out;
    while (spins-- && !(SIO_STAT & 0x0002u)) {
    }
    *in = SIO_DATA;
    if (!wait_for(IRQ_SIO, 3000u)) return 0;
    SIO_CTRL = CTRL_POLL | CTRL_ACK;
    I_STAT = ~IRQ_SIO;
    return 1;
}

static void put_hex(uint32_t v, int digits) {
    char text[9];
    int i;
    for (i = digits - 1; i >= 0; i--, v >>= 4) text[i] = "0123456789ABCDEF"[v & 15u];
    text[digits] = '\0';
    qv_tty_text(text);
}

int main(void) {
    static const uint8_t tx[5] = {0x01, 0x42, 0, 0, 0};
    uint32_t last = 0xFFFFFFFFu;
    sio_port_setup();
    I_STAT = ~IRQ_VBLANK;
    qv_tty_text("pad: watching\n");
    for (;;) {
        uint8_t reply[5] = {0xFF, 0, 0xFF, 0xFF, 0xFF};
        uint32_t n = 0, now;
        while (!(I_STAT & IRQ_VBLANK)) {
        }
        I_STAT = ~IRQ_VBLANK;
        SIO_CTRL = CTRL_POLL;
        while (n < 5u && exchange(tx[n], &reply[n])) n++;
        SIO_CTRL = 0;
        I_STAT = ~IRQ_SIO;
        if (n < 4u) reply[1] = 0, reply[3] = reply[4] = 0xFF;
        now = (uint32_t)reply[1] << 16 | (uint32_t)reply[4] << 8 | reply[3];
        if (now == last) continue;
        last = now;
        qv_tty_text("pad: id ");
        put_hex(reply[1], 2);
        qv_tty_text(" buttons ");
        put_hex(now & 0xFFFFu, 4);
        qv_tty_text("\n");
    }
    return 0;
}

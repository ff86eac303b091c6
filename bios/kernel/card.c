/* The memory cards on serial port 0: a frame of 128 bytes read or
 * written with the card's own commands ('R' and 'W', each frame with its
 * XOR check byte and the card's end status), and the card calls built on
 * it. The kernel does each transfer whole before the call returns, then
 * delivers the event a program waits on: for _card_read and _card_write
 * the card's hardware event (0xF0000011), for _card_info and _card_load
 * its software event (0xF4000001); spec 0x0004 done, 0x8000 failed,
 * 0x0100 no card, 0x2000 a card new since it was put in. */
#include "kernel.h"

#define EV_HWCARD 0xF0000011u
#define EV_SWCARD 0xF4000001u
#define EV_IOE 0x0004u
#define EV_ERROR 0x8000u
#define EV_TIMEOUT 0x0100u
#define EV_NEW 0x2000u

#define CARD_OK 0
#define CARD_NONE 1
#define CARD_FAILED 2

/* The flag byte the card sent last (bit 3: new since it was put in). */
static uint8_t k_card_flag[2];
static uint32_t k_card_last_port;
/* Set by _new_card: the port's next transfer takes the card as known. */
static uint8_t k_card_known[2];

/* One frame's transfer: CARD_OK, CARD_NONE when no card answers, or
 * CARD_FAILED. */
static int card_transfer(uint32_t port, uint32_t frame, uint8_t *buf, int write) {
    uint8_t rx, sum, msb = (uint8_t)(frame >> 8), lsb = (uint8_t)frame, check[4];
    uint32_t i;
    int ok;
    k_sio_select(port);
    if (!k_sio_exchange(0x81, &rx)) {
        k_sio_deselect();
        return CARD_NONE;
    }
    ok = k_sio_exchange(write ? 0x57 : 0x52, &k_card_flag[port]) && k_sio_exchange(0, &check[0]) &&
         k_sio_exchange(0, &check[1]) && check[0] == 0x5A && check[1] == 0x5D && k_sio_exchange(msb, &rx) &&
         k_sio_exchange(lsb, &rx);
    if (ok && k_card_known[port]) {
        k_card_flag[port] &= ~0x08u;
        k_card_known[port] = 0;
    }
    sum = msb ^ lsb;
    if (ok && write) {
        for (i = 0; ok && i < K_FRAME; i++) {
            ok = k_sio_exchange(buf[i], &rx);
            sum ^= buf[i];
        }
        ok = ok && k_sio_exchange(sum, &rx) && k_sio_exchange(0, &check[0]) && k_sio_exchange(0, &check[1]);
        k_sio_exchange(0, &check[2]);
        ok = ok && check[0] == 0x5C && check[1] == 0x5D && check[2] == 0x47;
        if (ok) k_card_flag[port] &= ~0x08u;
    } else if (ok) {
        ok = k_sio_exchange(0, &check[0]) && k_sio_exchange(0, &check[1]) && k_sio_exchange(0, &check[2]) &&
             k_sio_exchange(0, &check[3]) && check[0] == 0x5C && check[1] == 0x5D && check[2] == msb &&
             check[3] == lsb;
        for (i = 0; ok && i < K_FRAME; i++) {
            ok = k_sio_exchange(0, &buf[i]);
            sum ^= buf[i];
        }
        ok = ok && k_sio_exchange(0, &check[0]);
        k_sio_exchange(0, &check[1]);
        ok = ok && check[0] == sum && check[1] == 0x47;
    }
    k_sio_deselect();
    return ok ? CARD_OK : CARD_FAILED;
}

int k_card_frame(uint32_t port, uint32_t frame, uint8_t *buf, int write) {
    uint32_t sr = k_irq_off();
    int r = port < 2 && frame < 1024 ? card_transfer(port, frame, buf, write) : CARD_FAILED;
    k_irq_restore(sr);
    k_card_last_port = port;
    return r == CARD_OK;
}

static uint32_t spec_of(int r, uint32_t port) {
    if (r == CARD_NONE) return EV_TIMEOUT;
    if (r == CARD_FAILED) return EV_ERROR;
    return (k_card_flag[port] & 0x08u) ? EV_NEW : EV_IOE;
}

/* _card_read and _card_write: chan is port * 16 (+ the multitap slot, 0). */
static int card_io(uint32_t chan, uint32_t frame, uint8_t *buf, int write) {
    uint32_t port = (chan >> 4) & 1u, sr;
    int r;
    if ((chan & 0x0Fu) || chan > 0x1Fu || frame >= 1024) return 0;
    sr = k_irq_off();
    r = card_transfer(port, frame, buf, write);
    k_irq_restore(sr);
    k_card_last_port = port;
    k_deliver(EV_HWCARD, r == CARD_OK ? EV_IOE : r == CARD_NONE ? EV_TIMEOUT : EV_ERROR);
    return 1;
}

int k_card_read(uint32_t chan, uint32_t frame, uint8_t *buf) { return card_io(chan, frame, buf, 0); }
int k_card_write(uint32_t chan, uint32_t frame, uint8_t *buf) { return card_io(chan, frame, buf, 1); }

/* _card_info: whether a card is there, and new; _card_load reads its
 * directory, which here is read whenever a file call needs it. */
static int card_probe(uint32_t chan) {
    uint8_t frame[K_FRAME];
    uint32_t port = (chan >> 4) & 1u, sr;
    int r;
    if ((chan & 0x0Fu) || chan > 0x1Fu) return 0;
    sr = k_irq_off();
    r = card_transfer(port, 0, frame, 0);
    if (r == CARD_OK && (frame[0] != 'M' || frame[1] != 'C')) r = CARD_FAILED;
    k_irq_restore(sr);
    k_card_last_port = port;
    k_deliver(EV_SWCARD, spec_of(r, port));
    return 1;
}

int k_card_info(uint32_t chan) { return card_probe(chan); }
int k_card_load(uint32_t chan) { return card_probe(chan); }

/* The card driver needs no start or stop: transfers are done in the call. */
void k_init_card(uint32_t pad_enable) {
    (void)pad_enable;
    k_sio_init();
}
int k_start_card(void) { return 1; }
int k_stop_card(void) { return 1; }
int k_bu_init(void) { return 1; }
/* The next transfer does not report the card as new. */
void k_new_card(void) { k_card_known[k_card_last_port] = 1; }
/* Nothing is ever pending: ready. */
uint32_t k_card_status(uint32_t slot) {
    (void)slot;
    return 1;
}
uint32_t k_card_wait(uint32_t slot) {
    (void)slot;
    return 1;
}
uint32_t k_card_chan(void) { return k_card_last_port << 4; }

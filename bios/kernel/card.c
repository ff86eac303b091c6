/* The memory cards on serial port 0: a frame of 128 bytes read or
 * written with the card's own commands ('R' and 'W', each frame with its
 * XOR check byte and the card's end status), and the card calls built on
 * it. _card_read, _card_write, _card_info and _card_load only take the
 * request and return: once StartCARD has put the card element in the
 * interrupt chains, the next interrupt does the transfer and delivers the
 * event a program waits on, for _card_read and _card_write the card's
 * hardware event (0xF0000011), for _card_info and _card_load its software
 * event (0xF4000001); spec 0x0004 done, 0x8000 failed, 0x0100 no card,
 * 0x2000 a card new since it was put in. _card_status tells where a
 * port's request is; _card_wait waits for it (doing it in its place when
 * no interrupt can come). The file calls do their transfers whole. */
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

#define I_MASK (*(volatile uint32_t *)0xBF801074u)

/* A port's request waiting for the interrupt path. */
#define REQ_NONE 0u
#define REQ_READ 1u
#define REQ_WRITE 2u
#define REQ_INFO 3u
typedef struct CardRequest {
    uint32_t op, frame;
    uint8_t *buf;
} CardRequest;
static volatile CardRequest k_card_req[2];
/* How the port's last request ended (CARD_OK, CARD_NONE, CARD_FAILED). */
static uint32_t k_card_result[2];
static KIntRP k_card_rp;

/* The port's request done, with interrupts held; its event delivered. */
static void card_run(uint32_t port) {
    uint8_t head[K_FRAME];
    uint32_t op = k_card_req[port].op, ev, spec;
    int r;
    if (op == REQ_NONE) return;
    if (op == REQ_INFO) {
        r = card_transfer(port, 0, head, 0);
        if (r == CARD_OK && (head[0] != 'M' || head[1] != 'C')) r = CARD_FAILED;
        ev = EV_SWCARD;
        spec = spec_of(r, port);
    } else {
        r = card_transfer(port, k_card_req[port].frame, k_card_req[port].buf, op == REQ_WRITE);
        ev = EV_HWCARD;
        spec = r == CARD_OK ? EV_IOE : r == CARD_NONE ? EV_TIMEOUT : EV_ERROR;
    }
    k_card_result[port] = (uint32_t)r;
    k_card_last_port = port;
    /* Free before the event: its handler may ask for the next transfer. */
    k_card_req[port].op = REQ_NONE;
    k_deliver(ev, spec);
}

/* The card element: any interrupt that walks the chains does what the
 * ports were asked; the interrupt is left to the others. */
static uint32_t card_first(void) {
    card_run(0);
    card_run(1);
    return 0;
}

/* 1 when the request was taken, 0 when the channel is wrong or the port
 * still has one. chan is port * 16 (+ the multitap slot, 0). */
static int card_ask(uint32_t chan, uint32_t op, uint32_t frame, uint8_t *buf) {
    uint32_t port = (chan >> 4) & 1u, sr;
    if ((chan & 0x0Fu) || chan > 0x1Fu || frame >= 1024) return 0;
    sr = k_irq_off();
    if (k_card_req[port].op != REQ_NONE) {
        k_irq_restore(sr);
        return 0;
    }
    k_card_req[port].frame = frame;
    k_card_req[port].buf = buf;
    k_card_req[port].op = op;
    k_irq_restore(sr);
    return 1;
}

int k_card_read(uint32_t chan, uint32_t frame, uint8_t *buf) { return card_ask(chan, REQ_READ, frame, buf); }
int k_card_write(uint32_t chan, uint32_t frame, uint8_t *buf) { return card_ask(chan, REQ_WRITE, frame, buf); }
/* _card_info: whether a card is there, and new; _card_load reads its
 * directory, which here is read whenever a file call needs it. */
int k_card_info(uint32_t chan) { return card_ask(chan, REQ_INFO, 0, 0); }
int k_card_load(uint32_t chan) { return card_ask(chan, REQ_INFO, 0, 0); }

void k_init_card(uint32_t pad_enable) {
    (void)pad_enable;
    k_sio_init();
}
/* The element goes into the chains and VBlank is let in, so that an
 * interrupt comes at least once a frame. */
int k_start_card(void) {
    k_sys_deq_int_rp(0, &k_card_rp);
    k_card_rp.first = card_first;
    k_card_rp.second = 0;
    k_sys_enq_int_rp(0, &k_card_rp);
    I_MASK |= 1u;
    return 1;
}
int k_stop_card(void) {
    k_sys_deq_int_rp(0, &k_card_rp);
    return 1;
}
int k_bu_init(void) { return 1; }
/* The next transfer does not report the card as new. */
void k_new_card(void) { k_card_known[k_card_last_port] = 1; }

/* slot: the port, 0 or 1 (or its channel, 0x00 or 0x10). 0x01 ready,
 * 0x02 reading, 0x04 writing, 0x08 looking at the card; after a request
 * that failed 0x11 no card, 0x21 an error. */
uint32_t k_card_status(uint32_t slot) {
    uint32_t port = (slot | slot >> 4) & 1u, op = k_card_req[port].op;
    if (op == REQ_READ) return 0x02u;
    if (op == REQ_WRITE) return 0x04u;
    if (op == REQ_INFO) return 0x08u;
    return k_card_result[port] == CARD_NONE ? 0x11u : k_card_result[port] == CARD_FAILED ? 0x21u : 0x01u;
}

/* Whether an interrupt will come to run the element: interrupts on in
 * the CPU, VBlank unmasked, the element in the chains. The chains are
 * walked, not a flag kept by StartCARD, since SetConf empties them. */
static int interrupt_will_come(void) {
    uint32_t sr;
    __asm__ volatile("mfc0 %0, $12" : "=r"(sr));
    return (sr & 0x401u) == 0x401u && (I_MASK & 1u) && k_int_rp_queued(0, &k_card_rp);
}

uint32_t k_card_wait(uint32_t slot) {
    uint32_t port = (slot | slot >> 4) & 1u;
    while (k_card_req[port].op != REQ_NONE)
        if (!interrupt_will_come()) {
            uint32_t sr = k_irq_off();
            card_run(port);
            k_irq_restore(sr);
        }
    return k_card_status(slot);
}
uint32_t k_card_chan(void) { return k_card_last_port << 4; }

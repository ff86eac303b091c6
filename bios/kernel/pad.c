/* The pad driver: once started, each VBlank reads both ports into the
 * buffers InitPAD named: byte 0 is 0x00 for a pad that answered and 0xFF
 * for none, byte 1 its id, then what it sent (the buttons, active low,
 * first). PAD_init's form keeps one word with both pads' buttons, set
 * bits pressed. The element runs at priority 0, and acknowledges the
 * VBlank unless ChangeClearPad said not to. */
#include "kernel.h"

#define I_STAT (*(volatile uint32_t *)0xBF801070u)
#define I_MASK (*(volatile uint32_t *)0xBF801074u)

extern uint32_t k_clear_pad;

static uint8_t *k_pad_buf[2];
static uint32_t k_pad_size[2];
static uint32_t *k_pad_word;
static uint32_t k_pad_last;
static KIntRP k_pad_rp;

/* One pad's answer into buf (size bytes); its buttons, or 0xFFFF. */
static uint32_t read_pad(uint32_t port, uint8_t *buf, uint32_t size) {
    uint8_t answer[34], rx;
    uint32_t n = 0, want, i;
    int ack;
    k_sio_select(port);
    ack = k_sio_exchange(0x01, &rx) && k_sio_exchange(0x42, &answer[1]) && k_sio_exchange(0x00, &rx);
    answer[0] = ack ? 0x00 : 0xFF;
    if (ack) {
        want = (answer[1] & 0x0Fu) ? (answer[1] & 0x0Fu) * 2u : 32u;
        for (i = 0; i < want; i++) {
            ack = k_sio_exchange(0x00, &answer[2 + i]);
            n++;
            if (!ack) break;
        }
    }
    k_sio_deselect();
    if (answer[0]) n = 0;
    for (i = 0; buf && i < size && i < n + 2; i++) buf[i] = i == 1 && answer[0] ? 0xFF : answer[i];
    return n >= 2 ? (uint32_t)answer[2] | (uint32_t)answer[3] << 8 : 0xFFFFu;
}

static uint32_t pad_first(void) {
    uint32_t p1, p2;
    if (!(I_STAT & I_MASK & 1u)) return 0;
    p1 = read_pad(0, k_pad_buf[0], k_pad_size[0]);
    p2 = read_pad(1, k_pad_buf[1], k_pad_size[1]);
    k_pad_last = ~(p1 | p2 << 16);
    if (k_pad_word) *k_pad_word = k_pad_last;
    if (k_clear_pad) I_STAT = ~1u;
    return 0;
}

int k_init_pad(uint8_t *buf1, uint32_t size1, uint8_t *buf2, uint32_t size2) {
    k_pad_buf[0] = buf1;
    k_pad_size[0] = size1;
    k_pad_buf[1] = buf2;
    k_pad_size[1] = size2;
    if (buf1 && size1) buf1[0] = 0xFF;
    if (buf2 && size2) buf2[0] = 0xFF;
    k_sio_init();
    return 1;
}

int k_start_pad(void) {
    k_sys_deq_int_rp(0, &k_pad_rp);
    k_pad_rp.first = pad_first;
    k_pad_rp.second = 0;
    k_sys_enq_int_rp(0, &k_pad_rp);
    I_MASK |= 1u;
    /* As the console's kernel does, the CPU takes interrupts from here on
     * (IEc and the hardware line IM2), so the buffers fill at each VBlank
     * whether or not the program enabled interrupts itself. */
    {
        uint32_t sr;
        __asm__ volatile("mfc0 %0, $12\n\tnop" : "=r"(sr));
        sr |= 0x401u;
        __asm__ volatile("mtc0 %0, $12\n\tnop" : : "r"(sr));
    }
    return 1;
}

void k_stop_pad(void) { k_sys_deq_int_rp(0, &k_pad_rp); }

/* PAD_init(type, word): the one-word form; types 0x20000000 and
 * 0x20000001 (two pads). */
int k_pad_init(uint32_t type, uint32_t *word) {
    if (type != 0x20000000u && type != 0x20000001u) return 0;
    k_pad_word = word;
    k_init_pad(0, 0, 0, 0);
    k_start_pad();
    return 2;
}

uint32_t k_pad_dr(void) { return k_pad_last; }

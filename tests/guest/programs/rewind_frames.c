/* Changes the machine every round and never returns: a 320 x 240 display
 * (24-bit when the host's param is 1, as a movie would switch it), a fill
 * whose colour and place follow the round, and the round number with a
 * running sum appended to the results (wrapping after 1024 values). Two
 * rounds never leave the same RAM and VRAM behind, so a snapshot tells
 * its moment apart from every other. */
#include "guest.h"

#define GP0 (*(volatile uint32_t *)0xBF801810u)
#define GP1 (*(volatile uint32_t *)0xBF801814u)

static uint32_t sum;

static void put_wrapped(uint32_t v) {
    volatile QvGuestResults *r = QV_RESULTS;
    r->values[r->count % 1024u] = v;
    r->count = r->count + 1u;
}

int main(void) {
    uint32_t round, spin;
    GP1 = 0x00000000u;
    GP1 = QV_RESULTS->param == 1u ? 0x08000011u : 0x08000001u;
    GP1 = 0x05000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07040010u;
    GP0 = 0xE1000400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;
    GP1 = 0x03000000u;
    for (round = 0;; round++) {
        GP0 = 0x02000000u | ((round * 0x1F3Bu) & 0xFFFFFFu);
        GP0 = (((round * 5u) % 220u) << 16) | (((round * 7u) % 300u) & ~15u);
        GP0 = (16u << 16) | 16u;
        for (spin = 0; spin < 200u; spin++) sum = sum * 33u + round + spin;
        put_wrapped(round);
        put_wrapped(sum);
    }
    return 0;
}

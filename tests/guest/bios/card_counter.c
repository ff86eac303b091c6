/* A game that keeps a counter on the memory card: it reads the first
 * frame of "bu00:QVCOUNT", adds one to its first byte, writes it back and
 * keeps the value in RAM, over and over. The card is outside every
 * machine state: unless the card is put back with the state, a run that
 * loads an earlier state of this program reads a later counter than the
 * first time round. */
#include "kcall.h"

#define COUNTER_FILE "bu00:QVCOUNT"

static unsigned char frame_buf[128];
volatile unsigned last_count;

int main(void) {
    int fd;
    unsigned rounds = 0;
    kc_init_card(1);
    kc_start_card();
    kc_bu_init();
    fd = kc_open(COUNTER_FILE, KC_FREAD);
    if (fd < 0) fd = kc_open(COUNTER_FILE, KC_FCREAT | KC_FWRITE | (1u << 16));
    kc_close(fd);
    kc_printf("card_counter: ready\n");
    for (;;) {
        fd = kc_open(COUNTER_FILE, KC_FREAD);
        if (fd < 0 || kc_read(fd, frame_buf, sizeof frame_buf) != (int)sizeof frame_buf) frame_buf[0] = 0;
        kc_close(fd);
        frame_buf[0]++;
        last_count = frame_buf[0];
        fd = kc_open(COUNTER_FILE, KC_FWRITE);
        kc_write(fd, frame_buf, sizeof frame_buf);
        kc_close(fd);
        if (++rounds % 16u == 0) kc_printf("card_counter: round %u count %u\n", rounds, last_count);
    }
    return 0;
}

/* The drive's state as GetlocL, GetlocP and the seeks report it.
 * Values, each response as its type followed by its bytes (see `put_response`):
 *  1. GetlocL before any sector was read.
 *  2. Setloc to param and SeekL: the first and the second response.
 *  3. GetlocP after that seek.
 *  4. ReadN there, three sectors taken, then Pause (both responses
 *     dropped): GetlocL, then GetlocP.
 *  5. Setloc to param + 4000 (past the disc's end) and SeekL: the first
 *     and the second response. */
#include "cd_drive.h"

/* Waits for an interrupt, acknowledges it and records its type, the
 * number of response bytes and the first eight of them, packed four to a
 * word (first byte lowest). */
static void put_response(void) {
    uint32_t spins, type, n = 0, w[2] = {0, 0};
    for (spins = 0; !(I_STAT & IRQ_CDROM) && spins < 8000000u; spins++) BARRIER();
    CD_INDEX = 1;
    type = (I_STAT & IRQ_CDROM) ? (CD_PORT3 & 7u) : 0u;
    CD_INDEX = 0;
    while (CD_INDEX & 0x20u) {
        uint32_t b = CD_PORT1;
        if (n < 8u) w[n >> 2] |= b << (8u * (n & 3u));
        n++;
    }
    acknowledge();
    qv_put(type | n << 8);
    qv_put(w[0]);
    qv_put(w[1]);
}

int main(void) {
    const uint32_t lba = QV_RESULTS->param;
    uint32_t k;

    /* 1. */
    command(0x10, 0, 0);
    put_response();

    /* 2. */
    setloc(lba);
    command(0x15, 0, 0);
    put_response();
    put_response();

    /* 3. */
    command(0x11, 0, 0);
    put_response();

    /* 4. */
    start_reading(lba);
    for (k = 0; k < 3u; k++) {
        (void)wait_int();
        acknowledge();
    }
    pause_reading();
    command(0x10, 0, 0);
    put_response();
    command(0x11, 0, 0);
    put_response();

    /* 5. */
    setloc(lba + 4000u);
    command(0x15, 0, 0);
    put_response();
    put_response();
    return 0;
}

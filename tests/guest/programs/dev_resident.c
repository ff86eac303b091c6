/* A loader that a title can serve from host memory: it starts a ReadN at
 * the file's first sector, takes the command's acknowledgement, then calls
 * its sector loop, which waits for each sector's interrupt and moves it to
 * RAM by DMA channel 3. A mod may complete the whole read at the loop's
 * entry instead (the drive then stands after the file). The file's LBA
 * comes in the parameter's low 24 bits and its sector count (1 to 4) in
 * the top 8; with parameter 0 the program only reports the loop's address.
 * Values: the loop's address; then the sector interrupts the loop took;
 * Pause's two interrupt types; Getstat's status byte; then the file's
 * sectors as little-endian words. */
#include "cd_drive.h"

#define DPCR REG32(0xBF8010F0u)

#define SECTOR 2048u
#define MAX_SECTORS 4u

static uint32_t file_words[MAX_SECTORS * SECTOR / 4u];
static volatile uint32_t taken;

static void __attribute__((noinline)) load_sectors(uint32_t *dst, uint32_t lba, uint32_t count) {
    uint32_t k;
    (void)lba;
    for (k = 0; k < count; k++) {
        if (wait_int() != 1) break;
        CD_PORT3 = 0x80u;
        dma_sector_in(dst + k * (SECTOR / 4u));
        CD_PORT3 = 0x00u;
        acknowledge();
        taken++;
    }
}

int main(void) {
    const uint32_t param = QV_RESULTS->param;
    const uint32_t lba = param & 0xFFFFFFu, count = param >> 24;
    uint32_t i, pause_ack, pause_done;
    qv_put((uint32_t)&load_sectors);
    if (param == 0 || count == 0 || count > MAX_SECTORS) return 0;
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
    DPCR = DPCR | 0x00008000u;
    {
        const uint8_t mode = 0x80u; /* double speed, 2048-byte sectors */
        exchange(0x0E, &mode, 1);
    }
    start_reading(lba);
    load_sectors(file_words, lba, count);
    qv_put(taken);
    command(0x09, 0, 0);
    pause_ack = wait_int();
    acknowledge();
    pause_done = wait_int();
    acknowledge();
    qv_put(pause_ack);
    qv_put(pause_done);
    exchange(0x01, 0, 0);
    qv_put(last_stat);
    for (i = 0; i < count * SECTOR / 4u; i++) qv_put(file_words[i]);
    return 0;
}

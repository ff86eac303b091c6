/* Reads a file from the disc in the drive the way a loader does: through
 * the CD-ROM registers only, with Setloc, ReadN and Pause, each interrupt
 * waited for on I_STAT bit 2 and acknowledged at the controller. The
 * program finds the file itself: the primary volume descriptor (LBA 16)
 * gives the root directory, whose records give the file's extent. Those
 * two sectors come through the data FIFO byte by byte; the file's sectors
 * come through DMA channel 3.
 * Values: Getstat's status byte; the interrupt types of the first read
 * (Setloc, ReadN, the sector, Pause and its completion); 1 when the
 * descriptor says "CD001"; the root directory's LBA; the file's LBA and
 * size (0 and 0 when it is missing); Getstat's status byte after the last
 * Pause; then the file's bytes as little-endian words, the last one padded
 * with zeros. */
#include "cd_drive.h"

#define DPCR REG32(0xBF8010F0u)

#define SECTOR 2048u
#define MAX_FILE_SECTORS 4u

static uint8_t sector[SECTOR];
static uint32_t file_words[MAX_FILE_SECTORS * SECTOR / 4u];

/* Reads `count` sectors from lba: into `sector` through the data FIFO
 * (dst null, count 1) or into dst through DMA channel 3. With `types`,
 * the interrupt types seen go there (five of them). */
static void read_sectors(uint32_t lba, uint32_t count, uint32_t *dst, uint32_t *types) {
    uint32_t k, i, t[5];
    t[0] = setloc(lba);
    command(0x06, 0, 0);
    t[1] = wait_int();
    acknowledge();
    for (k = 0; k < count; k++) {
        t[2] = wait_int();
        CD_PORT3 = 0x80u; /* bank 0: request the data */
        if (dst) {
            dma_sector_in(dst + k * (SECTOR / 4u));
        } else {
            for (i = 0; i < SECTOR; i++) sector[i] = CD_PORT2;
        }
        CD_PORT3 = 0x00u;
        acknowledge();
    }
    command(0x09, 0, 0);
    t[3] = wait_int();
    acknowledge();
    t[4] = wait_int();
    acknowledge();
    if (types)
        for (i = 0; i < 5; i++) types[i] = t[i];
}

static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

static int name_is(const uint8_t *rec, const char *name) {
    uint32_t n = rec[32], i;
    for (i = 0; i < n && name[i]; i++)
        if (rec[33 + i] != (uint8_t)name[i]) return 0;
    return i == n && name[i] == 0;
}

int main(void) {
    uint32_t types[5], i, root, lba = 0, size = 0, off;
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu; /* nothing left over */
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
    DPCR = DPCR | 0x00008000u;

    exchange(0x01, 0, 0);
    qv_put(last_stat);
    {
        const uint8_t mode = 0x80u; /* double speed, 2048-byte sectors */
        exchange(0x0E, &mode, 1);
    }

    read_sectors(16, 1, 0, types);
    for (i = 0; i < 5; i++) qv_put(types[i]);
    qv_put(sector[0] == 1 && sector[1] == 'C' && sector[2] == 'D' && sector[3] == '0' && sector[4] == '0' &&
           sector[5] == '1');
    root = le32(&sector[156 + 2]);
    qv_put(root);

    read_sectors(root, 1, 0, 0);
    for (off = 0; off < SECTOR && sector[off] != 0; off += sector[off]) {
        if (name_is(&sector[off], "DATA.BIN;1")) {
            lba = le32(&sector[off + 2]);
            size = le32(&sector[off + 10]);
            break;
        }
    }
    qv_put(lba);
    qv_put(size);
    if (lba == 0 || size == 0 || size > MAX_FILE_SECTORS * SECTOR) return 1;

    read_sectors(lba, (size + SECTOR - 1u) / SECTOR, file_words, 0);
    exchange(0x01, 0, 0);
    qv_put(last_stat);
    for (i = 0; i < (size + 3u) / 4u; i++) {
        uint32_t w = file_words[i];
        if (4u * i + 4u > size) w &= 0xFFFFFFFFu >> (8u * (4u * i + 4u - size));
        qv_put(w);
    }
    return 0;
}

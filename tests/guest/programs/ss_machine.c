/* Keeps every device busy, round after round, and never returns: it draws
 * a fill and a triangle whose colours and places follow the round, keys
 * voices on and off over a looping ADPCM sample uploaded by DMA channel 4,
 * and reads a disc sector through the data FIFO, folding its bytes into a
 * running checksum. Each round appends the round number, the checksum and
 * a voice's envelope to the results (wrapping after 1024 values), so a run
 * that is saved, run on, loaded and run on again can be compared value for
 * value and byte for byte. */
#include "cases_spu.h"
#include "cd_drive.h"
#include "spu_regs.h"

#define GP0 REG32(0xBF801810u)
#define GP1 REG32(0xBF801814u)

static uint32_t upload[QV_SPU_SAMPLE_WORDS];
static uint32_t checksum;

static void put_wrapped(uint32_t v) {
    volatile QvGuestResults *r = QV_RESULTS;
    r->values[r->count % 1024u] = v;
    r->count = r->count + 1u;
}

static void gpu_setup(void) {
    GP1 = 0x00000000u;
    GP1 = 0x03000000u; /* display on */
    GP1 = 0x05000000u;
    GP1 = 0x06C60260u;
    GP1 = 0x07040010u;
    GP1 = 0x08000001u; /* 320 x 240 */
    GP0 = 0xE1000400u;
    GP0 = 0xE3000000u;
    GP0 = 0xE4000000u | (239u << 10) | 319u;
    GP0 = 0xE5000000u;
    GP0 = 0xE6000000u;
}

static void draw(uint32_t round) {
    const uint32_t x = (round * 7u) % 300u, y = (round * 5u) % 220u;
    GP0 = 0x02000000u | ((round * 0x1F3Bu) & 0xFFFFFFu);
    GP0 = (y << 16) | (x & ~15u);
    GP0 = (16u << 16) | 16u;
    GP0 = 0x20000000u | ((round * 0x0A0B0Cu) & 0xFFFFFFu);
    GP0 = (y << 16) | x;
    GP0 = ((y + 20u) << 16) | (x + 5u);
    GP0 = ((y + 3u) << 16) | (x + 19u);
}

static void spu_setup(void) {
    uint32_t i;
    const uint8_t *s = qv_spu_sample;
    for (i = 0; i < QV_SPU_SAMPLE_WORDS; i++, s += 4)
        upload[i] = (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24;
    spu_dma_upload(upload, QV_SPU_SAMPLE_ADDR, QV_SPU_SAMPLE_WORDS);
    SPUCNT = 0xC000u;
    MAIN_VOL_L = 0x3FFF;
    MAIN_VOL_R = 0x3FFF;
}

static void voices(uint32_t round) {
    const uint32_t v = round % 8u;
    VOICE(v, 0x0) = (uint16_t)(0x1000u + round);
    VOICE(v, 0x2) = QV_SPU_VOLUME;
    VOICE(v, 0x4) = (uint16_t)(0x0800u + (round & 0xFFu) * 8u);
    VOICE(v, 0x6) = (uint16_t)((QV_SPU_SAMPLE_ADDR + 32u) / 8u);
    VOICE(v, 0x8) = QV_SPU_ADSR_LOW;
    VOICE(v, 0xA) = QV_SPU_ADSR_HIGH;
    KON_LO = (uint16_t)(1u << v);
    KOFF_LO = (uint16_t)(1u << ((v + 4u) % 8u));
}

static void read_sector(uint32_t lba) {
    uint32_t i;
    start_reading(lba);
    wait_int();
    CD_PORT3 = 0x80u;
    for (i = 0; i < 2048u; i++) checksum = checksum * 31u + CD_PORT2;
    CD_PORT3 = 0x00u;
    acknowledge();
    pause_reading();
}

int main(void) {
    uint32_t round;
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
    gpu_setup();
    spu_setup();
    for (round = 0;; round++) {
        draw(round);
        voices(round);
        read_sector(16u + round % 8u);
        put_wrapped(round);
        put_wrapped(checksum);
        put_wrapped(VOICE(round % 8u, 0xC));
    }
    return 0;
}

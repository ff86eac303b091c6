/* The SPU through its registers and DMA channel 4: a sample is uploaded
 * by DMA, read back by DMA, and two voices are keyed on; voice 0 plays to
 * its end block, voice 1 loops over a block that holds the SPU's IRQ
 * address. Values, in order:
 *  - the QV_SPU_SAMPLE_WORDS words read back from sound RAM;
 *  - SPUSTAT with DMA-write mode set (SPUCNT 0x8020); bit 11 (the
 *    capture half) is left out of every SPUSTAT value, it follows time;
 *  - voice 0's current left volume (0x1F801E00);
 *  - after voice 0 ended: ENDX & 3, the envelopes of voices 0 and 1,
 *    SPUSTAT and I_STAT bit 9 (the IRQ address was reached);
 *  - SPUSTAT after the IRQ enable was cleared;
 *  - after a key-off of voice 1: its envelope.
 * With a nonzero param both voices also feed the reverb, whose work area
 * fills the top quarter of sound RAM, and voice 1 keeps sounding for
 * about two more frames (a fixed spin, so the run's length does not
 * depend on where VBlank falls) before its key-off. */
#include "guest.h"

#include "cases_spu.h"
#include "spu_regs.h"

#define IRQ_SPU (1u << 9)

static uint32_t upload[QV_SPU_SAMPLE_WORDS], readback[QV_SPU_SAMPLE_WORDS];

/* SPUCNT bit 7 (reverb on) when the run asked for reverb. */
static uint16_t reverb_bit;

static void set_spucnt(uint16_t v) { SPUCNT = (uint16_t)(v | reverb_bit); }

static void reverb_on(void) {
    uint32_t i;
    MBASE = 0xC000u;
    for (i = 0; i < 32u; i++) REVERB_REG(i) = (uint16_t)(i < 10u ? 0x3000u : 0x0080u + 0x0161u * i);
    REVERB_VOL_L = 0x3000u;
    REVERB_VOL_R = 0x3000u;
    EON_LO = 0x0003u;
    reverb_bit = 0x0080u;
}

static void dma4(void *buf, uint32_t chcr) {
    uint32_t spins;
    XFER_ADDR = QV_SPU_SAMPLE_ADDR / 8u;
    DMA4_MADR = (uint32_t)buf;
    DMA4_BCR = ((QV_SPU_SAMPLE_WORDS / 4u) << 16) | 4u;
    BARRIER();
    DMA4_CHCR = chcr;
    for (spins = 0; (DMA4_CHCR & 0x01000000u) && spins < 100000u; spins++) BARRIER();
    BARRIER();
}

static void voice(uint32_t v, uint32_t start) {
    VOICE(v, 0x0) = QV_SPU_VOLUME;
    VOICE(v, 0x2) = QV_SPU_VOLUME;
    VOICE(v, 0x4) = QV_SPU_PITCH;
    VOICE(v, 0x6) = (uint16_t)(start / 8u);
    VOICE(v, 0x8) = QV_SPU_ADSR_LOW;
    VOICE(v, 0xA) = QV_SPU_ADSR_HIGH;
    VOICE(v, 0xE) = (uint16_t)(start / 8u);
}

int main(void) {
    uint32_t i, spins;
    const uint8_t *s = qv_spu_sample;
    for (i = 0; i < QV_SPU_SAMPLE_WORDS; i++, s += 4)
        upload[i] = (uint32_t)s[0] | (uint32_t)s[1] << 8 | (uint32_t)s[2] << 16 | (uint32_t)s[3] << 24;

    DPCR = DPCR | 0x00080000u;
    set_spucnt(0x8020u); /* enabled, DMA write */
    XFER_CTRL = 0x0004u;
    dma4(upload, 0x01000201u);
    set_spucnt(0x8030u); /* DMA read */
    dma4(readback, 0x01000200u);
    for (i = 0; i < QV_SPU_SAMPLE_WORDS; i++) qv_put(readback[i]);
    set_spucnt(0x8020u);
    qv_put(SPUSTAT & 0x7FFu);

    if (QV_RESULTS->param) reverb_on();
    MAIN_VOL_L = 0x3FFF;
    MAIN_VOL_R = 0x3FFF;
    voice(0, QV_SPU_SAMPLE_ADDR);
    voice(1, QV_SPU_SAMPLE_ADDR + 32u);
    qv_put(CUR_VOL_L(0));
    I_STAT = ~IRQ_SPU;
    IRQ_ADDR = (QV_SPU_SAMPLE_ADDR + 32u) / 8u;
    set_spucnt(0x8060u); /* IRQ enable */
    KON_LO = 0x0003u;

    /* Voice 0 sounds until its end block is done: its envelope rises, then
     * falls to 0 when the block without repeat sends it into release. */
    for (spins = 0; VOICE(0, 0xC) == 0 && spins < 200000u; spins++) BARRIER();
    for (spins = 0; VOICE(0, 0xC) != 0 && spins < 400000u; spins++) BARRIER();
    qv_put(ENDX_LO & 3u);
    qv_put(VOICE(0, 0xC));
    qv_put(VOICE(1, 0xC));
    qv_put(SPUSTAT & 0x7FFu);
    qv_put((I_STAT & IRQ_SPU) ? 1u : 0u);
    set_spucnt(0x8020u);
    qv_put(SPUSTAT & 0x7FFu);

    if (QV_RESULTS->param)
        for (spins = 0; spins < 400000u; spins++) BARRIER();
    KOFF_LO = 0x0002u;
    for (spins = 0; VOICE(1, 0xC) != 0 && spins < 200000u; spins++) BARRIER();
    qv_put(VOICE(1, 0xC));
    return 0;
}

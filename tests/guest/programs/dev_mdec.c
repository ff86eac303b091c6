/* The MDEC fed the way games feed it: the matrix and the quantisation
 * tables by the CPU, then the four-macroblock 15-bit decode of
 * cases_mdec.h three times.
 *  1. By the CPU: before each parameter word the program polls status bit
 *     30 (input full) and, while it is set, drains output words (bit 31
 *     clear). Values: how many stalls it met, for each the number of words
 *     written before it and the status then; the output words read during
 *     the whole decode (MDEC_CASE_OUT_WORDS expected), the count read and
 *     the status at the end.
 *  2. By DMA, one run each way: channel 1 started for all the output, then
 *     channel 0 for all the input. Values: the output words, CHCR of both
 *     channels afterwards and the status.
 *  3. By DMA, macroblock by macroblock: channel 0 with one macroblock's
 *     words, then channel 1 with its output, each waited for. Values: the
 *     output words, channel 1's CHCR after each macroblock and the status. */
#include "cases_mdec.h"
#include "guest.h"

#define REG(a) (*(volatile uint32_t *)(a))
#define MDEC_DATA REG(0xBF801820u)
#define MDEC_CTRL REG(0xBF801824u)
#define DMA_MADR(c) REG(0xBF801080u + 16u * (c))
#define DMA_BCR(c) REG(0xBF801084u + 16u * (c))
#define DMA_CHCR(c) REG(0xBF801088u + 16u * (c))
#define DPCR REG(0xBF8010F0u)

#define ST_OUT_EMPTY 0x80000000u
#define ST_IN_FULL 0x40000000u
#define CHCR_BUSY 0x01000000u
#define SPIN_LIMIT 200000u
#define BARRIER() __asm__ volatile("" ::: "memory")

static uint32_t stream[MDEC_CASE_WORDS];
static uint32_t out[MDEC_CASE_OUT_WORDS];

static void send_tables(void) {
    uint32_t i;
    MDEC_DATA = 0x40000001u;
    for (i = 0; i < 32; i++) MDEC_DATA = MDEC_CASE_QUANT * 0x01010101u;
    MDEC_DATA = 0x60000000u;
    for (i = 0; i < 32; i++)
        MDEC_DATA = (uint16_t)mdec_case_matrix[2 * i] | (uint32_t)(uint16_t)mdec_case_matrix[2 * i + 1] << 16;
}

static void wait_idle(uint32_t ch) {
    uint32_t spins;
    for (spins = 0; (DMA_CHCR(ch) & CHCR_BUSY) && spins < SPIN_LIMIT; spins++) BARRIER();
    BARRIER();
}

static void start(uint32_t ch, const void *madr, uint32_t blocks, uint32_t chcr) {
    DMA_MADR(ch) = (uint32_t)madr;
    DMA_BCR(ch) = blocks << 16 | 32u;
    BARRIER();
    DMA_CHCR(ch) = chcr;
}

static void put_output(void) {
    uint32_t i;
    for (i = 0; i < MDEC_CASE_OUT_WORDS; i++) qv_put(out[i]);
}

static void by_cpu(void) {
    uint32_t i, got = 0, stalls = 0, spins;
    uint32_t at[8], seen[8];
    MDEC_CTRL = 0x80000000u;
    send_tables();
    MDEC_DATA = MDEC_CASE_COMMAND;
    for (i = 0; i < MDEC_CASE_WORDS; i++) {
        uint32_t st = MDEC_CTRL;
        if (st & ST_IN_FULL) {
            if (stalls < 8) {
                at[stalls] = i;
                seen[stalls] = st;
            }
            stalls++;
        }
        for (spins = 0; (st & ST_IN_FULL) && spins < SPIN_LIMIT; spins++) {
            if (!(st & ST_OUT_EMPTY) && got < MDEC_CASE_OUT_WORDS) out[got++] = MDEC_DATA;
            st = MDEC_CTRL;
        }
        MDEC_DATA = stream[i];
    }
    for (spins = 0; got < MDEC_CASE_OUT_WORDS && spins < SPIN_LIMIT; spins++)
        if (!(MDEC_CTRL & ST_OUT_EMPTY)) out[got++] = MDEC_DATA;
    qv_put(stalls);
    for (i = 0; i < stalls && i < 8; i++) {
        qv_put(at[i]);
        qv_put(seen[i]);
    }
    put_output();
    qv_put(got);
    qv_put(MDEC_CTRL);
}

static void clear_output(void) {
    uint32_t i;
    for (i = 0; i < MDEC_CASE_OUT_WORDS; i++) out[i] = 0xDEADBEEFu;
    BARRIER();
}

static void by_dma_whole(void) {
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u;
    send_tables();
    clear_output();
    MDEC_DATA = MDEC_CASE_COMMAND;
    start(1, out, MDEC_CASE_OUT_WORDS / 32u, 0x01000200u);
    start(0, stream, MDEC_CASE_WORDS / 32u, 0x01000201u);
    wait_idle(1);
    wait_idle(0);
    put_output();
    qv_put(DMA_CHCR(0));
    qv_put(DMA_CHCR(1));
    qv_put(MDEC_CTRL);
}

static void by_dma_macroblocks(void) {
    uint32_t m;
    MDEC_CTRL = 0x80000000u;
    MDEC_CTRL = 0x60000000u;
    send_tables();
    clear_output();
    MDEC_DATA = MDEC_CASE_COMMAND;
    for (m = 0; m < MDEC_CASE_MACROBLOCKS; m++) {
        start(0, &stream[m * MDEC_CASE_MB_WORDS], MDEC_CASE_MB_WORDS / 32u, 0x01000201u);
        wait_idle(0);
        start(1, &out[m * 128u], 128u / 32u, 0x01000200u);
        wait_idle(1);
        qv_put(DMA_CHCR(1));
    }
    put_output();
    qv_put(MDEC_CTRL);
}

int main(void) {
    uint16_t *hw = (uint16_t *)stream;
    mdec_case_stream(hw);
    DPCR = 0x07654321u | 0x00000088u;
    by_cpu();
    by_dma_whole();
    by_dma_macroblocks();
    return 0;
}

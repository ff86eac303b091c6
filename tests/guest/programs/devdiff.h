/* What devdiff.c and its host test share: the interrupt record the
 * handler keeps, the timers' settings and the order of the values. */
#ifndef QV_DEVDIFF_H
#define QV_DEVDIFF_H

#include <stdint.h>

#define DD_FRAMES 6u
#define DD_RECORDS 512u
/* Counter 1 interrupts every DD_T1_LINES scanlines, counter 2 every
 * DD_T2_TARGET system cycles. */
#define DD_T1_LINES 40u
#define DD_T2_TARGET 20000u

typedef struct DdRecord {
    uint32_t pending; /* I_STAT & I_MASK at entry */
    uint32_t epc;
    uint32_t stamp; /* root counter 0 */
    uint32_t t2;    /* root counter 2 */
} DdRecord;

enum {
    DD_V_RECORDS,
    DD_V_RECORD_COUNT,
    DD_V_VBLANKS,
    DD_V_T1_IRQS,
    DD_V_T2_IRQS,
    DD_V_DMA_IRQS,
    DD_V_GPU_DONE,
    DD_V_SPU_DONE,
    DD_V_T1_START,
    DD_V_T2_START,
    DD_V_END,
    DD_V_LINKED,
    DD_V_SPU_BAD,
    DD_V_SUM,
    DD_V_TIMEOUTS,
    DD_V_COUNT
};

/* The frame's arithmetic work, compiled for the host as well. */
static inline uint32_t dd_work(uint32_t seed, uint32_t rounds) {
    uint32_t h = seed, k;
    for (k = 0; k < rounds; k++) {
        h ^= k + (h << 5) + (h >> 2);
        if (h & 1u)
            h += 0x9E3779B9u;
        else
            h = (h >> 1) | (h << 31);
    }
    return h;
}
#define DD_WORK_ROUNDS(frame) (12000u + 4000u * (frame))

#endif

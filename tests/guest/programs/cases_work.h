/* A guest workload of checksums, sorting and a matrix loop, written once in
 * portable C: the benchmark runs it on the interpreter, and a test checks
 * the interpreter's answer against the host's. */
#ifndef QV_CASES_WORK_H
#define QV_CASES_WORK_H

#include <stdint.h>

/* Each round of qv_workload fills a buffer from a generator whose state carries over between
   rounds, sorts it, then folds the buffer's CRC and a matrix hash into one running sum. The result
   depends on the round count alone; zero rounds give 0. Sorting precedes the checksum, so the CRC
   also covers the order. */
#define QV_WORK_N 256u

static uint32_t qv_work_crc(const uint32_t *v, uint32_t n) {
    uint32_t crc = 0xFFFFFFFFu, i, k;
    for (i = 0; i < n; i++) {
        uint32_t w = v[i];
        for (k = 0; k < 4; k++) {
            uint32_t b;
            /* Shifts take the low byte first, whatever the machine's byte order. */
            crc ^= (w >> (8u * k)) & 0xFFu;
            /* The negated low bit is a mask of all ones or zero, which saves a branch. */
            for (b = 0; b < 8; b++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    }
    return ~crc;
}

static void qv_work_sort(uint32_t *v, uint32_t n) {
    uint32_t gap, i;
    /* For 256 the gaps run 128, 64, down to 1; the last pass alone guarantees order. */
    for (gap = n / 2; gap > 0; gap /= 2)
        for (i = gap; i < n; i++) {
            uint32_t t = v[i], j = i;
            /* Testing j first keeps the unsigned j - gap from wrapping. */
            while (j >= gap && v[j - gap] > t) {
                v[j] = v[j - gap];
                j -= gap;
            }
            v[j] = t;
        }
}

static uint32_t qv_work_matrix(uint32_t seed) {
    int32_t a[8][8], b[8][8], c[8][8];
    uint32_t i, j, k, h = 0;
    for (i = 0; i < 8; i++)
        for (j = 0; j < 8; j++) {
            seed = seed * 1103515245u + 12345u;
            a[i][j] = (int32_t)(seed >> 16) - 0x8000;
            seed = seed * 1103515245u + 12345u;
            b[i][j] = (int32_t)(seed >> 20) - 0x800;
        }
    for (i = 0; i < 8; i++)
        for (j = 0; j < 8; j++) {
            int32_t s = 0;
            /* No overflow: eight products of at most 32768 * 2048 total 2^29. */
            for (k = 0; k < 8; k++) s += a[i][k] * b[k][j];
            c[i][j] = s;
            h = (h ^ (uint32_t)s) * 16777619u;
        }
    return h ^ (uint32_t)c[3][5];
}

static uint32_t qv_workload(uint32_t rounds) {
    uint32_t v[QV_WORK_N];
    uint32_t seed = 0x2545F491u, sum = 0, r, i;
    for (r = 0; r < rounds; r++) {
        for (i = 0; i < QV_WORK_N; i++) {
            /* The state must start nonzero, since zero would map to itself. */
            seed ^= seed << 13;
            seed ^= seed >> 17;
            seed ^= seed << 5;
            v[i] = seed;
        }
        qv_work_sort(v, QV_WORK_N);
        sum = sum * 31u + qv_work_crc(v, QV_WORK_N);
        sum ^= qv_work_matrix(seed + r);
    }
    return sum;
}

#endif

/* The kernel's C library through the A0h vector: a table of printf
 * formats, heap patterns (allocate, fill, free every other block,
 * allocate into the holes, realloc keeping the bytes, calloc zeroing),
 * qsort of rand's numbers with bsearch into the result, and string calls. */
#include "cases_libc.h"
#include "kcall.h"

#define HEAP_BYTES 0x10000u
#define BLOCKS 24

static unsigned char heap_area[HEAP_BYTES];
static int numbers[SORT_COUNT];

static int cmp_int(const void *a, const void *b) {
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y;
}

static unsigned block_size(unsigned i) { return 100u + 37u * i; }

/* 0, or the number of the first check that failed. */
static int heap_patterns(void) {
    unsigned char *blk[BLOCKS];
    unsigned i, k;
    unsigned *z;
    kc_init_heap(heap_area, HEAP_BYTES);
    for (i = 0; i < BLOCKS; i++) {
        blk[i] = (unsigned char *)kc_malloc(block_size(i));
        if (!blk[i]) return 1;
        for (k = 0; k < block_size(i); k++) blk[i][k] = (unsigned char)(i + k);
    }
    for (i = 0; i < BLOCKS; i++)
        for (k = 0; k < BLOCKS; k++)
            if (i != k && blk[i] < blk[k] + block_size(k) && blk[k] < blk[i] + block_size(i)) return 2;
    for (i = 0; i < BLOCKS; i += 2) kc_free(blk[i]);
    for (i = 0; i < BLOCKS; i += 2) {
        blk[i] = (unsigned char *)kc_malloc(60);
        if (!blk[i]) return 3;
        for (k = 0; k < 60; k++) blk[i][k] = 0xEE;
    }
    for (i = 1; i < BLOCKS; i += 2)
        for (k = 0; k < block_size(i); k++)
            if (blk[i][k] != (unsigned char)(i + k)) return 4;
    blk[1] = (unsigned char *)kc_realloc(blk[1], 5000);
    if (!blk[1]) return 5;
    for (k = 0; k < block_size(1); k++)
        if (blk[1][k] != (unsigned char)(1 + k)) return 6;
    z = (unsigned *)kc_calloc(50, 4);
    if (!z) return 7;
    for (k = 0; k < 50; k++)
        if (z[k]) return 8;
    if (kc_malloc(HEAP_BYTES)) return 9; /* more than the heap holds */
    kc_free(z);
    for (i = 0; i < BLOCKS; i++) kc_free(blk[i]);
    /* Everything freed: one block as large as most of the heap fits again. */
    if (!kc_malloc(HEAP_BYTES - 64u)) return 10;
    return 0;
}

/* A device control block: its name first, then what the kernel would call. */
static const unsigned own_dev[20] = {(unsigned)"qvdev"};

int main(void) {
    const char *path = "a/b/c";
    unsigned i, found = 0;
    for (i = 0; i < PRINTF_CASES; i++) {
        const PrintfCase *c = &printf_cases[i];
        kc_printf("printf %d: ", i);
        if (c->s)
            kc_printf(c->fmt, c->s, c->s);
        else
            kc_printf(c->fmt, c->a, c->b);
        kc_printf("\n");
    }
    for (i = 0; i < PRINTF_FLAG_CASES; i++) {
        kc_printf("printf flags %d: ", i);
        kc_printf(printf_flag_cases[i].fmt, printf_flag_cases[i].a, printf_flag_cases[i].b);
        kc_printf("\n");
    }
    kc_printf("heap: %d\n", heap_patterns());
    kc_srand(SORT_SEED);
    for (i = 0; i < SORT_COUNT; i++) numbers[i] = kc_rand();
    kc_qsort(numbers, SORT_COUNT, sizeof numbers[0], cmp_int);
    for (i = 0; i < SORT_COUNT; i += 7) {
        const int *hit = (const int *)kc_bsearch(&numbers[i], numbers, SORT_COUNT, sizeof numbers[0], cmp_int);
        found += hit && *hit == numbers[i];
    }
    kc_printf("qsort: %08x bsearch %u\n", fnv_words(numbers, SORT_COUNT), found);
    kc_printf("strings: %d %d %d %d %d %s\n", (int)kc_strlen("kernel"), kc_strcmp("abc", "abd") < 0,
              kc_strncmp("abcX", "abcY", 3), (int)kc_strtol("  -0x1F", 0, 16),
              (int)(kc_strrchr(path, '/') - path), kc_strstr("find the word", "the"));
    kc_printf("getchar: %d %d\n", kc_getchar(), kc_getchar());
    kc_printf("devices: add %d again %d del %d again %d\n", kc_add_dev(own_dev), kc_add_dev(own_dev),
              kc_del_dev("qvdev"), kc_del_dev("qvdev"));
    kc_printf("unknown: %d\n", (int)kc_a0(0xB8, 1, 2, 3));
    return 0;
}

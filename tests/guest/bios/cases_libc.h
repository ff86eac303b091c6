/* printf cases and the sort data of the libc program: compiled into the
 * program and into the host test, whose snprintf and std::sort give the
 * expected output. */
#ifndef QV_CASES_LIBC_H
#define QV_CASES_LIBC_H

typedef struct PrintfCase {
    const char *fmt;
    unsigned a, b; /* two word arguments, or... */
    const char *s; /* ...when set, this string twice */
} PrintfCase;

static const PrintfCase printf_cases[] = {
    {"%d|%i", (unsigned)-42, 17u, 0},
    {"%5d|%-5d|", 42u, (unsigned)-7, 0},
    {"%05d|%03d", (unsigned)-42, 7u, 0},
    {"%u|%u", 4000000000u, 0u, 0},
    {"%x %X", 0xBEEFu, 0xC0DEu, 0},
    {"%08x|%-8X|", 0x1234u, 0xABu, 0},
    {"%c%c", 'o', 'k', 0},
    {"[%s][%s]", 0, 0, "text"},
    {"[%8s][%-8s]", 0, 0, "pad"},
    {"100%% %d", 100u, 0u, 0},
    {"%ld %lx", 123456789u, 0xFFFFFFFFu, 0},
    {"%d %d", 0x80000000u, 0u, 0},
};
#define PRINTF_CASES (sizeof printf_cases / sizeof printf_cases[0])

/* Flags the kernel reads in any order among the width's digits, and the
 * alternate form: host_fmt is the same request in the order the host's
 * snprintf takes. */
typedef struct PrintfFlagCase {
    const char *fmt, *host_fmt;
    unsigned a, b;
} PrintfFlagCase;

static const PrintfFlagCase printf_flag_cases[] = {
    {"%2-d|%5-x|", "%-2d|%-5x|", 7u, 0xABu},
    {"%3-u|%4-d|", "%-3u|%-4d|", 9u, (unsigned)-5},
    {"%#x|%#X", "%#x|%#X", 0x1Fu, 0xABu},
    {"%#10x|%-#10x|", "%#10x|%-#10x|", 0x1234u, 5u},
    {"%#08x|%#x", "%#08x|%#x", 0x1234u, 0u},
};
#define PRINTF_FLAG_CASES (sizeof printf_flag_cases / sizeof printf_flag_cases[0])

/* The console's rand: x = x * 0x41C64E6D + 0x3039, bits 16..30 out. */
#define SORT_SEED 1u
#define SORT_COUNT 300u
static inline unsigned sort_rand(unsigned *x) {
    *x = *x * 0x41C64E6Du + 0x3039u;
    return (*x >> 16) & 0x7FFFu;
}
/* FNV-1a over the words of a sorted array. */
static inline unsigned fnv_words(const int *v, unsigned n) {
    unsigned h = 2166136261u, i, k;
    for (i = 0; i < n; i++)
        for (k = 0; k < 4; k++) h = (h ^ (((unsigned)v[i] >> (8 * k)) & 0xFFu)) * 16777619u;
    return h;
}

#endif

/* The C library of the A0h vector: strings, memory, conversions, rand,
 * qsort and bsearch, as the console's kernel offers them to programs
 * (and uses some of them itself). */
#include "kernel.h"

/* Copies upward one byte at a time, so overlapping ranges come out right only when dst is not
   above src; k_memmove relies on this. A null pointer gives 0 even when n is 0. */
void *k_memcpy(void *dst, const void *src, uint32_t n) {
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
    if (!d || !s) return 0;
    while (n--) *d++ = *s++;
    return dst;
}

void *k_memset(void *dst, int c, uint32_t n) {
    uint8_t *d = (uint8_t *)dst;
    if (!d) return 0;
    while (n--) *d++ = (uint8_t)c;
    return dst;
}

void *k_memmove(void *dst, const void *src, uint32_t n) {
    uint8_t *d = (uint8_t *)dst;
    const uint8_t *s = (const uint8_t *)src;
    if (!d || !s) return 0;
    /* An upward copy is sound unless dst starts inside the source. With dst two bytes above src
       and n = 4, it would overwrite s[2] before reading it, so that case copies from the last byte
       down. */
    if (d <= s || d >= s + n) return k_memcpy(dst, src, n);
    while (n--) d[n] = s[n];
    return dst;
}

int k_memcmp(const void *a, const void *b, uint32_t n) {
    const uint8_t *x = (const uint8_t *)a, *y = (const uint8_t *)b;
    for (; n; n--, x++, y++)
        if (*x != *y) return (int)*x - (int)*y;
    return 0;
}

void *k_memchr(const void *s, int c, uint32_t n) {
    const uint8_t *p = (const uint8_t *)s;
    for (; n; n--, p++)
        if (*p == (uint8_t)c) return (void *)p;
    return 0;
}

uint32_t k_strlen(const char *s) {
    uint32_t n = 0;
    if (!s) return 0;
    while (s[n]) n++;
    return n;
}

char *k_strcpy(char *dst, const char *src) {
    char *d = dst;
    if (!dst || !src) return 0;
    while ((*d++ = *src++) != '\0') {
    }
    return dst;
}

/* strncpy pads with zeros up to n, as the C library's does. */
char *k_strncpy(char *dst, const char *src, uint32_t n) {
    uint32_t i = 0;
    if (!dst || !src) return 0;
    /* A src of n or more characters leaves no terminator: a 20-character card name fills its
       20-byte directory field completely. */
    for (; i < n && src[i]; i++) dst[i] = src[i];
    for (; i < n; i++) dst[i] = '\0';
    return dst;
}

char *k_strcat(char *dst, const char *src) {
    if (!dst || !src) return 0;
    k_strcpy(dst + k_strlen(dst), src);
    return dst;
}

char *k_strncat(char *dst, const char *src, uint32_t n) {
    char *d;
    if (!dst || !src) return 0;
    /* n limits the characters taken from src, not the size of dst, which needs room for its old
       text, up to n more and the terminator. */
    d = dst + k_strlen(dst);
    while (n-- && *src) *d++ = *src++;
    *d = '\0';
    return dst;
}

int k_strcmp(const char *a, const char *b) {
    /* Two nulls compare equal, and a null sorts before any string. */
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    while (*a && *a == *b) a++, b++;
    return (int)(uint8_t)*a - (int)(uint8_t)*b;
}

int k_strncmp(const char *a, const char *b, uint32_t n) {
    if (!a || !b) return a == b ? 0 : a ? 1 : -1;
    for (; n; n--, a++, b++) {
        if (*a != *b) return (int)(uint8_t)*a - (int)(uint8_t)*b;
        if (!*a) break;
    }
    return 0;
}

char *k_strchr(const char *s, int c) {
    if (!s) return 0;
    for (;; s++) {
        /* The match is tested before the end, so searching for '\0' returns the terminator's
           address rather than 0. */
        if (*s == (char)c) return (char *)s;
        if (!*s) return 0;
    }
}

char *k_strrchr(const char *s, int c) {
    const char *last = 0;
    if (!s) return 0;
    for (;; s++) {
        if (*s == (char)c) last = s;
        if (!*s) return (char *)last;
    }
}

char *k_strstr(const char *s, const char *w) {
    uint32_t n;
    if (!s || !w) return 0;
    n = k_strlen(w);
    for (; *s; s++)
        if (!k_strncmp(s, w, n)) return (char *)s;
    /* Only an empty s gets here with an empty w, since otherwise the first comparison of zero
       characters already matches. */
    return n ? 0 : (char *)s;
}

int k_toupper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
int k_tolower(int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

int32_t k_abs(int32_t v) { return v < 0 ? -v : v; }

static int digit_of(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    /* Larger than any base up to 36, so a character that is no digit ends the loop in k_strtol. */
    return 99;
}

/* strtol: leading blanks, a sign, "0x" for base 16 or 0, a leading '0'
 * meaning octal for base 0. */
int32_t k_strtol(const char *s, char **end, int base) {
    const char *p = s;
    uint32_t v = 0;
    int neg = 0, any = 0, d;
    if (!s) return 0;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') p++;
    if (*p == '-' || *p == '+') neg = *p++ == '-';
    /* The prefix counts only with a hex digit after it: "0xg" reads as 0 and leaves *end at the
       'x'. */
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && digit_of(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        base = p[0] == '0' ? 8 : 10;
    }
    /* Unsigned arithmetic wraps modulo 2^32 instead of clamping, so "4294967297" gives 1. */
    for (; (d = digit_of(*p)) < base; p++, any = 1) v = v * (uint32_t)base + (uint32_t)d;
    /* Without a digit *end goes back to s itself, before any blanks or sign skipped. */
    if (end) *end = (char *)(any ? p : s);
    return neg ? (int32_t)(0u - v) : (int32_t)v;
}

/* The wrapped 32 bits survive the signed return, so "4294967295" still comes back as 0xFFFFFFFF. */
uint32_t k_strtoul(const char *s, char **end, int base) { return (uint32_t)k_strtol(s, end, base); }
int32_t k_atoi(const char *s) { return k_strtol(s, 0, 10); }

/* The console's generator: x = x * 0x41C64E6D + 0x3039, 15 bits out. */
static uint32_t k_rand_state = 0x24040001u;
int k_rand(void) {
    k_rand_state = k_rand_state * 0x41C64E6Du + 0x3039u;
    return (int)((k_rand_state >> 16) & 0x7FFFu);
}
void k_srand(uint32_t seed) { k_rand_state = seed; }

typedef int (*KCompare)(const void *, const void *);

static void swap_bytes(uint8_t *a, uint8_t *b, uint32_t size) {
    while (size--) {
        uint8_t t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

/* Shell sort: no recursion on the caller's stack, any element size. */
void k_qsort(void *base, uint32_t n, uint32_t size, KCompare cmp) {
    uint8_t *b = (uint8_t *)base;
    uint32_t gap, i, j;
    if (!b || !cmp || size == 0) return;
    /* Ten elements use gaps 5, 2 and 1; the last pass is a plain insertion sort, which guarantees
       the order. Fewer than two give gap 0 and no work. The test j >= gap keeps the unsigned j -
       gap from wrapping. Equal elements may change their relative order. */
    for (gap = n / 2; gap > 0; gap /= 2)
        for (i = gap; i < n; i++)
            for (j = i; j >= gap && cmp(b + (j - gap) * size, b + j * size) > 0; j -= gap)
                swap_bytes(b + (j - gap) * size, b + j * size, size);
}

void *k_bsearch(const void *key, const void *base, uint32_t n, uint32_t size, KCompare cmp) {
    const uint8_t *b = (const uint8_t *)base;
    /* The candidates are lo up to but not including hi, and the array must already ascend by cmp,
       which gets the key first. With n = 5 the first probe is 2; a smaller key sets hi to 2 and
       probes 1. Among duplicates, whichever is probed first is returned. */
    uint32_t lo = 0, hi = n;
    if (!b || !cmp) return 0;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        int c = cmp(key, b + mid * size);
        if (c == 0) return (void *)(b + mid * size);
        if (c < 0)
            hi = mid;
        else
            lo = mid + 1;
    }
    return 0;
}

/* A name of at most max characters against a pattern: '?' stands for
 * any one character, '*' for the rest of the name; otherwise the whole
 * name must match the whole pattern. */
int k_name_matches(const char *name, const char *pattern, uint32_t max) {
    uint32_t i;
    for (i = 0; i < max; i++) {
        if (pattern[i] == '*') return 1;
        /* '*' was handled above, so "AB*" matches "AB", while "A?" does not match "A": '?' needs a
           character. */
        if (!name[i]) return !pattern[i];
        if (pattern[i] != '?' && pattern[i] != name[i]) return 0;
    }
    /* All max characters matched, and name[max] is not read. The pattern must have room for index
       max, as the 22-byte k_find_pattern has for 20. */
    return !pattern[max] || pattern[max] == '*';
}

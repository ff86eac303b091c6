/* A game's calls seen from the function-entry trace: main calls three
 * routines of its own in a known order, and hands a Shift-JIS line to its
 * text routine, which copies the bytes it was given into the results. The
 * first three values are the routines' addresses; then the calls' order
 * as the routines saw it; then the bytes the text routine saw. */
#include "guest.h"

static volatile uint32_t order[4];
static volatile uint32_t calls;

static void __attribute__((noinline)) first(uint32_t a) { order[calls++] = a; }
static void __attribute__((noinline)) second(uint32_t a) { order[calls++] = a; }

/* セーブしますか: the test's translation table replaces it. */
static const char save[] = "\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7\x82\xa9";
static volatile uint8_t seen[32];

static void __attribute__((noinline)) show(const char *s) {
    uint32_t i = 0;
    for (; s[i] && i < sizeof seen - 1; i++) seen[i] = (uint8_t)s[i];
    seen[i] = 0;
}

int main(void) {
    qv_put((uint32_t)&first);
    qv_put((uint32_t)&second);
    qv_put((uint32_t)&show);
    first(1);
    second(2);
    first(3);
    show(save);
    for (uint32_t i = 0; i < calls; i++) qv_put(order[i]);
    for (uint32_t i = 0; seen[i]; i++) qv_put(seen[i]);
    return 0;
}

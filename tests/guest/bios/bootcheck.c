/* Booted from a test disc: prints, through the kernel's printf, the stack
 * it was entered on and the thread and event tables the kernel laid out,
 * then whether the pattern block after its text arrived whole with its
 * BSS tail cleared. */
#include "bootcheck.h"
#include "kcall.h"

extern unsigned entry_sp;

int main(void) {
    const volatile unsigned *w = (const volatile unsigned *)BOOTCHECK_PATTERN;
    unsigned n = w[0], i, bad = 0, first_bad = 0;
    unsigned bss_from = n - BOOTCHECK_BSS / 4u;
    kc_printf("bootcheck: stack %08x tcb %d event %d\n", entry_sp, *(volatile unsigned *)0x80000114u / 0xC0u,
              *(volatile unsigned *)0x80000124u / 28u);
    for (i = 1; i < n; i++) {
        unsigned want = i >= bss_from ? 0u : bootcheck_word(i);
        if (w[i] != want) {
            if (!bad) first_bad = i;
            bad++;
        }
    }
    if (n == 0)
        kc_printf("bootcheck: no pattern\n");
    else if (bad)
        kc_printf("bootcheck: %u of %u words wrong, the first at %u\n", bad, n, first_bad);
    else
        kc_printf("bootcheck: %u bytes intact, bss clear\n", n * 4u);
    return 0;
}

/* Main RAM's size as the program sees it: different words stored at
 * 0x80000100 and 0x80200100, which are one word when RAM is 2 MiB (the
 * second a mirror of the first) and two with 8 MiB, then read back. The
 * kernel keeps its table pointers at 0x100, so the first word is put back
 * before anything else runs. */
#include "kcall.h"

#define LOW (*(volatile unsigned *)0x80000100u)
#define HIGH (*(volatile unsigned *)0x80200100u)

int main(void) {
    unsigned kept, low, high;
    kc_enter_critical();
    kept = LOW;
    LOW = 0x11111111u;
    HIGH = 0x22222222u;
    low = LOW;
    high = HIGH;
    LOW = kept;
    kc_exit_critical();
    kc_printf("ram8: low %08x high %08x\n", low, high);
    return 0;
}

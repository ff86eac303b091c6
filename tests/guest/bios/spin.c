/* A program that hangs the way a wedged game does: interrupts masked, it
 * spins in one place forever, storing nothing, while the console's frames
 * go on. The freeze watchdog must call it a spin freeze. */
#include "kcall.h"

static volatile unsigned spins;

int main(void) {
    kc_enter_critical();
    kc_printf("spin: looping with interrupts masked\n");
    for (;;) (void)spins;
    return 0;
}

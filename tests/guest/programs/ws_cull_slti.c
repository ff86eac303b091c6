/* A game's screen-edge culls: objects at a row of x positions are tested
 * against the right edge of a 320-wide screen by one SLTI at the global
 * label ws_slti_site, and against both edges of the screen by a pair of
 * compares (width 320, height 224) at ws_auto_site, the shape automatic
 * detection recognises. Values: the two site addresses, then per x the
 * answer of each (1 = on screen, kept). */
#include "guest.h"

extern char ws_slti_site[], ws_auto_site[];

static const int kXs[] = {-60, -40, 0, 160, 319, 320, 340, 372, 373, 400};

__attribute__((noinline)) static int left_of_right_edge(int x) {
    int r;
    __asm__ volatile(".set push\n.set noreorder\n.globl ws_slti_site\nws_slti_site:\n\tslti %0, %1, 320\n.set pop\n"
                     : "=r"(r)
                     : "r"(x));
    return r;
}

__attribute__((noinline)) static int on_screen(int x, int y) {
    int in_x, in_y;
    __asm__ volatile(".set push\n.set noreorder\n.globl ws_auto_site\nws_auto_site:\n\tslti %0, %2, 320\n"
                     "\tslti %1, %3, 224\n.set pop\n"
                     : "=&r"(in_x), "=&r"(in_y)
                     : "r"(x), "r"(y));
    return in_x & in_y;
}

int main(void) {
    qv_put((uint32_t)ws_slti_site);
    qv_put((uint32_t)ws_auto_site);
    for (unsigned i = 0; i < sizeof kXs / sizeof kXs[0]; i++) {
        qv_put((uint32_t)left_of_right_edge(kXs[i]));
        qv_put((uint32_t)on_screen(kXs[i], 100));
    }
    return 0;
}

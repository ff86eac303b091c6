/* A game's text routines seen from the translator: the program hands its
 * Shift-JIS lines in a0 to the kernel's puts (A0h function 3Eh) and to a
 * routine of its own, and says which line it is on the console first. The host's translation tables decide what the
 * kernel actually prints. */
#include "guest.h"

/* A call of the A0h vector through jalr, the way compiled code calls a
 * routine by pointer. */
static void kernel_puts(const char *s) {
    register const char *a0 __asm__("$4") = s;
    register uint32_t t1 __asm__("$9") = 0x3Eu;
    register uint32_t t2 __asm__("$10") = 0xA0u;
    __asm__ volatile("jalr %2\n\tnop"
                     : "+r"(a0), "+r"(t1), "+r"(t2)
                     :
                     : "$2", "$3", "$5", "$6", "$7", "$8", "$11", "$12", "$13", "$14", "$15", "$24", "$25", "$31",
                       "memory");
}

/* セーブしますか (translated by the test's table) and アイテム (not). */
static const char save[] = "\x83\x5a\x81\x5b\x83\x75\x82\xb5\x82\xdc\x82\xb7\x82\xa9";
static const char item[] = "\x83\x41\x83\x43\x83\x65\x83\x80";

/* The game's own text routine in RAM: it writes the bytes it is handed
 * straight to the console. */
static void __attribute__((noinline)) show(const char *s) {
    qv_tty_text(s);
    qv_tty_text("\n");
}

int main(void) {
    qv_tty_text("xlate: save\n");
    kernel_puts(save);
    qv_tty_text("xlate: item\n");
    kernel_puts(item);
    qv_tty_text("xlate: own\n");
    show(save);
    qv_tty_text("xlate: done\n");
    for (;;) {
    }
    return 0;
}

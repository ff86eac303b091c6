/* Guest-side runtime of the test programs: the C half of the exception
 * handler and the memory functions the compiler may call. */
#include "guest.h"

#include <stddef.h>

/* Records exceptions in the results block and decides where the program resumes, and supplies
   byte-wise memory functions and console output. The hook starts null, so until a program sets one
   the handler resumes four bytes past EPC. */
qv_exc_hook_fn qv_exc_hook;

#define COP0_READ(reg, out) __asm__ volatile("mfc0 %0, $" #reg "\n\tnop" : "=r"(out))

uint32_t qv_exception(void);
uint32_t qv_exception(void) {
    uint32_t cause, epc, badv, sr;
    COP0_READ(13, cause);
    COP0_READ(14, epc);
    COP0_READ(8, badv);
    COP0_READ(12, sr);
    volatile QvGuestResults *r = QV_RESULTS;
    uint32_t i = r->exc_count;
    if (i < QV_GUEST_MAX_EXC) {
        r->exc_cause[i] = cause;
        r->exc_epc[i] = epc;
        r->exc_badvaddr[i] = badv;
        r->exc_sr[i] = sr;
    }
    /* Counts on after the sixteen slots are full, so a larger count shows that later exceptions
       went unrecorded. */
    r->exc_count = i + 1u;
    if (qv_exc_hook) return qv_exc_hook(cause, epc);
    return epc + 4u;
}

void *memcpy(void *dst, const void *src, size_t n);
void *memset(void *dst, int c, size_t n);
void *memcpy(void *dst, const void *src, size_t n) {
    unsigned char *d = dst;
    const unsigned char *s = src;
    while (n--) *d++ = *s++;
    return dst;
}
void *memset(void *dst, int c, size_t n) {
    unsigned char *d = dst;
    while (n--) *d++ = (unsigned char)c;
    return dst;
}

#define TTY_TX (*(volatile uint8_t *)0xBF802023u)

void qv_tty_text(const char *s) {
    while (*s) TTY_TX = (uint8_t)*s++;
}

void qv_tty_number(uint32_t v) {
    char digits[12];
    int n = 0;
    /* Digits come out lowest first, so 120 is stored as 0, 2, 1 and sent from the end; testing
       last makes zero print one digit. */
    do {
        digits[n++] = (char)('0' + v % 10u);
        v /= 10u;
    } while (v);
    while (n) TTY_TX = (uint8_t)digits[--n];
}

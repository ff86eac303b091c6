/* Console output: putchar, puts and printf write to the expansion port's
 * serial transmit register, where a debug console listens; a call the
 * kernel does not have says so there once per call and answers 0. */
#include <stdarg.h>

#include "kernel.h"

#define TTY_TX (*(volatile uint8_t *)0xBF802023u)

int k_putchar(int c) {
    TTY_TX = (uint8_t)c;
    return c;
}

/* puts of the console adds the line end itself. */
int k_puts(const char *s) {
    if (!s) s = "<NULL>";
    while (*s) k_putchar(*s++);
    k_putchar('\n');
    return 1;
}

/* prefix (a sign or "0x"), then s, within width: space padding goes
 * before the prefix, zero padding after it, left justification after s. */
static int put_padded(const char *prefix, const char *s, int len, int width, int left, char pad) {
    int plen = 0, i;
    while (prefix[plen]) plen++;
    if (!left && pad == ' ')
        for (i = plen + len; i < width; i++) k_putchar(' ');
    for (i = 0; i < plen; i++) k_putchar(prefix[i]);
    if (!left && pad == '0')
        for (i = plen + len; i < width; i++) k_putchar('0');
    for (i = 0; i < len; i++) k_putchar(s[i]);
    if (left)
        for (i = plen + len; i < width; i++) k_putchar(' ');
    return plen + len > width ? plen + len : width;
}

/* Digits of v in base into the end of buf; returns the first digit. */
static char *digits(char *end, uint32_t v, uint32_t base, int upper) {
    const char *set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    *--end = '\0';
    do {
        *--end = set[v % base];
        v /= base;
    } while (v);
    return end;
}

/* %d %i %u %x %X %s %c %p and %%, with a width and the flags '-', '0' and
 * '#' (a "0x" or "0X" before a non-zero hexadecimal value) in any order
 * among its digits, as the console's kernel reads them ("%2-d" is
 * "%-2d"), and an ignored 'l' or 'h'. Returns the characters written. */
int k_printf(const char *fmt, ...) {
    va_list ap;
    char buf[16];
    int count = 0;
    va_start(ap, fmt);
    while (*fmt) {
        char c = *fmt++;
        int left = 0, alt = 0, width = 0, len;
        char pad = ' ';
        const char *s, *prefix = "";
        if (c != '%') {
            k_putchar(c);
            count++;
            continue;
        }
        for (;; fmt++) {
            if (*fmt == '-') {
                left = 1;
            } else if (*fmt == '#') {
                alt = 1;
            } else if (*fmt == '0' && width == 0) {
                pad = '0';
            } else if (*fmt >= '0' && *fmt <= '9') {
                width = width * 10 + (*fmt - '0');
            } else {
                break;
            }
        }
        while (*fmt == 'l' || *fmt == 'h') fmt++;
        if (left) pad = ' ';
        c = *fmt ? *fmt++ : '\0';
        switch (c) {
        case 'd':
        case 'i': {
            int32_t v = va_arg(ap, int32_t);
            s = digits(buf + sizeof buf, v < 0 ? 0u - (uint32_t)v : (uint32_t)v, 10, 0);
            if (v < 0) prefix = "-";
            break;
        }
        case 'u': s = digits(buf + sizeof buf, va_arg(ap, uint32_t), 10, 0); break;
        case 'x':
        case 'p':
        case 'X': {
            const uint32_t v = va_arg(ap, uint32_t);
            s = digits(buf + sizeof buf, v, 16, c == 'X');
            if (alt && v) prefix = c == 'X' ? "0X" : "0x";
            break;
        }
        case 'c':
            buf[0] = (char)va_arg(ap, int);
            buf[1] = '\0';
            s = buf;
            break;
        case 's':
            s = va_arg(ap, const char *);
            if (!s) s = "<NULL>";
            pad = ' ';
            break;
        case '%': s = "%"; break;
        default:
            /* An unknown conversion is printed as written. */
            k_putchar('%');
            count++;
            if (!c) continue;
            buf[0] = c;
            buf[1] = '\0';
            s = buf;
            break;
        }
        for (len = 0; s[len]; len++) {
        }
        count += put_padded(prefix, s, len, width, left, pad);
    }
    va_end(ap);
    return count;
}

/* getchar reads the console's TTY, which has no input here: end of file. */
int k_getchar(void) { return -1; }

int k_unknown_call(uint32_t vector, uint32_t number) {
    k_printf("BIOS: %02Xh call %02Xh is not served; returning 0\n", vector, number);
    return 0;
}

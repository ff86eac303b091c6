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

static void put_padded(const char *s, int len, int width, int left, char pad) {
    int i;
    if (!left)
        for (i = len; i < width; i++) k_putchar(pad);
    for (i = 0; i < len; i++) k_putchar(s[i]);
    if (left)
        for (i = len; i < width; i++) k_putchar(' ');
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

/* %d %i %u %x %X %s %c %p and %%, with '-', '0', a width and an ignored
 * 'l' or 'h'. Returns the characters written. */
int k_printf(const char *fmt, ...) {
    va_list ap;
    char buf[16];
    int count = 0;
    va_start(ap, fmt);
    while (*fmt) {
        char c = *fmt++;
        int left = 0, width = 0, len;
        char pad = ' ';
        const char *s;
        if (c != '%') {
            k_putchar(c);
            count++;
            continue;
        }
        for (;; fmt++) {
            if (*fmt == '-') {
                left = 1;
            } else if (*fmt == '0') {
                pad = '0';
            } else {
                break;
            }
        }
        while (*fmt >= '0' && *fmt <= '9') width = width * 10 + (*fmt++ - '0');
        while (*fmt == 'l' || *fmt == 'h') fmt++;
        if (left) pad = ' ';
        c = *fmt ? *fmt++ : '\0';
        switch (c) {
        case 'd':
        case 'i': {
            int32_t v = va_arg(ap, int32_t);
            uint32_t mag = v < 0 ? 0u - (uint32_t)v : (uint32_t)v;
            s = digits(buf + sizeof buf, mag, 10, 0);
            len = (int)(buf + sizeof buf - 1 - s);
            if (v < 0) {
                /* The sign goes before zero padding, after space padding. */
                if (pad == '0') {
                    k_putchar('-');
                    put_padded(s, len, width - 1, left, pad);
                } else {
                    *(char *)--s = '-';
                    put_padded(s, len + 1, width, left, pad);
                }
                count += (len + 1 > width ? len + 1 : width);
                continue;
            }
            break;
        }
        case 'u': s = digits(buf + sizeof buf, va_arg(ap, uint32_t), 10, 0); break;
        case 'x':
        case 'p': s = digits(buf + sizeof buf, va_arg(ap, uint32_t), 16, 0); break;
        case 'X': s = digits(buf + sizeof buf, va_arg(ap, uint32_t), 16, 1); break;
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
        put_padded(s, len, width, left, pad);
        count += len > width ? len : width;
    }
    va_end(ap);
    return count;
}

int k_unknown_call(uint32_t vector, uint32_t number) {
    k_printf("BIOS: %02Xh call %02Xh is not served; returning 0\n", vector, number);
    return 0;
}

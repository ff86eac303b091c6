#include "core/guest_tty.h"

#include <cstdio>

namespace {
char s_guest_tty_ring[PSX_GUEST_TTY_RING];
uint64_t s_guest_tty_total;
char s_guest_tty_line[PSX_GUEST_TTY_LINE + 1];
size_t s_guest_tty_line_len;

void flush_line() {
    s_guest_tty_line[s_guest_tty_line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", s_guest_tty_line);
    s_guest_tty_line_len = 0;
}
} // namespace

extern "C" void psx_guest_tty_putchar(int c) {
    char ch = static_cast<char>(c);
    s_guest_tty_ring[s_guest_tty_total % PSX_GUEST_TTY_RING] = ch;
    s_guest_tty_total++;
    if (ch == '\n') {
        flush_line();
        return;
    }
    if (s_guest_tty_line_len >= PSX_GUEST_TTY_LINE) {
        flush_line();
        if (ch != '\r') s_guest_tty_line[s_guest_tty_line_len++] = ch;
        return;
    }
    if (ch == '\r') return;
    s_guest_tty_line[s_guest_tty_line_len++] = ch;
}

extern "C" size_t psx_guest_tty_snapshot(char *dst, size_t cap, uint64_t *total) {
    uint64_t n = cap;
    if (n > PSX_GUEST_TTY_RING) n = PSX_GUEST_TTY_RING;
    if (n > s_guest_tty_total) n = s_guest_tty_total;
    if (total) *total = s_guest_tty_total;
    if (dst)
        for (uint64_t i = 0; i < n; i++)
            dst[i] = s_guest_tty_ring[(s_guest_tty_total - n + i) % PSX_GUEST_TTY_RING];
    return static_cast<size_t>(n);
}

extern "C" void psx_guest_tty_reset(void) {
    s_guest_tty_total = 0;
    s_guest_tty_line_len = 0;
}

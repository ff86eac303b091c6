#include "core/guest_tty.h"

#include <cstdio>

namespace {
// The guest's console: the last characters it printed, their count since
// the reset, and the line being gathered for stderr.
struct GuestTty {
    uint64_t total = 0;
    size_t line_len = 0;
    char line[PSX_GUEST_TTY_LINE + 1] = {};
    char ring[PSX_GUEST_TTY_RING] = {};
};
GuestTty tty;

void flush_line() {
    tty.line[tty.line_len] = '\0';
    std::fprintf(stderr, "tty: %s\n", tty.line);
    tty.line_len = 0;
}
} // namespace

extern "C" void psx_guest_tty_putchar(int c) {
    char ch = static_cast<char>(c);
    tty.ring[tty.total % PSX_GUEST_TTY_RING] = ch;
    tty.total++;
    if (ch == '\n') {
        flush_line();
        return;
    }
    if (tty.line_len >= PSX_GUEST_TTY_LINE) {
        flush_line();
        if (ch != '\r') tty.line[tty.line_len++] = ch;
        return;
    }
    if (ch == '\r') return;
    tty.line[tty.line_len++] = ch;
}

extern "C" size_t psx_guest_tty_snapshot(char *dst, size_t cap, uint64_t *total) {
    uint64_t n = cap;
    if (n > PSX_GUEST_TTY_RING) n = PSX_GUEST_TTY_RING;
    if (n > tty.total) n = tty.total;
    if (total) *total = tty.total;
    if (dst)
        for (uint64_t i = 0; i < n; i++)
            dst[i] = tty.ring[(tty.total - n + i) % PSX_GUEST_TTY_RING];
    return static_cast<size_t>(n);
}

extern "C" void psx_guest_tty_reset(void) { tty = GuestTty{}; }

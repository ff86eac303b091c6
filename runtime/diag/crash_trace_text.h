/* Text building for the crash report and the freeze files, safe inside a
 * signal handler: no allocation, no locale, no stdio. A buffer keeps its
 * text zero-terminated; an append that does not fit is dropped whole, and
 * every later append fails too, so the text is a clean prefix. */
#ifndef PSX_CRASH_TRACE_TEXT_H
#define PSX_CRASH_TRACE_TEXT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "diag/json_out.h"

struct CPUState;

namespace crash_text {

struct Buf {
    char *data;
    size_t cap; // bytes, including the terminating zero
    size_t len;
    bool full; // an append was dropped

    void reset() {
        len = 0;
        full = false;
        if (cap) data[0] = '\0';
    }
    // Appends n bytes whole or not at all.
    bool raw(const char *s, size_t n) {
        if (full) return false;
        if (len + n + 1 > cap) {
            full = true;
            return false;
        }
        for (size_t i = 0; i < n; i++) data[len + i] = s[i];
        len += n;
        data[len] = '\0';
        return true;
    }
    bool put(const char *s) {
        size_t n = 0;
        while (s[n]) n++;
        return raw(s, n);
    }
    bool ch(char c) { return raw(&c, 1); }
    bool u64(uint64_t v) {
        char t[24];
        int n = 0;
        do {
            t[sizeof t - 1 - n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v);
        return raw(t + sizeof t - n, static_cast<size_t>(n));
    }
    bool i64(int64_t v) {
        if (v >= 0) return u64(static_cast<uint64_t>(v));
        char t[24];
        Buf b{t, sizeof t, 0, false};
        b.ch('-');
        b.u64(static_cast<uint64_t>(0) - static_cast<uint64_t>(v));
        return raw(t, b.len);
    }
    // digits 0: as few as the value needs; upper selects A..F.
    bool hex(uint64_t v, int digits, bool upper = true, bool prefix = true) {
        char t[20];
        int n = 0;
        const char *d = upper ? "0123456789ABCDEF" : "0123456789abcdef";
        do {
            t[sizeof t - 1 - n++] = d[v & 15];
            v >>= 4;
        } while (v || n < digits);
        char o[24];
        size_t k = 0;
        if (prefix) {
            o[k++] = '0';
            o[k++] = 'x';
        }
        for (int i = 0; i < n; i++) o[k++] = t[sizeof t - n + i];
        return raw(o, k);
    }
    // A quoted "0x%08X".
    bool q32(uint32_t v) {
        char t[16];
        Buf b{t, sizeof t, 0, false};
        b.ch('"');
        b.hex(v, 8);
        b.ch('"');
        return raw(t, b.len);
    }
    // Bytes as two lower-case hex digits each, stopping at the limit.
    void hexrun(const uint8_t *p, size_t n) {
        static const char d[] = "0123456789abcdef";
        for (size_t i = 0; i < n; i++) {
            const char two[2] = {d[p[i] >> 4], d[p[i] & 15]};
            if (!raw(two, 2)) return;
        }
    }
    // s escaped for a JSON string (without quotes): quote and backslash get
    // a backslash, control characters are dropped (or become spaces), and
    // the text stops before it would pass max bytes.
    bool esc(const char *s, size_t max, bool ctl_space = false) {
        char t[1025];
        if (max > sizeof t - 1) max = sizeof t - 1;
        const unsigned flags = PSX_JSON_HIGH_RAW | (ctl_space ? PSX_JSON_CONTROL_SPACE : PSX_JSON_CONTROL_DROP);
        return raw(t, json_escape_text(t, max + 1, s, s ? strlen(s) : 0, flags));
    }
};

// "%Y-%m-%dT%H:%M:%SZ" for seconds since the epoch, without the C library.
inline void utc_stamp(Buf &b, int64_t t) {
    int64_t days = t / 86400, rem = t % 86400;
    if (rem < 0) {
        rem += 86400;
        days--;
    }
    // Days to a civil date (proleptic Gregorian).
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) y++;
    auto two = [&b](int64_t v) {
        b.ch(static_cast<char>('0' + v / 10));
        b.ch(static_cast<char>('0' + v % 10));
    };
    b.i64(y);
    b.ch('-');
    two(m);
    b.ch('-');
    two(d);
    b.ch('T');
    two(rem / 3600);
    b.ch(':');
    two(rem / 60 % 60);
    b.ch(':');
    two(rem % 60);
    b.ch('Z');
}

// The guest CPU as one JSON object on one line (pc, hi, lo, sr, cause,
// epc, iec, im2, gpr).
void cpu_json(Buf &b, const struct ::CPUState *c);
// The RAM peeks object: ra, s0, jal_target, overlay_80165000 and, when
// asked, the whole scratchpad. A null CPU reads from address 0.
void ram_peeks_json(Buf &b, const struct ::CPUState *cpu, bool with_scratchpad);

// An absolute CLOCK_MONOTONIC deadline ms from now (for sem_clockwait):
// a wall-clock step does not stretch or cut the wait.
inline void deadline_in(struct timespec &t, long ms) {
    clock_gettime(CLOCK_MONOTONIC, &t);
    t.tv_nsec += ms * 1000000L;
    t.tv_sec += t.tv_nsec / 1000000000L;
    t.tv_nsec %= 1000000000L;
}

} // namespace crash_text

#endif

#include "diag/json_out.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats at the end of the text when the result fits before the limit;
// the buffer is left as it was otherwise.
bool append_v(PsxJsonOut *o, size_t limit, const char *fmt, va_list ap) {
    if (o->failed || o->len >= limit) return false;
    size_t avail = limit - o->len;
    int n = std::vsnprintf(o->buf + o->len, avail, fmt, ap);
    if (n < 0 || (size_t)n >= avail) {
        o->buf[o->len] = '\0';
        return false;
    }
    o->len += (size_t)n;
    return true;
}

size_t body_limit(const PsxJsonOut *o) { return o->cap > o->reserve ? o->cap - o->reserve + 1 : 0; }

} // namespace

extern "C" {

void psx_json_begin(PsxJsonOut *o, char *buf, int size, size_t reserve) {
    o->buf = buf;
    o->cap = buf && size > 0 ? (size_t)size : 0;
    o->len = 0;
    o->reserve = reserve;
    o->failed = o->cap == 0 || o->cap <= reserve;
    if (o->cap) buf[0] = '\0';
}

void psx_json_put(PsxJsonOut *o, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    if (!append_v(o, body_limit(o), fmt, ap)) o->failed = 1;
    va_end(ap);
}

int psx_json_put_item(PsxJsonOut *o, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    bool ok = append_v(o, body_limit(o), fmt, ap);
    va_end(ap);
    return ok ? 1 : 0;
}

void psx_json_put_tail(PsxJsonOut *o, const char *text) {
    if (o->failed) return;
    size_t n = std::strlen(text);
    if (o->len + n + 1 > o->cap) {
        o->failed = 1;
        return;
    }
    std::memcpy(o->buf + o->len, text, n + 1);
    o->len += n;
}

size_t psx_json_room(const PsxJsonOut *o) { return o->cap > o->len ? o->cap - o->len : 0; }

int psx_json_end(PsxJsonOut *o) {
    if (o->failed) {
        if (o->cap) o->buf[0] = '\0';
        o->len = 0;
        return 0;
    }
    return (int)o->len;
}

size_t json_escape_string(char *out, size_t cap, const char *in) {
    if (!out || !cap) return 0;
    size_t len = 0;
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(in); p && *p;) {
        char piece[8];
        size_t n = 1, step = 1;
        if (*p < 0x20) {
            n = (size_t)std::snprintf(piece, sizeof piece, "\\u%04X", *p);
        } else if (*p == '"' || *p == '\\') {
            piece[0] = '\\';
            piece[1] = (char)*p;
            n = 2;
        } else {
            // A UTF-8 sequence moves as one piece, so the text never ends
            // inside a character.
            size_t want = *p >= 0xF0 ? 4 : *p >= 0xE0 ? 3 : *p >= 0xC0 ? 2 : 1;
            while (n < want && (p[n] & 0xC0) == 0x80) n++;
            std::memcpy(piece, p, n);
            step = n;
        }
        if (len + n + 1 > cap) break;
        std::memcpy(out + len, piece, n);
        len += n;
        p += step;
    }
    out[len] = '\0';
    return len;
}

} // extern "C"

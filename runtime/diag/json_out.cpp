#include "diag/json_out.h"
#include "diag/json_quote.h"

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

// The length of the complete, valid UTF-8 sequence at p (ASCII counts as
// one), or 0 when the bytes there are not one: stray continuation bytes,
// overlong forms, surrogates, code points past U+10FFFF, cut sequences.
size_t utf8_sequence_length(const unsigned char *p) {
    const unsigned char c = p[0];
    if (c < 0x80) return 1;
    size_t want;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) want = 2;
    else if (c == 0xE0) want = 3, lo = 0xA0;
    else if (c == 0xED) want = 3, hi = 0x9F;
    else if (c >= 0xE1 && c <= 0xEF) want = 3;
    else if (c == 0xF0) want = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) want = 4;
    else if (c == 0xF4) want = 4, hi = 0x8F;
    else return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < want; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return want;
}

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
        } else if (size_t whole = utf8_sequence_length(p)) {
            // A UTF-8 sequence moves as one piece, so the text never ends
            // inside a character.
            n = step = whole;
            std::memcpy(piece, p, n);
        } else {
            // A byte that is no part of a valid character (a Latin-1 file
            // name, say) is written as the code point of the same value, so
            // the document stays valid JSON.
            n = (size_t)std::snprintf(piece, sizeof piece, "\\u%04X", *p);
        }
        if (len + n + 1 > cap) break;
        std::memcpy(out + len, piece, n);
        len += n;
        p += step;
    }
    out[len] = '\0';
    return len;
}

const char *const psx_gpr_names[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                        "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                        "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};

size_t json_gpr_members(char *out, size_t cap, const uint32_t *gpr) {
    if (!out || !cap) return 0;
    size_t len = 0;
    out[0] = '\0';
    for (int i = 0; i < 32; i++) {
        const int n = std::snprintf(out + len, cap - len, "%s\"%s\":\"0x%08X\"", i ? "," : "", psx_gpr_names[i],
                                    gpr ? gpr[i] : 0u);
        // A member that does not fit is left out whole.
        if (n < 0 || static_cast<size_t>(n) >= cap - len) {
            out[len] = '\0';
            break;
        }
        len += static_cast<size_t>(n);
    }
    return len;
}

} // extern "C"

void json_append_quoted(std::string &out, const char *text) {
    out += '"';
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : ""); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", *p);
            out += esc;
        } else {
            out += static_cast<char>(*p);
        }
    }
    out += '"';
}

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

// The length of the complete, valid UTF-8 sequence at p within left bytes
// (ASCII counts as one), or 0 when the bytes there are not one: stray
// continuation bytes, overlong forms, surrogates, code points past
// U+10FFFF, cut sequences.
size_t utf8_sequence_length(const unsigned char *p, size_t left) {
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
    if (want > left) return 0;
    if (p[1] < lo || p[1] > hi) return 0;
    for (size_t i = 2; i < want; i++)
        if ((p[i] & 0xC0) != 0x80) return 0;
    return want;
}

// The escaped form of the piece at p (one byte, or one UTF-8 sequence)
// under the flags, into piece; *step is the bytes of p it stands for.
// Returns its length (0 for a byte left out).
size_t json_piece(const unsigned char *p, size_t left, unsigned flags, char piece[8], size_t *step) {
    const unsigned char c = *p;
    *step = 1;
    const char *digits = (flags & PSX_JSON_LOWER_HEX) ? "0123456789abcdef" : "0123456789ABCDEF";
    auto coded = [&] {
        std::memcpy(piece, "\\u00", 4);
        piece[4] = digits[c >> 4];
        piece[5] = digits[c & 15];
        return size_t{6};
    };
    if (c == '"' || c == '\\') {
        piece[0] = '\\';
        piece[1] = static_cast<char>(c);
        return 2;
    }
    if (c < 0x20) {
        if ((c == '\r' && (flags & PSX_JSON_DROP_CR)) || (flags & PSX_JSON_CONTROL_DROP)) return 0;
        if (flags & PSX_JSON_CONTROL_SPACE) {
            piece[0] = ' ';
            return 1;
        }
        if ((c == '\n' || c == '\t') && (flags & PSX_JSON_SHORT_ESCAPES)) {
            piece[0] = '\\';
            piece[1] = c == '\n' ? 'n' : 't';
            return 2;
        }
        return coded();
    }
    if (c < 0x80 || (flags & PSX_JSON_HIGH_RAW)) {
        piece[0] = static_cast<char>(c);
        return 1;
    }
    if (!(flags & PSX_JSON_HIGH_CODED)) {
        if (size_t whole = utf8_sequence_length(p, left)) {
            // A UTF-8 sequence moves as one piece, so the text never ends
            // inside a character.
            std::memcpy(piece, p, whole);
            *step = whole;
            return whole;
        }
    }
    // A byte that is no part of a valid character (a Latin-1 file name,
    // say), or any byte of text that may begin inside a character, is
    // written as the code point of the same value, so the document stays
    // valid JSON.
    return coded();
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

size_t json_escape_text(char *out, size_t cap, const char *in, size_t len, unsigned flags) {
    if (!out || !cap) return 0;
    size_t written = 0;
    const unsigned char *p = reinterpret_cast<const unsigned char *>(in);
    for (size_t at = 0; p && at < len;) {
        char piece[8];
        size_t step;
        const size_t n = json_piece(p + at, len - at, flags, piece, &step);
        if (written + n + 1 > cap) break;
        std::memcpy(out + written, piece, n);
        written += n;
        at += step;
    }
    out[written] = '\0';
    return written;
}

size_t json_escape_string(char *out, size_t cap, const char *in) {
    return json_escape_text(out, cap, in, in ? std::strlen(in) : 0, 0);
}

const char *psx_gpr_name(unsigned r) {
    static const char *const kNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3", "t0", "t1", "t2",
                                           "t3",   "t4", "t5", "t6", "t7", "s0", "s1", "s2", "s3", "s4", "s5",
                                           "s6",   "s7", "t8", "t9", "k0", "k1", "gp", "sp", "fp", "ra"};
    return kNames[r & 31];
}

size_t json_gpr_members(char *out, size_t cap, const uint32_t *gpr) {
    if (!out || !cap) return 0;
    size_t len = 0;
    out[0] = '\0';
    for (int i = 0; i < 32; i++) {
        const int n = std::snprintf(out + len, cap - len, "%s\"%s\":\"0x%08X\"", i ? "," : "", psx_gpr_name(static_cast<unsigned>(i)),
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

void json_append_escaped(std::string &out, const char *text, unsigned flags) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(text ? text : "");
    for (size_t left = std::strlen(reinterpret_cast<const char *>(p)); left;) {
        char piece[8];
        size_t step;
        out.append(piece, json_piece(p, left, flags, piece, &step));
        p += step;
        left -= step;
    }
}

void json_append_quoted(std::string &out, const char *text) {
    out += '"';
    json_append_escaped(out, text, PSX_JSON_LOWER_HEX | PSX_JSON_HIGH_RAW);
    out += '"';
}

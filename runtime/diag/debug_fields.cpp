#include "diag/debug_fields.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_word(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
const char *skip_blanks(const char *p) {
    while (is_blank(*p)) p++;
    return p;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Four hexadecimal digits at p, or -1.
long hex4(const char *p) {
    long v = 0;
    for (int i = 0; i < 4; i++) {
        int d = hex_digit(p[i]);
        if (d < 0) return -1;
        v = v * 16 + d;
    }
    return v;
}

// Writes code point cp as UTF-8 into u; returns the byte count.
int utf8_encode(unsigned long cp, char u[4]) {
    if (cp < 0x80) {
        u[0] = static_cast<char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        u[0] = static_cast<char>(0xC0 | (cp >> 6));
        u[1] = static_cast<char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp < 0x10000) {
        u[0] = static_cast<char>(0xE0 | (cp >> 12));
        u[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        u[2] = static_cast<char>(0x80 | (cp & 0x3F));
        return 3;
    }
    u[0] = static_cast<char>(0xF0 | (cp >> 18));
    u[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    u[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    u[3] = static_cast<char>(0x80 | (cp & 0x3F));
    return 4;
}

// Bytes of the UTF-8 sequence led by c (1 for anything that leads none).
int utf8_len(unsigned char c) {
    if (c >= 0xF0 && c < 0xF8) return 4;
    if (c >= 0xE0) return c < 0xF0 ? 3 : 1;
    if (c >= 0xC0) return 2;
    return 1;
}

// Bounded output that never ends inside a multi-byte piece; counts every
// byte the whole value takes.
struct Sink {
    char *out;
    size_t cap; // bytes of out, terminator included (0: count only)
    size_t len = 0;
    size_t needed = 0;
    bool full = false;
    void put(const char *piece, size_t n) {
        needed += n;
        if (full || !cap) return;
        if (len + n + 1 > cap) {
            full = true;
            return;
        }
        std::memcpy(out + len, piece, n);
        len += n;
    }
    void finish() {
        if (cap) out[len] = '\0';
    }
};

// Decodes the string literal whose opening quote is at p. Returns the
// position after the closing quote, or null when the literal is not
// terminated (sink still receives what came before the end of the line).
const char *decode_string(const char *p, Sink *sink) {
    p++;
    while (*p && *p != '"') {
        char u[4];
        if (*p != '\\') {
            int n = utf8_len(static_cast<unsigned char>(*p));
            int have = 1;
            while (have < n && p[have] && (static_cast<unsigned char>(p[have]) & 0xC0) == 0x80) have++;
            if (sink) sink->put(p, have);
            p += have;
            continue;
        }
        const char e = p[1];
        if (!e) return nullptr;
        p += 2;
        switch (e) {
        case 'b': u[0] = '\b'; break;
        case 'f': u[0] = '\f'; break;
        case 'n': u[0] = '\n'; break;
        case 'r': u[0] = '\r'; break;
        case 't': u[0] = '\t'; break;
        case 'u': {
            long cp = hex4(p);
            if (cp < 0) {
                // Not an escape after all: kept as written.
                if (sink) sink->put("\\u", 2);
                continue;
            }
            p += 4;
            if (cp >= 0xD800 && cp < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
                long lo = hex4(p + 2);
                if (lo >= 0xDC00 && lo < 0xE000) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                    p += 6;
                }
            }
            // A lone surrogate has no UTF-8 form: U+FFFD stands for it.
            if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
            int n = utf8_encode(static_cast<unsigned long>(cp), u);
            if (sink) sink->put(u, static_cast<size_t>(n));
            continue;
        }
        default: u[0] = e; break; // \" \\ \/ and anything else: the character itself
        }
        if (sink) sink->put(u, 1);
    }
    return *p == '"' ? p + 1 : nullptr;
}

const char *skip_token(const char *p) {
    while (*p && *p != ',' && *p != '}' && *p != ']' && !is_blank(*p)) p++;
    return p;
}

// The position after the value at p, or null when it is not closed.
const char *skip_value(const char *p) {
    if (*p == '"') return decode_string(p, nullptr);
    if (*p != '{' && *p != '[') return skip_token(p);
    int depth = 0;
    while (*p) {
        if (*p == '"') {
            p = decode_string(p, nullptr);
            if (!p) return nullptr;
            continue;
        }
        if (*p == '{' || *p == '[') depth++;
        if (*p == '}' || *p == ']') {
            if (--depth == 0) return p + 1;
        }
        p++;
    }
    return nullptr;
}

// The value of key among the keys of the line's top-level object, or null.
// The first key of that name counts; a malformed object ends the search
// where it goes wrong.
const char *find_value(const char *line, const char *key) {
    if (!line || !key) return nullptr;
    const char *p = skip_blanks(line);
    if (*p != '{') return nullptr;
    p = skip_blanks(p + 1);
    const size_t klen = std::strlen(key);
    while (*p == '"') {
        char name[128];
        Sink s{name, sizeof name};
        p = decode_string(p, &s);
        if (!p) return nullptr;
        s.finish();
        p = skip_blanks(p);
        if (*p != ':') return nullptr;
        p = skip_blanks(p + 1);
        if (!s.full && s.len == klen && std::memcmp(name, key, klen) == 0) return p;
        p = skip_value(p);
        if (!p) return nullptr;
        p = skip_blanks(p);
        if (*p != ',') return nullptr;
        p = skip_blanks(p + 1);
    }
    return nullptr;
}

} // namespace

extern "C" {

int json_get_int(const char *line, const char *key, int def) {
    const char *v = find_value(line, key);
    if (!v) return def;
    char text[64];
    const char *token_end = nullptr;
    if (*v == '"') {
        Sink s{text, sizeof text};
        decode_string(v, &s);
        s.finish();
        v = text;
        token_end = text + std::strlen(text);
    } else {
        token_end = skip_token(v);
    }
    if (!(*v == '-' || (*v >= '0' && *v <= '9'))) return def;
    char *end = nullptr;
    errno = 0;
    long long n = std::strtoll(v, &end, 0);
    // Only a value that is a number throughout counts: "0x" or "12abc"
    // give the default rather than the digits before the stray text.
    if (end == v || end != token_end) return def;
    if (n > INT_MAX) return INT_MAX;
    if (n < INT_MIN) return INT_MIN;
    return static_cast<int>(n);
}

char *json_get_str_n(const char *line, const char *key, char *out, size_t cap, size_t *needed) {
    const char *v = find_value(line, key);
    if (!v || !out || !cap) return nullptr;
    Sink s{out, cap};
    if (*v == '"') {
        decode_string(v, &s);
    } else {
        const char *end = skip_token(v);
        const size_t n = static_cast<size_t>(end - v);
        bool digits = n > 0 && n < 21;
        for (size_t i = 0; i < n && digits; i++) digits = v[i] >= '0' && v[i] <= '9';
        bool converted = false;
        if (digits) {
            char text[24];
            std::memcpy(text, v, n);
            text[n] = '\0';
            errno = 0;
            const unsigned long long x = std::strtoull(text, nullptr, 10);
            if (errno == 0) {
                const int h = std::snprintf(text, sizeof text, "0x%llX", x);
                s.put(text, static_cast<size_t>(h));
                converted = true;
            }
        }
        // Unquoted text that is not a plain decimal number stays as written.
        if (!converted) s.put(v, n);
    }
    s.finish();
    if (needed) *needed = s.needed;
    return out;
}

char *json_get_str(const char *line, const char *key, char *out, size_t cap) {
    return json_get_str_n(line, key, out, cap, nullptr);
}

int debug_line_is_request(const char *line) {
    if (!line) return 0;
    const char *p = skip_blanks(line);
    if (*p == '{') return 1;
    size_t n = 0;
    while (is_word(line[n])) n++;
    if (n == 0 || n > 63) return 0;
    for (const char *q = line + n; *q; q++)
        if (*q != ' ' && *q != '\r') return 0;
    return 1;
}

int debug_line_is_whole(const char *line) {
    if (!line) return 0;
    const char *p = skip_blanks(line);
    if (*p != '{') return debug_line_is_request(line);
    p = skip_blanks(p + 1);
    if (*p != '}') {
        for (;;) {
            if (*p != '"') return 0;
            p = decode_string(p, nullptr);
            if (!p) return 0;
            p = skip_blanks(p);
            if (*p != ':') return 0;
            p = skip_blanks(p + 1);
            const char *end = skip_value(p);
            if (!end || end == p) return 0;
            p = skip_blanks(end);
            if (*p == '}') break;
            if (*p != ',') return 0;
            p = skip_blanks(p + 1);
        }
    }
    return *skip_blanks(p + 1) == '\0';
}

int debug_line_is_ping(const char *line) {
    char name[8];
    size_t needed = 0;
    return *skip_blanks(line) == '{' && json_get_str_n(line, "cmd", name, sizeof name, &needed) &&
           needed < sizeof name && std::strcmp(name, "ping") == 0;
}

int debug_line_command(const char *line, char *out, size_t cap) {
    if (!line || !out || !cap) return 0;
    out[0] = '\0';
    if (*skip_blanks(line) == '{') return json_get_str(line, "cmd", out, cap) && out[0] ? 1 : 0;
    size_t n = 0;
    while (is_word(line[n])) n++;
    if (n == 0 || n >= cap) return 0;
    for (const char *q = line + n; *q; q++)
        if (*q != ' ' && *q != '\r') return 0;
    std::memcpy(out, line, n);
    out[n] = '\0';
    return 1;
}

int append_word_array(char *buf, size_t cap, size_t *pos, const uint32_t *words, int count) {
    // "[" "]" and the NUL.
    if (!buf || !pos || *pos + 3 > cap) return -1;
    size_t p = *pos;
    buf[p++] = '[';
    int written = 0;
    for (int i = 0; i < count; i++) {
        // ,"0x%08X" is at most 13 bytes; the bracket and the NUL follow.
        const size_t piece = written ? 13 : 12;
        if (p + piece + 2 > cap) break;
        int n = std::snprintf(buf + p, cap - p, "%s\"0x%08X\"", written ? "," : "", words[i]);
        p += static_cast<size_t>(n);
        written++;
    }
    buf[p++] = ']';
    buf[p] = '\0';
    *pos = p;
    return written;
}

} // extern "C"

/* Small helpers shared by the launcher model's sources: fixed-size text
 * fields cut to fit, letter-case-blind comparison and the readable-file
 * test. Internal to launcher/. */
#ifndef PSX_LAUNCHER_UTIL_H
#define PSX_LAUNCHER_UTIL_H

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace launcher_util {

template <size_t N> inline void put(char (&field)[N], const char *text) {
    const size_t n = text ? ::strnlen(text, N - 1) : 0;
    if (n) std::memmove(field, text, n);
    field[n] = '\0';
}

inline char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; }

inline bool same_ci(const char *a, const char *b) {
    if (!a || !b) return false;
    for (; *a && *b; a++, b++)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

/* The bytes of text that fit in limit without cutting a UTF-8 character:
 * a cut never leaves a lead byte without its continuation bytes. */
inline size_t utf8_fit(const char *text, size_t limit) {
    const size_t n = text ? ::strnlen(text, limit + 1) : 0;
    if (n <= limit) return n;
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) cut--;
    return cut;
}

/* A regular file that opens for reading. */
inline bool readable_file(const char *path) {
    if (!path || !*path) return false;
    struct stat st{};
    if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    std::FILE *f = std::fopen(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

} // namespace launcher_util

#endif

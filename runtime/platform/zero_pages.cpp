// Page-wise clearing: each page (or the part of one the range covers) is
// read first and written only when it holds a non-zero byte.
#include "platform/zero_pages.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr size_t kPage = 4096;

bool all_zero(const unsigned char *p, size_t n) {
    static const unsigned char kZero[kPage] = {};
    return std::memcmp(p, kZero, n) == 0;
}

} // namespace

extern "C" void psx_zero_pages(void *p, size_t n) {
    auto *b = static_cast<unsigned char *>(p);
    while (n) {
        const size_t to_edge = kPage - (reinterpret_cast<uintptr_t>(b) & (kPage - 1));
        const size_t k = to_edge < n ? to_edge : n;
        if (!all_zero(b, k)) std::memset(b, 0, k);
        b += k;
        n -= k;
    }
}

#include "psx_section.h"

#include <cstring>

namespace {

int put(PsxSectionCursor *c, const void *src, size_t n) {
    if (!c || c->failed) return 0;
    if (!c->cur) {
        if (c->end) {   // a writer whose buffer is full keeps failing
            c->failed = 1;
            return 0;
        }
        c->bytes += n;
        return 1;
    }
    if (static_cast<size_t>(c->end - c->cur) < n) {
        c->failed = 1;
        return 0;
    }
    if (n) std::memcpy(c->cur, src, n);
    c->cur += n;
    c->bytes += n;
    return 1;
}

int get(PsxSectionCursor *c, void *dst, size_t n) {
    if (!c || c->failed || !c->rd || static_cast<size_t>(c->end - c->rd) < n) {
        if (c) c->failed = 1;
        return 0;
    }
    if (n) std::memcpy(dst, c->rd, n);
    c->rd += n;
    return 1;
}

template <typename T> int put_le(PsxSectionCursor *c, T v) {
    uint8_t b[sizeof(T)];
    for (size_t i = 0; i < sizeof(T); i++) b[i] = static_cast<uint8_t>(v >> (8 * i));
    return put(c, b, sizeof b);
}

template <typename T> int get_le(PsxSectionCursor *c, T *v) {
    uint8_t b[sizeof(T)];
    if (!get(c, b, sizeof b)) return 0;
    T r = 0;
    for (size_t i = 0; i < sizeof(T); i++) r = static_cast<T>(r | static_cast<T>(T(b[i]) << (8 * i)));
    *v = r;
    return 1;
}

} // namespace

extern "C" {

void psx_sec_writer(PsxSectionCursor *c, void *buf, size_t size) {
    c->cur = static_cast<uint8_t *>(buf);
    c->rd = nullptr;
    c->end = c->cur ? c->cur + size : nullptr;
    c->bytes = 0;
    c->failed = 0;
}

void psx_sec_counter(PsxSectionCursor *c) { psx_sec_writer(c, nullptr, 0); }

void psx_sec_reader(PsxSectionCursor *c, const void *buf, size_t size) {
    c->cur = nullptr;
    c->rd = static_cast<const uint8_t *>(buf);
    c->end = c->rd ? c->rd + size : nullptr;
    c->bytes = 0;
    c->failed = 0;
}

int psx_sec_w_u8(PsxSectionCursor *c, uint8_t v) { return put(c, &v, 1); }
int psx_sec_w_u16(PsxSectionCursor *c, uint16_t v) { return put_le(c, v); }
int psx_sec_w_u32(PsxSectionCursor *c, uint32_t v) { return put_le(c, v); }
int psx_sec_w_u64(PsxSectionCursor *c, uint64_t v) { return put_le(c, v); }
int psx_sec_w_bytes(PsxSectionCursor *c, const void *src, size_t n) { return put(c, src, n); }

int psx_sec_r_u8(PsxSectionCursor *c, uint8_t *v) { return get(c, v, 1); }
int psx_sec_r_u16(PsxSectionCursor *c, uint16_t *v) { return get_le(c, v); }
int psx_sec_r_u32(PsxSectionCursor *c, uint32_t *v) { return get_le(c, v); }
int psx_sec_r_u64(PsxSectionCursor *c, uint64_t *v) { return get_le(c, v); }
int psx_sec_r_bytes(PsxSectionCursor *c, void *dst, size_t n) { return get(c, dst, n); }

size_t psx_sec_remaining(const PsxSectionCursor *c) {
    return c->rd && c->end ? static_cast<size_t>(c->end - c->rd) : 0;
}

} // extern "C"

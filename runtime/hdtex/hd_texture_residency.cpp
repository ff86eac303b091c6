/*
 * Wraps the pack's tracking blob in a 16-byte header that ties it to one VRAM content and one pack
 * identity. Encoding takes the blob from the pack and copies it behind the header. Restoring
 * compares the header with the live pack and VRAM first, then checks the blob and loads it last,
 * so a mismatch is refused before the pack's tracking is touched.
 */
#include "hdtex/hd_texture_residency.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMagic = 0x52444850; // "PHDR"
constexpr uint32_t kVersion = 2;
constexpr size_t kHeaderBytes = 16;

void put_u32_le(uint8_t *p, uint32_t v) {
    // Shifting byte by byte fixes the layout whatever the host's byte order: 0x52444850 is stored
    // as 50 48 44 52, which reads "PHDR".
    for (int i = 0; i < 4; i++) p[i] = (uint8_t)(v >> (8 * i));
}

uint32_t get_u32_le(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

} // namespace

extern "C" int hd_texture_residency_encode(const HdTexturePack *pack, const uint16_t *vram, uint8_t **out,
                                           size_t *length) {
    if (out) *out = nullptr;
    if (length) *length = 0;
    if (!out || !length || !pack || !vram) return 0;
    uint8_t *blob = nullptr;
    size_t blob_length = 0;
    if (!hd_texture_pack_tracking_state_save(pack, &blob, &blob_length)) return 0;
    uint8_t *record = static_cast<uint8_t *>(std::malloc(blob_length + kHeaderBytes));
    if (!record) {
        // The blob belongs to this function once the save succeeds, so it is freed here as well as
        // after the copy.
        std::free(blob);
        return 0;
    }
    put_u32_le(record, kMagic);
    put_u32_le(record + 4, kVersion);
    put_u32_le(record + 8, hd_texture_crc32_words_le(vram, HD_TEXTURE_VRAM_WORDS));
    put_u32_le(record + 12, hd_texture_pack_identity(pack));
    std::memcpy(record + kHeaderBytes, blob, blob_length);
    std::free(blob);
    *out = record;
    *length = blob_length + kHeaderBytes;
    return 1;
}

extern "C" int hd_texture_residency_restore(HdTexturePack *pack, const uint16_t *vram, const uint8_t *data,
                                            size_t length) {
    if (!data || length < kHeaderBytes || !pack || !vram) return 0;
    if (get_u32_le(data) != kMagic || get_u32_le(data + 4) != kVersion) return 0;
    if (get_u32_le(data + 12) != hd_texture_pack_identity(pack)) return 0;
    if (get_u32_le(data + 8) != hd_texture_crc32_words_le(vram, HD_TEXTURE_VRAM_WORDS)) return 0;
    const uint8_t *blob = data + kHeaderBytes;
    if (!hd_texture_pack_tracking_state_check(blob, length - kHeaderBytes)) return 0;
    return hd_texture_pack_tracking_state_load(pack, blob, length - kHeaderBytes);
}

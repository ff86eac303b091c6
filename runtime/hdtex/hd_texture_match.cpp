// Matching a textured draw to a replacement: the one tracked upload whose
// intact fragments alone cover everything the draw samples, keyed with the
// CLUT now in VRAM (or an "index" entry for indexed modes).
#include "hdtex/hd_texture_pack_record.h"

using namespace hdtex;

namespace {

// Both ends are inclusive, so a range holds hi - lo + 1 texels or rows and is never empty.
struct Range {
    uint32_t lo, hi;
};

// [min, max], or [min, 255] then [0, max] when the range wraps.
int texel_ranges(uint8_t lo, uint8_t hi, Range out[2]) {
    // With lo 250 and hi 5 this gives [250, 255] and [0, 5] and returns 2; equal bounds give one
    // range of a single texel.
    if (hi >= lo) {
        out[0] = {lo, hi};
        return 1;
    }
    out[0] = {lo, 255};
    out[1] = {0, hi};
    return 2;
}

// Cuts each intact fragment out of rect; whatever is left over is not backed by the upload.
// Several fragments may cover rect together, and an upload without fragments covers nothing.
bool covered(const Upload &u, const Fragment &rect) {
    std::vector<Fragment> remaining{rect}, next;
    for (const Fragment &f : u.fragments) {
        const Rect cut{f.x, f.y, f.w, f.h};
        // The pieces of one pass collect in next, so it must be emptied first: after the swap it
        // still holds the previous pass's input.
        next.clear();
        for (const Fragment &piece : remaining) subtract_fragment(piece, cut, next);
        remaining.swap(next);
        if (remaining.empty()) return true;
    }
    return remaining.empty();
}

} // namespace

// Runs in three steps: the sampled texels become VRAM rectangles, candidate uploads come from the
// grid index, and one upload must cover all rectangles. The out record is cleared first and filled
// only on a match. Its path and name point into the pack's entries, so they must not outlive the
// pack.
extern "C" int hd_texture_pack_match(const HdTexturePack *pack, const HdTextureDrawQuery *q, HdTextureMatch *out) {
    if (out) *out = HdTextureMatch{};
    // A short VRAM has to be refused here, because hd_texture_hash_clut would return 0 for it,
    // which is also the CLUT half of a 15-bit key.
    if (!pack || !q || q->mode > 2 || !q->vram || q->vram_words < HD_TEXTURE_VRAM_WORDS) return -1;
    // Texels held by one 16-bit VRAM word: four at 4 bits, two at 8 bits, one at 15 bits.
    const uint32_t texels = q->mode == 0 ? 4 : q->mode == 1 ? 2 : 1;

    Range us[2], vs[2];
    const int nu = texel_ranges(q->u_min, q->u_max, us), nv = texel_ranges(q->v_min, q->v_max, vs);
    std::vector<Fragment> region;
    for (int v = 0; v < nv; v++)
        for (int u = 0; u < nu; u++) {
            // Columns count words while u counts texels. In mode 0, u 6 to 13 touches words 1 to
            // 3, so x is page_x + 1 and w is 3.
            const uint32_t x = q->page_x + us[u].lo / texels;
            const uint32_t w = us[u].hi / texels - us[u].lo / texels + 1;
            for (const Fragment &piece : physical_rects(x, q->page_y + vs[v].lo, w, vs[v].hi - vs[v].lo + 1))
                region.push_back(piece);
        }
    const uint32_t clut_hash = q->mode == 2 ? 0 : hd_texture_hash_clut(q->vram, q->vram_words, q->clut_x, q->clut_y, q->mode);

    const Upload *chosen = nullptr;
    const EntryRecord *chosen_entry = nullptr;
    for (uint64_t serial : upload_index_collect(*pack, region)) {
        auto at = pack->upload_map.find(serial);
        if (at == pack->upload_map.end()) continue;
        const Upload &upload = pack->uploads[at->second];
        // The exact CLUT key goes first, and the "index" entry is tried only when no exact entry
        // exists.
        auto entry = pack->entries.find(make_key(upload.hash, clut_hash));
        if (entry == pack->entries.end() && q->mode != 2)
            entry = pack->entries.find(make_key(upload.hash, HD_TEXTURE_CLUT_INDEX));
        if (entry == pack->entries.end()) continue;
        bool all = true;
        for (const Fragment &rect : region)
            if (!covered(upload, rect)) {
                all = false;
                break;
            }
        if (!all) continue;
        // A second covering upload makes the draw ambiguous even if it has the same hash, since no
        // single serial could then be reported.
        if (entry->second.ambiguous || chosen) return 2;
        chosen = &upload;
        chosen_entry = &entry->second;
    }
    if (!chosen) return 0;
    if (out) {
        out->texture_hash = chosen_entry->texture_hash;
        out->clut_hash = chosen_entry->clut_hash;
        out->image_path = chosen_entry->image_path.c_str();
        out->name = chosen_entry->name.c_str();
        out->upload_serial = chosen->serial;
        out->upload_size = chosen->packed_size;
        // Finds the fragment holding the word of (u min, v min) and maps it back to the upload's
        // own data. For x 70 in a fragment at x 64 with src_x 32, source_x is 38.
        const uint32_t x = (q->page_x + q->u_min / texels) & 0x3FF, y = (q->page_y + q->v_min) & 0x1FF;
        for (const Fragment &f : chosen->fragments)
            if (x >= f.x && x < f.x + f.w && y >= f.y && y < f.y + f.h) {
                out->source_x = (uint16_t)(x - f.x + f.src_x);
                out->source_y = (uint16_t)(y - f.y + f.src_y);
                break;
            }
    }
    return 1;
}

// Unpacks the page word: bits 0-3 are the column in steps of 64, bit 4 the row half, bits 7-8 the
// mode. For 0x95 that is page_x 320, page_y 256 and mode 1.
extern "C" int hd_texture_pack_match_draw(const HdTexturePack *pack, uint32_t texpage, uint16_t clut_x,
                                          uint16_t clut_y, uint8_t u_min, uint8_t u_max, uint8_t v_min,
                                          uint8_t v_max, const uint16_t *vram, uint64_t vram_words,
                                          HdTextureMatch *out) {
    HdTextureDrawQuery q{};
    q.page_x = (uint16_t)((texpage & 0xF) * 64);
    q.page_y = (uint16_t)(((texpage >> 4) & 1) * 256);
    q.mode = (uint8_t)((texpage >> 7) & 3);
    q.u_min = u_min;
    q.u_max = u_max;
    q.v_min = v_min;
    q.v_max = v_max;
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    q.vram = vram;
    q.vram_words = vram_words;
    if (q.mode == 3) {
        if (out) *out = HdTextureMatch{};
        return -1;
    }
    return hd_texture_pack_match(pack, &q, out);
}

// Unlike matching, this does not fall back to the "index" entry; a caller wanting it passes
// HD_TEXTURE_CLUT_INDEX as clut_hash.
extern "C" int hd_texture_pack_lookup(const HdTexturePack *pack, uint32_t texture_hash, uint32_t clut_hash,
                                      HdTextureEntryInfo *out) {
    if (out) *out = HdTextureEntryInfo{};
    if (!pack) return -1;
    auto it = pack->entries.find(make_key(texture_hash, clut_hash));
    if (it == pack->entries.end()) return 0;
    if (it->second.ambiguous) return 2;
    if (out) {
        out->texture_hash = it->second.texture_hash;
        out->clut_hash = it->second.clut_hash;
        out->image_path = it->second.image_path.c_str();
        out->name = it->second.name.c_str();
    }
    return 1;
}

// True for a hash with any CLUT key, including one whose entries are all ambiguous.
extern "C" int hd_texture_pack_has_texture(const HdTexturePack *pack, uint32_t texture_hash) {
    return pack && pack->texture_hashes.count(texture_hash) ? 1 : 0;
}

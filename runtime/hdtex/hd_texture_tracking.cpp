// Upload tracking: every tracked CPU-to-VRAM upload keeps the fragments of
// it still intact in VRAM; later writes cut themselves out of older
// uploads. A 32x32-word grid finds the uploads near a rectangle. The
// "HDT1" blob saves and restores this state, checked whole before it
// replaces anything.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "hdtex/hd_texture_pack_record.h"

namespace hdtex {

// Turns a rectangle that may run past VRAM's right or bottom edge into one to four that do not,
// the rest wrapping to column or row 0. The last two values of a fragment say where it starts
// inside the upload. For x = 1000 and w = 100 the first piece is 24 wide at column 1000, the
// second 76 wide at column 0 with source x 24. An invalid size gives an empty list.
std::vector<Fragment> physical_rects(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    std::vector<Fragment> out;
    if (w < 1 || w > kVramWidth || h < 1 || h > kVramHeight) return out;
    // The start is reduced to VRAM's range first; without that the subtractions on the next line
    // could wrap below zero.
    const uint32_t x0 = x & 0x3FF, y0 = y & 0x1FF;
    const uint32_t w0 = std::min(w, kVramWidth - x0), h0 = std::min(h, kVramHeight - y0);
    out.push_back({x0, y0, w0, h0, 0, 0});
    if (w > w0) out.push_back({0, y0, w - w0, h0, w0, 0});
    if (h > h0) out.push_back({x0, 0, w0, h - h0, 0, h0});
    if (w > w0 && h > h0) out.push_back({0, 0, w - w0, h - h0, w0, h0});
    return out;
}

// Ranges are half open, so rectangles that merely share an edge do not overlap.
bool overlaps(const Fragment &f, const Rect &r) {
    return f.x < r.x + r.w && r.x < f.x + f.w && f.y < r.y + r.h && r.y < f.y + f.h;
}

// Appends what is left of f after r is cut out: at most four pieces that do not overlap each
// other. The bands above and below the cut take f's full width, the side pieces just the rows
// between them. Cutting x 2, y 3, w 4, h 5 out of a 10x10 fragment at 0,0 leaves 10x3, 10x2, 2x5
// and 4x5, that is 80 of 100 words. Source offsets move with the pieces, so each still names the
// words it came from.
void subtract_fragment(const Fragment &f, const Rect &r, std::vector<Fragment> &out) {
    if (!overlaps(f, r)) {
        out.push_back(f);
        return;
    }
    const uint32_t top = std::max(f.y, r.y), bottom = std::min(f.y + f.h, r.y + r.h);
    const uint32_t left = std::max(f.x, r.x), right = std::min(f.x + f.w, r.x + r.w);
    if (f.y < top && f.w > 0) out.push_back({f.x, f.y, f.w, top - f.y, f.src_x, f.src_y});
    if (bottom < f.y + f.h && f.w > 0)
        out.push_back({f.x, bottom, f.w, f.y + f.h - bottom, f.src_x, f.src_y + (bottom - f.y)});
    if (f.x < left && top < bottom) out.push_back({f.x, top, left - f.x, bottom - top, f.src_x, f.src_y + (top - f.y)});
    if (right < f.x + f.w && top < bottom)
        out.push_back({right, top, f.x + f.w - right, bottom - top, f.src_x + (right - f.x), f.src_y + (top - f.y)});
}

// An empty a is replaced rather than merged, otherwise its origin would pull the box towards 0,0.
// There is no such test for b, which has to be non-empty.
void merge_bounds(Rect &a, const Rect &b) {
    if (a.w == 0 || a.h == 0) {
        a = b;
        return;
    }
    const uint32_t x1 = std::max(a.x + a.w, b.x + b.w), y1 = std::max(a.y + a.h, b.y + b.h);
    a.x = std::min(a.x, b.x);
    a.y = std::min(a.y, b.y);
    a.w = x1 - a.x;
    a.h = y1 - a.y;
}

Rect fragment_bounds(const std::vector<Fragment> &fragments) {
    Rect box;
    for (const Fragment &f : fragments) merge_bounds(box, Rect{f.x, f.y, f.w, f.h});
    return box;
}

namespace {

// Column and row ranges of the cells a non-empty box touches.
struct CellRange {
    uint32_t c0, c1, r0, r1;
};

// Shifting by 5 divides by the 32-word cell size. Both ends are inclusive, hence the - 1: x = 30
// with w = 4 ends at word 33 and touches columns 0 and 1. A zero width or height could wrap below
// zero here, so callers drop empty boxes first.
CellRange cell_range(uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    return {x >> 5, std::min((x + w - 1) >> 5, (uint32_t)kIndexColumns - 1), y >> 5,
            std::min((y + h - 1) >> 5, (uint32_t)kIndexRows - 1)};
}

} // namespace

uint16_t upload_index_cell(uint32_t column, uint32_t row) { return (uint16_t)(column + row * kIndexColumns); }

// Enters an upload in the grid under the cells its bounding box touches, not those of its
// fragments, so a cell can list an upload that has nothing left there. The map stores the position
// in pack.uploads and goes stale when that vector is reordered or shortened. An upload that is
// already entered must be removed first, or its serial would stand twice in a cell.
void upload_index_add(HdTexturePack &pack, size_t position) {
    Upload &u = pack.uploads[position];
    if (u.fragments.empty() || u.bounds.w == 0 || u.bounds.h == 0) return;
    pack.upload_map[u.serial] = position;
    const CellRange r = cell_range(u.bounds.x, u.bounds.y, u.bounds.w, u.bounds.h);
    for (uint32_t row = r.r0; row <= r.r1; row++)
        for (uint32_t col = r.c0; col <= r.c1; col++) {
            const uint16_t cell = upload_index_cell(col, row);
            pack.cells[cell].push_back(u.serial);
            u.cells.push_back(cell);
        }
}

void upload_index_remove(HdTexturePack &pack, Upload &upload) {
    // Walks the cells noted when the upload was added instead of computing them from the bounds.
    // That lets a caller shrink the bounds first and still have the old entries found.
    for (uint16_t cell : upload.cells) {
        auto &list = pack.cells[cell];
        list.erase(std::remove(list.begin(), list.end(), upload.serial), list.end());
    }
    upload.cells.clear();
    pack.upload_map.erase(upload.serial);
}

// Returns the serials of uploads whose bounding boxes share a grid cell with one of the
// rectangles. This is a superset of the real overlaps, so callers test again. The result is a
// separate list, which allows the cells to be changed while it is walked.
std::vector<uint64_t> upload_index_collect(const HdTexturePack &pack, const std::vector<Fragment> &rects) {
    std::vector<uint64_t> serials;
    for (const Fragment &f : rects) {
        if (f.w == 0 || f.h == 0) continue;
        const CellRange r = cell_range(f.x, f.y, f.w, f.h);
        for (uint32_t row = r.r0; row <= r.r1; row++)
            for (uint32_t col = r.c0; col <= r.c1; col++) {
                const auto &list = pack.cells[upload_index_cell(col, row)];
                serials.insert(serials.end(), list.begin(), list.end());
            }
    }
    // An upload spanning several cells is collected once per cell; sorting brings the repeats
    // together so that unique can drop them.
    std::sort(serials.begin(), serials.end());
    serials.erase(std::unique(serials.begin(), serials.end()), serials.end());
    return serials;
}

void upload_index_clear(HdTexturePack &pack) {
    // The cells lists kept inside the uploads are not touched here: the rebuild clears those
    // itself, and the reset has already dropped the uploads.
    for (auto &list : pack.cells) list.clear();
    pack.upload_map.clear();
    pack.tracked_bounds = Rect{};
}

// Builds the grid, the position map and the overall bounds anew from pack.uploads. It has to run
// after uploads are erased, since the stored positions no longer match then.
void upload_index_rebuild(HdTexturePack &pack) {
    upload_index_clear(pack);
    for (size_t i = 0; i < pack.uploads.size(); i++) {
        // Adding appends to this list, so old entries would otherwise remain and be doubled.
        pack.uploads[i].cells.clear();
        upload_index_add(pack, i);
        merge_bounds(pack.tracked_bounds, pack.uploads[i].bounds);
    }
}

} // namespace hdtex

using namespace hdtex;

namespace {

bool valid_size(int w, int h) {
    // Sizes are judged by their low 16 bits, the same bits the callers go on to use: 65537 counts
    // as 1, while -1 becomes 65535 and is refused.
    const uint16_t w16 = (uint16_t)w, h16 = (uint16_t)h;
    return w16 >= 1 && w16 <= kVramWidth && h16 >= 1 && h16 <= kVramHeight;
}

} // namespace

// Cuts a written rectangle out of the tracked uploads. The grid supplies the candidates, whose
// fragments are replaced by what the cut leaves; uploads with nothing left are dropped at the end.
extern "C" void hd_texture_pack_invalidate(HdTexturePack *pack, int x, int y, int w, int h) {
    if (!pack || !valid_size(w, h)) return;
    if (pack->tracked_bounds.w == 0 || pack->tracked_bounds.h == 0) return;
    const uint32_t ux = (uint16_t)x, uy = (uint16_t)y, uw = (uint16_t)w, uh = (uint16_t)h;
    // A wrapping rectangle can hit tracked words at the opposite edge, which the plain box test
    // below would miss: x = 1020 with w = 8 also covers columns 0 to 3. The early return is
    // therefore kept to rectangles that do not wrap.
    const bool wraps = ux + uw > kVramWidth || uy + uh > kVramHeight;
    if (!wraps && !overlaps(Fragment{ux, uy, uw, uh, 0, 0}, pack->tracked_bounds)) return;

    const std::vector<Fragment> pieces = physical_rects(ux, uy, uw, uh);
    bool emptied = false;
    for (uint64_t serial : upload_index_collect(*pack, pieces)) {
        auto found = pack->upload_map.find(serial);
        if (found == pack->upload_map.end()) continue;
        Upload &u = pack->uploads[found->second];
        // Positions stay valid throughout the loop because no upload is erased until it has ended.
        const size_t position = found->second;
        for (const Fragment &piece : pieces) {
            const Rect cut{piece.x, piece.y, piece.w, piece.h};
            // Tested against the current bounds, which earlier pieces of the same write may
            // already have shrunk.
            if (!overlaps(Fragment{u.bounds.x, u.bounds.y, u.bounds.w, u.bounds.h, 0, 0}, cut)) continue;
            std::vector<Fragment> kept;
            // One fragment can become four, so three extra places cover a single full split; the
            // vector grows by itself when more are split.
            kept.reserve(u.fragments.size() + 3);
            for (const Fragment &f : u.fragments) subtract_fragment(f, cut, kept);
            u.fragments = std::move(kept);
            u.bounds = fragment_bounds(u.fragments);
            // The entry is taken out under its old cells and added again under the new bounds, so
            // that cells the upload no longer reaches stop listing it.
            upload_index_remove(*pack, u);
            if (!u.fragments.empty()) upload_index_add(*pack, position);
            else emptied = true;
            if (u.fragments.empty()) break;
        }
    }
    // Without an emptied upload the positions still hold and no rebuild is needed. The overall
    // bounds may then be larger than what is tracked, which costs the early return some sharpness
    // but cannot make it skip a real overlap.
    if (!emptied) return;
    pack->uploads.erase(std::remove_if(pack->uploads.begin(), pack->uploads.end(),
                                       [](const Upload &u) { return u.fragments.empty(); }),
                        pack->uploads.end());
    upload_index_rebuild(*pack);
}

// Records an upload as the newest owner of its rectangle and returns its hash. The hash covers
// exactly w * h words, even when word_count is larger; fewer words are refused before any tracking
// changes.
extern "C" int hd_texture_pack_track_upload(HdTexturePack *pack, int x, int y, int w, int h, const uint16_t *words,
                                            uint64_t word_count, uint32_t *out_hash) {
    if (out_hash) *out_hash = 0;
    if (!pack || !words || !valid_size(w, h)) return 0;
    const uint32_t uw = (uint16_t)w, uh = (uint16_t)h;
    if (word_count < (uint64_t)uw * uh) return 0;
    const uint32_t hash = hd_texture_crc32_words_le(words, (uint64_t)uw * uh);
    // Older uploads are cut before the new one is stored; in the reverse order the new upload
    // would be cut away by its own rectangle.
    hd_texture_pack_invalidate(pack, x, y, w, h);
    Upload u;
    u.serial = pack->next_serial++;
    u.hash = hash;
    // Height sits in the upper half and width in the lower: 64x32 becomes 0x00200040. The blob
    // writer and the debug listing take it apart the same way.
    u.packed_size = uh << 16 | uw;
    u.fragments = physical_rects((uint32_t)x, (uint32_t)y, uw, uh);
    u.bounds = fragment_bounds(u.fragments);
    pack->uploads.push_back(std::move(u));
    // Besides entering the new upload, this recomputes the overall bounds that the early return in
    // the invalidation relies on.
    upload_index_rebuild(*pack);
    if (out_hash) *out_hash = hash;
    return 1;
}

extern "C" void hd_texture_pack_reset_tracking(HdTexturePack *pack) {
    if (!pack) return;
    // The next serial is left as it is, so uploads tracked after a reset do not reuse earlier
    // numbers.
    pack->uploads.clear();
    upload_index_clear(*pack);
}

extern "C" uint64_t hd_texture_pack_tracking_upload_count(const HdTexturePack *pack) {
    return pack ? pack->uploads.size() : 0;
}

// Lists the uploads covering one VRAM word, newest first, as JSON objects separated by commas
// without enclosing brackets. The return value counts the complete objects in buf.
extern "C" int hd_texture_pack_debug_uploads_at(const HdTexturePack *pack, uint32_t x, uint32_t y, char *buf,
                                                size_t size) {
    if (!buf || !size) return 0;
    buf[0] = '\0';
    if (!pack) return 0;
    int count = 0;
    size_t used = 0;
    for (auto it = pack->uploads.rbegin(); it != pack->uploads.rend(); ++it) {
        for (const Fragment &f : it->fragments) {
            if (x < f.x || x >= f.x + f.w || y < f.y || y >= f.y + f.h) continue;
            const int n = std::snprintf(buf + used, size - used,
                                        "%s{\"serial\":%llu,\"hash\":\"%08x\",\"w\":%u,\"h\":%u,\"rect\":[%u,%u,%u,%u],"
                                        "\"src\":[%u,%u],\"in_pack\":%d}",
                                        count ? "," : "", (unsigned long long)it->serial, it->hash,
                                        it->packed_size & 0xFFFF, it->packed_size >> 16, f.x, f.y, f.w, f.h, f.src_x,
                                        f.src_y, hd_texture_pack_has_texture(pack, it->hash));
            // snprintf returns the length it wanted to write, so a value reaching the remaining
            // space means the object was cut. The terminator goes back to the end of the last
            // complete object and the listing stops there.
            if (n < 0 || (size_t)n >= size - used) {
                buf[used] = '\0';
                return count;
            }
            used += (size_t)n;
            count++;
            // One matching fragment is enough; an upload is listed once.
            break;
        }
    }
    return count;
}

// ---- "HDT1" blob ----

namespace {

constexpr uint32_t kMagic = 0x31544448; // "HDT1"
// Magic 4, version 4, next serial 8, record count 4 and a reserved field 4.
constexpr size_t kHeaderBytes = 24;
constexpr size_t kMaxBlobBytes = 8388608;
constexpr uint32_t kMaxRecords = 8192;
// With both count limits reached a blob takes 24 + 8192 * 20 + 262144 * 12 = 3309592 bytes, which
// is within the byte limit.
constexpr uint64_t kMaxFragments = 262144;

void append_u16_le(std::vector<uint8_t> &out, uint16_t v) {
    out.push_back((uint8_t)v);
    out.push_back((uint8_t)(v >> 8));
}

void append_u32_le(std::vector<uint8_t> &out, uint32_t v) {
    append_u16_le(out, (uint16_t)v);
    append_u16_le(out, (uint16_t)(v >> 16));
}

// The take functions advance p on success alone; when too few bytes remain, both p and *v keep
// their values.
bool take_u16_le(const uint8_t *&p, const uint8_t *end, uint16_t *v) {
    if (end - p < 2) return false;
    *v = (uint16_t)(p[0] | p[1] << 8);
    p += 2;
    return true;
}

bool take_u32_le(const uint8_t *&p, const uint8_t *end, uint32_t *v) {
    if (end - p < 4) return false;
    *v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
    p += 4;
    return true;
}

bool take_u64_le(const uint8_t *&p, const uint8_t *end, uint64_t *v) {
    uint32_t lo = 0, hi = 0;
    // All eight bytes are checked for at once, so neither half can fail and p never stops between
    // them.
    if (end - p < 8) return false;
    take_u32_le(p, end, &lo);
    take_u32_le(p, end, &hi);
    *v = (uint64_t)hi << 32 | lo;
    return true;
}

// A fragment must lie inside VRAM without wrapping and its source inside the upload. Each start is
// bounded before it is subtracted, so the unsigned differences cannot wrap: at x = 1000 a width of
// 24 passes and 25 does not.
bool fragment_fits(const Fragment &f, uint32_t width, uint32_t height) {
    return f.w != 0 && f.h != 0 && f.x <= 1023 && f.y <= 511 && kVramWidth - f.x >= f.w &&
           kVramHeight - f.y >= f.h && f.src_x < width && f.src_y < height && width - f.src_x >= f.w &&
           height - f.src_y >= f.h;
}

bool fragments_overlap(const Fragment &a, const Fragment &b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Reads a whole blob; uploads and next serial are written only on success.
bool parse_tracking_state(const uint8_t *data, size_t length, uint64_t *next_serial, std::vector<Upload> *uploads) {
    // The minimum length covers the whole header, which is why the results of the header reads
    // below are not looked at.
    if (!data || length < kHeaderBytes || length > kMaxBlobBytes) return false;
    const uint8_t *p = data, *end = data + length;
    uint32_t magic = 0, version = 0, count = 0, reserved = 0;
    uint64_t next = 0;
    take_u32_le(p, end, &magic);
    take_u32_le(p, end, &version);
    take_u64_le(p, end, &next);
    take_u32_le(p, end, &count);
    take_u32_le(p, end, &reserved);
    // The count is limited before it is used to reserve memory.
    if (magic != kMagic || version != 1 || next == 0 || reserved != 0 || count > kMaxRecords) return false;

    std::vector<Upload> staged;
    staged.reserve(count);
    std::unordered_set<uint64_t> seen;
    uint64_t total_fragments = 0, largest = 0;
    for (uint32_t r = 0; r < count; r++) {
        Upload u;
        uint16_t width = 0, height = 0;
        uint32_t fragments = 0;
        if (!take_u64_le(p, end, &u.serial) || !take_u32_le(p, end, &u.hash) || !take_u16_le(p, end, &width) ||
            !take_u16_le(p, end, &height) || !take_u32_le(p, end, &fragments))
            return false;
        // The running total is 64 bits wide, so adding a 32-bit count cannot overflow before the
        // comparison.
        if (width < 1 || width > kVramWidth || height < 1 || height > kVramHeight || u.serial == 0 || fragments == 0 ||
            total_fragments + fragments > kMaxFragments)
            return false;
        total_fragments += fragments;
        // The bytes must really be there before memory is reserved for the claimed count. This
        // also means the reads in the loop below cannot run out of data.
        if ((uint64_t)(end - p) < (uint64_t)fragments * 12) return false;
        u.fragments.reserve(fragments);
        for (uint32_t i = 0; i < fragments; i++) {
            uint16_t v[6];
            for (uint16_t &field : v) take_u16_le(p, end, &field);
            const Fragment f{v[0], v[1], v[2], v[3], v[4], v[5]};
            if (!fragment_fits(f, width, height)) return false;
            // Cutting produces disjoint pieces, so overlapping fragments within one upload cannot
            // come from normal tracking.
            for (const Fragment &earlier : u.fragments)
                if (fragments_overlap(f, earlier)) return false;
            u.fragments.push_back(f);
        }
        u.bounds = fragment_bounds(u.fragments);
        u.packed_size = (uint32_t)height << 16 | width;
        // The position map and the cells identify uploads by serial; a duplicate would leave one
        // of the two unreachable.
        if (!seen.insert(u.serial).second) return false;
        largest = std::max(largest, u.serial);
        staged.push_back(std::move(u));
    }
    // Refuses trailing bytes and a next serial that is not above the largest one in use, since the
    // next tracked upload would otherwise repeat an existing serial.
    if (p != end || largest >= next) return false;
    *next_serial = next;
    // A null target means the caller wants the verdict alone.
    if (uploads) *uploads = std::move(staged);
    return true;
}

} // namespace

// Writes the state as a malloc'd blob after testing sizes, serials and fragment ranges with the
// limits the parser applies. A null pack gives a valid blob with no uploads and next serial 1. On
// failure the outputs stay cleared.
extern "C" int hd_texture_pack_tracking_state_save(const HdTexturePack *pack, uint8_t **data, size_t *length) {
    if (!data || !length) return 0;
    *data = nullptr;
    *length = 0;
    try {
        static const std::vector<Upload> none;
        const std::vector<Upload> &uploads = pack ? pack->uploads : none;
        const uint64_t next = pack ? pack->next_serial : 1;
        if (uploads.size() > kMaxRecords || next == 0) return 0;
        uint64_t fragments = 0;
        for (const Upload &u : uploads) {
            const uint32_t width = u.packed_size & 0xFFFF, height = u.packed_size >> 16;
            if (u.serial == 0 || u.serial >= next || width < 1 || width > kVramWidth || height < 1 ||
                height > kVramHeight || u.fragments.empty())
                return 0;
            fragments += u.fragments.size();
            if (fragments > kMaxFragments) return 0;
            for (const Fragment &f : u.fragments)
                if (!fragment_fits(f, width, height)) return 0;
        }
        // A record header takes 20 bytes (serial 8, hash 4, width 2, height 2, fragment count 4)
        // and a fragment 12. One upload with two fragments gives 24 + 20 + 24 = 68 bytes.
        const uint64_t expected = kHeaderBytes + 20 * (uint64_t)uploads.size() + 12 * fragments;
        if (expected > kMaxBlobBytes) return 0;
        std::vector<uint8_t> out;
        out.reserve((size_t)expected);
        // The magic in two halves, low one first: the bytes 48 44 54 31 spell "HDT1". Version and
        // the reserved field are likewise written as pairs of 16-bit values that the parser reads
        // as 32.
        append_u16_le(out, 0x4448);
        append_u16_le(out, 0x3154);
        append_u16_le(out, 1);
        append_u16_le(out, 0);
        append_u32_le(out, (uint32_t)next);
        append_u32_le(out, (uint32_t)(next >> 32));
        append_u32_le(out, (uint32_t)uploads.size());
        append_u16_le(out, 0);
        append_u16_le(out, 0);
        for (const Upload &u : uploads) {
            append_u32_le(out, (uint32_t)u.serial);
            append_u32_le(out, (uint32_t)(u.serial >> 32));
            append_u32_le(out, u.hash);
            append_u16_le(out, (uint16_t)(u.packed_size & 0xFFFF));
            append_u16_le(out, (uint16_t)(u.packed_size >> 16));
            append_u32_le(out, (uint32_t)u.fragments.size());
            // Narrowing to 16 bits loses nothing, because the fragment test above has bounded all
            // six values by VRAM's size.
            for (const Fragment &f : u.fragments)
                for (uint32_t v : {f.x, f.y, f.w, f.h, f.src_x, f.src_y}) append_u16_le(out, (uint16_t)v);
        }
        if (out.size() != expected) return 0;
        // Copied out of the vector because the caller releases the blob with free.
        uint8_t *copy = static_cast<uint8_t *>(std::malloc(out.size()));
        if (!copy) return 0;
        std::memcpy(copy, out.data(), out.size());
        *data = copy;
        *length = out.size();
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int hd_texture_pack_tracking_state_check(const uint8_t *data, size_t length) {
    try {
        uint64_t next = 0;
        // Runs the same parse as the load, so both accept the same blobs; the staged uploads are
        // thrown away.
        return parse_tracking_state(data, length, &next, nullptr) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Replaces the pack's tracking with the blob's, or leaves it unchanged and returns 0. With a null
// pack it validates the blob and returns 1 if it is good.
extern "C" int hd_texture_pack_tracking_state_load(HdTexturePack *pack, const uint8_t *data, size_t length) {
    try {
        uint64_t next = 0;
        std::vector<Upload> uploads;
        if (!parse_tracking_state(data, length, &next, pack ? &uploads : nullptr)) return 0;
        if (!pack) return 1;
        // Everything that can fail (the rebuild allocates) runs on a copy of
        // the index, so a throw leaves the pack's tracking as it was.
        HdTexturePack staged_index;
        staged_index.uploads = std::move(uploads);
        upload_index_rebuild(staged_index);
        // From here on the new state moves in; the old one ends up in staged_index and is released
        // with it. The uploads must be swapped together with the cells and the map, which hold
        // their serials and positions.
        pack->uploads.swap(staged_index.uploads);
        pack->cells.swap(staged_index.cells);
        pack->upload_map.swap(staged_index.upload_map);
        pack->tracked_bounds = staged_index.tracked_bounds;
        pack->next_serial = next;
        return 1;
    } catch (...) {
        return 0;
    }
}

// The HD FMV pack's files and its signature rule: liste.txt, index.bin in
// its two versions with every limit checked before anything is kept, the
// luma grid of a picture and the sub-frame timing between matches. Pure:
// no state, no threads.
#include <cstring>

#include "fmvhd/fmv_hd.h"

namespace fmvhd {
namespace {

// Builds the value byte by byte, low byte first, so the result depends neither on the host's byte
// order nor on p being aligned.
uint32_t u32_at(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

constexpr size_t kHeaderV3 = 64, kHeaderV2 = 56;

} // namespace

// Splits at CR or LF alike, so a CRLF ending yields one extra empty line that the loop drops.
// Spaces are not trimmed and order and duplicates are kept. A null text gives an empty list.
std::vector<std::string> parse_list(const char *text, size_t size) {
    std::vector<std::string> names;
    size_t at = 0;
    while (text && at < size) {
        size_t end = at;
        while (end < size && text[end] != '\r' && text[end] != '\n') end++;
        const std::string line(text + at, end - at);
        at = end + 1;
        if (line.empty() || line[0] == '#') continue;
        // A name is one folder under the root, never a way out of it.
        if (line == "." || line == ".." || line.find_first_of("/\\:") != std::string::npos) continue;
        // The size is explicit, so a NUL can sit inside a line; as a C string such a name would be
        // cut short.
        if (line.find('\0') != std::string::npos) continue;
        names.push_back(line);
    }
    return names;
}

// Fills a local Index and moves it into out as the last step, so on failure out is untouched and
// why holds the reason. A caller needs no cleanup after false.
bool parse_index(const uint8_t *d, size_t size, bool legacy, Index &out, std::string &why) {
    why.clear();
    Index ix;
    // The size test comes before the compare, so a short buffer is never read past its end; the
    // later header reads rely on it too.
    if (size >= kHeaderV3 && std::memcmp(d, "FMVHD003", 8) == 0) {
        ix.version = 3;
    } else if (size >= kHeaderV2 && std::memcmp(d, "FMVHD002", 8) == 0) {
        if (!legacy) return why = "version 2 index without PSX_FMV_HD_LEGACY=1", false;
        ix.version = 2;
    } else {
        return why = "not an FMVHD003 index", false;
    }
    ix.frames = u32_at(d + 8);
    ix.grid_w = u32_at(d + 12);
    ix.grid_h = u32_at(d + 16);
    ix.hd_per_frame = u32_at(d + 20);
    ix.rate_num = u32_at(d + 24);
    ix.rate_den = u32_at(d + 28);
    // sub_frame divides by this value. A zero rate_num is kept and makes sub_frame return 0.
    if (ix.rate_den == 0) ix.rate_den = 1;
    ix.crop_w = u32_at(d + 32);
    ix.crop_h = u32_at(d + 36);
    ix.ref_w = u32_at(d + 40);
    ix.ref_h = u32_at(d + 44);
    // The stored word is reinterpreted as signed, so 0xFFFFFFFF becomes -1, which
    // picture_signature takes as centred.
    ix.crop_x = (int32_t)u32_at(d + 48);
    ix.crop_y = (int32_t)u32_at(d + 52);
    if (ix.frames < 1) return why = "no signature frames", false;
    if (ix.grid_w < 1 || ix.grid_w > 64 || ix.grid_h < 1 || ix.grid_h > 64) return why = "grid outside 1..64", false;
    if (ix.hd_per_frame < 1 || ix.hd_per_frame > 0x3FFFFFFFu) return why = "HD frames per signature frame", false;
    // Widened before multiplying, because two 32-bit counts can overflow 32 bits; the accepted
    // total stays below 2^31.
    if ((uint64_t)ix.hd_per_frame * ix.frames > 0x7FFFFFDFull) return why = "too many HD frames", false;
    if (ix.crop_w > 8192 || ix.crop_h > 8192 || ix.ref_w > 8192 || ix.ref_h > 8192)
        return why = "crop or reference size above 8192", false;
    if (ix.crop_x < -1 || ix.crop_x > 8192 || ix.crop_y < -1 || ix.crop_y > 8192)
        return why = "crop position outside -1..8192", false;
    size_t header = kHeaderV2;
    if (ix.version == 3) {
        header = kHeaderV3;
        ix.first_sector = (int32_t)u32_at(d + 56);
        ix.last_sector = (int32_t)u32_at(d + 60);
        if (ix.first_sector < 0 || ix.last_sector < ix.first_sector) return why = "bad sector range", false;
    }
    const uint64_t cells = (uint64_t)ix.grid_w * ix.grid_h;
    const uint64_t sig_bytes = cells * ix.frames;
    // Either limit plus its own header size comes to 0x4000000 bytes, which bounds the allocation
    // below.
    if (sig_bytes > (ix.version == 3 ? 0x3FFFFC0ull : 0x3FFFFC8ull)) return why = "signature block too large", false;
    const uint64_t timeline_bytes = ix.version == 3 ? 4ull * ix.frames : 0;
    const uint64_t total = header + sig_bytes + timeline_bytes;
    // Bytes after the last table are tolerated; only a shortfall fails. A version 3 index of 10
    // frames on an 8 x 8 grid needs 64 + 640 + 40 = 744 bytes.
    if (total > kMaxFileBytes || total > size) return why = "index shorter than its header says", false;
    ix.signatures.assign(d + header, d + header + sig_bytes);
    if (ix.version == 3) {
        ix.timeline.resize(ix.frames);
        const uint8_t *t = d + header + sig_bytes;
        for (uint32_t j = 0; j < ix.frames; j++) {
            ix.timeline[j] = u32_at(t + 4 * j);
            if (ix.timeline[j] > 0x40000000u) return why = "timeline sector above 0x40000000", false;
            if (j > 0 && ix.timeline[j] <= ix.timeline[j - 1]) return why = "timeline not strictly increasing", false;
        }
    }
    out = std::move(ix);
    return true;
}

// Scales the crop from reference to picture size and averages luma per grid cell. Needs positive
// vis and height, vis no larger than width, and grid_w * grid_h bytes at out. A crop that scales
// to zero or beyond the picture becomes the full extent.
bool picture_signature(const Index &ix, const uint32_t *px, int width, int height, int vis, int shift,
                       uint8_t *out) {
    const int64_t rw = ix.ref_w ? ix.ref_w : vis, rh = ix.ref_h ? ix.ref_h : height;
    int64_t cw = (int64_t)vis * ix.crop_w / rw, ch = (int64_t)height * ix.crop_h / rh;
    if (cw < 1 || cw > vis) cw = vis;
    if (ch < 1 || ch > height) ch = height;
    int64_t x = ix.crop_x >= 0 ? (int64_t)vis * ix.crop_x / rw : (vis - cw) / 2;
    // Horizontally an overhanging crop slides left to fit, while a vertical overhang below makes
    // the call return false.
    if (x + cw > vis) x = vis - cw;
    const int64_t cy = ix.crop_y == -1 ? (rh - (int64_t)ix.crop_h) / 2 : ix.crop_y;
    const int64_t top = (int64_t)height * (shift + cy) / rh;
    if (top < 0 || top + ch > height) return false;
    const int64_t gw = ix.grid_w, gh = ix.grid_h;
    for (int64_t r = 0; r < gh; r++) {
        // Cell edges come from the same integer formula, so neighbours meet without gap or
        // overlap: 10 rows over 4 cells split at 0, 2, 5, 7 and 10.
        const int64_t y0 = r * ch / gh, y1 = (r + 1) * ch / gh;
        for (int64_t c = 0; c < gw; c++) {
            const int64_t x0 = c * cw / gw, x1 = (c + 1) * cw / gw;
            uint64_t sum = 0;
            for (int64_t y = y0; y < y1; y++) {
                const uint32_t *row = px + (size_t)(top + y) * (size_t)width + (size_t)x;
                for (int64_t i = x0; i < x1; i++) {
                    const uint32_t p = row[i];
                    // The weights add up to 256, so a white pixel gives exactly 255; the top byte
                    // is ignored.
                    sum += (77u * ((p >> 16) & 0xFF) + 150u * ((p >> 8) & 0xFF) + 29u * (p & 0xFF)) >> 8;
                }
            }
            const uint64_t n = (uint64_t)(y1 - y0) * (uint64_t)(x1 - x0);
            // A crop with fewer pixels than cells leaves some cells empty, and these become 0
            // instead of dividing by zero.
            out[r * gw + c] = (uint8_t)(n ? sum / n : 0);
        }
    }
    return true;
}

// Mean absolute difference per cell, rounded down, so a result of 0 can still hide small
// differences.
uint32_t signature_distance(const uint8_t *a, const uint8_t *b, size_t n) {
    uint64_t sum = 0;
    for (size_t i = 0; i < n; i++) sum += (uint32_t)(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return n ? (uint32_t)(sum / n) : 0;
}

uint32_t sub_frame(const Index &ix, uint64_t cycles) {
    const uint32_t k = ix.hd_per_frame;
    if (k < 2 || ix.rate_num == 0) return 0;
    const double f = (double)cycles / (double)kClockHz * (double)ix.rate_num / (double)ix.rate_den * (double)k;
    // The negated test also catches NaN, which a cast to integer could not take.
    if (!(f >= 0)) return 0;
    // Clamped before the cast, so a long gap holds the last sub-frame: with k = 4, half a
    // signature frame gives 2 and anything from 3 up gives 3.
    return f >= (double)(k - 1) ? k - 1 : (uint32_t)f;
}

} // namespace fmvhd

// The texture-replacement front end. One session at a time: a configure
// builds the new packs completely (and carries tracking over from the old
// session of the same folder) before the session pointer changes, with the
// render thread held, so a hook never sees a half-built session. The hooks
// read the CPU VRAM copy; acquire never waits for a decode.
#include "hdtex/gpu_hd_textures.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "hdtex/duck_texture_pack.h"
#include "hdtex/gpu_hd_textures_diag.h"
#include "hdtex/hd_texture_pack.h"
#include "hdtex/hd_texture_residency.h"

namespace fs = std::filesystem;

namespace {

// Used as the word count wherever s_hd.vram is passed on, so a bound pointer must cover the whole
// VRAM.
constexpr uint64_t kVramWords = HD_TEXTURE_VRAM_WORDS;
// One limit of 512 MiB shared by both packs during a preload. The summary in preload prints 512 as
// a literal, so the two have to change together.
constexpr uint64_t kPreloadCap = 512ull << 20;
constexpr int kPreloadThreads = 4;
constexpr size_t kStagedMax = 256;
// The staged rectangles may add up to one full VRAM, counted by plain area, so overlaps count
// twice.
constexpr uint64_t kStagedArea = kVramWords;
// compose keeps one bit per part in a 64-bit mask, so this cannot grow past 64 without changing
// the mask.
constexpr size_t kMaxParts = 64;
constexpr char kHdSuffix[] = "-texture-replacements";
// Compared with > before an insertion, so the cache can hold 256 images once the new one is added.
constexpr size_t kCompositionsMax = 255;
constexpr uint64_t kCompositionBytes = 64ull << 20;
// The side limit and the byte limit both apply: 8192x2048 at four bytes a pixel is exactly 64 MiB,
// and anything taller at that width is refused.
constexpr uint32_t kCompositionSide = 8192;

// Several config.yaml parts painted over the VRAM texture into one image.
struct Composition {
    // The key describes the draw, its texels and its matched parts; part_mask tells which of those
    // parts were decoded when the image was painted. Both must agree for a cache hit.
    std::vector<uint64_t> key;
    std::vector<uint8_t> pixels;
    uint32_t width = 0, height = 0;
    uint64_t serial = 0, last_use = 0, part_mask = 0;
};

// An upload rectangle whose content the hd pack knew. It is kept apart from the tracking, so
// gpu_hd_textures_restage can find it again after a reset.
struct StagedUpload {
    uint16_t x, y, w, h;
    bool operator==(const StagedUpload &o) const { return x == o.x && y == o.y && w == o.w && h == o.h; }
};


struct Session {
    std::string root;
    // A null hd means a config.yaml pack. build creates duck for both kinds of folder, and acquire
    // looks at hd first.
    HdTexturePack *hd = nullptr;
    DuckTexturePack *duck = nullptr;
    bool replacements = false, dump = false, dump_failed = false, copy_pending = false;
    std::string last_error;
    std::vector<StagedUpload> staged_uploads;
    // Texts handed out by get_diag stay valid for the session's life.
    std::deque<std::string> diag_texts;
    std::vector<std::shared_ptr<Composition>> compositions;
    uint64_t composition_bytes = 0, use_clock = 0;
    // Running totals for the session. gpu_hd_textures_get_diag copies them out and then overwrites
    // some fields with the packs' own figures.
    HdTextureDiag counters{};

    ~Session() {
        hd_texture_pack_destroy(hd);
        if (duck) duck_texture_pack_ops()->destroy(duck);
    }
};

// The module's state: the session, the VRAM it reads, whether dumps are
// held back, the generation (one more at every session change) and the
// compositions' serial, and the renderer's hooks.
struct HdTexturesState {
    // Held in a unique_ptr so the process exit frees both packs without a
    // call into the renderer.
    std::unique_ptr<Session> session;
    uint16_t *vram = nullptr;
    bool dumps_suppressed = false;
    uint64_t generation = 0;
    uint64_t composition_serial = 0;
    const GpuHdTexturesRenderer *renderer = nullptr;
};
HdTexturesState s_hd;

const DuckTexturePackOps &duck_ops() { return *duck_texture_pack_ops(); }

// The table and each entry in it may be null, so a front end without a renderer, or with part of
// the hooks, turns these calls into nothing.
void renderer_mode(int on) {
    if (s_hd.renderer && s_hd.renderer->set_mode) s_hd.renderer->set_mode(on);
}
void renderer_clear() {
    if (s_hd.renderer && s_hd.renderer->clear_cache) s_hd.renderer->clear_cache();
}
void renderer_sync(const char *why) {
    if (s_hd.renderer && s_hd.renderer->sync) s_hd.renderer->sync(why);
}

// Truncates to the buffer and does nothing without one, so callers may pass a null buf with any
// size.
void say(char *buf, size_t size, const std::string &text) {
    if (buf && size) std::snprintf(buf, size, "%s", text.c_str());
}

// ---- tracking -----------------------------------------------------------------

void reset_tracking(Session &s) {
    // The renderer's cache and the compositions go along with the tracking they were matched from.
    // staged_uploads is deliberately untouched, since restage reads it right after this call.
    renderer_clear();
    s.compositions.clear();
    s.composition_bytes = 0;
    s.copy_pending = false;
    hd_texture_pack_reset_tracking(s.hd);
    duck_ops().reset_tracking(s.duck);
}

// The w x h words at (x, y), wrapping at the VRAM's edges.
std::vector<uint16_t> read_vram(int x, int y, int w, int h) {
    std::vector<uint16_t> words(static_cast<size_t>(w) * static_cast<size_t>(h));
    // Masking wraps both axes: four rows from y 510 come from rows 510, 511, 0 and 1. Negative
    // coordinates wrap the same way, so callers need not reduce them first, but s_hd.vram must be
    // set.
    for (int i = 0; i < h; i++)
        for (int j = 0; j < w; j++)
            words[static_cast<size_t>(i) * w + j] = s_hd.vram[((y + i) & 511) * 1024 + ((x + j) & 1023)];
    return words;
}

// Adds a rectangle unless the same one is already listed, then drops the oldest until count and
// area fit. The newest entry is never removed, because the loop stops at one.
void stage(Session &s, StagedUpload r) {
    for (const StagedUpload &e : s.staged_uploads)
        if (e == r) return;
    s.staged_uploads.push_back(r);
    auto area = [&] {
        uint64_t a = 0;
        for (const StagedUpload &e : s.staged_uploads) a += static_cast<uint64_t>(e.w) * e.h;
        return a;
    };
    while (s.staged_uploads.size() > 1 && (s.staged_uploads.size() > kStagedMax || area() > kStagedArea))
        s.staged_uploads.erase(s.staged_uploads.begin());
}

// ---- configure ----------------------------------------------------------------

bool is_hd_pack_folder(const fs::path &root) {
    // symlink_status looks at the link itself, so a Hashes.ini link with a missing target still
    // counts. The error code form keeps an unreadable path from throwing; it just reads as absent.
    std::error_code ec;
    if (fs::exists(fs::symlink_status(root / "Hashes.ini", ec))) return true;
    if (fs::exists(fs::symlink_status(root.parent_path() / "Hashes.ini", ec))) return true;
    const std::string name = root.filename().string();
    // The terminating zero is not part of the suffix, hence the minus one.
    const size_t n = sizeof kHdSuffix - 1;
    return name.size() >= n && name.compare(name.size() - n, n, kHdSuffix) == 0;
}

// The last component, ignoring trailing separators.
fs::path without_trailing_separators(fs::path p) {
    while (p.has_relative_path() && p.filename().empty()) p = p.parent_path();
    return p;
}

// Adds the counters of one pack to the total. A field added to the stats needs a line here or it
// is lost from the summary.
void add_stats(HdTexturePreloadStats &sum, const HdTexturePreloadStats &a) {
    sum.candidates += a.candidates;
    sum.preloaded += a.preloaded;
    sum.over_cap += a.over_cap;
    sum.failed += a.failed;
    sum.worker_errors += a.worker_errors;
    sum.preloaded_bytes += a.preloaded_bytes;
}

void preload(Session &s) {
    const auto start = std::chrono::steady_clock::now();
    HdTexturePreloadStats duck_stats{}, hd_stats{};
    // The duck pack spends from the cap first and the hd pack gets what is left. After 200 MiB of
    // duck images the hd pack may load 312 MiB, and after a full 512 MiB its budget is 0.
    const int rc_duck = duck_ops().preload(s.duck, kPreloadCap, kPreloadThreads, &duck_stats);
    // Starts as 1, the value for a complete preload, so a session without an hd pack can still be
    // reported as complete.
    int rc_hd = 1;
    if (s.hd) {
        const uint64_t budget = duck_stats.preloaded_bytes >= kPreloadCap ? 0 : kPreloadCap - duck_stats.preloaded_bytes;
        rc_hd = hd_texture_pack_preload(s.hd, budget, kPreloadThreads, &hd_stats);
    }
    const auto ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count();
    HdTexturePreloadStats sum{};
    add_stats(sum, duck_stats);
    add_stats(sum, hd_stats);
    // A folder with nothing to preload stays quiet, but an error is reported even with no
    // candidates.
    if (sum.candidates <= 0 && rc_duck >= 0 && rc_hd >= 0) return;
    const char *suffix = rc_duck < 0 || rc_hd < 0 ? " (preload error)" : rc_duck == 1 && rc_hd == 1 ? " (complete)" : " (partial)";
    std::printf("quorvalen: texture pack: preloaded %d/%d images (%.1f MiB) in %lld ms%s; %d over the %u MiB preload "
                "cap, %d failed (%d worker errors); the rest decode on demand\n",
                sum.preloaded, sum.candidates, static_cast<double>(sum.preloaded_bytes) / 1048576.0,
                static_cast<long long>(ns / 1000000), suffix, sum.over_cap, 512u, sum.failed, sum.worker_errors);
}

// Steps 3 to 8 of a configure; false with the reason in buf.
bool build(Session &next, char *buf, size_t size) {
    // Trailing separators are stripped for inspecting the folder, while the packs are created from
    // next.root as given.
    const fs::path root = without_trailing_separators(fs::path(next.root));
    const bool detected = is_hd_pack_folder(root);
    if (detected) {
        // In a recognised hd folder a failed create ends the configure with its reason. In other
        // folders the attempt is tentative: its message goes to a local buffer and a null hd
        // selects the config.yaml path.
        if (!hd_texture_pack_create(next.root.c_str(), &next.hd, buf, size)) return false;
    } else {
        char quiet[256];
        hd_texture_pack_create(next.root.c_str(), &next.hd, quiet, sizeof quiet);
    }
    if (!next.hd) {
        fs::path pack = root;
        // A root that is itself the replacements folder stands for its parent, so dumps is created
        // beside it rather than inside it.
        if (pack.filename() == "replacements") pack = pack.parent_path();
        // These throw when the folder cannot be made; gpu_hd_textures_configure catches that and
        // puts the text in buf.
        fs::create_directories(pack / "replacements");
        fs::create_directories(pack / "dumps");
    }
    if (!duck_ops().create(next.root.c_str(), &next.duck, buf, size)) {
        // Keeps the Session destructor from destroying a pack that was not created.
        next.duck = nullptr;
        return false;
    }
    // Done before the old session is touched, since reading the images can take long and the old
    // session stays published meanwhile.
    if (next.replacements) preload(next);

    Session *old = s_hd.session.get();
    if (!old) return true;
    renderer_clear();
    char flush[256] = "";
    // The old pack's queued dumps are written before it can be replaced. On failure the old
    // session stays in place and keeps the reason for its diagnostics.
    if (duck_ops().flush_dumps(old->duck, flush, sizeof flush) < 0) {
        old->last_error = flush;
        say(buf, size, flush);
        return false;
    }
    // Tracking is carried over if the old session was in use and had the same root. The roots are
    // compared as plain strings, so a root given once with and once without a trailing slash
    // counts as different.
    if ((old->replacements || old->dump) && old->root == next.root) {
        if (!duck_ops().copy_tracking(next.duck, old->duck)) {
            say(buf, size, "Could not preserve texture-upload tracking during reload.");
            return false;
        }
        if (old->hd && next.hd) {
            uint8_t *blob = nullptr;
            size_t length = 0;
            // The state travels between the packs as a byte block. It belongs to this function
            // after a successful save and is freed before the load result is looked at, so both
            // outcomes release it.
            if (!hd_texture_pack_tracking_state_save(old->hd, &blob, &length)) {
                say(buf, size, "Could not save HD texture-upload tracking during reload.");
                return false;
            }
            const int loaded = hd_texture_pack_tracking_state_load(next.hd, blob, length);
            std::free(blob);
            if (!loaded) {
                say(buf, size, "Could not restore HD texture-upload tracking during reload.");
                return false;
            }
            // Without this list a restage after the reload would have nothing to look up in the
            // new pack.
            next.staged_uploads = old->staged_uploads;
        }
    }
    return true;
}

// Step 10, after publishing: nothing here may throw.
void report(const Session &s) noexcept {
    DuckTexturePackInfo duck{};
    duck_ops().get_info(s.duck, &duck);
    size_t replacements = duck.replacements, ambiguous = duck.ambiguous;
    if (s.hd) {
        HdTexturePackInfo hd{};
        hd_texture_pack_get_info(s.hd, &hd);
        // For an hd session the hd pack's counts replace the duck pack's, while the ignored count
        // still comes from the duck pack.
        replacements = static_cast<size_t>(hd.replacements);
        ambiguous = static_cast<size_t>(hd.ambiguous);
    }
    std::printf("quorvalen: texture pack '%s': %zu replacements, %zu ambiguous, %zu ignored\n", s.root.c_str(),
                replacements, ambiguous, duck.ignored);
    if (duck.text && *duck.text) std::fprintf(stderr, "quorvalen: texture pack: %s\n", duck.text);
}

// ---- draws --------------------------------------------------------------------

struct Owner {
    // Holds whatever out->pixels points into until the image is released. The shared composition
    // lets the cache evict an image that a draw is still using.
    HdTexturePixels hd{};
    HdTexturePixels duck{};
    std::shared_ptr<Composition> composition;
};

void free_owner(Owner *o) {
    if (!o) return;
    hd_texture_pixels_release(&o->hd);
    hd_texture_pixels_release(&o->duck);
    delete o;
}

// One axis of the texture window over [lo, hi]: the smallest and largest
// windowed coordinate.
void window_axis(uint32_t lo, uint32_t hi, uint32_t mask, uint32_t offset, uint8_t &out_lo, uint8_t &out_hi) {
    uint32_t mn = 255, mx = 0;
    // Every coordinate is tried because the windowed value does not rise steadily. With lo 0, hi
    // 40, mask 4 and offset 0, bit 5 is cleared: the ends map to 0 and 8, yet 31 maps to 31, so
    // the range is 0 to 31. hi must be at most 255, which build_query checks first.
    for (uint32_t u = lo; u <= hi; u++) {
        const uint32_t w = (u & ~(mask * 8)) | ((offset & mask) * 8);
        mn = w < mn ? w : mn;
        mx = w > mx ? w : mx;
    }
    out_lo = static_cast<uint8_t>(mn);
    out_hi = static_cast<uint8_t>(mx);
}

bool build_query(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *r, uint32_t window,
                 HdTextureDrawQuery &q) {
    // Texture page fields: bits 0 to 3 give the column in steps of 64 words, bit 4 the row in
    // steps of 256, bits 7 and 8 the mode. A texpage of 0x95 gives page_x 320, page_y 256 and mode
    // 1. Mode 3 is refused.
    const uint8_t mode = static_cast<uint8_t>((texpage >> 7) & 3);
    if (!s_hd.vram || !r || mode == 3) return false;
    if (r->u_max > 255 || r->v_max > 255 || r->u_min > r->u_max || r->v_min > r->v_max) return false;
    q = HdTextureDrawQuery{};
    q.page_x = static_cast<uint16_t>((texpage & 0xF) * 64);
    q.page_y = static_cast<uint16_t>(((texpage >> 4) & 1) * 256);
    q.mode = mode;
    // The window word holds four 5-bit fields: the u mask, the v mask, the u offset and the v
    // offset, from the lowest bit up.
    window_axis(r->u_min, r->u_max, window & 31, (window >> 10) & 31, q.u_min, q.u_max);
    window_axis(r->v_min, r->v_max, (window >> 5) & 31, (window >> 15) & 31, q.v_min, q.v_max);
    q.clut_x = clut_x;
    q.clut_y = clut_y;
    // The query borrows the live VRAM pointer, so it describes the texels as they are during this
    // call and is not meant to be kept.
    q.vram = s_hd.vram;
    q.vram_words = kVramWords;
    return true;
}

void dump_query(Session &s, const HdTextureDrawQuery &q, int semi) {
    if (!s.dump || s.dump_failed || s_hd.dumps_suppressed) return;
    char why[256] = "";
    // A result of 1 counts a dumped texture and a negative one is a failure. After a failure no
    // more draws are dumped in this session until dumping is switched off and on again, so one bad
    // folder is not retried for each draw.
    const int rc = duck_ops().dump_draw(s.duck, &q, semi, why, sizeof why);
    if (rc == 1) s.counters.dumped_textures++;
    if (rc < 0) {
        s.dump_failed = true;
        s.last_error = why;
    }
}

// ---- compositions -------------------------------------------------------------

std::shared_ptr<Composition> find_composition(Session &s, const std::vector<uint64_t> &key, uint64_t mask) {
    for (const std::shared_ptr<Composition> &c : s.compositions)
        if (c->part_mask == mask && c->key == key) {
            s.counters.composition_hits++;
            // A hit renews the image's place in the eviction order, which goes by this clock and
            // not by time.
            c->last_use = ++s.use_clock;
            return c;
        }
    return nullptr;
}

void colour_of(uint16_t c, uint8_t *px) {
    // Widens 5 bits to 8 with rounding: 31 becomes 255 and 16 becomes 132.
    px[0] = static_cast<uint8_t>(((c & 31) * 255 + 15) / 31);
    px[1] = static_cast<uint8_t>((((c >> 5) & 31) * 255 + 15) / 31);
    px[2] = static_cast<uint8_t>((((c >> 10) & 31) * 255 + 15) / 31);
    // The word 0 is fully transparent. Bit 15 gives alpha 128, so 0x8000 is half-transparent black
    // and not the transparent word.
    px[3] = c == 0 ? 0 : (c & 0x8000) ? 128 : 255;
}

// 0 transparent, else the alpha the pixel is painted with.
int alpha_class(const uint8_t *p, bool semi) {
    const bool rgb = (p[0] | p[1] | p[2]) != 0;
    if (semi) {
        if (!rgb && p[3] == 0) return 0;
        if (p[3] < 243) return 128;
        return rgb ? 255 : 0;
    }
    return p[3] >= 128 ? 255 : 0;
}

// Borrows the match from the caller's array and holds the decoded image until compose's Release
// guard lets it go.
struct ReadyPart {
    const DuckTextureMatch *match;
    HdTexturePixels image;
};

void paint_part(Composition &c, const HdTextureDrawQuery &q, const ReadyPart &rp, bool linear) {
    const DuckTextureMatch &p = *rp.match;
    const HdTexturePixels &img = rp.image;
    // The query's maxima are inclusive, hence the plus one: u from 0 to 255 is 256 texels.
    const double W = c.width, H = c.height, uw = q.u_max - q.u_min + 1, vh = q.v_max - q.v_min + 1;
    // Rounded outwards and clipped to the image, this gives the candidate pixels. The tests on u
    // and v in the loops then decide by pixel centre, so a neighbouring part's border pixels are
    // not painted over.
    const int x0 = std::max(0, static_cast<int>(std::floor((p.u_start - q.u_min) * W / uw)));
    const int x1 = std::min(static_cast<int>(W), static_cast<int>(std::ceil((p.u_start + p.covered_width - q.u_min) * W / uw)));
    const int y0 = std::max(0, static_cast<int>(std::floor((p.v_start - q.v_min) * H / vh)));
    const int y1 = std::min(static_cast<int>(H), static_cast<int>(std::ceil((p.v_start + p.covered_height - q.v_min) * H / vh)));
    const bool semi = p.replacement.semi_transparent != 0;
    const int iw = static_cast<int>(img.width), ih = static_cast<int>(img.height);
    // Clamping repeats the edge pixels, which the linear filter needs half a pixel outside the
    // image.
    auto at = [&](int x, int y) {
        return img.pixels + static_cast<size_t>(std::clamp(y, 0, ih - 1)) * img.stride +
               static_cast<size_t>(std::clamp(x, 0, iw - 1)) * 4;
    };
    for (int y = y0; y < y1; y++) {
        const double v = q.v_min + (y + 0.5) * vh / H;
        if (v < p.v_start || v >= p.v_start + p.covered_height) continue;
        for (int x = x0; x < x1; x++) {
            // The pixel centre in texture coordinates. At twice the size, x 3 lies at u_min +
            // 1.75, so it still belongs to the second texel.
            const double u = q.u_min + (x + 0.5) * uw / W;
            if (u < p.u_start || u >= p.u_start + p.covered_width) continue;
            // Measured from the origin of the whole source image and not from the covered part, as
            // the part may start in the middle of it.
            const double su = (u - p.origin_u) * iw / p.source_width, sv = (v - p.origin_v) * ih / p.source_height;
            const uint8_t *nearest = at(static_cast<int>(std::floor(su)), static_cast<int>(std::floor(sv)));
            uint8_t *out = &c.pixels[(static_cast<size_t>(y) * c.width + x) * 4];
            const int cls = alpha_class(nearest, semi);
            if (cls == 0) {
                // A transparent replacement pixel clears what is already there, be it the VRAM
                // texel or an earlier part, instead of letting it show through.
                std::memset(out, 0, 4);
                continue;
            }
            std::memcpy(out, nearest, 3);
            out[3] = static_cast<uint8_t>(cls);
            if (!linear) continue;
            const double fx = su - 0.5, fy = sv - 0.5;
            const int lx = static_cast<int>(std::floor(fx)), ly = static_cast<int>(std::floor(fy));
            const double ax = fx - lx, ay = fy - ly;
            double sum[3] = {0, 0, 0}, total = 0;
            const int nx[4] = {lx, lx + 1, lx, lx + 1}, ny[4] = {ly, ly, ly + 1, ly + 1};
            const double wt[4] = {(1 - ax) * (1 - ay), ax * (1 - ay), (1 - ax) * ay, ax * ay};
            for (int k = 0; k < 4; k++) {
                const uint8_t *n = at(nx[k], ny[k]);
                // Neighbours of another alpha class are left out and the weights are renormalised
                // by total. Colours of transparent pixels therefore do not bleed into the edges,
                // and the alpha stays the class of the nearest pixel.
                if (alpha_class(n, semi) != cls) continue;
                for (int ch = 0; ch < 3; ch++) sum[ch] += wt[k] * n[ch];
                total += wt[k];
            }
            if (total > 0)
                for (int ch = 0; ch < 3; ch++) out[ch] = static_cast<uint8_t>(std::clamp(sum[ch] / total + 0.5, 0.0, 255.0));
        }
    }
}

// The composed image of the draw's parts, cached by its key; null when no
// part is decoded yet or the image would be too large.
std::shared_ptr<Composition> compose(Session &s, const HdTextureDrawQuery &q, const DuckTextureMatch *parts,
                                     size_t count) {
    // Texels per VRAM word: four for mode 0, two for mode 1, one for direct colour. It turns u
    // coordinates into word columns below.
    const int tpw = q.mode == 0 ? 4 : q.mode == 1 ? 2 : 1;
    std::vector<uint16_t> palette;
    if (q.mode < 2) {
        palette.resize(q.mode == 0 ? 16 : 256);
        for (size_t i = 0; i < palette.size(); i++) palette[i] = s_hd.vram[(q.clut_y & 511) * 1024 + ((q.clut_x + i) & 1023)];
    }
    const bool linear = duck_ops().linear_filter && duck_ops().linear_filter(s.duck);
    // The key hashes the texel words and the palette, so a changed VRAM content or palette leads
    // to a new image even at the same page and coordinates. The filter setting is in it because it
    // changes the pixels.
    std::vector<uint64_t> key = {
        static_cast<uint64_t>(q.page_x) | static_cast<uint64_t>(q.page_y) << 16 | static_cast<uint64_t>(q.mode) << 32,
        static_cast<uint64_t>(q.u_min) | static_cast<uint64_t>(q.v_min) << 8 | static_cast<uint64_t>(q.u_max) << 16 |
            static_cast<uint64_t>(q.v_max) << 24,
        duck::hash_rect(s_hd.vram, kVramWords, q.page_x + q.u_min / tpw, q.page_y + q.v_min,
                        q.u_max / tpw - q.u_min / tpw + 1, q.v_max - q.v_min + 1),
        duck::hash_words_le(palette.data(), palette.size()), linear ? 1u : 0u};
    for (size_t i = 0; i < count; i++) {
        uint64_t words[10];
        // The leading 80 bytes of each match enter the key as raw words, so a change to the layout
        // of DuckTextureMatch affects what the key covers.
        std::memcpy(words, &parts[i], sizeof words);
        key.insert(key.end(), words, words + 10);
    }
    // Shifting a 64-bit value by 64 is undefined, so a full set of 64 parts is handled apart. With
    // three parts the mask is 7.
    const uint64_t full = count >= 64 ? ~0ull : (1ull << count) - 1;
    // The complete image is looked up first, which avoids decode requests once all parts have been
    // painted.
    if (std::shared_ptr<Composition> hit = find_composition(s, key, full)) return hit;

    std::vector<ReadyPart> ready;
    uint64_t mask = 0;
    for (size_t i = 0; i < count; i++) {
        // Requested first and then taken if already there. A part that is not ready is left out of
        // the mask, so the image is composed without it now and again under another mask when it
        // arrives.
        duck_ops().request_decode(s.duck, parts[i].key);
        HdTexturePixels px{};
        if (duck_ops().acquire_decoded(s.duck, parts[i].key, &px) != 1) continue;
        ready.push_back(ReadyPart{&parts[i], px});
        mask |= 1ull << i;
    }
    struct Release {
        std::vector<ReadyPart> &parts;
        ~Release() {
            for (ReadyPart &p : parts) hd_texture_pixels_release(&p.image);
        }
    } release{ready};
    if (ready.empty()) return nullptr;
    // The base loop below indexes VRAM without wrapping. In mode 1 at page_x 960 a u_max of 255
    // would reach word 1087, so that draw gets no composition.
    if (q.page_x + q.u_max / tpw > 1023 || q.page_y + q.v_max > 511) return nullptr;
    // The largest scale among the ready parts sets the size, never below 1. A 256-wide image for a
    // 64-wide source gives 4, so a draw of 128 texels is composed 512 wide.
    double sx = 1, sy = 1;
    for (const ReadyPart &p : ready) {
        if (p.match->source_width) sx = std::max(sx, static_cast<double>(p.image.width) / p.match->source_width);
        if (p.match->source_height) sy = std::max(sy, static_cast<double>(p.image.height) / p.match->source_height);
    }
    const uint32_t uw = q.u_max - q.u_min + 1u, vh = q.v_max - q.v_min + 1u;
    const double wd = std::ceil(sx * uw), hd = std::ceil(sy * vh);
    // Compared as doubles before any narrowing. It also ensures that the new image fits once the
    // eviction loop has emptied the cache.
    if (wd > kCompositionSide || hd > kCompositionSide || wd * hd * 4 > static_cast<double>(kCompositionBytes))
        return nullptr;
    // Second lookup, now with the parts that are ready, so a partly decoded draw is not painted
    // anew for each call. The key must not be moved from before this.
    if (std::shared_ptr<Composition> hit = find_composition(s, key, mask)) return hit;
    const uint64_t bytes = static_cast<uint64_t>(wd) * static_cast<uint64_t>(hd) * 4;
    while (!s.compositions.empty() &&
           (s.compositions.size() > kCompositionsMax || s.composition_bytes + bytes > kCompositionBytes)) {
        // The least recently used image leaves the cache. Its pixels live on if an unreleased draw
        // still holds it.
        auto oldest = std::min_element(s.compositions.begin(), s.compositions.end(),
                                       [](const auto &a, const auto &b) { return a->last_use < b->last_use; });
        s.composition_bytes -= (*oldest)->pixels.size();
        s.compositions.erase(oldest);
    }
    auto c = std::make_shared<Composition>();
    c->key = std::move(key);
    c->width = static_cast<uint32_t>(wd);
    c->height = static_cast<uint32_t>(hd);
    c->part_mask = mask;
    c->pixels.resize(bytes);
    for (uint32_t y = 0; y < c->height; y++) {
        // Samples at pixel centres in whole numbers: with 256 texels over 512 rows, row 3 gives 7
        // * 256 / 1024, which is texel 1. paint_part uses the same centres, so base and parts line
        // up.
        const uint32_t v = q.v_min + static_cast<uint32_t>((2ull * y + 1) * vh / (2ull * c->height));
        for (uint32_t x = 0; x < c->width; x++) {
            const uint32_t u = q.u_min + static_cast<uint32_t>((2ull * x + 1) * uw / (2ull * c->width));
            const uint16_t word = s_hd.vram[(q.page_y + v) * 1024 + q.page_x + u / tpw];
            uint16_t colour = word;
            // Picks the texel's index out of the word, lowest bits first. In mode 0 the word
            // 0x4321 at u 2 gives index 3.
            if (q.mode == 0) colour = palette[(word >> ((u & 3) * 4)) & 0xF];
            else if (q.mode == 1) colour = palette[(word >> ((u & 1) * 8)) & 0xFF];
            colour_of(colour, &c->pixels[(static_cast<size_t>(y) * c->width + x) * 4]);
        }
    }
    // Painted in the order of the match list, so a later part covers an earlier one where they
    // overlap.
    for (const ReadyPart &p : ready) paint_part(*c, q, p, linear);
    // Serves as the image's key in acquire. The counter belongs to the module and is not reset
    // with a session, so a rebuilt composition gets a new key.
    c->serial = ++s_hd.composition_serial | 1ull << 63;
    c->last_use = ++s.use_clock;
    s.compositions.push_back(c);
    s.composition_bytes += bytes;
    s.counters.composition_builds++;
    s.counters.composition_pixels += static_cast<uint64_t>(c->width) * c->height;
    return c;
}

int acquire(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect, uint32_t window, int semi,
            GpuHdTextureImage *out, bool gl) {
    if (!out) return 0;
    *out = GpuHdTextureImage{};
    Session *s = s_hd.session.get();
    if (!s) return 0;
    s->counters.draw_queries++;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, rect, window, q)) return 0;
    // Comes before the test for replacements, so a session that just dumps still records its draws
    // here.
    dump_query(*s, q, semi);
    if (!s->replacements) return 0;
    // Allocated without throwing and freed on every path that returns 0. On success it passes to
    // the caller through out->owner.
    Owner *owner = new (std::nothrow) Owner;
    if (!owner) return 0;
    const int tpw = q.mode == 0 ? 4 : q.mode == 1 ? 2 : 1;
    if (s->hd) {
        HdTextureMatch m{};
        // With an hd pack the duck pack is not asked for a match, so a miss here means no
        // replacement.
        if (hd_texture_pack_match(s->hd, &q, &m) != 1) return free_owner(owner), 0;
        s->counters.matched_draws++;
        hd_texture_pack_request_decode(s->hd, m.texture_hash, m.clut_hash);
        // A decode still under way gives 0 and the draw goes ahead without a replacement; the
        // request above lets a later draw find it.
        if (hd_texture_pack_acquire_decoded(s->hd, m.texture_hash, m.clut_hash, &owner->hd) != 1)
            return free_owner(owner), 0;
        out->pixels = owner->hd.pixels;
        out->width = owner->hd.width;
        out->height = owner->hd.height;
        out->stride = owner->hd.stride;
        out->key = static_cast<uint64_t>(m.texture_hash) << 32 | m.clut_hash;
        // The match counts the upload's width in VRAM words, low half of upload_size, and its
        // height in the high half. Just the width is scaled to texels.
        out->source_width = (m.upload_size & 0xFFFF) * static_cast<uint32_t>(tpw);
        out->source_height = m.upload_size >> 16;
        // Where the upload's left edge lies in page coordinates. With four texels a word, u_min 10
        // and source_x 3, the draw starts 14 texels into the upload, so the origin is -4.
        out->origin_u = q.u_min - (m.source_x * tpw + q.u_min % tpw);
        out->origin_v = q.v_min - m.source_y;
        out->mode = m.clut_hash == HD_TEXTURE_CLUT_INDEX ? 5 : 1;
    } else {
        DuckTextureMatch parts[kMaxParts];
        size_t count = 0;
        if (duck_ops().match_parts(s->duck, &q, semi, parts, kMaxParts, &count) != 1 || count == 0)
            return free_owner(owner), 0;
        s->counters.matched_draws++;
        const DuckTextureMatch &p = parts[0];
        // One part that spans the whole query can be used directly. The covered ends are exclusive
        // while u_max and v_max are inclusive, hence the mix of <= and <.
        const bool covers = p.u_start <= q.u_min && p.v_start <= q.v_min && q.u_max < p.u_start + p.covered_width &&
                            q.v_max < p.v_start + p.covered_height;
        int w = 0, h = 0;
        if (!covers) {
            std::shared_ptr<Composition> c;
            try {
                c = compose(*s, q, parts, count);
            } catch (const std::exception &) {
                c = nullptr;
            }
            if (!c) return free_owner(owner), 0;
            out->pixels = c->pixels.data();
            out->width = c->width;
            out->height = c->height;
            out->stride = c->width * 4;
            out->key = c->serial;
            // A composition spans exactly the queried rectangle, so its origin and source size
            // come from the query and not from a part.
            out->origin_u = q.u_min;
            out->origin_v = q.v_min;
            out->source_width = q.u_max - q.u_min + 1u;
            out->source_height = q.v_max - q.v_min + 1u;
            out->mode = 4;
            // Moved last, after the fields above were read from c. From here the owner keeps the
            // pixels alive.
            owner->composition = std::move(c);
        } else if (gl && s_hd.renderer && s_hd.renderer->cached && s_hd.renderer->cached(p.key, s_hd.generation, &w, &h)) {
            out->width = static_cast<uint32_t>(w);
            out->height = static_cast<uint32_t>(h);
            out->stride = out->width * 4;
        } else {
            duck_ops().request_decode(s->duck, p.key);
            if (duck_ops().acquire_decoded(s->duck, p.key, &owner->duck) != 1) return free_owner(owner), 0;
            out->pixels = owner->duck.pixels;
            out->width = owner->duck.width;
            out->height = owner->duck.height;
            out->stride = owner->duck.stride;
        }
        if (covers) {
            // Shared by the cached and the decoded path, so both describe the image alike.
            out->key = p.key;
            out->origin_u = p.origin_u;
            out->origin_v = p.origin_v;
            out->source_width = p.source_width;
            out->source_height = p.source_height;
            out->mode = p.replacement.semi_transparent ? 3 : 2;
        }
    }
    // Goes with the key: the generation moves at every session change, so a texture cached under
    // an earlier pack can be told apart.
    out->generation = s_hd.generation;
    out->owner = owner;
    s->counters.ready_draws++;
    return 1;
}

} // namespace

extern "C" {

void gpu_hd_textures_set_renderer(const GpuHdTexturesRenderer *renderer) { s_hd.renderer = renderer; }

// The GPU core reports uploads, copies and draws here from the first
// configuration on; a front end that was given no VRAM takes the core's.
static void watch_gpu() {
    // Filled by position, so the order must follow the members of GpuTextureWatch. It is static
    // because the core is given its address.
    static const GpuTextureWatch kWatch = {
        gpu_hd_textures_active,       gpu_hd_textures_dump_enabled, gpu_hd_textures_set_vram,
        gpu_hd_textures_invalidate,   gpu_hd_textures_track_upload, gpu_hd_textures_begin_upload,
        gpu_hd_textures_begin_copy,   gpu_hd_textures_end_copy,     gpu_hd_textures_observe_draw,
    };
    gr_set_texture_watch(&kWatch);
    if (!s_hd.vram) s_hd.vram = gr_vram();
}

int gpu_hd_textures_configure(const char *root, int replacements, int dump, char *buf, size_t size) {
    // Installed even when the configure later fails or just closes the session, and calling it
    // again installs the same table.
    watch_gpu();
    if (buf && size) buf[0] = '\0';
    if (!root || !*root) {
        if (replacements || dump) {
            say(buf, size, "Select an external texture-pack directory.");
            return 0;
        }
        gpu_hd_textures_shutdown();
        return 1;
    }
    std::unique_ptr<Session> next;
    try {
        // Everything is built on next. A failure or an exception returns 0, destroys next and
        // leaves the published session as it was.
        next = std::make_unique<Session>();
        next->root = root;
        next->replacements = replacements != 0;
        next->dump = dump != 0;
        if (!build(*next, buf, size)) return 0;
        // The renderer is brought to rest before its mode and cache change, and the session
        // pointer moves after that.
        renderer_sync("hd_configure");
        // Dumping alone also needs the renderer's mode on, since the draws have to be seen.
        renderer_mode(next->replacements ? 1 : next->dump);
        renderer_clear();
    } catch (const std::exception &e) {
        say(buf, size, e.what());
        return 0;
    }
    s_hd.session = std::move(next); // the old session goes with the render thread held
    s_hd.generation++;
    report(*s_hd.session);
    return 1;
}

int gpu_hd_textures_reload(char *buf, size_t size) {
    if (!s_hd.session) {
        say(buf, size, "No texture-pack session is active.");
        return 0;
    }
    // A copy, so the argument does not point into the session that configure is about to replace.
    const std::string root = s_hd.session->root;
    return gpu_hd_textures_configure(root.c_str(), s_hd.session->replacements, s_hd.session->dump, buf, size);
}

void gpu_hd_textures_shutdown(void) {
    // The renderer is stopped and its cache cleared while the packs still exist; the session is
    // freed after that. The new generation marks what was cached as outdated.
    renderer_sync("hd_shutdown");
    renderer_mode(0);
    renderer_clear();
    s_hd.session.reset();
    s_hd.generation++;
}

// Rebuilds the hd pack's upload tracking from the VRAM now bound, for use after its content was
// replaced as a whole.
void gpu_hd_textures_restage(void) {
    Session *s = s_hd.session.get();
    if (!s) return;
    reset_tracking(*s);
    if (!s->hd || !s_hd.vram) return;
    for (const StagedUpload &r : s->staged_uploads) {
        const std::vector<uint16_t> words = read_vram(r.x, r.y, r.w, r.h);
        // The area may hold other words by now, so a rectangle is tracked again if its present
        // content is a texture of the pack. The list itself is kept for the next restage.
        if (hd_texture_pack_has_texture(s->hd, hd_texture_crc32_words_le(words.data(), words.size())))
            hd_texture_pack_track_upload(s->hd, r.x, r.y, r.w, r.h, words.data(), words.size(), nullptr);
    }
}

int gpu_hd_textures_replacements_enabled(void) { return s_hd.session && s_hd.session->replacements; }
int gpu_hd_textures_dump_enabled(void) { return s_hd.session && s_hd.session->dump; }
int gpu_hd_textures_active(void) { return s_hd.session && (s_hd.session->replacements || s_hd.session->dump); }

void gpu_hd_textures_set_dump_enabled(int on) {
    Session *s = s_hd.session.get();
    const bool want = on != 0;
    if (!s || s->dump == want) return;
    renderer_sync("hd_set_dump");
    if (!want) {
        char why[256] = "";
        // Queued dumps are written before dumping is switched off. If that fails, dump stays set
        // and dump_failed stops further dumping, with the reason left for the diagnostics.
        if (duck_ops().flush_dumps(s->duck, why, sizeof why) < 0) {
            s->last_error = why;
            s->dump_failed = true;
            return;
        }
        renderer_mode(s->replacements ? 1 : 0);
    } else {
        // With both switches off gpu_hd_textures_active reports 0, so older tracking cannot be
        // relied on and starts afresh. With replacements on it has been kept current and is left
        // alone.
        if (!s->replacements) reset_tracking(*s);
        renderer_mode(1);
    }
    s->dump = want;
    s->dump_failed = false;
}

// Belongs to the module and not to the session, so it survives a configure and a shutdown.
void gpu_hd_textures_suppress_dumps(int on) { s_hd.dumps_suppressed = on != 0; }

// A new VRAM makes the captured uploads meaningless, so tracking is reset.
// gpu_hd_textures_bind_vram changes the pointer and keeps the tracking.
void gpu_hd_textures_set_vram(uint16_t *vram) {
    s_hd.vram = vram;
    if (s_hd.session) reset_tracking(*s_hd.session);
}

void gpu_hd_textures_bind_vram(uint16_t *vram) { s_hd.vram = vram; }

void gpu_hd_textures_invalidate(int x, int y, int w, int h) {
    Session *s = s_hd.session.get();
    if (!s || w <= 0 || h <= 0) return;
    // An area larger than VRAM covers all of it, so a full reset replaces the two invalidations.
    if (w > 1024 || h > 512) return reset_tracking(*s);
    hd_texture_pack_invalidate(s->hd, x & 1023, y & 511, w, h);
    duck_ops().invalidate(s->duck, x & 1023, y & 511, w, h);
}

void gpu_hd_textures_begin_upload(int x, int y, int w, int h) { gpu_hd_textures_invalidate(x, y, w, h); }

// The words passed in are ignored; the area is read back from s_hd.vram. The upload must therefore
// already be written there when this is called.
void gpu_hd_textures_track_upload(int x, int y, int w, int h, const uint16_t *) {
    Session *s = s_hd.session.get();
    if (!s || !s_hd.vram || w < 1 || w > 1024 || h < 1 || h > 512) return;
    // An upload of the whole VRAM replaces every tracked area and is not tracked as a texture
    // itself.
    if (w == 1024 && h == 512) return reset_tracking(*s);
    std::vector<uint16_t> words;
    try {
        words = read_vram(x, y, w, h);
    } catch (const std::bad_alloc &) {
        // The old tracking no longer describes this area, so a failed read forgets it all rather
        // than leaving it stale.
        return reset_tracking(*s);
    }
    // Reduced after read_vram, which wraps by itself; the packs and the staged rectangle get the
    // wrapped origin.
    x &= 1023, y &= 511;
    uint32_t hash = 0;
    hd_texture_pack_track_upload(s->hd, x, y, w, h, words.data(), words.size(), &hash);
    duck_ops().track_upload(s->duck, x, y, w, h, s_hd.vram, kVramWords);
    if (s->hd && hd_texture_pack_has_texture(s->hd, hash))
        stage(*s, StagedUpload{static_cast<uint16_t>(x), static_cast<uint16_t>(y), static_cast<uint16_t>(w),
                               static_cast<uint16_t>(h)});
}

// Must be called before the words are copied. It drops the destination from both packs and lets
// the duck pack note the uploads that it can rebuild in gpu_hd_textures_end_copy.
void gpu_hd_textures_begin_copy(int sx, int sy, int dx, int dy, int w, int h) {
    Session *s = s_hd.session.get();
    if (!s || !s_hd.vram) return;
    s->copy_pending = false;
    // A size outside VRAM's limits cannot be mapped to an area, so all tracking is dropped.
    if (w < 1 || w > 1024 || h < 1 || h > 512) return reset_tracking(*s);
    hd_texture_pack_invalidate(s->hd, dx & 1023, dy & 511, w, h);
    if (duck_ops().begin_copy(s->duck, sx & 1023, sy & 511, dx & 1023, dy & 511, w, h, s_hd.vram, kVramWords) > 0)
        s->copy_pending = true;
    else
        duck_ops().invalidate(s->duck, dx & 1023, dy & 511, w, h);
}

// Does nothing unless the matching begin_copy was accepted. It has to come after the copied words
// are in VRAM, because the pack captures them from there.
void gpu_hd_textures_end_copy(void) {
    Session *s = s_hd.session.get();
    if (!s || !s->copy_pending) return;
    s->copy_pending = false;
    if (duck_ops().end_copy(s->duck, s_hd.vram, kVramWords) < 0) reset_tracking(*s);
}

void gpu_hd_textures_reset_tracking(void) {
    if (s_hd.session) reset_tracking(*s_hd.session);
}

// Records a draw for dumping without asking for a replacement. It leaves before building the query
// when dumping is off or has failed.
void gpu_hd_textures_observe_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                  uint32_t window, int semi) {
    Session *s = s_hd.session.get();
    if (!s || !s->dump || s->dump_failed) return;
    HdTextureDrawQuery q;
    if (!build_query(texpage, clut_x, clut_y, rect, window, q)) return;
    s->counters.draw_queries++;
    dump_query(*s, q, semi);
}

int gpu_hd_textures_acquire_gl_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                    uint32_t window, int semi, GpuHdTextureImage *out) {
    return acquire(texpage, clut_x, clut_y, rect, window, semi, out, true);
}

int gpu_hd_textures_acquire_draw(uint16_t texpage, uint16_t clut_x, uint16_t clut_y, const GpuHdTexelRect *rect,
                                 uint32_t window, int semi, GpuHdTextureImage *out) {
    return acquire(texpage, clut_x, clut_y, rect, window, semi, out, false);
}

// Has to be called for each image acquire filled, or its pixels stay pinned. The struct is cleared
// afterwards, so a second release finds a null owner and does nothing.
void gpu_hd_textures_release_image(GpuHdTextureImage *image) {
    if (!image) return;
    free_owner(static_cast<Owner *>(image->owner));
    *image = GpuHdTextureImage{};
}

void gpu_hd_textures_note_applied(void) {
    if (s_hd.session) s_hd.session->counters.applied_draws++;
}

void gpu_hd_textures_note_gl_cache(int evicted) {
    if (!s_hd.session) return;
    if (evicted) s_hd.session->counters.gl_evictions++;
    else s_hd.session->counters.gl_uploads++;
}

int gpu_hd_textures_residency_save(uint8_t **data, size_t *len) {
    // The outputs are cleared before the checks, so a refused save leaves null and 0 and not old
    // values.
    if (data) *data = nullptr;
    if (len) *len = 0;
    if (!s_hd.session || !s_hd.session->hd || !s_hd.vram || !data || !len) return 0;
    return hd_texture_residency_encode(s_hd.session->hd, s_hd.vram, data, len);
}

int gpu_hd_textures_residency_load(const uint8_t *data, size_t len) {
    // Data under 16 bytes is refused here and not passed to the decoder. Saving and loading both
    // need an hd pack and a bound VRAM.
    if (!data || len < 16 || !s_hd.session || !s_hd.session->hd || !s_hd.vram) return 0;
    return hd_texture_residency_restore(s_hd.session->hd, s_hd.vram, data, len);
}

void gpu_hd_textures_get_diag(HdTextureDiag *out) {
    if (!out) return;
    *out = HdTextureDiag{};
    // Empty texts rather than null, so a caller can print the result when no session is active.
    out->root = "";
    out->diagnostic = "";
    Session *s = s_hd.session.get();
    if (!s) return;
    renderer_sync("hd_diag");
    *out = s->counters;
    out->root = s->root.c_str();
    out->active = s->replacements || s->dump;
    out->replacements = s->replacements;
    out->dump = s->dump && !s->dump_failed;
    out->format = s->hd ? 1 : 2;
    DuckTexturePackInfo duck{};
    duck_ops().get_info(s->duck, &duck);
    // The pack's own count replaces the session's counter copied just above.
    out->dumped_textures = duck.dumped_textures;
    out->pending_dump_sources = duck.pending_dumps;
    out->decoded_images = duck.decoded_images;
    out->decode_evictions = duck.decode_evictions;
    out->decoded_bytes = duck.decoded_bytes;
    out->replacement_count = duck.replacements;
    if (s->hd) {
        HdTexturePackInfo hd{};
        hd_texture_pack_get_info(s->hd, &hd);
        out->replacement_count = hd.replacements;
    }
    std::string text = duck.text ? duck.text : "";
    if (!s->last_error.empty()) text += (text.empty() ? "" : "; ") + s->last_error;
    // A text is stored when it differs from the last one, so repeated polling of an unchanged
    // state does not grow the list. The pointer handed out stays valid until the session goes.
    if (s->diag_texts.empty() || s->diag_texts.back() != text) s->diag_texts.push_back(text);
    out->diagnostic = s->diag_texts.back().c_str();
}

int gpu_hd_textures_debug_uploads_at(int x, int y, char *text, size_t size) {
    if (text && size) text[0] = '\0';
    // Negative coordinates are refused because the casts below would turn them into huge unsigned
    // ones.
    if (!s_hd.session || x < 0 || y < 0) return 0;
    return hd_texture_pack_debug_uploads_at(s_hd.session->hd, static_cast<uint32_t>(x), static_cast<uint32_t>(y), text,
                                            size);
}

} // extern "C"

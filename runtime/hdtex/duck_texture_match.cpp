// Which replacements of a config.yaml pack cover a draw: the tracked
// uploads under the draw's window (named by the upload's hash) and the
// texture-page geometries the pack names (hashed from the draw's page),
// each with its palette checked. Answers are cached per draw key, the
// oldest of 256 out first; hard budgets bound what one draw may cost.
#include <algorithm>
#include <cstring>

#include "hdtex/duck_texture_pack_record.h"

namespace duck {
namespace {

// duck_texture_pack_match_parts answers from the match cache or runs a Search, whose raw hits
// evaluate() strips of duplicates, checks and sorts; duck_texture_pack_match_draw then looks among
// them for one that covers the whole window. The result is 1 for matches, 0 for none, 2 for an
// ambiguous answer and -1 for a refusal: bad arguments, a spent budget, too many matches or too
// small a buffer. Rectangles are in VRAM words and u/v in texels, with tpw converting between
// them. This type unwinds a search that has spent its budget.
struct BudgetExceeded {};

// The VRAM pointer is compared, not the words behind it, so a stored answer holds only while those
// words, the tracked uploads and the entries stay as they were.
bool same_draw(const MatchCache &m, const HdTextureDrawQuery &q, uint8_t semi) {
    const HdTextureDrawQuery &k = m.query;
    return m.semi_transparent == semi && k.vram == q.vram && k.page_x == q.page_x && k.page_y == q.page_y &&
           k.mode == q.mode && k.u_min == q.u_min && k.u_max == q.u_max && k.v_min == q.v_min &&
           k.v_max == q.v_max && k.clut_x == q.clut_x && k.clut_y == q.clut_y;
}

// Compares the hash in the name with the palette the draw uses. 16-bit textures have no palette,
// so there only a zero hash fits.
bool palette_matches(const DuckTextureKey &k, const HdTextureDrawQuery &q) {
    if (k.format == 2) return k.palette_hash == 0;
    if (k.palette_min > k.palette_max || (k.format == 0 && k.palette_max > 15)) return false;
    // A palette must start inside the 1024x512 VRAM, at a multiple of 16 words.
    if (q.clut_x > 1023 || q.clut_y > 511 || q.clut_x % 16 != 0) return false;
    const unsigned full = k.format == 0 ? 16 : 256;
    size_t count = 0;
    if (k.palette_min == 0 && k.palette_max == full - 1) {
        // A full-range palette that runs past the end of its row is hashed up to the edge: 256
        // colours at clut_x 960 leave 64 words. A partial range that would cross the edge is
        // refused instead.
        count = std::min<size_t>(full, 1024u - q.clut_x);
    } else {
        if ((unsigned)q.clut_x + k.palette_max > 1023) return false;
        count = (size_t)k.palette_max - k.palette_min + 1;
    }
    return duck_texture_hash_words_le(q.vram + (size_t)q.clut_y * 1024 + q.clut_x, count) == k.palette_hash;
}

// semi_transparent is left out on purpose: the plain and the ST file for the same area count as
// duplicates, and evaluate() chooses between them.
bool duplicate(const DuckTextureMatch &a, const DuckTextureMatch &b) {
    const DuckTextureKey &x = a.replacement, &y = b.replacement;
    return x.kind == y.kind && x.format == y.format && x.texture_hash == y.texture_hash &&
           x.palette_hash == y.palette_hash && x.palette_min == y.palette_min && x.palette_max == y.palette_max &&
           a.origin_u == b.origin_u && a.origin_v == b.origin_v && a.source_width == b.source_width &&
           a.source_height == b.source_height && a.u_start == b.u_start && a.v_start == b.v_start &&
           a.covered_width == b.covered_width && a.covered_height == b.covered_height;
}

// The state of one search. rect is the draw's window in VRAM words, tpw the texels in a word; the
// counters are compared with the budgets as the search goes on.
struct Search {
    DuckTexturePack &pack;
    const HdTextureDrawQuery &q;
    Rect rect;
    int tpw;
    uint32_t candidates = 0, page_candidates = 0;
    uint64_t hashed = 0;
    std::vector<DuckTextureMatch> raw;

    // Counts the entry and keeps it when its palette fits and it covers
    // part of the window.
    void offer(uint32_t index, int32_t origin_u, int32_t origin_v, int32_t u0, int32_t v0, int32_t u1, int32_t v1) {
        const Entry &e = pack.entries[index];
        if (!palette_matches(e.key, q)) return;
        // The ranges are half-open, so equal ends mean no overlap. Past this line the differences
        // stored below are positive.
        if (u0 >= u1 || v0 >= v1) return;
        DuckTextureMatch m{};
        m.replacement = e.key;
        // Index plus one, so no match carries the key 0; evaluate() subtracts the one again.
        m.key = (uint64_t)index + 1;
        // Borrowed from the entry, so matches, cached ones included, must not outlive the pack or
        // a change to pack.entries.
        m.path = e.path.c_str();
        m.origin_u = origin_u;
        m.origin_v = origin_v;
        m.source_width = e.key.width;
        m.source_height = e.key.height;
        m.u_start = u0;
        m.v_start = v0;
        m.covered_width = (uint16_t)(u1 - u0);
        m.covered_height = (uint16_t)(v1 - v0);
        raw.push_back(m);
    }

    // Called before each offer, so raw never grows beyond kMaxRawMatches.
    void count_candidate() {
        if (++candidates > kMaxCandidates || raw.size() >= kMaxRawMatches) throw BudgetExceeded{};
    }

    void uploads() {
        const IndexLists &table = pack.upload_entries[q.mode];
        for (const Upload &u : pack.uploads) {
            if (!rects_intersect(u.rect, rect)) continue;
            Source &s = *u.source;
            // Set before the lookup, so a source under the draw is marked even if the pack has
            // nothing for its hash. A cached answer does not come through here.
            s.used = true;
            auto found = table.find(s.hash);
            if (found == table.end()) continue;
            for (uint32_t index : found->second) {
                count_candidate();
                const DuckTextureKey &k = pack.entries[index].key;
                // The first WxH in the name is the size of the whole upload; an equal hash with
                // another shape is not a match.
                if (k.vram_width != s.rect.w || k.vram_height != s.rect.h) continue;
                // Horizontal offsets and sizes in names are texels: at 4 texels per word, an
                // offset_x of 64 lies 16 words into the upload.
                const Rect area{s.rect.x + k.offset_x / tpw, s.rect.y + k.offset_y, k.width / tpw, k.height};
                if (!rects_intersect(area, rect)) continue;
                // Origin of the replacement in texels from the draw's page. It is negative when
                // the upload starts left of the page: upload x 320, page x 384 and 4 texels per
                // word give -256.
                const int32_t ou = (s.rect.x - q.page_x) * tpw + k.offset_x;
                const int32_t ov = s.rect.y - q.page_y + k.offset_y;
                // Intersects the draw's window, the replacement and the tracked upload's
                // rectangle. u_max is inclusive, hence the +1: window 16 to 47 over a replacement
                // from 0 with width 32, within a wider upload, gives 16 to 32, a covered width of
                // 16.
                const int32_t u0 = std::max({(int32_t)q.u_min, ou, (u.rect.x - q.page_x) * tpw});
                const int32_t v0 = std::max({(int32_t)q.v_min, ov, u.rect.y - q.page_y});
                const int32_t u1 = std::min({(u.rect.x + u.rect.w - q.page_x) * tpw, ou + k.width, q.u_max + 1});
                const int32_t v1 = std::min({u.rect.y + u.rect.h - q.page_y, q.v_max + 1, ov + k.height});
                offer(index, ou, ov, u0, v0, u1, v1);
            }
        }
    }

    uint64_t page_hash(const Rect &r) {
        for (const RectHash &h : pack.rect_hashes)
            if (h.vram == q.vram && h.rect.x == r.x && h.rect.y == r.y && h.rect.w == r.w && h.rect.h == r.h)
                return h.hash;
        const uint64_t hash =
            duck_texture_hash_rect(q.vram, (size_t)q.vram_words, (unsigned)r.x, (unsigned)r.y, (unsigned)r.w,
                                   (unsigned)r.h);
        // A capacity of 0 turns this cache off. Otherwise the oldest hash makes room, so many
        // geometries in turn do not make it grow.
        if (pack.match_cache_capacity > 0) {
            if (pack.rect_hashes.size() >= pack.match_cache_capacity) pack.rect_hashes.pop_front();
            pack.rect_hashes.push_back(RectHash{r, hash, q.vram});
        }
        return hash;
    }

    bool hash_cached(const Rect &r) const {
        for (const RectHash &h : pack.rect_hashes)
            if (h.vram == q.vram && h.rect.x == r.x && h.rect.y == r.y && h.rect.w == r.w && h.rect.h == r.h)
                return true;
        return false;
    }

    // Goes through geometries, not entries: the page's rectangle is hashed once and all entries of
    // that geometry are looked up by the result.
    void pages() {
        for (const auto &[packed, page] : pack.pages[q.mode]) {
            (void)packed;
            const int32_t x = page.offset_x, y = page.offset_y, w = page.width, h = page.height;
            const Rect area{q.page_x + x / tpw, q.page_y + y, w / tpw, h};
            if (!rects_intersect(area, rect)) continue;
            page_candidates++;
            // Only rectangles that must really be hashed cost budget, at 2 bytes a word: 64x256
            // words cost 32768. The check that follows comes before the hashing, so the work is
            // refused, not just counted.
            if (!hash_cached(area)) hashed += 2ull * (uint64_t)area.w * (uint64_t)area.h;
            if (page_candidates > kMaxCandidates || hashed > kMaxHashedBytes) throw BudgetExceeded{};
            auto found = page.by_hash.find(page_hash(area));
            if (found == page.by_hash.end()) continue;
            for (uint32_t index : found->second) {
                count_candidate();
                const DuckTextureKey &k = pack.entries[index].key;
                // As in uploads(), but the origin is the offset from the name itself, relative to
                // the draw's page, and so is never negative.
                const int32_t u0 = std::max({(area.x - q.page_x) * tpw, (int32_t)q.u_min, x});
                const int32_t v0 = std::max((int32_t)q.v_min, y);
                const int32_t u1 = std::min({x + k.width, q.u_max + 1, (area.x + area.w - q.page_x) * tpw});
                const int32_t v1 = std::min({y + k.height, y + h, q.v_max + 1});
                offer(index, x, y, u0, v0, u1, v1);
            }
        }
    }
};

// Steps after the cache missed: the result and the kept matches.
int evaluate(DuckTexturePack &pack, const HdTextureDrawQuery &q, const Rect &rect, uint8_t semi,
             std::vector<DuckTextureMatch> &kept) {
    Search search{pack, q, rect, texels_per_word(q.mode), 0, 0, 0, {}};
    try {
        search.uploads();
        search.pages();
    } catch (const BudgetExceeded &) {
        // Noted once and then remembered, so that many costly draws do not fill the notes with the
        // same line.
        if (!pack.budget_noted) {
            note(pack.notes, "page candidate geometry/hash budget exceeded");
            pack.budget_noted = true;
        }
        // kept is still empty here. The caller caches this result too, so the same draw does not
        // spend the budget again.
        return -1;
    }
    for (const DuckTextureMatch &m : search.raw) {
        auto same = std::find_if(kept.begin(), kept.end(), [&](const DuckTextureMatch &k) { return duplicate(k, m); });
        if (same == kept.end()) kept.push_back(m);
        else if (m.replacement.semi_transparent == semi && same->replacement.semi_transparent != semi) *same = m;
    }
    if (kept.empty()) return 0;
    if (kept.size() > kMaxMatches) {
        kept.clear();
        return -1;
    }
    // One ambiguous entry spoils the whole answer: the draw gets 2 and no matches, not the
    // remaining parts.
    for (const DuckTextureMatch &m : kept)
        if (pack.entries[m.key - 1].ambiguous) {
            kept.clear();
            return 2;
        }
    std::sort(kept.begin(), kept.end(), match_before);
    return 1;
}

int copy_out(const std::vector<DuckTextureMatch> &matches, int result, DuckTextureMatch *out, size_t capacity,
             size_t *count) {
    // Too small a buffer gets nothing, not a part of the list; *count was set to 0 by the caller
    // and stays so.
    if (capacity < matches.size()) return -1;
    // out may be null when capacity is 0, which gets this far only with an empty list, so memcpy
    // is skipped then.
    if (!matches.empty()) std::memcpy(out, matches.data(), matches.size() * sizeof(DuckTextureMatch));
    *count = matches.size();
    return result;
}

} // namespace
} // namespace duck

using namespace duck;

extern "C" int duck_texture_pack_match_parts(DuckTexturePack *pack, const HdTextureDrawQuery *q, int semi,
                                             DuckTextureMatch *out, size_t capacity, size_t *count) {
    if (!count) return -1;
    *count = 0;
    if (!pack || !q || (!out && capacity > 0)) return -1;
    Rect rect;
    if (!query_rect(q, rect)) return 0;
    check_gpu_thread(*pack);
    const uint8_t flag = semi ? 1 : 0;
    for (const MatchCache &m : pack->match_cache)
        if (same_draw(m, *q, flag)) return copy_out(m.matches, m.result, out, capacity, count);
    // The record is completed before it enters the cache, so a failed allocation leaves no
    // half-filled answer behind. The catch keeps exceptions from crossing the C interface.
    try {
        MatchCache record;
        record.query = *q;
        record.semi_transparent = flag;
        record.result = evaluate(*pack, *q, rect, flag, record.matches);
        if (pack->match_cache.size() >= kMaxMatchCacheRecords) pack->match_cache.pop_front();
        pack->match_cache.push_back(std::move(record));
        // record has been moved from by now, so the answer is read from the cache.
        const MatchCache &stored = pack->match_cache.back();
        return copy_out(stored.matches, stored.result, out, capacity, count);
    } catch (...) {
        return -1;
    }
}

// Returns 1 only when exactly one replacement covers the whole window. Matches that cover just
// parts of it give 0.
extern "C" int duck_texture_pack_match_draw(DuckTexturePack *pack, const HdTextureDrawQuery *q, int semi,
                                            DuckTextureMatch *out) {
    if (!out) return -1;
    *out = DuckTextureMatch{};
    if (!pack || !q) return -1;
    // evaluate() keeps at most kMaxMatches, so this buffer is large enough for any answer.
    DuckTextureMatch parts[kMaxMatches];
    size_t count = 0;
    const int rc = duck_texture_pack_match_parts(pack, q, semi, parts, kMaxMatches, &count);
    if (rc != 1) return rc;
    const DuckTextureMatch *whole = nullptr;
    for (size_t i = 0; i < count; i++) {
        const DuckTextureMatch &m = parts[i];
        // The ends are exclusive: a match from 0 with width 64 covers a u_max of 63 but not 64.
        if (m.u_start <= q->u_min && m.v_start <= q->v_min && q->u_max < m.u_start + m.covered_width &&
            q->v_max < m.v_start + m.covered_height) {
            // Two different replacements for the whole window leave no way to choose, so the
            // answer is ambiguous.
            if (whole) return 2;
            whole = &m;
        }
    }
    if (!whole) return 0;
    *out = *whole;
    return 1;
}

// Asks as for an opaque draw, so a file without the ST marker is preferred among duplicates.
extern "C" int duck_texture_pack_match(DuckTexturePack *pack, const HdTextureDrawQuery *q, DuckTextureMatch *out) {
    return duck_texture_pack_match_draw(pack, q, 0, out);
}

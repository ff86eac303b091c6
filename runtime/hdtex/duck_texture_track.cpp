// What a config.yaml pack knows of VRAM: the captures of uploads and
// texture pages within a snapshot budget (the oldest out first), uploads
// coalesced and split, invalidation of written areas, copies, and the
// tracking carried to a reloaded pack. A capture no upload or page refers
// to any more is finalised (its dumps queued) and dropped.
#include <algorithm>
#include <cassert>
#include <unordered_map>
#include <unordered_set>

#include "hdtex/duck_texture_pack_record.h"

namespace duck {
namespace {

// Two bytes per 16-bit VRAM word, so a 256x256 capture counts 131072 bytes. capture_source adds
// the same amount to snapshot_bytes, and each place that drops a source subtracts this figure,
// which keeps the total equal to the sum over pack.sources.
uint64_t snapshot_size(const Source &s) { return 2ull * (uint64_t)s.rect.w * (uint64_t)s.rect.h; }

// The far edges are exclusive and may coincide, so a rectangle covers itself.
bool covers(const Rect &outer, const Rect &inner) {
    return outer.x <= inner.x && outer.y <= inner.y && inner.x + inner.w <= outer.x + outer.w &&
           inner.y + inner.h <= outer.y + outer.h;
}

bool empty(const Rect &r) { return r.w == 0 || r.h == 0; }

MatchCacheView cache_view(const MatchCache &m) {
    return MatchCacheView{m.query.page_x, m.query.page_y, m.query.mode, m.query.clut_x, m.query.clut_y};
}

PageSourceView page_view(const PageSource &p) { return PageSourceView{p.source.get(), p.mode, p.clut_x, p.clut_y}; }

// Whether invalidating the piece would change anything; allocates nothing.
bool touches(const DuckTexturePack &pack, const Rect &piece) {
    // The four lists are tested with the same predicates invalidate_piece removes by. If the two
    // drift apart, an invalidation could be skipped while a stale entry is still listed.
    for (const Upload &u : pack.uploads)
        if (rects_intersect(u.rect, piece)) return true;
    for (const PageSource &p : pack.page_sources)
        if (page_source_dropped(page_view(p), piece)) return true;
    for (const RectHash &h : pack.rect_hashes)
        if (rects_intersect(h.rect, piece)) return true;
    for (const MatchCache &m : pack.match_cache)
        if (match_cache_dropped(cache_view(m), piece)) return true;
    return false;
}

// The upload list without (or with the remainders of) what the piece
// overwrote; true when an upload went or was split.
bool cut_uploads(DuckTexturePack &pack, const Rect &piece) {
    bool any = false;
    for (const Upload &u : pack.uploads)
        if (rects_intersect(u.rect, piece)) any = true;
    // Nothing has been moved yet at this point, so an upload list the piece misses stays as it is.
    if (!any) return false;
    bool changed = false;
    // The new list is built in a scratch vector kept on the pack and then swapped in. Reserving
    // the old list's capacity lets the two buffers trade places on later writes without growing
    // each time.
    std::vector<Upload> &next = pack.upload_scratch;
    next.clear();
    next.reserve(pack.uploads.capacity());
    const uint32_t max_splits = pack.config.max_vram_write_splits;
    for (Upload &u : pack.uploads) {
        if (!rects_intersect(u.rect, piece)) {
            // Remainders added earlier in this pass can fill the list before the untouched uploads
            // are through. One that no longer fits is dropped and reported as a change, so that
            // its source can be retired.
            if (next.size() > kMaxUploads - 1) changed = true;
            else next.push_back(std::move(u));
            continue;
        }
        changed = true;
        // An upload already split max_splits times is forgotten whole when it is hit again, and so
        // is one the piece covers entirely, since nothing of it would remain.
        if (u.splits >= max_splits || covers(piece, u.rect)) continue;
        // Room for all four remainders is required up front, even if fewer turn out non-empty. An
        // upload is therefore kept with its complete remainder or not at all.
        if (next.size() + 4 > kMaxUploads) continue;
        const int32_t ix0 = std::max(u.rect.x, piece.x), ix1 = std::min(u.rect.x + u.rect.w, piece.x + piece.w);
        const int32_t iy0 = std::max(u.rect.y, piece.y), iy1 = std::min(u.rect.y + u.rect.h, piece.y + piece.h);
        // Full-width bands above and below the overlap, then the strips left and right of it, so
        // the parts never overlap. A 64x64 upload at (0, 0) hit by a 32x32 piece at (16, 16)
        // leaves 64x16 at y 0, 64x16 at y 48, and 16x32 at x 0 and at x 48. Each part shares the
        // original capture and carries one more split.
        const Rect parts[4] = {
            {u.rect.x, u.rect.y, u.rect.w, iy0 - u.rect.y},
            {u.rect.x, iy1, u.rect.w, u.rect.y + u.rect.h - iy1},
            {u.rect.x, iy0, ix0 - u.rect.x, iy1 - iy0},
            {ix1, iy0, u.rect.x + u.rect.w - ix1, iy1 - iy0},
        };
        for (const Rect &part : parts)
            if (part.w > 0 && part.h > 0) next.push_back(Upload{u.source, part, u.splits + 1});
    }
    pack.uploads.swap(next);
    next.clear();
    return changed;
}

// Sets changed but never clears it, so the caller can gather the result over several pieces.
// Dropped hashes and cached matches do not set it: retire_unused looks at uploads and page sources
// alone, so these two cannot leave a source unreferenced.
void invalidate_piece(DuckTexturePack &pack, const Rect &piece, bool &changed) {
    if (cut_uploads(pack, piece)) changed = true;
    const size_t pages = pack.page_sources.size();
    std::erase_if(pack.page_sources, [&](const PageSource &p) { return page_source_dropped(page_view(p), piece); });
    if (pack.page_sources.size() != pages) changed = true;
    std::erase_if(pack.rect_hashes, [&](const RectHash &h) { return rects_intersect(h.rect, piece); });
    std::erase_if(pack.match_cache, [&](const MatchCache &m) { return match_cache_dropped(cache_view(m), piece); });
}

} // namespace

// Copies the rectangle out of VRAM into a new source at the back of the queue, evicting from the
// front until it fits. The rectangle must lie inside the 1024x512 VRAM, because nothing here wraps
// or clips it. Returns null when the budget could never hold it or when an evicted source cannot
// be finalised.
SourceRef capture_source(DuckTexturePack &pack, const Rect &rect, const uint16_t *vram, uint8_t kind) {
    const uint64_t bytes = 2ull * (uint64_t)rect.w * (uint64_t)rect.h;
    // Tested before any eviction, so an oversized request does not empty the queue for nothing.
    if (pack.snapshot_budget < bytes) {
        pack.last_error = "upload snapshot exceeds bounded authoring budget";
        return nullptr;
    }
    // Uploads are limited here too because the callers push one upload right after a successful
    // capture. Evicting a source removes the uploads that refer to it, which is how that count
    // comes down.
    while (pack.snapshot_bytes + bytes > pack.snapshot_budget || pack.uploads.size() > kMaxUploads - 1 ||
           pack.sources.size() > kMaxSources - 1) {
        if (pack.sources.empty()) return nullptr;
        // A copy of the reference, not a reference into the queue: the source has to outlive the
        // erasures below and the pop_front.
        const SourceRef oldest = pack.sources.front();
        // Finalised before anything is removed, so on failure the oldest source and its references
        // are still tracked.
        if (!finalize_source(pack, *oldest, false)) return nullptr;
        std::erase_if(pack.uploads, [&](const Upload &u) { return u.source == oldest; });
        std::erase_if(pack.page_sources, [&](const PageSource &p) { return p.source == oldest; });
        pack.snapshot_bytes -= snapshot_size(*oldest);
        pack.sources.pop_front();
        pack.match_cache.clear();
    }
    auto source = std::make_shared<Source>();
    source->rect = rect;
    source->kind = kind;
    // A plain back pointer to the pack. duck_texture_pack_copy_tracking has to point its clones at
    // the new pack for this reason.
    source->owner = &pack;
    source->words.resize((size_t)rect.w * (size_t)rect.h);
    // Rows are 1024 words apart in VRAM but packed tightly in the capture, so the hash below
    // covers just the rectangle's own words.
    for (int32_t j = 0; j < rect.h; j++)
        std::copy_n(vram + (size_t)(rect.y + j) * 1024 + (size_t)rect.x, (size_t)rect.w,
                    source->words.begin() + (ptrdiff_t)j * rect.w);
    source->hash = duck_texture_hash_words_le(source->words.data(), source->words.size());
    pack.sources.push_back(source);
    pack.snapshot_bytes += bytes;
    return source;
}

// Gathers the sources that uploads and page sources still name, then finalises and erases the
// others. A source that cannot be finalised stays queued and stays counted in snapshot_bytes, so
// the next call tries it again.
void retire_unused(DuckTexturePack &pack) {
    std::unordered_set<const Source *> live;
    for (const Upload &u : pack.uploads) live.insert(u.source.get());
    for (const PageSource &p : pack.page_sources) live.insert(p.source.get());
    for (auto it = pack.sources.begin(); it != pack.sources.end();) {
        Source &s = **it;
        if (live.count(&s)) {
            ++it;
        } else if (finalize_source(pack, s, false)) {
            pack.snapshot_bytes -= snapshot_size(s);
            it = pack.sources.erase(it);
        } else {
            // An earlier error is kept, since it may be the cause of this one.
            if (pack.last_error.empty()) pack.last_error = "texture dump could not be finalized";
            ++it;
        }
    }
}

// In debug builds the first call records its thread and later calls must come from the same one,
// until a reset clears the record. With NDEBUG defined it does nothing.
void check_gpu_thread([[maybe_unused]] DuckTexturePack &pack) {
#ifndef NDEBUG
    const std::thread::id self = std::this_thread::get_id();
    if (pack.gpu_thread == std::thread::id{}) pack.gpu_thread = self;
    assert(pack.gpu_thread == self && "config.yaml pack called off the GPU backend's thread");
#endif
}

} // namespace duck

using namespace duck;

extern "C" void duck_texture_pack_reset_tracking(DuckTexturePack *pack) {
    if (!pack) return;
    // Dumps are flushed while their sources still exist. If that fails, the sources and their byte
    // count are kept together, while uploads, pages, pending copies and caches are forgotten in
    // either case.
    const bool flushed = duck_texture_pack_flush_dumps(pack, nullptr, 0) >= 0;
    pack->uploads.clear();
    pack->page_sources.clear();
    pack->pending_copies.clear();
    pack->copy_pending = false;
    if (flushed) {
        pack->sources.clear();
        pack->snapshot_bytes = 0;
        pack->usage_record_count = 0;
    }
    pack->rect_hashes.clear();
    pack->match_cache.clear();
    pack->revision++;
#ifndef NDEBUG
    // A reset is where the front end may move the backend to another thread.
    pack->gpu_thread = std::thread::id{};
#endif
}

extern "C" void duck_texture_pack_invalidate(DuckTexturePack *pack, unsigned x, unsigned y, unsigned w, unsigned h) {
    w &= 0xFFFF;
    h &= 0xFFFF;
    if (!pack || w == 0 || h == 0) return;
    check_gpu_thread(*pack);
    // Larger than VRAM itself, so every tracked area would be hit and the whole tracking is reset.
    if (w > 1024 || h > 512) return duck_texture_pack_reset_tracking(pack);
    x %= 1024;
    y %= 512;
    // Splits the area where it wraps. With x 1000 and w 100, w1 is 24 words up to the right edge
    // and w2 is 76 words from column 0. Without a wrap w2 or h2 is 0 and the pieces built from it
    // are empty.
    const int32_t w1 = (int32_t)std::min(w, 1024 - x), w2 = (int32_t)w - w1;
    const int32_t h1 = (int32_t)std::min(h, 512 - y), h2 = (int32_t)h - h1;
    const Rect pieces[4] = {
        {(int32_t)x, (int32_t)y, w1, h1}, {0, (int32_t)y, w2, h1}, {(int32_t)x, 0, w1, h2}, {0, 0, w2, h2}};
    // A write to an untracked area returns before the revision moves, so such writes do not make
    // tracking look altered.
    bool any = false;
    for (const Rect &p : pieces)
        if (!empty(p) && touches(*pack, p)) any = true;
    if (!any) return;
    pack->revision++;
    bool changed = false;
    // Nothing may leave this C entry (it also runs from a destructor): a
    // failed allocation forgets the tracking instead.
    try {
        for (const Rect &p : pieces)
            if (!empty(p)) invalidate_piece(*pack, p, changed);
        // Runs once after all pieces, so a source is judged by what remains after the whole write.
        if (changed) retire_unused(*pack);
    } catch (...) {
        // Sources are left in the queue with their bytes still counted. With no references left,
        // they go at the next retire_unused or by eviction.
        pack->uploads.clear();
        pack->page_sources.clear();
        pack->rect_hashes.clear();
        pack->match_cache.clear();
    }
}

extern "C" int duck_texture_pack_track_upload(DuckTexturePack *pack, unsigned x, unsigned y, unsigned w,
                                              unsigned h, const uint16_t *vram, uint64_t vram_words) {
    if (!pack) return 0;
    x &= 0xFFFF, y &= 0xFFFF, w &= 0xFFFF, h &= 0xFFFF;
    // Comes before the argument checks, so an upload that cannot be tracked still clears what it
    // overwrote. One at x 1000 with w 100 is invalidated on both sides of the wrap and then
    // refused.
    duck_texture_pack_invalidate(pack, x, y, w, h);
    if (!vram || vram_words < kVramWords || w == 0 || h == 0 || x + w > 1024 || y + h > 512) return 0;
    const Rect n{(int32_t)x, (int32_t)y, (int32_t)w, (int32_t)h};
    try {
        Rect wanted = n;
        if (!pack->uploads.empty()) {
            const Upload &last = pack->uploads.back();
            const Source &s = *last.source;
            const DuckTexturePackConfig &c = pack->config;
            // The new upload must continue the last one exactly: same row and height, starting
            // where it ended. Strips of 16x256 at x 320 and x 336 become one 32x256 capture if the
            // limit is at least 16; the limit applies to the new strip, not to the joined width.
            const bool across = w <= c.max_vram_write_coalesce_width && n.y == s.rect.y && n.h == s.rect.h &&
                                n.x == s.rect.x + s.rect.w;
            const bool down = h <= c.max_vram_write_coalesce_height && n.x == s.rect.x && n.w == s.rect.w &&
                              n.y == s.rect.y + s.rect.h;
            // The joined rectangle is read from VRAM again, so the last upload must still be whole
            // there. One that was split has lost part of its words, and one whose source is marked
            // used is left as it is.
            if ((across || down) && last.splits == 0 && !s.used) {
                if (!empty(s.rect)) {
                    const int32_t x0 = std::min(s.rect.x, n.x), y0 = std::min(s.rect.y, n.y);
                    const int32_t x1 = std::max(s.rect.x + s.rect.w, n.x + n.w);
                    const int32_t y1 = std::max(s.rect.y + s.rect.h, n.y + n.h);
                    wanted = Rect{x0, y0, x1 - x0, y1 - y0};
                }
                // The old upload goes before the capture, so its source can be retired and free
                // budget for the joined one. wanted is already computed, because last and s may
                // dangle from here on.
                pack->uploads.pop_back();
                retire_unused(*pack);
            }
        }
        SourceRef source = capture_source(*pack, wanted, vram, 0);
        if (!source) return 0;
        pack->uploads.push_back(Upload{std::move(source), wanted, 0});
        pack->match_cache.clear();
        return 1;
    } catch (...) {
        return 0;
    }
}

extern "C" int duck_texture_pack_begin_copy(DuckTexturePack *pack, unsigned sx, unsigned sy, unsigned dx,
                                            unsigned dy, unsigned w, unsigned h, const uint16_t *vram,
                                            uint64_t vram_words) {
    if (!pack) return 0;
    sx &= 0xFFFF, sy &= 0xFFFF, dx &= 0xFFFF, dy &= 0xFFFF, w &= 0xFFFF, h &= 0xFFFF;
    // The destination is stale whatever happens below: a draw must never
    // be matched against words the copy replaced.
    struct Invalidate {
        // The destructor runs on every return below, after the return value is set and after the
        // uploads to be re-created have been taken off the list.
        DuckTexturePack *pack;
        unsigned x, y, w, h;
        ~Invalidate() { duck_texture_pack_invalidate(pack, x, y, w, h); }
    } stale{pack, dx, dy, w, h};
    if (!vram || vram_words < kVramWords) return 0;
    pack->pending_copies.clear();
    pack->copy_pending = false;
    if (w == 0 || h == 0 || sx + w > 1024 || sy + h > 512 || dx + w > 1024 || dy + h > 512) return 0;
    const Rect d{(int32_t)dx, (int32_t)dy, (int32_t)w, (int32_t)h};
    try {
        if (pack->config.convert_copies_to_writes) {
            for (const Upload &u : pack->uploads) {
                if (!rects_intersect(u.rect, d)) continue;
                // Finalised while the tracking still describes the words from before the copy. On
                // failure the call returns 0, and the destination is invalidated all the same.
                if (!finalize_source(*pack, *u.source, false)) return 0;
                // What is needed to rebuild the upload once the new words are in VRAM: the full
                // capture rectangle, the part that was still valid, and its split count.
                if (upload_serves_copy(u.rect, d))
                    pack->pending_copies.push_back(PendingCopy{u.source->rect, u.rect, u.splits});
            }
            std::erase_if(pack->uploads, [&](const Upload &u) { return upload_serves_copy(u.rect, d); });
        }
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->copy_pending = true;
    return 1;
}

extern "C" int duck_texture_pack_end_copy(DuckTexturePack *pack, const uint16_t *vram, uint64_t vram_words) {
    if (!pack || !pack->copy_pending || !vram || vram_words < kVramWords) return 0;
    check_gpu_thread(*pack);
    // Cleared first, so one begin_copy allows one end_copy even when a capture below fails.
    pack->copy_pending = false;
    try {
        for (const PendingCopy &c : pack->pending_copies) {
            // Must run after the copy has reached VRAM, since the capture reads the words as they
            // are now. The hash then belongs to the copied content.
            SourceRef source = capture_source(*pack, c.source_rect, vram, 0);
            if (!source) {
                pack->pending_copies.clear();
                return 0;
            }
            pack->uploads.push_back(Upload{std::move(source), c.upload_rect, c.splits});
        }
    } catch (...) {
        pack->pending_copies.clear();
        return 0;
    }
    pack->pending_copies.clear();
    pack->match_cache.clear();
    pack->revision++;
    return 1;
}

extern "C" int duck_texture_pack_copy_tracking(DuckTexturePack *dst, const DuckTexturePack *src) {
    if (!dst || !src) return 0;
    if (dst == src) return 1;
    // Clones are built aside and dst takes them over after the budget check and the flush of its
    // own dumps have passed, so those two refusals leave its uploads and pages in place.
    try {
        const bool same_root = dst->root == src->root;
        // Maps each old source to its clone, so uploads and pages that shared a capture still
        // share one and its bytes are counted once. Sources named by neither are not carried over.
        std::unordered_map<const Source *, SourceRef> clones;
        std::deque<SourceRef> queue;
        uint64_t bytes = 0, records = 0;
        auto clone = [&](const SourceRef &from) {
            auto found = clones.find(from.get());
            if (found != clones.end()) return found->second;
            auto copy = std::make_shared<Source>(*from);
            copy->owner = dst;
            // Another folder has not received these dumps, so a source with recorded usages is
            // marked to be written again.
            if (!same_root && !copy->usages.empty()) copy->dirty = true;
            clones.emplace(from.get(), copy);
            // Clones queue in the order they are first met, uploads before pages, and that becomes
            // dst's eviction order.
            queue.push_back(copy);
            bytes += snapshot_size(*copy);
            records += copy->usages.size();
            return copy;
        };
        std::vector<Upload> uploads = src->uploads;
        for (Upload &u : uploads) u.source = clone(u.source);
        std::vector<PageSource> pages = src->page_sources;
        for (PageSource &p : pages) p.source = clone(p.source);
        if (dst->snapshot_budget < bytes) return 0;
        if (duck_texture_pack_flush_dumps(dst, nullptr, 0) < 0) return 0;
        dst->uploads = std::move(uploads);
        dst->page_sources = std::move(pages);
        dst->sources = std::move(queue);
        dst->snapshot_bytes = bytes;
        dst->usage_record_count = records;
        if (same_root) dst->dump_history = src->dump_history;
        dst->pending_copies.clear();
        dst->copy_pending = false;
        dst->rect_hashes.clear();
        dst->match_cache.clear();
        dst->revision++;
        return 1;
    } catch (...) {
        return 0;
    }
}

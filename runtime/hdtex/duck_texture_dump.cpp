// Dumping the game's textures from a config.yaml pack: each textured draw
// leaves a usage record on the captures it sampled; finalising a capture
// turns each record into an RGBA image named by the replacement grammar and
// queues it to the pack's worker, which writes the PNG under a temporary
// name and moves it into place without replacing anything. The render
// thread waits only while 8 dumps or 32 MiB are queued.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "hdtex/duck_texture_pack_record.h"
#include "platform/png_write.h"
#include "platform/publish_file.h"

namespace fs = std::filesystem;

namespace duck {
namespace {

// Numbers the temporary files of every pack; starts from the clock so two
// runs do not pick the same names.
std::atomic<uint64_t> s_dump_sequence{(uint64_t)std::chrono::steady_clock::now().time_since_epoch().count()};
// Returns -1 so that callers can report and leave in one statement. A null or zero-sized buffer is
// accepted, and longer text is cut but still terminated.
int fail(char *buf, size_t size, const std::string &text) {
    if (buf && size) std::snprintf(buf, size, "%s", text.c_str());
    return -1;
}

// Scales 5 bits to 8, rounding to nearest: 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
uint8_t expand(uint32_t v) { return (uint8_t)((v * 255 + 15) / 31); }

// The record's palette index range over the dumped words.
void index_range(const Source &s, const Rect &r, const UsageRecord &use, uint8_t &lo, uint8_t &hi) {
    // A word holds four indices in mode 0 and otherwise two. The word 0x3210 in mode 0 holds 0, 1,
    // 2 and 3, so its range is 0 to 3.
    const int bits = use.mode == 0 ? 4 : 8, per = 16 / bits;
    const uint32_t mask = (1u << bits) - 1;
    uint32_t mn = 255, mx = 0;
    for (int32_t j = 0; j < r.h; j++)
        for (int32_t i = 0; i < r.w; i++) {
            // The rectangle is relative to the capture, while a row is as long as the whole
            // capture, hence s.rect.w as the stride.
            const uint16_t word = s.words[(size_t)(r.y + j) * (size_t)s.rect.w + (size_t)(r.x + i)];
            for (int k = 0; k < per; k++) {
                const uint32_t index = (word >> (bits * k)) & mask;
                mn = std::min(mn, index);
                mx = std::max(mx, index);
            }
        }
    // A palette cut off at the right edge of VRAM has fewer entries, so the range is clamped to
    // the last one: 240 entries give at most 239.
    const uint32_t top = use.palette_count ? use.palette_count - 1u : 0u;
    lo = (uint8_t)std::min(mn, top);
    hi = (uint8_t)std::min(mx, top);
}

// Reads words and palette from the capture and record, not from live VRAM, so the result shows the
// texture as it was when drawn. Width is in texels, d for each word.
std::shared_ptr<hdtex::DecodedImage> expand_image(const Source &s, const Rect &r, const UsageRecord &use,
                                                  bool semi, bool force_alpha) {
    const int d = texels_per_word(use.mode);
    auto image = std::make_shared<hdtex::DecodedImage>();
    image->width = (uint32_t)(d * r.w);
    image->height = (uint32_t)r.h;
    image->pixels.resize((size_t)image->width * image->height * 4);
    uint8_t *out = image->pixels.data();
    for (uint32_t py = 0; py < image->height; py++)
        for (uint32_t px = 0; px < image->width; px++, out += 4) {
            // The division picks the word and the remainder below picks the bits, lowest first: in
            // mode 0, px 5 is word 1 shifted right by 4.
            const uint16_t word = s.words[(size_t)(r.y + (int32_t)py) * (size_t)s.rect.w + (size_t)r.x + px / d];
            uint16_t c = word;
            if (use.mode == 0) c = use.palette[(word >> (4 * (px % 4))) & 15];
            else if (use.mode == 1) c = use.palette[(word >> (8 * (px % 2))) & 255];
            out[0] = expand(c & 31);
            out[1] = expand((c >> 5) & 31);
            out[2] = expand((c >> 10) & 31);
            // A colour word of 0 is fully transparent. Bit 15 gives 143 only for semi-transparent
            // use, otherwise the texel is opaque; force_alpha overrides all of this.
            out[3] = force_alpha ? 255 : c == 0 ? 0 : (c & 0x8000) && semi ? 143 : 255;
        }
    return image;
}

// The set answers lookups and the deque keeps the age, so both must change together. At the limit
// the oldest name goes; if it is queued again, write_dump finds the existing file.
void remember(DumpHistory &history, const std::string &name) {
    if (history.order.size() > kMaxDumpHistory - 1) {
        history.names.erase(history.order.front());
        history.order.pop_front();
    }
    history.names.insert(name);
    history.order.push_back(name);
}

} // namespace

// One PNG is encoded and written at a time, whatever the pack.
std::mutex &png_writer_mutex() {
    // A function-local static is built on first use, and the language makes that safe between
    // threads.
    static std::mutex writer;
    return writer;
}

// Returns true only when a record was added or changed. The rectangle arrives in VRAM coordinates
// and is stored relative to the capture.
bool record_usage(DuckTexturePack &pack, Source &source, const Rect &rect, const HdTextureDrawQuery &q,
                  bool semi_transparent) {
    source.used = true;
    UsageRecord r;
    r.x = (uint32_t)(rect.x - source.rect.x);
    r.y = (uint32_t)(rect.y - source.rect.y);
    r.w = (uint32_t)rect.w;
    r.h = (uint32_t)rect.h;
    r.mode = q.mode;
    r.clut_x = q.clut_x;
    r.clut_y = q.clut_y;
    r.page_x = q.page_x;
    r.page_y = q.page_y;
    r.semi_transparent = semi_transparent ? 1 : 0;
    if (q.mode <= 1) {
        // Together with the clamp below, these limits keep the palette copy within one row of the
        // 1024 by 512 words of VRAM.
        if (q.clut_x >= 1024 || q.clut_x % 16 != 0 || q.clut_y >= 512) return false;
        // A palette starting near the right edge is shortened: in mode 1, clut_x 784 leaves 1024 -
        // 784 = 240 entries.
        r.palette_count = (uint16_t)std::min(q.mode == 0 ? 16 : 256, 1024 - (int)q.clut_x);
        std::copy_n(q.vram + (size_t)q.clut_y * 1024 + q.clut_x, r.palette_count, r.palette);
        r.palette_hash = duck_texture_hash_words_le(r.palette, r.palette_count);
    }
    for (UsageRecord &e : source.usages) {
        // The hash rejects most differences cheaply, and memcmp settles collisions. It spans the
        // whole array, including entries beyond palette_count.
        if (e.mode != r.mode || e.palette_hash != r.palette_hash ||
            std::memcmp(e.palette, r.palette, sizeof r.palette) != 0)
            continue;
        // Equal colours at another palette position get a record of their own.
        if (r.mode <= 1 && (e.clut_x != r.clut_x || e.clut_y != r.clut_y)) continue;
        uint32_t x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
        // Draws with the same palette merge into one bounding box: x 0 to 16 and 32 to 48 become 0
        // to 48. An empty stored box is left out so its corner does not stretch the result.
        if (e.w && e.h) {
            x0 = std::min(x0, e.x), y0 = std::min(y0, e.y);
            x1 = std::max(x1, e.x + e.w), y1 = std::max(y1, e.y + e.h);
        }
        // Worked out before the fields are overwritten. A draw repeated without change leaves the
        // capture clean, so a checkpoint does not process it again.
        const bool grew = x0 != e.x || y0 != e.y || x1 - x0 != e.w || y1 - y0 != e.h;
        const bool newly = r.semi_transparent && !e.semi_transparent;
        e.x = x0, e.y = y0, e.w = x1 - x0, e.h = y1 - y0;
        e.semi_transparent |= r.semi_transparent;
        if (grew || newly) source.dirty = true;
        return grew || newly;
    }
    if (pack.usage_record_count >= kMaxUsageRecords) {
        // At the limit, captures are finalised and their records dropped, in list order, until one
        // place is free. This may wait for the worker.
        for (size_t i = 0; i < pack.sources.size() && pack.usage_record_count >= kMaxUsageRecords; i++) {
            Source &s = *pack.sources[i];
            // Records of a capture with another owner are not this pack's to finalise, so they are
            // passed over.
            if (s.owner != &pack || s.usages.empty()) continue;
            if (!finalize_source(pack, s, false)) return false;
        }
        if (pack.usage_record_count >= kMaxUsageRecords) {
            pack.last_error = "palette record budget exhausted";
            return false;
        }
    }
    source.usages.push_back(r);
    pack.usage_record_count++;
    source.dirty = true;
    return true;
}

// Queues one image for each record that passes the filters. With keep_records the records stay and
// can still grow; without it they are dropped and their budget returned. After a failure the
// capture keeps both its records and its dirty flag.
bool finalize_source(DuckTexturePack &pack, Source &source, bool keep_records) {
    if (source.owner != &pack) return true;
    const DuckTexturePackConfig &c = pack.config;
    Worker &w = pack.worker;
    bool failed = false;
    for (const UsageRecord &use : source.usages) {
        const int d = texels_per_word(use.mode);
        Rect r{(int32_t)use.x, (int32_t)use.y, (int32_t)use.w, (int32_t)use.h};
        // Kind 1 is a page capture; with this option the whole page replaces the area that was
        // drawn.
        if (source.kind == 1 && c.dump_full_texture_pages) r = Rect{0, 0, source.rect.w, source.rect.h};
        if (use.mode == 2 && !c.dump_c16_textures) continue;
        // The width is compared in texels: with 4 texels a word, 4 words just reach a threshold of
        // 16.
        if (d * r.w < c.dump_texture_width_threshold || r.h < c.dump_texture_height_threshold) continue;
        // Thresholds of 0 let an empty record through; it has no texels to
        // name a palette range by, nor to dump.
        if (r.w <= 0 || r.h <= 0) continue;
        DuckTextureKey key{};
        // An upload is identified by the hash of all its words, a page by the hash of the chosen
        // rectangle alone.
        key.texture_hash = source.kind == 0 ? source.hash : snapshot_hash(source, r);
        key.palette_hash = use.palette_hash;
        key.vram_width = (uint16_t)source.rect.w;
        key.vram_height = (uint16_t)source.rect.h;
        // Horizontal offset and width are in texels, while vram_width stays in words. At 4 texels
        // a word, x 2 and width 8 become 8 and 32.
        key.offset_x = (uint16_t)(d * r.x);
        key.offset_y = (uint16_t)r.y;
        key.width = (uint16_t)(d * r.w);
        key.height = (uint16_t)r.h;
        key.kind = source.kind;
        key.format = use.mode;
        key.semi_transparent = use.semi_transparent && !c.dump_texture_force_alpha_channel;
        key.palette_max = use.mode == 0 ? 15 : use.mode == 1 ? 255 : 0;
        if (use.mode <= 1 && c.reduce_palette_range) {
            index_range(source, r, use, key.palette_min, key.palette_max);
            key.palette_hash = duck_texture_hash_words_le(use.palette, (size_t)key.palette_max - key.palette_min + 1);
        }
        char name[kNameMax];
        if (!duck_texture_format_name(&key, name, sizeof name)) continue;
        // Checked before expanding, so a texture already queued costs no image allocation.
        if (pack.dump_history->names.count(name)) continue;
        std::shared_ptr<hdtex::DecodedImage> image =
            expand_image(source, r, use, key.semi_transparent != 0, c.dump_texture_force_alpha_channel != 0);
        const uint64_t bytes = image->pixels.size();
        std::unique_lock<std::mutex> guard(w.cache.lock);
        // Must precede the wait, since only the worker can empty the queue.
        start_worker(pack);
        // An error also ends the wait, so the render thread is not held up by a failing disk. The
        // byte test includes the new image, so the total never passes the limit.
        w.dump_wake.wait(guard, [&] {
            return !w.error.empty() || (w.dumps.size() < kMaxQueuedDumps && w.dump_bytes + bytes <= kMaxQueuedDumpBytes);
        });
        if (!w.error.empty()) {
            // The worker's error persists until the dump state is reset. The copy in dump_error
            // can be read on the render thread without the lock.
            pack.last_error = pack.dump_error = w.error;
            failed = true;
            continue;
        }
        // Remembered when queued, not when written, so a later record with the same name is
        // skipped while the first is still waiting.
        remember(*pack.dump_history, name);
        w.dumps.push_back(Dump{pack.dumps_dir / (std::string(name) + ".png"), std::move(image)});
        w.dump_bytes += bytes;
        // One notification is enough: the worker alone waits on wake, and threads waiting for
        // dumps use dump_wake.
        w.cache.wake.notify_one();
    }
    if (failed) return false;
    source.dirty = false;
    if (!keep_records) {
        pack.usage_record_count -= source.usages.size();
        source.usages.clear();
    }
    return true;
}

// Returns an empty string on success, and also when the name is already taken. The worker calls it
// without cache.lock, so the render thread can keep queueing during slow disk work.
std::string write_dump(const Dump &dump) {
    const fs::path folder = dump.path.parent_path();
    fs::path temporary = dump.path;
    // The temporary file lies beside its target, so the final rename stays within one file system.
    temporary += ".partial-" + std::to_string(++s_dump_sequence);
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return "cannot create texture dump directory: " + ec.message();
    // A link in place of the dumps folder would send the files elsewhere.
    if (fs::is_symlink(fs::symlink_status(folder, ec))) return "texture dump directory is a link: " + folder.string();
    // symlink_status does not follow links, so a dangling link counts as existing too. This only
    // saves the encoding; the rename below settles a file that appears later.
    if (fs::exists(fs::symlink_status(dump.path, ec))) return "";
    std::lock_guard<std::mutex> png(png_writer_mutex());
    // O_EXCL makes the open fail if anything already has this name, so no existing file is
    // truncated.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return "cannot create temporary texture dump PNG";
    // From here the stream owns the descriptor and fclose closes it; only when fdopen fails must
    // it be closed by hand.
    FILE *file = ::fdopen(fd, "wb");
    if (!file) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return "cannot create temporary texture dump PNG";
    }
    const hdtex::DecodedImage &image = *dump.image;
    bool ok = png_write_channels(file, image.pixels.data(), (int)image.width, (int)image.height, 4) == 1;
    // On disk before it takes its name: a name once published is never
    // written again.
    ok = std::fflush(file) == 0 && ok && !std::ferror(file) && ::fsync(fd) == 0;
    // Closed even after an error so that the descriptor is released. A failed close makes the dump
    // fail as well.
    if (std::fclose(file) != 0) ok = false;
    if (!ok) {
        ::unlink(temporary.c_str());
        return "cannot write texture dump PNG";
    }
    const int rc = psx_rename_no_replace(temporary.c_str(), dump.path.c_str());
    if (rc == 0) return "";
    ::unlink(temporary.c_str());
    // EEXIST means another writer published the name first, which counts as done like the earlier
    // check.
    return rc == EEXIST ? "" : "cannot publish texture dump PNG";
}

} // namespace duck

using namespace duck;

// Returns 1 when a record was added or changed, 0 when the draw had nothing new, and -1 on an
// error, with its text in buf.
extern "C" int duck_texture_pack_dump_draw(DuckTexturePack *pack, const HdTextureDrawQuery *q, int semi,
                                           char *buf, size_t size) {
    if (!pack || !q) return -1;
    Rect r;
    if (!query_rect(q, r)) return 0;
    check_gpu_thread(*pack);
    {
        std::lock_guard<std::mutex> guard(pack->worker.cache.lock);
        if (!pack->worker.error.empty()) return fail(buf, size, pack->worker.error);
    }
    try {
        // Every upload under the draw is marked as used, even when the settings below dump
        // nothing.
        for (Upload &u : pack->uploads)
            if (rects_intersect(u.rect, r)) u.source->used = true;
        if (q->mode == 2 && !pack->config.dump_c16_textures) return 0;
        int result = 0;
        if (pack->config.dump_texture_pages) {
            SourceRef page;
            for (const PageSource &p : pack->page_sources)
                if (page_source_belongs(PageSourceView{p.source.get(), p.mode, p.clut_x, p.clut_y}, *q)) {
                    page = p.source;
                    break;
                }
            if (!page) {
                // A page is 256 texels wide, so its width in words depends on the mode: 64 at 4
                // bits, 128 at 8 bits and 256 at 16 bits.
                const Rect area{q->page_x, q->page_y, 256 / texels_per_word(q->mode), 256};
                page = capture_source(*pack, area, q->vram, 1);
                if (!page) return 0;
                pack->page_sources.push_back(PageSource{page, q->mode, q->clut_x, q->clut_y});
            }
            result = record_usage(*pack, *page, r, *q, semi != 0) ? 1 : 0;
        } else {
            for (size_t i = 0; i < pack->uploads.size(); i++) {
                const Upload &u = pack->uploads[i];
                if (!rects_intersect(u.rect, r)) continue;
                // Each upload records only its overlap with the draw, so a draw across two uploads
                // leaves a record on both.
                const int32_t x0 = std::max(u.rect.x, r.x), y0 = std::max(u.rect.y, r.y);
                const int32_t x1 = std::min(u.rect.x + u.rect.w, r.x + r.w);
                const int32_t y1 = std::min(u.rect.y + u.rect.h, r.y + r.h);
                if (record_usage(*pack, *u.source, Rect{x0, y0, x1 - x0, y1 - y0}, *q, semi != 0)) result = 1;
            }
        }
        // Recording may have finalised captures to free records, and this picks up an error met
        // there.
        if (!pack->dump_error.empty()) return fail(buf, size, pack->dump_error);
        // The clock is read only on every 256th draw, and a successful checkpoint sets the next
        // one at least a second later.
        if (++pack->draw_counter % 256 == 0) {
            const auto now = std::chrono::steady_clock::now();
            if (now >= pack->next_checkpoint) {
                if (duck_texture_pack_checkpoint_dumps(pack, buf, size) < 0) return -1;
                pack->next_checkpoint = now + std::chrono::seconds(1);
            }
        }
        return result;
    } catch (const std::exception &e) {
        return fail(buf, size, *e.what() ? e.what() : "texture dump allocation failed");
    } catch (...) {
        return fail(buf, size, "texture dump allocation failed");
    }
}

// Queues what changed since the last pass but does not wait for the files to be written. One
// failing capture does not stop the others.
extern "C" int duck_texture_pack_checkpoint_dumps(DuckTexturePack *pack, char *buf, size_t size) {
    if (!pack) return fail(buf, size, "texture pack is unset");
    try {
        bool ok = true;
        for (size_t i = 0; i < pack->sources.size(); i++) {
            Source &s = *pack->sources[i];
            if (s.dirty && !finalize_source(*pack, s, true)) ok = false;
        }
        return ok ? 1 : fail(buf, size, pack->last_error);
    } catch (const std::exception &e) {
        return fail(buf, size, *e.what() ? e.what() : "texture dump checkpoint allocation failed");
    } catch (...) {
        return fail(buf, size, "texture dump checkpoint allocation failed");
    }
}

extern "C" int duck_texture_pack_flush_dumps(DuckTexturePack *pack, char *buf, size_t size) {
    if (!pack) return fail(buf, size, "texture pack is unset");
    try {
        bool ok = true;
        // Covers clean captures too, because their records also have to be released.
        for (size_t i = 0; i < pack->sources.size(); i++)
            if (!finalize_source(*pack, *pack->sources[i], false)) ok = false;
        Worker &w = pack->worker;
        std::unique_lock<std::mutex> guard(w.cache.lock);
        // An empty queue alone is not enough, since the last dump may still be being written. If
        // no worker was ever started, both conditions hold at once.
        w.dump_wake.wait(guard, [&] { return w.dumps.empty() && !w.writing; });
        if (!w.error.empty()) return fail(buf, size, w.error);
        return ok ? 1 : fail(buf, size, pack->last_error);
    } catch (const std::exception &e) {
        return fail(buf, size, *e.what() ? e.what() : "texture dump finalization allocation failed");
    } catch (...) {
        return fail(buf, size, "texture dump finalization allocation failed");
    }
}

// Flushes first, so pending dumps still use the old history and errors from the flush are cleared
// with the rest. A new history object lets the same names be queued again, while another holder of
// the old one keeps it.
extern "C" void duck_texture_pack_reset_dump(DuckTexturePack *pack) {
    if (!pack) return;
    duck_texture_pack_flush_dumps(pack, nullptr, 0);
    pack->dump_history = std::make_shared<DumpHistory>();
    pack->dump_error.clear();
    // The worker writes this string from its own thread, so it is cleared under the lock, unlike
    // dump_error.
    std::lock_guard<std::mutex> guard(pack->worker.cache.lock);
    pack->worker.error.clear();
}

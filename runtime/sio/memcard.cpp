// Memory-card image files. The flush runs on the guest-execution road
// (every accepted sector write is saved at once), so the whole module is
// written C-style: fixed buffers, malloc for trailers, no owning objects.
// With background writes on, that flush hands a copy of the card to a
// writer thread, which publishes it (two fsyncs, several milliseconds)
// while the game goes on; a burst of sectors becomes one write of the
// latest image.
#include "sio/memcard.h"

#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "platform/publish_file.h"
#include "platform/regular_file.h"

namespace {

struct MemcardSlot {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    char path[MEMCARD_PATH_MAX + 1];
    int32_t present;
    int32_t dirty;
    uint8_t *trailer;
    uint32_t trailer_len;
    int32_t trailer_unreadable;
    int32_t codec_blocked;
    int32_t last_flush_result;
};

// The images and dirty marks kept by a hold.
struct HeldCard {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    int32_t dirty;
};

// The cards as the emulation thread sees them: the slots, a hold's copies,
// the extension codec and the publication buffer. The writer thread's
// share is its own record (Writer).
struct MemcardState {
    MemcardSlot cards[2] = {};
    HeldCard held[2] = {};
    int hold = 0;
    memcard_extension_load_fn extension_load = nullptr;
    memcard_extension_save_fn extension_save = nullptr;
    // The image and the longest trailer, assembled for one publication.
    uint8_t publish_buf[2 * MEMCARD_IMAGE_BYTES] = {};
};
MemcardState mc;

bool valid_slot(int slot) { return slot == 0 || slot == 1; }

// A path that does not fit is refused whole: a cut path would name some
// other file, and a card written there would be lost to the user.
bool path_fits(const char *path) {
    size_t n = std::strlen(path);
    if (n <= MEMCARD_PATH_MAX) return true;
    std::fprintf(stderr,
                 "quorvalen: memory card path %s is %zu bytes, longer than the %u a card path may "
                 "have; it is not used\n",
                 path, n, MEMCARD_PATH_MAX);
    return false;
}

bool store_path(MemcardSlot &c, const char *path) {
    if (!path_fits(path)) return false;
    std::memcpy(c.path, path, std::strlen(path) + 1);
    return true;
}

// "<dir>/card<N>.mcd" into out (MEMCARD_PATH_MAX + 1 bytes); refused
// when it would not fit.
bool folder_card_path(char *out, const char *dir, int slot) {
    char full[MEMCARD_PATH_MAX + 32];
    int n = std::snprintf(full, sizeof full, "%s/card%d.mcd", dir, slot + 1);
    if (n < 0 || static_cast<size_t>(n) >= sizeof full || !path_fits(full)) {
        if (n >= 0 && static_cast<size_t>(n) >= sizeof full)
            std::fprintf(stderr,
                         "quorvalen: memory card folder %s is too long for a card path; it is not "
                         "used\n",
                         dir);
        return false;
    }
    std::memcpy(out, full, static_cast<size_t>(n) + 1);
    return true;
}

// Creates dir and every missing folder above it; existing folders and
// refusals are left to the later file access to report.
void memcard_ensure_dir(const char *dir) {
    if (!path_fits(dir)) return;
    char buf[MEMCARD_PATH_MAX + 1];
    size_t n = std::strlen(dir);
    std::memcpy(buf, dir, n + 1);
    while (n > 1 && buf[n - 1] == '/') buf[--n] = 0;
    for (size_t i = 1; i < n; i++) {
        if (buf[i] != '/') continue;
        buf[i] = 0;
        ::mkdir(buf, 0777);
        buf[i] = '/';
    }
    ::mkdir(buf, 0777);
}

void drop_trailer(MemcardSlot &c) {
    std::free(c.trailer);
    c.trailer = nullptr;
    c.trailer_len = 0;
}

constexpr size_t kWhyBytes = MEMCARD_PATH_MAX + 160;

// The writer thread and what each slot's file went through. Everything in
// here is guarded by mu, except the writer's own work buffer.
struct Writer {
    pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake = PTHREAD_COND_INITIALIZER;
    pthread_cond_t done = PTHREAD_COND_INITIALIZER;
    int enabled = 0;
    int started = 0;
    int busy = 0; // the writer is publishing
    // The latest image (and trailer) waiting per slot, with its path.
    uint8_t queued[2][2 * MEMCARD_IMAGE_BYTES];
    size_t queued_len[2] = {0, 0};
    char queued_path[2][MEMCARD_PATH_MAX + 1];
    int has_queued[2] = {0, 0};
    uint8_t work[2 * MEMCARD_IMAGE_BYTES];
    // A slot whose last write failed, why, and whether the host has been
    // told; a slot whose failed write still has to be made good.
    int failing[2] = {0, 0};
    char why[2][kWhyBytes];
    int news[2] = {0, 0};
    int unsaved[2] = {0, 0};
};
// Apart from the cards' record: the writer thread shares it, under its mutex.
Writer s_writer;

int publish_bytes(const char *path, const uint8_t *data, size_t size, char *why, size_t cap) {
    return psx_publish_file(path, data, size, why, cap) ? 0 : -1;
}

// What one write of slot's file came to. The first failure of a run of
// them is said once, on standard error and (through the news flag) on the
// screen; the write that works again says so. Called with mu held.
void note_result(int slot, const char *path, int rc, const char *why) {
    Writer &w = s_writer;
    w.unsaved[slot] = rc != 0;
    if (rc != 0 && !w.failing[slot]) {
        w.failing[slot] = 1;
        w.news[slot] = 1;
        std::snprintf(w.why[slot], sizeof w.why[slot], "%s", why);
        std::fprintf(stderr,
                     "quorvalen: memory card %d not saved: %s; its saves stay in memory and each later save "
                     "tries again\n",
                     slot + 1, why);
    } else if (rc == 0 && w.failing[slot]) {
        w.failing[slot] = 0;
        w.news[slot] = 0;
        std::fprintf(stderr, "quorvalen: memory card %d saved again to %s\n", slot + 1, path);
    }
}

// Publishes the bytes of mc.publish_buf as slot's card file, on the
// calling thread.
int publish_now(int slot, const char *path, size_t size) {
    char why[kWhyBytes];
    const int rc = publish_bytes(path, mc.publish_buf, size, why, sizeof why);
    pthread_mutex_lock(&s_writer.mu);
    note_result(slot, path, rc, why);
    pthread_mutex_unlock(&s_writer.mu);
    return rc;
}

// Waits until the writer has nothing queued and is not writing, so that a
// write made on this thread comes after every earlier one.
void writer_drain() {
    Writer &w = s_writer;
    pthread_mutex_lock(&w.mu);
    while (w.started && (w.busy || w.has_queued[0] || w.has_queued[1])) pthread_cond_wait(&w.done, &w.mu);
    pthread_mutex_unlock(&w.mu);
}

void *writer_main(void *) {
    Writer &w = s_writer;
    char path[MEMCARD_PATH_MAX + 1];
    char why[kWhyBytes];
    pthread_mutex_lock(&w.mu);
    for (;;) {
        int slot = w.has_queued[0] ? 0 : w.has_queued[1] ? 1 : -1;
        if (slot < 0) {
            pthread_cond_wait(&w.wake, &w.mu);
            continue;
        }
        const size_t len = w.queued_len[slot];
        std::memcpy(w.work, w.queued[slot], len);
        std::memcpy(path, w.queued_path[slot], sizeof path);
        w.has_queued[slot] = 0;
        w.busy = 1;
        pthread_mutex_unlock(&w.mu);
        const int rc = publish_bytes(path, w.work, len, why, sizeof why);
        pthread_mutex_lock(&w.mu);
        w.busy = 0;
        // A newer image queued meanwhile is written next; until it is, the
        // card counts as unsaved whatever this write did.
        note_result(slot, path, rc, why);
        if (w.has_queued[slot]) w.unsaved[slot] = 1;
        pthread_cond_broadcast(&w.done);
    }
    return nullptr;
}

// Hands slot's bytes in mc.publish_buf to the writer. False when the
// writer thread cannot be started (the caller writes them itself).
bool queue_write(int slot, const char *path, size_t size) {
    Writer &w = s_writer;
    pthread_mutex_lock(&w.mu);
    if (!w.started) {
        // The writer takes no signal: stop and crash signals belong to the
        // threads that run the game.
        sigset_t all, old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        pthread_t t;
        const bool made = pthread_create(&t, nullptr, writer_main, nullptr) == 0;
        pthread_sigmask(SIG_SETMASK, &old, nullptr);
        if (!made) {
            pthread_mutex_unlock(&w.mu);
            return false;
        }
        pthread_detach(t);
        w.started = 1;
    }
    std::memcpy(w.queued[slot], mc.publish_buf, size);
    w.queued_len[slot] = size;
    std::memcpy(w.queued_path[slot], path, std::strlen(path) + 1);
    w.has_queued[slot] = 1;
    w.unsaved[slot] = 1;
    pthread_cond_signal(&w.wake);
    pthread_mutex_unlock(&w.mu);
    return true;
}

bool slot_failing(int slot) {
    pthread_mutex_lock(&s_writer.mu);
    const bool failing = s_writer.failing[slot] != 0;
    pthread_mutex_unlock(&s_writer.mu);
    return failing;
}

void assemble(const MemcardSlot &c, const uint8_t *trailer, uint32_t len) {
    std::memcpy(mc.publish_buf, c.image, MEMCARD_IMAGE_BYTES);
    if (len) std::memcpy(mc.publish_buf + MEMCARD_IMAGE_BYTES, trailer, len);
}

int publish_card(int slot, const MemcardSlot &c, const uint8_t *trailer, uint32_t len) {
    writer_drain();
    assemble(c, trailer, len);
    return publish_now(slot, c.path, MEMCARD_IMAGE_BYTES + static_cast<size_t>(len));
}

// 0 when the file holds a whole image (the card is usable, though an
// unreadable trailer blocks saving); -1 when it is not a card.
int load_card_image(int slot, FILE *f) {
    MemcardSlot &c = mc.cards[slot];
    drop_trailer(c);
    c.trailer_unreadable = 0;
    c.codec_blocked = 0;

    size_t got = std::fread(c.image, 1, MEMCARD_IMAGE_BYTES, f);
    if (got < MEMCARD_IMAGE_BYTES) {
        if (std::ferror(f))
            std::fprintf(stderr, "quorvalen: cannot read memory card %s: %s; slot %d left empty\n",
                         c.path, std::strerror(errno), slot + 1);
        else
            std::fprintf(stderr,
                         "quorvalen: memory card %s is %zu bytes, shorter than a %u-byte card "
                         "image; slot %d left empty and the file unchanged\n",
                         c.path, got, MEMCARD_IMAGE_BYTES, slot + 1);
        return -1;
    }

    int ch = std::fgetc(f);
    if (ch == EOF) {
        if (std::ferror(f)) c.trailer_unreadable = 1;
    } else {
        uint8_t *t = static_cast<uint8_t *>(std::malloc(MEMCARD_IMAGE_BYTES + 1));
        if (!t) {
            c.trailer_unreadable = 1;
        } else {
            t[0] = static_cast<uint8_t>(ch);
            size_t total = 1 + std::fread(t + 1, 1, MEMCARD_IMAGE_BYTES, f);
            if (total > MEMCARD_IMAGE_BYTES || std::ferror(f)) {
                std::free(t);
                c.trailer_unreadable = 1;
            } else {
                c.trailer = t;
                c.trailer_len = static_cast<uint32_t>(total);
            }
        }
    }
    if (c.trailer_unreadable)
        std::fprintf(stderr,
                     "quorvalen: memory card %s: the data after the %u-byte image is unreadable or "
                     "longer than %u bytes; the card is used but never saved over this file\n",
                     c.path, MEMCARD_IMAGE_BYTES, MEMCARD_IMAGE_BYTES);
    if (mc.extension_load)
        c.codec_blocked = mc.extension_load(slot, c.image, c.trailer, c.trailer_len) < 0;
    return 0;
}

// Loads the bound file, or formats a new card when there is none. Any
// other failure to open leaves the slot empty: the file may be a card
// the user cannot read just now, and must not be replaced.
void attach_card(int slot) {
    MemcardSlot &c = mc.cards[slot];
    // What a killed write of this card left beside it.
    psx_publish_remove_stale_beside(c.path);
    FILE *f = nullptr;
    const PsxRegularOpen opened = psx_fopen_regular(c.path, &f);
    if (f) {
        c.present = load_card_image(slot, f) == 0;
        std::fclose(f);
        return;
    }
    if (opened != PSX_REGULAR_OPEN_FAILED) {
        std::fprintf(stderr, "quorvalen: memory card %s %s; slot %d left empty\n", c.path,
                     psx_regular_open_text(opened), slot + 1);
        return;
    }
    if (errno != ENOENT) {
        std::fprintf(stderr, "quorvalen: cannot open memory card %s: %s; slot %d left empty\n",
                     c.path, std::strerror(errno), slot + 1);
        return;
    }
    memcard_format(c.image);
    if (publish_card(slot, c, nullptr, 0) != 0) return;
    c.present = 1;
    if (mc.extension_load) c.codec_blocked = mc.extension_load(slot, c.image, nullptr, 0) < 0;
}

// background: the write may go to the writer thread; the result then
// says whether the card's file has been failing, the write itself is
// reported when it is made.
void flush_slot(int slot, bool background = false) {
    MemcardSlot &c = mc.cards[slot];
    if (!c.dirty || !c.path[0]) return;
    if (c.trailer_unreadable || c.codec_blocked) {
        c.last_flush_result = -2;
        return;
    }
    if (!mc.extension_save && background && s_writer.enabled) {
        assemble(c, c.trailer, c.trailer_len);
        if (queue_write(slot, c.path, MEMCARD_IMAGE_BYTES + static_cast<size_t>(c.trailer_len))) {
            c.dirty = 0;
            c.last_flush_result = slot_failing(slot) ? -1 : 0;
            return;
        }
    }
    if (!mc.extension_save) {
        c.last_flush_result = publish_card(slot, c, c.trailer, c.trailer_len);
        if (c.last_flush_result == 0) c.dirty = 0;
        return;
    }
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(MEMCARD_IMAGE_BYTES));
    if (!buf) {
        c.last_flush_result = -1;
        return;
    }
    uint32_t len = static_cast<uint32_t>(mc.extension_save(slot, c.image, buf, MEMCARD_IMAGE_BYTES));
    if (len > MEMCARD_IMAGE_BYTES) {
        std::free(buf);
        c.last_flush_result = -2;
        return;
    }
    c.last_flush_result = publish_card(slot, c, buf, len);
    if (c.last_flush_result != 0) {
        std::free(buf);
        return;
    }
    c.dirty = 0;
    drop_trailer(c);
    if (len) {
        c.trailer = buf;
        c.trailer_len = len;
    } else {
        std::free(buf);
    }
}

void frame_fill(uint8_t *frame, uint8_t v) { std::memset(frame, v, MEMCARD_FRAME_BYTES); }

} // namespace

extern "C" {

void memcard_format(uint8_t image[MEMCARD_IMAGE_BYTES]) {
    std::memset(image, 0, 64 * MEMCARD_FRAME_BYTES);
    // Header: "MC" with its XOR checksum in byte 127, like every frame.
    image[0] = 0x4D;
    image[1] = 0x43;
    image[127] = 0x0E;
    for (uint32_t f = 1; f <= 15; f++) {
        uint8_t *fr = image + f * MEMCARD_FRAME_BYTES;
        fr[0] = 0xA0; // free block
        fr[8] = fr[9] = 0xFF;
        fr[127] = 0xA0;
    }
    for (uint32_t f = 16; f <= 35; f++) {
        uint8_t *fr = image + f * MEMCARD_FRAME_BYTES;
        fr[0] = fr[1] = fr[2] = fr[3] = 0xFF; // no broken frame
        fr[8] = fr[9] = 0xFF;
    }
    std::memcpy(image + 63 * MEMCARD_FRAME_BYTES, image, MEMCARD_FRAME_BYTES);
    for (uint32_t f = 64; f < MEMCARD_FRAMES; f++) frame_fill(image + f * MEMCARD_FRAME_BYTES, 0xFF);
}

void memcard_init_slots(const char *dir, const MemcardSlotBinding *bind) {
    // The cards of a session before start afresh: what their files went
    // through is theirs.
    writer_drain();
    pthread_mutex_lock(&s_writer.mu);
    for (int slot = 0; slot < 2; slot++) s_writer.failing[slot] = s_writer.news[slot] = s_writer.unsaved[slot] = 0;
    pthread_mutex_unlock(&s_writer.mu);
    for (MemcardSlot &c : mc.cards) {
        drop_trailer(c);
        c = MemcardSlot{};
    }
    bool have_dir = dir && dir[0];
    if (have_dir) memcard_ensure_dir(dir);
    for (int slot = 0; slot < 2; slot++) {
        if (bind && !bind[slot].enabled) continue;
        const char *p = bind && bind[slot].path && bind[slot].path[0] ? bind[slot].path : nullptr;
        char folder_path[MEMCARD_PATH_MAX + 1];
        if (!p) {
            if (!have_dir || !folder_card_path(folder_path, dir, slot)) continue;
            p = folder_path;
        }
        if (!store_path(mc.cards[slot], p)) continue;
        attach_card(slot);
    }
}

void memcard_init(const char *dir) {
    const MemcardSlotBinding both[2] = {{nullptr, 1}, {nullptr, 1}};
    memcard_init_slots(dir, both);
}

int memcard_format_file(const char *path) {
    if (!path || !path[0] || !path_fits(path)) return -1;
    memcard_format(mc.publish_buf);
    char why[kWhyBytes];
    if (publish_bytes(path, mc.publish_buf, MEMCARD_IMAGE_BYTES, why, sizeof why) == 0) return 0;
    std::fprintf(stderr, "quorvalen: memory card not saved: %s\n", why);
    return -1;
}

int memcard_is_present(int slot) { return valid_slot(slot) && mc.cards[slot].present ? 1 : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_FRAME_BYTES]) {
    if (!memcard_is_present(slot) || sector >= MEMCARD_FRAMES) return -1;
    std::memcpy(out, mc.cards[slot].image + sector * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_FRAME_BYTES]) {
    if (!memcard_is_present(slot) || sector >= MEMCARD_FRAMES) return -1;
    std::memcpy(mc.cards[slot].image + sector * MEMCARD_FRAME_BYTES, in, MEMCARD_FRAME_BYTES);
    mc.cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    // Held: the write stays in the image (dirty) and counts as saved.
    if (mc.hold && mc.cards[slot].present) {
        mc.cards[slot].last_flush_result = 0;
        return;
    }
    flush_slot(slot, true);
}

void memcard_hold_begin(void) {
    for (int slot = 0; slot < 2; slot++) {
        std::memcpy(mc.held[slot].image, mc.cards[slot].image, MEMCARD_IMAGE_BYTES);
        mc.held[slot].dirty = mc.cards[slot].dirty;
    }
    mc.hold = 1;
}

void memcard_hold_rewind(void) {
    if (!mc.hold) return;
    for (int slot = 0; slot < 2; slot++) {
        std::memcpy(mc.cards[slot].image, mc.held[slot].image, MEMCARD_IMAGE_BYTES);
        // A slot written since stays dirty: the file gets the image at the
        // end; publishing the same bytes again is harmless.
        mc.cards[slot].dirty = mc.cards[slot].dirty || mc.held[slot].dirty;
    }
}

void memcard_hold_end(void) {
    if (!mc.hold) return;
    mc.hold = 0;
    for (int slot = 0; slot < 2; slot++)
        if (mc.cards[slot].present) flush_slot(slot, true);
}

int memcard_hold_active(void) { return mc.hold; }

void memcard_flush_all(void) {
    writer_drain();
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot &c = mc.cards[slot];
        // A background write that failed is made good here, from the
        // image in memory.
        pthread_mutex_lock(&s_writer.mu);
        const bool unsaved = s_writer.unsaved[slot] != 0;
        pthread_mutex_unlock(&s_writer.mu);
        if (unsaved && c.present && c.path[0]) c.dirty = 1;
        flush_slot(slot);
    }
}

void memcard_set_background_writes(int on) {
    if (!on) writer_drain();
    s_writer.enabled = on ? 1 : 0;
}

int memcard_take_failure_news(int slot, char *why, size_t cap) {
    if (!valid_slot(slot)) return 0;
    pthread_mutex_lock(&s_writer.mu);
    const int news = s_writer.news[slot];
    s_writer.news[slot] = 0;
    if (news && why && cap) std::snprintf(why, cap, "%s", s_writer.why[slot]);
    pthread_mutex_unlock(&s_writer.mu);
    return news;
}

int memcard_unsaved(int slot, char *why, size_t cap) {
    if (!valid_slot(slot)) return 0;
    const MemcardSlot &c = mc.cards[slot];
    pthread_mutex_lock(&s_writer.mu);
    const bool failed = s_writer.unsaved[slot] != 0;
    if (why && cap) std::snprintf(why, cap, "%s", failed ? s_writer.why[slot] : "");
    pthread_mutex_unlock(&s_writer.mu);
    if (!c.path[0] || !c.present) return 0;
    if (failed) return 1;
    if (c.dirty) {
        if (why && cap)
            std::snprintf(why, cap, "%s", c.trailer_unreadable || c.codec_blocked
                                              ? "the file's data after the card image could not be kept"
                                              : "it was never written");
        return 1;
    }
    return 0;
}

int memcard_last_flush_result(int slot) {
    return valid_slot(slot) ? mc.cards[slot].last_flush_result : -1;
}

void memcard_set_extension_codec(memcard_extension_load_fn load, memcard_extension_save_fn save) {
    bool both = load && save;
    mc.extension_load = both ? load : nullptr;
    mc.extension_save = both ? save : nullptr;
    // A card loaded before the codec came has a trailer the codec never
    // saw; saving it through the codec could drop what the trailer holds.
    for (MemcardSlot &c : mc.cards) c.codec_blocked = both && c.present;
}

int memcard_extension_codec_active(void) { return mc.extension_load && mc.extension_save ? 1 : 0; }

int memcard_export_raw(int slot, uint8_t dst[MEMCARD_IMAGE_BYTES]) {
    if (!dst || !memcard_is_present(slot)) return -1;
    std::memcpy(dst, mc.cards[slot].image, MEMCARD_IMAGE_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t src[MEMCARD_IMAGE_BYTES]) {
    if (!valid_slot(slot) || !src || !mc.cards[slot].path[0]) return -1;
    MemcardSlot &c = mc.cards[slot];
    std::memcpy(c.image, src, MEMCARD_IMAGE_BYTES);
    // An imported card is the user's: a rewind must not take it back.
    if (mc.hold) std::memcpy(mc.held[slot].image, src, MEMCARD_IMAGE_BYTES);
    drop_trailer(c);
    c.trailer_unreadable = 0;
    c.codec_blocked = 0;
    if (mc.extension_load) c.codec_blocked = mc.extension_load(slot, c.image, nullptr, 0) < 0;
    c.present = 1;
    c.dirty = 1;
    flush_slot(slot);
    return c.last_flush_result;
}

int memcard_rebind_dir(const char *dir) {
    if (!dir || !dir[0]) return -1;
    char paths[2][MEMCARD_PATH_MAX + 1];
    for (int slot = 0; slot < 2; slot++) {
        const MemcardSlot &c = mc.cards[slot];
        if ((c.present || c.path[0]) && !folder_card_path(paths[slot], dir, slot)) return -1;
    }
    memcard_ensure_dir(dir);
    int rc = 0;
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot &c = mc.cards[slot];
        if (!c.present && !c.path[0]) continue;
        std::memcpy(c.path, paths[slot], std::strlen(paths[slot]) + 1);
        // An absent card has no contents of its own: writing its empty
        // image would destroy a card the new folder may already hold.
        if (!c.present) continue;
        c.dirty = 1;
        flush_slot(slot);
        if (c.last_flush_result != 0) rc = -1;
    }
    return rc;
}

int memcard_rebind_paths(const char *p1, const char *p2) {
    const char *p[2] = {p1, p2};
    int rc = 0;
    for (int slot = 0; slot < 2; slot++) {
        if (!p[slot] || !p[slot][0]) continue;
        if (!store_path(mc.cards[slot], p[slot])) rc = -1;
    }
    return rc;
}

int memcard_rebind_path(int slot, const char *path) {
    if (!valid_slot(slot)) return -1;
    MemcardSlot &c = mc.cards[slot];
    if (!path || !path[0]) {
        c.path[0] = 0;
        c.present = 0;
        c.dirty = 0;
        return 0;
    }
    if (!store_path(c, path)) return -1;
    const char *sep = std::strrchr(c.path, '/');
    if (sep && sep > c.path) {
        char parent[MEMCARD_PATH_MAX + 1];
        size_t n = static_cast<size_t>(sep - c.path);
        std::memcpy(parent, c.path, n);
        parent[n] = 0;
        memcard_ensure_dir(parent);
    }
    return 0;
}

int memcard_reload_bound(void) {
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot &c = mc.cards[slot];
        FILE *f = nullptr;
        const PsxRegularOpen opened = c.path[0] ? psx_fopen_regular(c.path, &f) : PSX_REGULAR_OPEN_FAILED;
        if (f) {
            c.present = load_card_image(slot, f) == 0;
            c.dirty = 0;
            std::fclose(f);
            continue;
        }
        if (c.path[0] && opened != PSX_REGULAR_OPEN_FAILED)
            std::fprintf(stderr, "quorvalen: memory card %s %s; slot %d left empty\n", c.path,
                         psx_regular_open_text(opened), slot + 1);
        else if (c.path[0])
            std::fprintf(stderr, "quorvalen: cannot open memory card %s: %s; slot %d left empty\n",
                         c.path, std::strerror(errno), slot + 1);
        drop_trailer(c);
        c.present = 0;
        c.dirty = 0;
        c.trailer_unreadable = 0;
        c.codec_blocked = 0;
    }
    return 0;
}

int memcard_summary_path(const char *path, MemcardSummary *out) {
    if (!out) return -1;
    std::memset(out, 0, sizeof *out);
    out->blocks_total = 15;
    // A directory or FIFO is no card file: it reads as none, never blocks.
    FILE *f = nullptr;
    if (path) psx_fopen_regular(path, &f);
    if (!f) return 0;
    out->exists = 1;
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(MEMCARD_IMAGE_BYTES));
    if (!buf) {
        std::fclose(f);
        return 0;
    }
    size_t n = std::fread(buf, 1, MEMCARD_IMAGE_BYTES, f);
    if (n == MEMCARD_IMAGE_BYTES && buf[0] == 0x4D && buf[1] == 0x43) {
        out->formatted = 1;
        for (uint32_t i = 1; i <= 15; i++) {
            // Directory entries 0x50-0x5F are blocks in use.
            if ((buf[i * MEMCARD_FRAME_BYTES] >> 4) != 0x5) continue;
            out->block_used[i - 1] = 1;
            out->blocks_used++;
        }
    }
    out->size = static_cast<int64_t>(n);
    struct stat st;
    if (::fstat(fileno(f), &st) == 0) {
        out->mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
        out->size = static_cast<int64_t>(st.st_size);
    }
    std::free(buf);
    std::fclose(f);
    return 0;
}

int memcard_debug_info(int slot, const char **path, uint8_t head[2], int *present, int *dirty) {
    if (!valid_slot(slot)) return -1;
    const MemcardSlot &c = mc.cards[slot];
    if (path) *path = c.path;
    if (head) {
        head[0] = c.image[0];
        head[1] = c.image[1];
    }
    if (present) *present = c.present;
    if (dirty) *dirty = c.dirty;
    return 0;
}

uint32_t memcard_debug_read_buffer(int slot, uint32_t offset, uint32_t len, uint8_t *dst) {
    if (!memcard_is_present(slot) || !dst || !len || offset >= MEMCARD_IMAGE_BYTES) return 0;
    uint32_t n = len < MEMCARD_IMAGE_BYTES - offset ? len : MEMCARD_IMAGE_BYTES - offset;
    std::memcpy(dst, mc.cards[slot].image + offset, n);
    return n;
}

} // extern "C"

// Memory-card image files. The flush runs on the guest-execution road
// (every accepted sector write is saved at once), so the whole module is
// written C-style: fixed buffers, malloc for trailers, no owning objects.
#include "sio/memcard.h"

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

MemcardSlot cards[2];

// The images and dirty marks kept by a hold.
struct HeldCard {
    uint8_t image[MEMCARD_IMAGE_BYTES];
    int32_t dirty;
};
HeldCard s_held[2];
int s_hold;
memcard_extension_load_fn extension_load;
memcard_extension_save_fn extension_save;

// The image and the longest trailer, assembled for one publication.
uint8_t s_publish_buf[2 * MEMCARD_IMAGE_BYTES];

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

int publish_buffer(const char *path, size_t size) {
    char err[MEMCARD_PATH_MAX + 160];
    if (psx_publish_file(path, s_publish_buf, size, err, sizeof err)) return 0;
    std::fprintf(stderr, "quorvalen: memory card not saved: %s\n", err);
    return -1;
}

int publish_card(const MemcardSlot &c, const uint8_t *trailer, uint32_t len) {
    std::memcpy(s_publish_buf, c.image, MEMCARD_IMAGE_BYTES);
    if (len) std::memcpy(s_publish_buf + MEMCARD_IMAGE_BYTES, trailer, len);
    return publish_buffer(c.path, MEMCARD_IMAGE_BYTES + static_cast<size_t>(len));
}

// 0 when the file holds a whole image (the card is usable, though an
// unreadable trailer blocks saving); -1 when it is not a card.
int load_card_image(int slot, FILE *f) {
    MemcardSlot &c = cards[slot];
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
    if (extension_load)
        c.codec_blocked = extension_load(slot, c.image, c.trailer, c.trailer_len) < 0;
    return 0;
}

// Loads the bound file, or formats a new card when there is none. Any
// other failure to open leaves the slot empty: the file may be a card
// the user cannot read just now, and must not be replaced.
void attach_card(int slot) {
    MemcardSlot &c = cards[slot];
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
    if (publish_card(c, nullptr, 0) != 0) return;
    c.present = 1;
    if (extension_load) c.codec_blocked = extension_load(slot, c.image, nullptr, 0) < 0;
}

void flush_slot(int slot) {
    MemcardSlot &c = cards[slot];
    if (!c.dirty || !c.path[0]) return;
    if (c.trailer_unreadable || c.codec_blocked) {
        c.last_flush_result = -2;
        return;
    }
    if (!extension_save) {
        c.last_flush_result = publish_card(c, c.trailer, c.trailer_len);
        if (c.last_flush_result == 0) c.dirty = 0;
        return;
    }
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(MEMCARD_IMAGE_BYTES));
    if (!buf) {
        c.last_flush_result = -1;
        return;
    }
    uint32_t len = static_cast<uint32_t>(extension_save(slot, c.image, buf, MEMCARD_IMAGE_BYTES));
    if (len > MEMCARD_IMAGE_BYTES) {
        std::free(buf);
        c.last_flush_result = -2;
        return;
    }
    c.last_flush_result = publish_card(c, buf, len);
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
    for (MemcardSlot &c : cards) {
        drop_trailer(c);
        std::memset(&c, 0, sizeof c);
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
        if (!store_path(cards[slot], p)) continue;
        attach_card(slot);
    }
}

void memcard_init(const char *dir) {
    const MemcardSlotBinding both[2] = {{nullptr, 1}, {nullptr, 1}};
    memcard_init_slots(dir, both);
}

int memcard_format_file(const char *path) {
    if (!path || !path[0] || !path_fits(path)) return -1;
    memcard_format(s_publish_buf);
    return publish_buffer(path, MEMCARD_IMAGE_BYTES);
}

int memcard_is_present(int slot) { return valid_slot(slot) && cards[slot].present ? 1 : 0; }

int memcard_read_sector(int slot, uint32_t sector, uint8_t out[MEMCARD_FRAME_BYTES]) {
    if (!memcard_is_present(slot) || sector >= MEMCARD_FRAMES) return -1;
    std::memcpy(out, cards[slot].image + sector * MEMCARD_FRAME_BYTES, MEMCARD_FRAME_BYTES);
    return 0;
}

int memcard_write_sector(int slot, uint32_t sector, const uint8_t in[MEMCARD_FRAME_BYTES]) {
    if (!memcard_is_present(slot) || sector >= MEMCARD_FRAMES) return -1;
    std::memcpy(cards[slot].image + sector * MEMCARD_FRAME_BYTES, in, MEMCARD_FRAME_BYTES);
    cards[slot].dirty = 1;
    return 0;
}

void memcard_flush(int slot) {
    if (!valid_slot(slot)) return;
    // Held: the write stays in the image (dirty) and counts as saved.
    if (s_hold && cards[slot].present) {
        cards[slot].last_flush_result = 0;
        return;
    }
    flush_slot(slot);
}

void memcard_hold_begin(void) {
    for (int slot = 0; slot < 2; slot++) {
        std::memcpy(s_held[slot].image, cards[slot].image, MEMCARD_IMAGE_BYTES);
        s_held[slot].dirty = cards[slot].dirty;
    }
    s_hold = 1;
}

void memcard_hold_rewind(void) {
    if (!s_hold) return;
    for (int slot = 0; slot < 2; slot++) {
        std::memcpy(cards[slot].image, s_held[slot].image, MEMCARD_IMAGE_BYTES);
        // A slot written since stays dirty: the file gets the image at the
        // end; publishing the same bytes again is harmless.
        cards[slot].dirty = cards[slot].dirty || s_held[slot].dirty;
    }
}

void memcard_hold_end(void) {
    if (!s_hold) return;
    s_hold = 0;
    for (int slot = 0; slot < 2; slot++)
        if (cards[slot].present) flush_slot(slot);
}

int memcard_hold_active(void) { return s_hold; }

void memcard_flush_all(void) {
    for (int slot = 0; slot < 2; slot++) flush_slot(slot);
}

int memcard_last_flush_result(int slot) {
    return valid_slot(slot) ? cards[slot].last_flush_result : -1;
}

void memcard_set_extension_codec(memcard_extension_load_fn load, memcard_extension_save_fn save) {
    bool both = load && save;
    extension_load = both ? load : nullptr;
    extension_save = both ? save : nullptr;
    // A card loaded before the codec came has a trailer the codec never
    // saw; saving it through the codec could drop what the trailer holds.
    for (MemcardSlot &c : cards) c.codec_blocked = both && c.present;
}

int memcard_extension_codec_active(void) { return extension_load && extension_save ? 1 : 0; }

int memcard_export_raw(int slot, uint8_t dst[MEMCARD_IMAGE_BYTES]) {
    if (!dst || !memcard_is_present(slot)) return -1;
    std::memcpy(dst, cards[slot].image, MEMCARD_IMAGE_BYTES);
    return 0;
}

int memcard_import_raw(int slot, const uint8_t src[MEMCARD_IMAGE_BYTES]) {
    if (!valid_slot(slot) || !src || !cards[slot].path[0]) return -1;
    MemcardSlot &c = cards[slot];
    std::memcpy(c.image, src, MEMCARD_IMAGE_BYTES);
    // An imported card is the user's: a rewind must not take it back.
    if (s_hold) std::memcpy(s_held[slot].image, src, MEMCARD_IMAGE_BYTES);
    drop_trailer(c);
    c.trailer_unreadable = 0;
    c.codec_blocked = 0;
    if (extension_load) c.codec_blocked = extension_load(slot, c.image, nullptr, 0) < 0;
    c.present = 1;
    c.dirty = 1;
    flush_slot(slot);
    return c.last_flush_result;
}

int memcard_rebind_dir(const char *dir) {
    if (!dir || !dir[0]) return -1;
    char paths[2][MEMCARD_PATH_MAX + 1];
    for (int slot = 0; slot < 2; slot++) {
        const MemcardSlot &c = cards[slot];
        if ((c.present || c.path[0]) && !folder_card_path(paths[slot], dir, slot)) return -1;
    }
    memcard_ensure_dir(dir);
    int rc = 0;
    for (int slot = 0; slot < 2; slot++) {
        MemcardSlot &c = cards[slot];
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
        if (!store_path(cards[slot], p[slot])) rc = -1;
    }
    return rc;
}

int memcard_rebind_path(int slot, const char *path) {
    if (!valid_slot(slot)) return -1;
    MemcardSlot &c = cards[slot];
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
        MemcardSlot &c = cards[slot];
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
    const MemcardSlot &c = cards[slot];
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
    std::memcpy(dst, cards[slot].image + offset, n);
    return n;
}

} // extern "C"

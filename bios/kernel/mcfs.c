/* Files on the memory cards, "bu00:" (port 1) and "bu10:" (port 2), in the
 * card's own format: frame 0 "MC", frames 1 to 15 the directory, one
 * entry per 8 KB block (state 0x51 a file's first block, 0x52 a middle
 * one, 0x53 its last, 0xA0 free, 0xA1 to 0xA3 erased; then the file's
 * size, the next block's index or 0xFFFF, the name), each frame closed
 * by the XOR of its other bytes; block n holds frames 64n to 64n + 63.
 * Reads and writes go by whole frames, as on the console: a count or a
 * position that is not a multiple of 128 is refused. Each transfer ends
 * with the card's software event (0xF4000001): 0x0004 done, 0x8000 not. */
#include "kernel.h"

#define EV_SWCARD 0xF4000001u
#define BLOCKS 15u
#define BLOCK_BYTES 8192u
#define NAME_MAX 20u
#define FILES 4u

#define ST_FIRST 0x51u
#define ST_MIDDLE 0x52u
#define ST_LAST 0x53u
#define ST_FREE 0xA0u

#define FCREAT 0x200u

typedef struct McFile {
    uint32_t used, port, first, size, pos;
} McFile;

/* firstfile's and nextfile's record, as programs declare it. */
typedef KcallDirEntry McDirEntry;

static McFile k_mc_files[FILES];
/* The directory of one card, as last read. */
static uint8_t k_dir[BLOCKS][K_FRAME];
static uint32_t k_dir_port = 0xFFFFFFFFu;
/* What firstfile looks for, and where nextfile goes on: one character
 * past the longest name, so that a longer pattern matches nothing unless
 * a '*' ends the name there. */
static char k_find_pattern[NAME_MAX + 2];
static uint32_t k_find_port, k_find_next;

static uint32_t entry_word(const uint8_t *e, uint32_t at) { return le32(e + at); }
static uint32_t entry_next(const uint8_t *e) { return (uint32_t)e[8] | (uint32_t)e[9] << 8; }

static void put_word(uint8_t *e, uint32_t at, uint32_t v) {
    e[at] = (uint8_t)v;
    e[at + 1] = (uint8_t)(v >> 8);
    e[at + 2] = (uint8_t)(v >> 16);
    e[at + 3] = (uint8_t)(v >> 24);
}

static void seal(uint8_t *frame) {
    uint8_t x = 0;
    uint32_t i;
    for (i = 0; i < K_FRAME - 1; i++) x ^= frame[i];
    frame[K_FRAME - 1] = x;
}

static int read_dir(uint32_t port) {
    uint32_t i;
    uint8_t head[K_FRAME];
    k_dir_port = 0xFFFFFFFFu;
    if (!k_card_frame(port, 0, head, 0) || head[0] != 'M' || head[1] != 'C') return 0;
    for (i = 0; i < BLOCKS; i++)
        if (!k_card_frame(port, 1 + i, k_dir[i], 0)) return 0;
    k_dir_port = port;
    return 1;
}

static int write_entry(uint32_t port, uint32_t block) {
    seal(k_dir[block]);
    return k_card_frame(port, 1 + block, k_dir[block], 1);
}

/* The port of a "buXY:" device name, the name after it in *rest. */
static int port_of(const char *name, const char **rest) {
    int dev = k_device_of(name, rest);
    return dev == K_DEV_CDROM ? -1 : dev;
}

static int name_is(const uint8_t *e, const char *name) { return k_strncmp((const char *)e + 10, name, NAME_MAX) == 0; }

/* A file name a card can hold: 1 to 20 characters. */
static int name_fits(const char *name) { return *name && k_strlen(name) <= NAME_MAX; }

/* The first block of the named file, or -1. */
static int find_file(const char *name) {
    uint32_t i;
    for (i = 0; i < BLOCKS; i++)
        if (k_dir[i][0] == ST_FIRST && name_is(k_dir[i], name)) return (int)i;
    return -1;
}

/* A refused call; a card that failed to answer also sends the event. */
static int fail(int error) {
    k_errno = error;
    if (error == K_EIO) k_deliver(EV_SWCARD, 0x8000u);
    return -1;
}

static void free_entry(uint8_t *e) {
    k_memset(e, 0, K_FRAME);
    e[0] = ST_FREE;
    e[8] = e[9] = 0xFF;
}

static int create(uint32_t port, const char *name, uint32_t blocks) {
    uint32_t i, got = 0, chain[BLOCKS];
    for (i = 0; i < BLOCKS && got < blocks; i++)
        if ((k_dir[i][0] & 0xF0u) == 0xA0u) chain[got++] = i;
    if (got < blocks) return -K_ENOSPC;
    for (i = 0; i < blocks; i++) {
        uint8_t *e = k_dir[chain[i]];
        uint32_t next = i + 1 < blocks ? chain[i + 1] : 0xFFFFu;
        k_memset(e, 0, K_FRAME);
        e[0] = i == 0 ? ST_FIRST : i + 1 < blocks ? ST_MIDDLE : ST_LAST;
        if (i == 0) {
            put_word(e, 4, blocks * BLOCK_BYTES);
            k_strncpy((char *)e + 10, name, NAME_MAX);
        }
        e[8] = (uint8_t)next;
        e[9] = (uint8_t)(next >> 8);
    }
    /* The middle and last entries first: the file shows only once whole.
     * If one cannot be written, those written are freed again, and the
     * directory is read afresh next time. */
    for (i = blocks; i-- > 0;)
        if (!write_entry(port, chain[i])) {
            uint32_t j;
            for (j = i; j < blocks; j++) {
                free_entry(k_dir[chain[j]]);
                if (j > i) (void)write_entry(port, chain[j]);
            }
            k_dir_port = 0xFFFFFFFFu;
            return -K_EIO;
        }
    return (int)chain[0];
}

int k_mc_open(uint32_t port, const char *name, int mode) {
    uint32_t slot, blocks;
    int first;
    if (!name_fits(name)) return fail(K_EINVAL);
    for (slot = 0; slot < FILES && k_mc_files[slot].used; slot++) {
    }
    if (slot == FILES) return fail(K_EMFILE);
    if (!read_dir(port)) return fail(K_EIO);
    first = find_file(name);
    if ((uint32_t)mode & FCREAT) {
        if (first >= 0) return fail(K_EEXIST);
        blocks = (uint32_t)mode >> 16;
        if (blocks == 0) blocks = 1;
        if (blocks > BLOCKS) return fail(K_ENOSPC);
        first = create(port, name, blocks);
        if (first < 0) return fail(-first);
    } else if (first < 0) {
        return fail(K_ENOENT);
    }
    k_mc_files[slot].used = 1;
    k_mc_files[slot].port = port;
    k_mc_files[slot].first = (uint32_t)first;
    k_mc_files[slot].size = entry_word(k_dir[first], 4);
    k_mc_files[slot].pos = 0;
    return (int)(port * 16u + slot);
}

static McFile *file_of(int slot) {
    uint32_t s = (uint32_t)slot & 15u;
    if (slot < 0 || s >= FILES || !k_mc_files[s].used || k_mc_files[s].port != (uint32_t)slot >> 4) return 0;
    return &k_mc_files[s];
}

/* The card frame at a position of a file, or 0 past its chain. */
static uint32_t frame_at(McFile *f, uint32_t pos) {
    uint32_t block = f->first, n = pos / BLOCK_BYTES;
    while (n-- > 0) {
        block = entry_next(k_dir[block]);
        if (block >= BLOCKS) return 0;
    }
    return (block + 1) * 64u + (pos % BLOCK_BYTES) / K_FRAME;
}

static int transfer(int slot, uint8_t *buf, uint32_t n, int write) {
    McFile *f = file_of(slot);
    uint32_t done = 0, frame;
    if (!f) return fail(K_EBADF);
    if ((n | f->pos) % K_FRAME) return fail(K_EINVAL);
    if (k_dir_port != f->port && !read_dir(f->port)) return fail(K_EIO);
    if (n > f->size - f->pos) n = f->size - f->pos;
    while (done < n) {
        frame = frame_at(f, f->pos);
        if (!frame || !k_card_frame(f->port, frame, buf + done, write)) return fail(K_EIO);
        done += K_FRAME;
        f->pos += K_FRAME;
    }
    k_deliver(EV_SWCARD, 0x0004u);
    return (int)done;
}

int k_mc_read(int slot, void *dst, uint32_t n) { return transfer(slot, (uint8_t *)dst, n, 0); }
int k_mc_write(int slot, const void *src, uint32_t n) { return transfer(slot, (uint8_t *)src, n, 1); }

int k_mc_seek(int slot, int32_t offset, int whence) {
    McFile *f = file_of(slot);
    int32_t to;
    if (!f) return fail(K_EBADF);
    to = whence == 0 ? offset : whence == 1 ? (int32_t)f->pos + offset : -1;
    if (to < 0 || (uint32_t)to > f->size) {
        k_errno = K_EINVAL;
        return -1;
    }
    f->pos = (uint32_t)to;
    return to;
}

int k_mc_close(int slot) {
    McFile *f = file_of(slot);
    if (!f) return -1;
    f->used = 0;
    return 0;
}

static McDirEntry *find_from(McDirEntry *out) {
    uint32_t i;
    char name[NAME_MAX + 1];
    for (i = k_find_next; i < BLOCKS; i++) {
        if (k_dir[i][0] != ST_FIRST) continue;
        k_memcpy(name, k_dir[i] + 10, NAME_MAX);
        name[NAME_MAX] = 0;
        if (!k_name_matches(name, k_find_pattern, NAME_MAX)) continue;
        k_memset(out, 0, sizeof *out);
        k_memcpy(out->name, name, NAME_MAX);
        out->attr = entry_word(k_dir[i], 0) & 0xF0u;
        out->size = entry_word(k_dir[i], 4);
        out->head = i + 1;
        k_find_next = i + 1;
        return out;
    }
    k_find_next = BLOCKS;
    return 0;
}

/* Which device nextfile goes on with. */
static uint32_t k_find_cdrom;

McDirEntry *k_firstfile(const char *pattern, McDirEntry *out) {
    const char *rest;
    int dev = k_device_of(pattern, &rest), port = dev == K_DEV_CDROM ? -1 : dev;
    if (out && dev == K_DEV_CDROM) {
        k_find_cdrom = 1;
        return k_cd_first(rest, out);
    }
    k_find_cdrom = 0;
    if (port < 0 || !out) {
        k_errno = K_ENODEV;
        return 0;
    }
    k_strncpy(k_find_pattern, *rest ? rest : "*", NAME_MAX + 1);
    k_find_pattern[NAME_MAX + 1] = 0;
    k_find_port = (uint32_t)port;
    k_find_next = 0;
    if (!read_dir((uint32_t)port)) {
        k_errno = K_EIO;
        return 0;
    }
    return find_from(out);
}

McDirEntry *k_nextfile(McDirEntry *out) {
    if (out && k_find_cdrom) return k_cd_next(out);
    if (!out) return 0;
    /* Another call may have read the other card's directory since. */
    if (k_dir_port != k_find_port && !read_dir(k_find_port)) {
        k_errno = K_EIO;
        return 0;
    }
    return find_from(out);
}

int k_erase(const char *name) {
    const char *rest;
    int port = port_of(name, &rest), first;
    uint32_t block;
    if (port < 0 || !name_fits(rest) || !read_dir((uint32_t)port) || (first = find_file(rest)) < 0) return 0;
    for (block = (uint32_t)first; block < BLOCKS; block = entry_next(k_dir[block])) {
        uint8_t state = k_dir[block][0];
        k_dir[block][0] = state == ST_FIRST ? 0xA1 : state == ST_MIDDLE ? 0xA2 : 0xA3;
        if (!write_entry((uint32_t)port, block)) return 0;
        if (state != ST_FIRST && state != ST_MIDDLE) break;
    }
    return 1;
}

int k_rename(const char *from, const char *to) {
    const char *a, *b;
    int port = port_of(from, &a), first;
    if (port < 0 || port_of(to, &b) != port || !name_fits(a) || !name_fits(b) || !read_dir((uint32_t)port)) return 0;
    if (find_file(b) >= 0 || (first = find_file(a)) < 0) return 0;
    k_memset(k_dir[first] + 10, 0, NAME_MAX + 1);
    k_strncpy((char *)k_dir[first] + 10, b, NAME_MAX);
    return write_entry((uint32_t)port, (uint32_t)first);
}

/* A card made empty: its header (again in frame 63), free entries and no
 * broken frames. The files open on it are closed. */
int k_mc_format(uint32_t port) {
    uint8_t frame[K_FRAME];
    uint32_t i;
    k_close_card_files(port);
    for (i = 0; i < FILES; i++)
        if (k_mc_files[i].port == port) k_mc_files[i].used = 0;
    /* The cached directory goes before the first write, so a format that
     * fails partway leaves none that names the old files. */
    if (k_dir_port == port) k_dir_port = 0xFFFFFFFFu;
    for (i = 0; i < 64; i++) {
        k_memset(frame, 0, K_FRAME);
        if (i == 0 || i == 63) {
            frame[0] = 'M';
            frame[1] = 'C';
        } else if (i <= BLOCKS) {
            frame[0] = ST_FREE;
            frame[8] = frame[9] = 0xFF;
        } else if (i <= 35) {
            frame[0] = frame[1] = frame[2] = frame[3] = 0xFF;
            frame[8] = frame[9] = 0xFF;
        }
        if (i <= 35 || i == 63) seal(frame);
        if (!k_card_frame(port, i, frame, 1)) return 0;
    }
    return 1;
}

int k_format(const char *dev) {
    const char *rest;
    int port = port_of(dev, &rest);
    return port < 0 ? 0 : k_mc_format((uint32_t)port);
}

/* The CD-ROM drive and the ISO 9660 file system on it, behind the
 * "cdrom:" device: paths with folders ("cdrom:\DIR\NAME.EXE;1"), names
 * compared without case and with or without their ";1" version, files
 * read from any offset. The drive is driven through its registers with
 * every interrupt polled on I_STAT and acknowledged at the controller,
 * with interrupts held off for the length of a call. */
#include "kernel.h"

#define REG8(a) (*(volatile uint8_t *)(a))
#define REG32(a) (*(volatile uint32_t *)(a))
#define CD_INDEX REG8(0xBF801800u)
#define CD_PORT1 REG8(0xBF801801u)
#define CD_PORT2 REG8(0xBF801802u)
#define CD_PORT3 REG8(0xBF801803u)
#define I_STAT REG32(0xBF801070u)
#define IRQ_CDROM 4u
#define SECTOR 2048u
/* A drive that answers takes well under this many polls per interrupt;
 * none at all (no drive emulated) ends the call quickly. */
#define POLL_LIMIT 4000000u
#define CD_FILES 8

typedef struct CdFile {
    uint32_t used, lba, size, pos;
} CdFile;

static CdFile cd_files[CD_FILES];
static uint32_t cd_root_lba, cd_root_size, cd_mounted;
/* One sector of directory or file data, kept with the LBA it holds. */
static uint8_t cd_sector[SECTOR];
static uint32_t cd_sector_lba = 0xFFFFFFFFu;

/* Clears the drive's interrupt flags and its bit in I_STAT. */
static void acknowledge(void) {
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
}

static uint32_t wait_int(void) {
    uint32_t spins, type;
    for (spins = 0; !(I_STAT & IRQ_CDROM) && spins < POLL_LIMIT; spins++) {
    }
    if (!(I_STAT & IRQ_CDROM)) return 0;
    CD_INDEX = 1;
    type = CD_PORT3 & 7u;
    CD_INDEX = 0;
    while (CD_INDEX & 0x20u) (void)CD_PORT1;
    acknowledge();
    return type;
}

/* Sends a command and returns its first answer; a sector of a read still
 * streaming in (data ready) is passed over. */
static uint32_t command(uint32_t cmd, const uint8_t *params, uint32_t n) {
    uint32_t i, type;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_PORT2 = params[i];
    CD_PORT1 = (uint8_t)cmd;
    while ((type = wait_int()) == 1) {
    }
    return type;
}

static uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10u) << 4 | (v % 10u)); }

/* Reads count sectors from lba to dst through the data FIFO; 1 when every
 * sector arrived. */
static int read_sectors(uint32_t lba, uint32_t count, uint8_t *dst) {
    uint8_t msf[3];
    uint32_t k, i, t = lba + 150u, ok = 1;
    msf[0] = bcd(t / 4500u);
    msf[1] = bcd((t / 75u) % 60u);
    msf[2] = bcd(t % 75u);
    if (command(0x02, msf, 3) != 3) return 0;
    if (command(0x06, 0, 0) != 3) return 0;
    for (k = 0; k < count && ok; k++) {
        if (wait_int() != 1) {
            ok = 0;
            break;
        }
        CD_PORT3 = 0x80u;
        for (i = 0; i < SECTOR; i++) dst[k * SECTOR + i] = CD_PORT2;
        CD_PORT3 = 0x00u;
    }
    /* Pause: its acknowledge, then its completion. */
    if (command(0x09, 0, 0) == 3)
        while (wait_int() == 1) {
        }
    return (int)ok;
}

static int load_sector(uint32_t lba) {
    if (cd_sector_lba == lba) return 1;
    cd_sector_lba = 0xFFFFFFFFu;
    if (!read_sectors(lba, 1, cd_sector)) return 0;
    cd_sector_lba = lba;
    return 1;
}

/* Starts the drive and reads the volume descriptor: 1 when a disc with an
 * ISO 9660 volume is in it. */
int k_cd_init(void) {
    uint8_t mode = 0x80u; /* double speed, 2048-byte sectors */
    uint32_t sr = k_irq_off();
    int ok = 0;
    cd_mounted = 0;
    cd_sector_lba = 0xFFFFFFFFu;
    acknowledge();
    if (command(0x01, 0, 0) == 3 && command(0x0E, &mode, 1) == 3 && load_sector(16) && cd_sector[0] == 1 &&
        cd_sector[1] == 'C' && cd_sector[2] == 'D' && cd_sector[3] == '0' && cd_sector[4] == '0' &&
        cd_sector[5] == '1') {
        cd_root_lba = le32(cd_sector + 156 + 2);
        cd_root_size = le32(cd_sector + 156 + 10);
        cd_mounted = 1;
        ok = 1;
    }
    k_irq_restore(sr);
    return ok;
}

/* 1 when the record's name equals name[0..n) without case; the record's
 * ";1" version may be left out of the name asked for. */
/* A directory record at off of the sector that lies inside the sector,
 * its name inside the record. */
static int record_whole(uint32_t off, const uint8_t *rec) {
    return off + 33u <= SECTOR && off + rec[0] <= SECTOR && 33u + rec[32] <= rec[0];
}

static int name_matches(const uint8_t *rec, const char *name, uint32_t n) {
    uint32_t len = rec[32], i;
    const uint8_t *id = rec + 33;
    for (i = 0; i < n && i < len; i++)
        if (k_toupper(id[i]) != k_toupper((uint8_t)name[i])) return 0;
    if (i == n && i == len) return 1;
    return i == n && i < len && id[i] == ';';
}

/* Finds name[0..n) in the directory at lba of size bytes: the record's
 * extent and size, 1 when found. */
static int find_in_dir(uint32_t lba, uint32_t size, const char *name, uint32_t n, uint32_t *out_lba,
                       uint32_t *out_size, uint32_t *is_dir) {
    uint32_t s, off;
    for (s = 0; s * SECTOR < size; s++) {
        if (!load_sector(lba + s)) return 0;
        for (off = 0; off < SECTOR && cd_sector[off] != 0; off += cd_sector[off]) {
            const uint8_t *rec = cd_sector + off;
            if (!record_whole(off, rec)) break;
            if (rec[32] == 1 && rec[33] <= 1) continue; /* "." and ".." */
            if (name_matches(rec, name, n)) {
                *out_lba = le32(rec + 2);
                *out_size = le32(rec + 10);
                *is_dir = (rec[25] & 2u) != 0;
                return 1;
            }
        }
    }
    return 0;
}

/* path is what follows "cdrom:"; returns a slot or -1 with k_errno set. */
int k_cd_open(const char *path) {
    uint32_t lba, size, is_dir = 1, sr;
    int slot = -1, i;
    if (!cd_mounted && !k_cd_init()) {
        k_errno = K_ENODEV;
        return -1;
    }
    for (i = 0; i < CD_FILES; i++)
        if (!cd_files[i].used) {
            slot = i;
            break;
        }
    if (slot < 0) {
        k_errno = K_EMFILE;
        return -1;
    }
    sr = k_irq_off();
    lba = cd_root_lba;
    size = cd_root_size;
    while (*path) {
        uint32_t n = 0;
        while (*path == '\\' || *path == '/') path++;
        if (!*path) break;
        while (path[n] && path[n] != '\\' && path[n] != '/') n++;
        if (!is_dir || !find_in_dir(lba, size, path, n, &lba, &size, &is_dir)) {
            k_irq_restore(sr);
            k_errno = K_ENOENT;
            return -1;
        }
        path += n;
    }
    k_irq_restore(sr);
    if (is_dir) {
        k_errno = K_ENOENT;
        return -1;
    }
    cd_files[slot].used = 1;
    cd_files[slot].lba = lba;
    cd_files[slot].size = size;
    cd_files[slot].pos = 0;
    return slot;
}

/* Reads up to n bytes from the file's position: whole sectors straight
 * into dst, the ends of a request through the sector buffer. */
int k_cd_read(int slot, void *dst, uint32_t n) {
    CdFile *f = &cd_files[slot];
    uint8_t *out = (uint8_t *)dst;
    uint32_t done = 0, sr = k_irq_off();
    if (f->pos >= f->size) n = 0;
    if (n > f->size - f->pos) n = f->size - f->pos;
    while (done < n) {
        uint32_t lba = f->lba + f->pos / SECTOR, off = f->pos % SECTOR, take;
        if (off == 0 && n - done >= SECTOR) {
            uint32_t whole = (n - done) / SECTOR;
            if (!read_sectors(lba, whole, out + done)) break;
            take = whole * SECTOR;
        } else {
            if (!load_sector(lba)) break;
            take = SECTOR - off;
            if (take > n - done) take = n - done;
            k_memcpy(out + done, cd_sector + off, take);
        }
        done += take;
        f->pos += take;
    }
    k_irq_restore(sr);
    if (done < n && done == 0) {
        k_errno = K_EIO;
        return -1;
    }
    return (int)done;
}

int k_cd_seek(int slot, int32_t offset, int whence) {
    CdFile *f = &cd_files[slot];
    int32_t base = whence == 0 ? 0 : whence == 1 ? (int32_t)f->pos : (int32_t)f->size;
    if (whence < 0 || whence > 2 || base + offset < 0) {
        k_errno = K_EINVAL;
        return -1;
    }
    f->pos = (uint32_t)(base + offset);
    return (int)f->pos;
}

int k_cd_close(int slot) {
    cd_files[slot].used = 0;
    return slot;
}

/* _96_remove (CdRemove): the drive is let go; the next "cdrom:" open
 * mounts the disc again. */
int k_cd_remove(void) {
    cd_mounted = 0;
    cd_sector_lba = 0xFFFFFFFFu;
    return 1;
}

/* firstfile and nextfile on "cdrom:": the records of the directory the
 * path names before its last part, matched against that part ('?' any
 * one character, '*' the rest, without case); a name keeps its ";1". */
static uint32_t cd_find_lba, cd_find_size, cd_find_at;
static char cd_find_pattern[32];

KcallDirEntry *k_cd_next(KcallDirEntry *out) {
    uint32_t sr = k_irq_off(), s, off, len, i;
    char name[21], bare[21];
    for (; cd_find_at < cd_find_size; cd_find_at = (s + 1) * SECTOR) {
        s = cd_find_at / SECTOR;
        if (!load_sector(cd_find_lba + s)) break;
        for (off = cd_find_at % SECTOR; off < SECTOR && cd_sector[off] != 0; off += cd_sector[off]) {
            const uint8_t *rec = cd_sector + off;
            if (!record_whole(off, rec)) break;
            if (rec[32] == 1 && rec[33] <= 1) continue;
            len = rec[32] < 20u ? rec[32] : 20u;
            for (i = 0; i < len; i++) name[i] = (char)k_toupper(rec[33 + i]);
            name[len] = 0;
            /* A pattern without a version matches the name without its own. */
            k_memcpy(bare, name, len + 1);
            for (i = 0; bare[i] && bare[i] != ';'; i++) {
            }
            bare[i] = 0;
            if (!k_name_matches(name, cd_find_pattern, 20) && !k_name_matches(bare, cd_find_pattern, 20)) continue;
            k_memset(out, 0, sizeof *out);
            k_memcpy(out->name, name, len);
            out->attr = (rec[25] & 2u) ? 0x10u : 0;
            out->size = le32(rec + 10);
            out->head = le32(rec + 2);
            cd_find_at = s * SECTOR + off + rec[0];
            k_irq_restore(sr);
            return out;
        }
    }
    cd_find_at = cd_find_size;
    k_irq_restore(sr);
    return 0;
}

KcallDirEntry *k_cd_first(const char *path, KcallDirEntry *out) {
    const char *last = path, *p;
    uint32_t lba, size, is_dir = 1, sr, i;
    if (!cd_mounted && !k_cd_init()) {
        k_errno = K_ENODEV;
        return 0;
    }
    for (p = path; *p; p++)
        if (*p == '\\' || *p == '/') last = p + 1;
    sr = k_irq_off();
    lba = cd_root_lba;
    size = cd_root_size;
    while (path < last) {
        uint32_t n = 0;
        while (path < last && (*path == '\\' || *path == '/')) path++;
        if (path >= last) break;
        while (path + n < last && path[n] != '\\' && path[n] != '/') n++;
        if (!is_dir || !find_in_dir(lba, size, path, n, &lba, &size, &is_dir) || !is_dir) {
            k_irq_restore(sr);
            k_errno = K_ENOENT;
            return 0;
        }
        path += n;
    }
    k_irq_restore(sr);
    for (i = 0; i < sizeof cd_find_pattern - 1 && last[i]; i++) cd_find_pattern[i] = (char)k_toupper((uint8_t)last[i]);
    cd_find_pattern[i] = 0;
    if (!i) {
        cd_find_pattern[0] = '*';
        cd_find_pattern[1] = 0;
    }
    cd_find_lba = lba;
    cd_find_size = size;
    cd_find_at = 0;
    return k_cd_next(out);
}

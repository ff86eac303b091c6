/* The file calls over the kernel's devices: a name starts with its device
 * ("cdrom:", "bu00:", "bu10:"), matched without case; descriptors 0 and 1
 * are the console. */
#include "kernel.h"

#define K_FILES 16
#define DEV_NONE 0
#define DEV_CDROM 1
#define DEV_CARD 2

typedef struct KFile {
    uint32_t dev;
    int slot;
} KFile;

int k_errno;
static KFile k_files[K_FILES];

/* The length of the device prefix "name:" when s starts with it, else 0. */
static uint32_t device_prefix(const char *s, const char *name) {
    uint32_t i;
    for (i = 0; name[i]; i++)
        if (k_toupper((uint8_t)s[i]) != k_toupper((uint8_t)name[i])) return 0;
    return s[i] == ':' ? i + 1 : 0;
}

int k_device_of(const char *name, const char **rest) {
    static const char *const devices[] = {"bu00", "bu10", "cdrom"};
    uint32_t d, skip;
    for (d = 0; d < 3; d++)
        if ((skip = device_prefix(name, devices[d])) != 0) {
            *rest = name + skip;
            return (int)d;
        }
    return -1;
}

static KFile *file_of(int fd) {
    if (fd < 2 || fd >= K_FILES || k_files[fd].dev == DEV_NONE) {
        k_errno = K_EBADF;
        return 0;
    }
    return &k_files[fd];
}

int k_open(const char *name, int mode) {
    const char *rest;
    int fd, slot, dev;
    for (fd = 2; fd < K_FILES && k_files[fd].dev != DEV_NONE; fd++) {
    }
    if (fd == K_FILES) {
        k_errno = K_EMFILE;
        return -1;
    }
    dev = k_device_of(name, &rest);
    if (dev == K_DEV_CDROM) {
        slot = k_cd_open(rest);
        if (slot < 0) return -1;
        k_files[fd].dev = DEV_CDROM;
        k_files[fd].slot = slot;
        return fd;
    }
    if (dev >= 0) {
        slot = k_mc_open((uint32_t)dev, rest, mode);
        if (slot < 0) return -1;
        k_files[fd].dev = DEV_CARD;
        k_files[fd].slot = slot;
        return fd;
    }
    k_errno = K_ENODEV;
    return -1;
}

int k_lseek(int fd, int32_t offset, int whence) {
    KFile *f = file_of(fd);
    if (!f) return -1;
    if (f->dev == DEV_CARD) return k_mc_seek(f->slot, offset, whence);
    return k_cd_seek(f->slot, offset, whence);
}

int k_read(int fd, void *dst, int n) {
    KFile *f = file_of(fd);
    if (!f) return -1;
    if (n < 0) {
        k_errno = K_EINVAL;
        return -1;
    }
    if (f->dev == DEV_CARD) return k_mc_read(f->slot, dst, (uint32_t)n);
    return k_cd_read(f->slot, dst, (uint32_t)n);
}

int k_write(int fd, const void *src, int n) {
    const char *s = (const char *)src;
    KFile *f;
    int i;
    if (fd == 1 || fd == 0) {
        for (i = 0; i < n; i++) k_putchar(s[i]);
        return n;
    }
    if (!(f = file_of(fd))) return -1;
    if (n < 0) {
        k_errno = K_EINVAL;
        return -1;
    }
    if (f->dev == DEV_CARD) return k_mc_write(f->slot, src, (uint32_t)n);
    /* The disc is read-only. */
    k_errno = K_EINVAL;
    return -1;
}

void k_close_card_files(uint32_t port) {
    int fd;
    for (fd = 2; fd < K_FILES; fd++)
        if (k_files[fd].dev == DEV_CARD && (uint32_t)k_files[fd].slot >> 4 == port) k_files[fd].dev = DEV_NONE;
}

int k_close(int fd) {
    KFile *f = file_of(fd);
    if (!f) return -1;
    if (f->dev == DEV_CARD)
        k_mc_close(f->slot);
    else
        k_cd_close(f->slot);
    f->dev = DEV_NONE;
    return fd;
}

/* Device controls: on the console (descriptors 0 and 1) FIOCNBLOCK is
 * taken and FIOCSCAN finds no input waiting (it never has any); on a card
 * file DIOFORMAT makes its card empty, closing its files. Anything else
 * is EINVAL; the disc has none. */
#define FIOCNBLOCK 0x6601u
#define FIOCSCAN 0x6602u
#define DIOFORMAT 0x6401u

int k_ioctl(int fd, uint32_t cmd, uint32_t arg) {
    KFile *f;
    (void)arg;
    if (fd == 0 || fd == 1) {
        if (cmd == FIOCNBLOCK) return 1;
        if (cmd == FIOCSCAN) return 0;
        k_errno = K_EINVAL;
        return -1;
    }
    if (!(f = file_of(fd))) return -1;
    if (f->dev == DEV_CARD && cmd == DIOFORMAT) {
        /* Its file goes with the card, as every other one open on it. */
        if (!k_mc_format((uint32_t)f->slot >> 4)) {
            k_errno = K_EIO;
            return -1;
        }
        return 1;
    }
    k_errno = K_EINVAL;
    return -1;
}

int k_get_errno(void) { return k_errno; }

/* AddDev and DelDev keep the device control blocks a program registers
 * (the first word of one points at the device's name); the kernel's own
 * devices stay as they are, and files are not opened through added ones. */
#define K_ADDED_DEVICES 8
static const uint32_t *k_added_dev[K_ADDED_DEVICES];

static int same_name(const char *a, const char *b) {
    while (*a && k_toupper((uint8_t)*a) == k_toupper((uint8_t)*b)) a++, b++;
    return *a == '\0' && *b == '\0';
}

static int added_index(const char *name) {
    int i;
    for (i = 0; name && i < K_ADDED_DEVICES; i++)
        if (k_added_dev[i] && k_added_dev[i][0] && same_name((const char *)k_added_dev[i][0], name)) return i;
    return -1;
}

int k_add_dev(const uint32_t *dcb) {
    int i;
    if (!dcb || !dcb[0] || added_index((const char *)dcb[0]) >= 0) return 0;
    for (i = 0; i < K_ADDED_DEVICES; i++)
        if (!k_added_dev[i]) {
            k_added_dev[i] = dcb;
            return 1;
        }
    return 0;
}

int k_del_dev(const char *name) {
    const int i = added_index(name);
    if (i < 0) return 0;
    k_added_dev[i] = 0;
    return 1;
}

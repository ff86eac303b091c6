/* A 1 MB file read from "cdrom:" in pieces of CDREAD_PIECE bytes (the last
 * one cut short by the file's end), its bytes hashed; then a seek back
 * into the middle and one more piece. The host hashes the same bytes. */
#include "kcall.h"

#include "cdread_case.h"

static unsigned char piece[CDREAD_PIECE];

/* What firstfile and nextfile find for a pattern, on one line. */
static void list(const char *pattern) {
    KcallDirEntry e, *p;
    kc_printf("cdread: list %s:", pattern);
    for (p = kc_firstfile(pattern, &e); p; p = kc_nextfile(&e)) kc_printf(" %s %u %x", e.name, e.size, e.attr);
    kc_printf("\n");
}

int main(void) {
    unsigned hash = FNV_OFFSET, total = 0, mid = FNV_OFFSET, i;
    int fd = kc_open("cdrom:\\DATA\\BIG.BIN;1", 1), n;
    if (fd < 0) {
        kc_printf("cdread: open failed %d\n", kc_get_errno());
        return 0;
    }
    while ((n = kc_read(fd, piece, CDREAD_PIECE)) > 0) {
        for (i = 0; i < (unsigned)n; i++) hash = fnv_byte(hash, piece[i]);
        total += (unsigned)n;
    }
    kc_lseek(fd, CDREAD_SEEK, 0);
    n = kc_read(fd, piece, CDREAD_PIECE);
    for (i = 0; i < (unsigned)n; i++) mid = fnv_byte(mid, piece[i]);
    kc_close(fd);
    kc_printf("cdread: %u bytes %08x mid %d %08x\n", total, hash, n, mid);
    list("cdrom:\\DATA\\*");
    list("cdrom:\\*");
    list("cdrom:\\psx*");
    list("cdrom:\\PSX.EXE");
    list("cdrom:\\PSX.EXE;1?");
    list("cdrom:\\DATA\\BIG.BI??");
    list("cdrom:\\NOPE\\*");
    list("CDROM:\\DATA\\SMALL*");
    return 0;
}

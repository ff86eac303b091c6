/* The shell's disc boot: with a disc in the drive, reads SYSTEM.CNF from
 * its root directory through the CD-ROM registers, finds the file its
 * BOOT line names, copies that PS-X EXE to its load address and returns
 * its entry (the caller jumps there with the EXE's stack). Without a disc,
 * or with anything it cannot follow, it returns 0 and the shell runs its
 * embedded EXE. Runs from RAM with interrupts off: every drive interrupt
 * is polled on I_STAT bit 2 and acknowledged at the controller. The ROM
 * keeps no data sections, so names are compared as packed words. */
#include <stdint.h>

#include "rom.h"

#define SHELL __attribute__((section(".shell.text")))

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
 * none at all (no drive emulated) ends the boot quickly. */
#define POLL_LIMIT 4000000u

/* One sector of the file system, below the EXE's stack. */
#define SHELL_SECTOR ((uint8_t *)0x801C0000u)

SHELL static uint32_t wait_int(void) {
    uint32_t spins, type;
    for (spins = 0; !(I_STAT & IRQ_CDROM) && spins < POLL_LIMIT; spins++) {
    }
    if (!(I_STAT & IRQ_CDROM)) return 0;
    CD_INDEX = 1;
    type = CD_PORT3 & 7u;
    CD_INDEX = 0;
    while (CD_INDEX & 0x20u) (void)CD_PORT1;
    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
    return type;
}

SHELL static uint32_t command(uint32_t cmd, const uint8_t *params, uint32_t n) {
    uint32_t i;
    CD_INDEX = 0;
    for (i = 0; i < n; i++) CD_PORT2 = params[i];
    CD_PORT1 = (uint8_t)cmd;
    return wait_int();
}

SHELL static uint8_t bcd(uint32_t v) { return (uint8_t)((v / 10u) << 4 | (v % 10u)); }

/* Reads `count` sectors from lba to dst through the data FIFO; 1 when every
 * sector arrived. */
SHELL static int read_sectors(uint32_t lba, uint32_t count, uint8_t *dst) {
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
    command(0x09, 0, 0);
    wait_int();
    return (int)ok;
}

SHELL static uint32_t le32(const uint8_t *p) {
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

SHELL static uint32_t upper(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 32u : c; }

/* The record in the root directory (at SHELL_SECTOR) whose name equals the
 * n bytes at name (compared without case; the ";1" version is part of the
 * name); 0 when none. */
SHELL static const uint8_t *find_record(const uint8_t *name, uint32_t n) {
    uint32_t off, i;
    const uint8_t *dir = SHELL_SECTOR;
    for (off = 0; off < SECTOR && dir[off] != 0; off += dir[off]) {
        const uint8_t *rec = dir + off;
        if (rec[32] != n) continue;
        for (i = 0; i < n && upper(rec[33 + i]) == upper(name[i]); i++) {
        }
        if (i == n) return rec;
    }
    return 0;
}

SHELL static void put_word(uint8_t *p, uint32_t w) {
    p[0] = (uint8_t)w;
    p[1] = (uint8_t)(w >> 8);
    p[2] = (uint8_t)(w >> 16);
    p[3] = (uint8_t)(w >> 24);
}

/* Returns the EXE's entry, 0 to run the embedded EXE. *sp gets the EXE's
 * stack (0 to keep the shell's). */
SHELL uint32_t shell_boot_disc(uint32_t *sp) {
    uint8_t name[32];
    uint8_t mode = 0x80u; /* double speed, 2048-byte sectors */
    uint8_t *cnf;
    const uint8_t *rec;
    uint32_t root, lba, size, i, n, t_addr, t_size, pc0, s_addr;

    CD_INDEX = 1;
    CD_PORT3 = 0x1Fu;
    CD_INDEX = 0;
    I_STAT = ~IRQ_CDROM;
    if (command(0x01, 0, 0) != 3) return 0; /* no drive, or no disc to answer for */
    if (command(0x0E, &mode, 1) != 3) return 0;
    if (!read_sectors(16, 1, SHELL_SECTOR)) return 0;
    if (le32(SHELL_SECTOR) != 0x30444301u || SHELL_SECTOR[4] != '0' || SHELL_SECTOR[5] != '1') return 0; /* "\1CD001" */
    root = le32(SHELL_SECTOR + 156 + 2);
    if (!read_sectors(root, 1, SHELL_SECTOR)) return 0;
    /* "SYSTEM.CNF;1" */
    put_word(name, 0x54535953u);
    put_word(name + 4, 0x432E4D45u);
    put_word(name + 8, 0x313B464Eu);
    rec = find_record(name, 12);
    if (!rec) return 0;
    /* BOOT = cdrom:\NAME;1 -- the name is what follows the last '\' or ':'
     * of the BOOT line, up to the end of the line. */
    lba = le32(rec + 2);
    size = le32(rec + 10);
    cnf = SHELL_SECTOR + SECTOR;
    if (size == 0 || size > SECTOR || !read_sectors(lba, 1, cnf)) return 0;
    for (i = 0; i + 4 <= size; i++)
        if (upper(cnf[i]) == 'B' && upper(cnf[i + 1]) == 'O' && upper(cnf[i + 2]) == 'O' && upper(cnf[i + 3]) == 'T')
            break;
    if (i + 4 > size) return 0;
    n = 0;
    for (i += 4; i < size && cnf[i] != '\r' && cnf[i] != '\n'; i++) {
        if (cnf[i] == '\\' || cnf[i] == ':' || cnf[i] == '=') {
            n = 0;
        } else if (cnf[i] != ' ' && cnf[i] != '\t' && n < sizeof name) {
            name[n++] = cnf[i];
        }
    }
    if (n == 0) return 0;
    if (!read_sectors(root, 1, SHELL_SECTOR)) return 0;
    rec = find_record(name, n);
    if (!rec) return 0;
    lba = le32(rec + 2);
    size = le32(rec + 10);
    /* The PS-X EXE header: the text is copied to t_addr and entered at pc0. */
    if (size <= SECTOR || !read_sectors(lba, 1, SHELL_SECTOR)) return 0;
    if (le32(SHELL_SECTOR) != 0x582D5350u || le32(SHELL_SECTOR + 4) != 0x45584520u) return 0; /* "PS-X EXE" */
    pc0 = le32(SHELL_SECTOR + 0x10);
    t_addr = le32(SHELL_SECTOR + 0x18);
    t_size = le32(SHELL_SECTOR + 0x1C);
    s_addr = le32(SHELL_SECTOR + 0x30) + le32(SHELL_SECTOR + 0x34);
    if (t_size == 0 || t_size % SECTOR != 0 || t_size > size - SECTOR || t_addr < 0x80010000u ||
        t_addr + t_size > 0x801C0000u)
        return 0;
    if (!read_sectors(lba + 1, t_size / SECTOR, (uint8_t *)t_addr)) return 0;
    *sp = s_addr;
    return pc0;
}

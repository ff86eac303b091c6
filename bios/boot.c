/* The disc boot, run from ROM after the shell: reads SYSTEM.CNF from the
 * disc through the kernel's file calls (CRLF or LF lines, keys in any
 * case, spaces around '='), lays out the TCB and EVENT counts it asks for
 * and starts its BOOT program on its STACK with LoadExec. Without
 * SYSTEM.CNF a PSX.EXE in the root boots instead. Returns 0 when there is
 * nothing on a disc to boot (the embedded program runs), 1 after one line
 * on the console said why a boot could not go on. ROM code keeps no data
 * of its own: everything lives on the stack. */
#include "kcall.h"

#define CNF_MAX 2048
#define PATH_MAX 128

static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 32 : c; }
static int blank(int c) { return c == ' ' || c == '\t'; }

/* 1 when line starts with key (any case) followed by blanks and '=';
 * *value then points past the '=' and its blanks. */
static int key_is(const char *line, const char *end, const char *key, const char **value) {
    const char *p = line;
    while (*key) {
        if (p == end || upper(*p) != *key) return 0;
        p++;
        key++;
    }
    while (p < end && blank(*p)) p++;
    if (p == end || *p != '=') return 0;
    p++;
    while (p < end && blank(*p)) p++;
    *value = p;
    return 1;
}

/* The hexadecimal number in [p, end) up to the first blank; 0 when it
 * holds anything else. */
static int hex_value(const char *p, const char *end, uint32_t *out) {
    uint32_t v = 0;
    int n = 0;
    for (; p < end && !blank(*p); p++, n++) {
        int c = upper(*p), d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return 0;
        }
        if (n >= 8) return 0;
        v = v << 4 | (uint32_t)d;
    }
    *out = v;
    return n > 0;
}

static int boot_failed(const char *path) {
    const char *why;
    switch (kc_get_errno()) {
    case 2: why = "the file is not on the disc"; break;
    case 7: why = "its text or BSS does not fit in the RAM above the kernel"; break;
    case 8: why = "it is not a PS-X EXE"; break;
    default: why = "the disc could not be read"; break;
    }
    kc_printf("BIOS: cannot boot %s: %s\n", path, why);
    return 1;
}

int rom_boot(void) {
    char cnf[CNF_MAX];
    char path[PATH_MAX];
    uint32_t tcb = 4, event = 0x10, stack = 0, *slot;
    const char *p, *end, *value, *bad = 0;
    int fd, n, have_boot = 0, i;

    if (!kc_cd_init()) return 0;
    fd = kc_open("cdrom:\\SYSTEM.CNF;1", 1);
    if (fd < 0) {
        const char *exe = "cdrom:\\PSX.EXE;1";
        fd = kc_open(exe, 1);
        if (fd < 0) return 0;
        kc_close(fd);
        kc_set_conf(event, tcb, 0x801FFF00u);
        kc_load_exec(exe, 0, 0);
        return boot_failed(exe);
    }
    n = kc_read(fd, cnf, CNF_MAX);
    kc_close(fd);
    if (n < 0) {
        kc_printf("BIOS: SYSTEM.CNF could not be read from the disc\n");
        return 1;
    }
    for (p = cnf, end = cnf + n; p < end;) {
        const char *line = p, *eol;
        while (p < end && *p != '\n' && *p != '\r') p++;
        eol = p;
        while (p < end && (*p == '\n' || *p == '\r')) p++;
        while (line < eol && blank(*line)) line++;
        if (key_is(line, eol, "BOOT", &value)) {
            for (i = 0; value + i < eol && !blank(value[i]) && i < PATH_MAX - 1; i++) path[i] = value[i];
            path[i] = '\0';
            have_boot = i > 0;
            continue;
        }
        slot = key_is(line, eol, "TCB", &value) ? &tcb
               : key_is(line, eol, "EVENT", &value) ? &event
               : key_is(line, eol, "STACK", &value) ? &stack
                                                     : 0;
        if (slot && !hex_value(value, eol, slot) && !bad) bad = line;
    }
    if (bad) {
        for (i = 0; bad + i < end && bad[i] != '\r' && bad[i] != '\n' && i < PATH_MAX - 1; i++) path[i] = bad[i];
        path[i] = '\0';
        kc_printf("BIOS: SYSTEM.CNF: \"%s\" does not give a hexadecimal number\n", path);
        return 1;
    }
    if (!have_boot) {
        kc_printf("BIOS: SYSTEM.CNF has no BOOT line naming the program to start\n");
        return 1;
    }
    kc_set_conf(event, tcb, stack);
    kc_load_exec(path, stack, 0);
    return boot_failed(path);
}

/* A native overlay module written by hand in place of a generated one, for
 * the loader's registration and dispatch tests. Its routines stand for the
 * guest code the tests place in RAM at 0x80100000:
 *
 *   A 0x80100000  addiu v0,zero,1 / addiu v0,v0,2 / jr ra / nop
 *                 (the resume PC in the context says where: 0 or the entry
 *                 from the start, 0x80100004 from inside; any other PC is
 *                 a bad entry)
 *   B 0x80100110  code 0x80100100..0x8010011F, entry not its lowest start
 *   C 0x80100200  stores into its own code, then returns
 *   D 0x80100300  stores into A's code, then returns
 *
 * Every routine writes the compiler it was built with into v1 (2 gcc,
 * 1 tcc) so a test sees which module served a PC. overlay_init leaves a
 * mark in the host's last-store-PC slot. MODULE_PAIR exports a pair id;
 * NO_FLUSH leaves overlay_flush_cycles out. An export without a manifest
 * entry (func_80100F00) is always there. */
#include <stddef.h>
#include <stdint.h>

#define CB_CPU_CHARGE 3
#define CB_NATIVE_BAD_ENTRY 16
#define CB_LAST_STORE_PC 46
#define INIT_MARK 0x1417u

typedef struct Ctx {
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t hi, lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    uint32_t (*read_word)(uint32_t);
    void (*write_word)(uint32_t, uint32_t);
} Ctx;

typedef void (*charge_fn)(uint32_t);
typedef void (*bad_entry_fn)(void *, int32_t, uint32_t);

#ifdef __TINYC__
#define TIER 1u
#else
#define TIER 2u
#endif

static void *const *s_cb;
static uint32_t s_pending;

uint32_t overlay_abi(void) { return 35u; }

#ifdef MODULE_PAIR
uint64_t overlay_pair_id(void) { return MODULE_PAIR; }
#endif

void overlay_init(void *const *callbacks) {
    s_cb = callbacks;
    *(uint32_t *)s_cb[CB_LAST_STORE_PC] = INIT_MARK;
}

#ifndef NO_FLUSH
void overlay_flush_cycles(void) {
    uint32_t n = s_pending;
    s_pending = 0;
    if (n && s_cb) ((charge_fn)s_cb[CB_CPU_CHARGE])(n);
}
#endif

static void leave(Ctx *c, uint32_t cycles) {
    s_pending += cycles;
    c->gpr[3] = TIER;
    c->pc = c->gpr[31];
}

void func_80100000(Ctx *c) {
    /* Resume PC 0 or the entry: from the start. */
    if (c->pc == 0 || c->pc == 0x80100000u) {
        c->gpr[2] = 1;
        c->gpr[2] += 2;
    } else if (c->pc == 0x80100004u) {
        c->gpr[2] += 2;
    } else {
        ((bad_entry_fn)s_cb[CB_NATIVE_BAD_ENTRY])(NULL, 0, c->pc);
        return;
    }
    leave(c, 4);
}

void func_80100110(Ctx *c) {
    c->gpr[2] = 0x110;
    leave(c, 4);
}

void func_80100200(Ctx *c) {
    c->write_word(0x80100204u, 0);
    leave(c, 2);
}

void func_80100300(Ctx *c) {
    c->write_word(0x80100008u, 0x03E00008u);
    leave(c, 2);
}

void func_80100F00(Ctx *c) { leave(c, 1); }

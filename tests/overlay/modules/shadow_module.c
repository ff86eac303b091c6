/* A native overlay module written by hand for the shadow comparison tests:
 * one right routine and one deliberately wrong routine per difference the
 * comparison tells apart. Every routine stands for the same guest code,
 * placed by the tests at 0x80110000 + 0x100 * kind (the thread-switch
 * routine at 0x80110080):
 *
 *   addiu v0, a0, 1 / jr ra / nop
 *
 * The right routine does just that and charges `shadow_cycles` (set by the
 * test to what the interpreter charges); each wrong one also changes one
 * field of the context, or the cycles, or leaves with a wrong resume PC.
 * The thread-switch routine calls `shadow_hook` (set by the test) where a
 * guest thread switch would happen. */
#include <stdint.h>

#define CB_CPU_CHARGE 3

typedef struct Ctx {
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t hi, lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    void *mem_fn[6];
    uint64_t muldiv_ready_cycle;
    uint64_t gte_ready_cycle;
    uint8_t ld_credit[33];
    uint8_t ld_credit_index;
    uint8_t ld_prev_target;
    uint8_t ld_pending_target;
    int32_t ld_pending_credit;
} Ctx;

typedef void (*charge_fn)(uint32_t);

static void *const *s_cb;
static uint32_t s_pending;
uint32_t shadow_cycles;
void (*shadow_hook)(void);

uint32_t overlay_abi(void) { return 35u; }
void overlay_init(void *const *callbacks) { s_cb = callbacks; }

void overlay_flush_cycles(void) {
    uint32_t n = s_pending;
    s_pending = 0;
    if (n && s_cb) ((charge_fn)s_cb[CB_CPU_CHARGE])(n);
}

static void body(Ctx *c) {
    c->gpr[2] = c->gpr[4] + 1;
    c->pc = c->gpr[31];
    s_pending += shadow_cycles;
}

#define ROUTINE(addr, extra)    \
    void func_##addr(Ctx *c) {  \
        body(c);                \
        extra;                  \
    }

ROUTINE(80110000, (void)0)
ROUTINE(80110100, c->pc = 0)
ROUTINE(80110200, c->gpr[2] += 1)
ROUTINE(80110300, c->hi ^= 1)
ROUTINE(80110400, c->lo ^= 1)
ROUTINE(80110500, c->cop0[4] ^= 1)
ROUTINE(80110600, c->gte_data[1] ^= 1)
ROUTINE(80110700, c->gte_ctrl[1] ^= 1)
ROUTINE(80110800, c->muldiv_ready_cycle += 1)
ROUTINE(80110900, c->gte_ready_cycle += 1)
ROUTINE(80110A00, c->ld_credit[5] ^= 1)
ROUTINE(80110B00, c->ld_credit_index ^= 1)
ROUTINE(80110C00, c->ld_prev_target ^= 1)
ROUTINE(80110D00, c->ld_pending_target ^= 1)
ROUTINE(80110E00, c->ld_pending_credit ^= 1)
ROUTINE(80110F00, s_pending += 1)
ROUTINE(80110080, if (shadow_hook) shadow_hook())

/* The store routines stand for other guest code, placed by the tests at
 * 0x80112040 + 0x100 * n (cache lines apart from the routines above):
 *
 *   sw a0, 0(a1) / jr ra / nop
 *
 * n = 0 stores right; 1 stores a wrong value, 2 to a wrong address, and 3
 * not at all. They charge `shadow_store_cycles`. */
typedef void (*write_fn)(uint32_t, uint32_t);
uint32_t shadow_store_cycles;

static void store_body(Ctx *c, int store, uint32_t address, uint32_t value) {
    if (store) ((write_fn)c->mem_fn[1])(address, value);
    c->pc = c->gpr[31];
    s_pending += shadow_store_cycles;
}

void func_80112040(Ctx *c) { store_body(c, 1, c->gpr[5], c->gpr[4]); }
void func_80112140(Ctx *c) { store_body(c, 1, c->gpr[5], c->gpr[4] + 1); }
void func_80112240(Ctx *c) { store_body(c, 1, c->gpr[5] + 4, c->gpr[4]); }
void func_80112340(Ctx *c) { store_body(c, 0, 0, 0); }

/* A native overlay module written by hand in place of a generated one:
 * the guest routine at 0x80030000 that the end-to-end loader test places
 * in RAM, a word-sum loop
 *
 *   v0 = 0; if (a1) do { t0 = *a0; a0 += 4; a1--; v0 += t0; } while (a1);
 *   return to ra
 *
 * with the same registers left behind as the guest code leaves. Cycles are
 * accumulated in the module and charged at the flush, as generated code
 * does. */
#include <stdint.h>

#define CB_CPU_CHARGE 3

typedef struct Ctx {
    uint32_t gpr[32];
    uint32_t pc;
    uint32_t hi, lo;
    uint32_t cop0[32];
    uint32_t gte_data[32];
    uint32_t gte_ctrl[32];
    uint32_t (*read_word)(uint32_t);
} Ctx;

typedef void (*charge_fn)(uint32_t);

static void *const *s_cb;
static uint32_t s_pending;

uint32_t overlay_abi(void) { return 35u; }
void overlay_init(void *const *callbacks) { s_cb = callbacks; }

void overlay_flush_cycles(void) {
    uint32_t n = s_pending;
    s_pending = 0;
    if (n && s_cb) ((charge_fn)s_cb[CB_CPU_CHARGE])(n);
}

void func_80030000(Ctx *c) {
    uint32_t v = 0, a = c->gpr[4], n = c->gpr[5], t = c->gpr[8];
    s_pending += 4;
    for (; n; n--) {
        t = c->read_word(a);
        a += 4;
        v += t;
        s_pending += 6;
    }
    c->gpr[2] = v;
    c->gpr[4] = a;
    c->gpr[5] = 0;
    c->gpr[8] = t;
    c->pc = c->gpr[31];
}

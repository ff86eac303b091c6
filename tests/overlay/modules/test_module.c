/* A native overlay module written by hand to the module interface, built
 * in variants by the test build: MODULE_ABI sets what overlay_abi reports,
 * NO_ABI, NO_INIT and NO_FLUSH leave an export out, MODULE_PAIR exports a
 * pair id, NEEDS_MISSING makes a library the dynamic loader refuses. Its
 * two routines charge cycles through the host table the way generated
 * code does: accumulated in the module, charged at the flush. */
#include <stddef.h>
#include <stdint.h>

#ifndef MODULE_ABI
#define MODULE_ABI 35u
#endif

#define CB_CPU_CHARGE 3

struct CPUState;
typedef void (*charge_fn)(uint32_t);

static void *const *s_cb;
static uint32_t s_pending;

#ifndef NO_ABI
uint32_t overlay_abi(void) { return MODULE_ABI; }
#endif

#ifdef MODULE_PAIR
uint64_t overlay_pair_id(void) { return MODULE_PAIR; }
#endif

#ifndef NO_INIT
void overlay_init(void *const *callbacks) { s_cb = callbacks; }
#endif

#ifndef NO_FLUSH
void overlay_flush_cycles(void) {
    uint32_t n = s_pending;
    s_pending = 0;
    if (n && s_cb) ((charge_fn)s_cb[CB_CPU_CHARGE])(n);
}
#endif

void func_80010000(struct CPUState *ctx) {
    (void)ctx;
    s_pending += 10;
}

void func_80010010(struct CPUState *ctx) {
    (void)ctx;
    s_pending += 7;
}

#ifdef NEEDS_MISSING
/* A reference nothing defines: the dynamic loader refuses the library. */
extern void qv_symbol_nobody_defines(void);
void call_missing(void) { qv_symbol_nobody_defines(); }
#endif

/* Cycles accumulated and not yet flushed (tests only). */
uint32_t test_module_pending(void) { return s_pending; }

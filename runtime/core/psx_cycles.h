/* Guest time: one cycle count (33,868,800 per emulated second), the
 * batch of cycles charged but not yet committed, and the single device
 * deadline at which the devices are brought up to date. Guest code charges
 * through the inline helpers below and never steps a device itself.
 * Plain C99 (gcc and tcc): every generated unit carries its own copies. */
#ifndef PSX_CYCLES_H
#define PSX_CYCLES_H

#include <stdint.h>
#include <string.h>
#if defined(__SSE2__) && !defined(__TINYC__)
#include <emmintrin.h>
#endif

#include "core/bus_observer.h"
#include "core/memory.h"
#include "core/psx_devices.h"
#include "core/psx_loads.h"
#include "core/psx_ram_geometry.h"
#include "psx_cpu.h"

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_CPU_HZ 33868800u
/* The deadline is never further ahead than this, which bounds the work
 * done between two services. */
#define PSX_DEADLINE_MAX 0x4000u
/* The batch holds at most this many cycles so devices are serviced within
 * the cycle their deadline falls due. */
#define PSX_BATCH_MAX 64u
/* Q16 reciprocal meaning "guest time not scaled". */
#define PSX_GCS_UNSCALED 0x10000u

/* Periodic cycle sampler (guest cycle profiler). */
typedef void (*psx_cycle_sample_fn)(uint64_t now, uint32_t periods, uint64_t due);

/* Guest time's one record. The inline charge below and every generated
 * routine read and write its fields as plain loads and stores of one
 * named instance. */
typedef struct PsxClock {
    /* Cycles committed so far; excludes the batch still accumulating. */
    uint64_t cycle_count;
    /* The device deadline: a charge that reaches it services the devices;
     * 0 forces a service at the next charge. */
    uint64_t next_service_cycle;
    /* Cycles charged but not yet added to cycle_count. */
    uint32_t batch;
    /* A charge enters the batch while the sum stays below this limit. It
     * is non-zero only while the plain, unscaled batch may take charges,
     * so the inline charge needs no other test; everything else (scaled
     * time, replay, conservative stepping, a registered accumulator) finds
     * it at 0 and takes the out-of-line road. Code that turns such a
     * condition on while cycles sit in the batch flushes first
     * (psx_cyc_batch_flush). */
    uint32_t batch_limit;
    /* 1 while the devices are being stepped: charges then only count. */
    uint32_t in_device_service;
    /* Basic-block deferral depth: above 0, charges batch without a limit. */
    int32_t bb_defer;
    /* Counter owned by running code that takes charges instead of the
     * batch. */
    uint32_t *local_acc;
    /* Bound of the idle-skip fast advance of RAM poll-proof charges. */
    uint64_t fast_limit;
    /* Steps devices cycle by cycle (PSX_EVENT_STEP_CONSERVATIVE). */
    uint32_t step_conservative;
    /* Guest cycle scale as the charge path sees it. */
    uint32_t gcs_recip_q16;
    uint32_t gcs_frac;
    uint32_t gcs_batch;
    /* Load-delay model: -1 not yet decided, 0 off, 1 on. */
    int32_t load_delay;
    /* Frozen and uncharged windows. */
    uint32_t guest_time_frozen;
    /* Periodic cycle sampler. */
    uint32_t sample_period;
    psx_cycle_sample_fn sample_hook;
    /* Device-service counting for diagnostics: while service_counting is
     * set, every service adds one to service_calls. */
    uint32_t service_counting;
    uint64_t service_calls;
} PsxClock;
extern PsxClock g_psx_clock;

/* Registers (null: detaches) a counter that takes charges instead of the
 * batch; its cycles reach guest time at the next flush. */
void psx_cyc_local_acc_register(uint32_t *acc);

/* The current guest time: committed count plus batch plus accumulator. */
uint64_t psx_get_cycle_count(void);

/* Out-of-line parts of the charge road. */
void psx_cyc_charge_slow(uint32_t n);
/* Charges n one-cycle steps at once, leaving what the n charges of one
 * cycle each would leave, when all they do is fill the batch, commit it
 * once short of the deadline and start the next: 1 when so charged. Else
 * 0 with nothing charged, and the caller makes the steps one by one. For
 * a caller whose n no longer fits the batch. */
int psx_cyc_charge_steps_committing(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
void psx_advance_cycles_wrapped(uint32_t b);
void psx_cyc_batch_flush_slow(void);
/* With the batch empty on the plain road, sets the limit the next charge
 * would set on its way through the slow road, so that charge stays inline. */
void psx_cyc_batch_reopen(void);
void psx_devices_service_to_now(void);
uint64_t psx_devices_recompute_deadline(void);
/* Brings every device up to the current cycle before an I/O access. */
void psx_devices_mmio_sync(void);
/* The same for a read whose register the caller can answer from devices
 * that lag: when no event is due by now and stepping the devices to now
 * would only move the root counters and the VBlank count, they stay where
 * they are and the cycles they lag are returned; else they are brought to
 * now and 0 is returned. */
uint32_t psx_devices_mmio_sync_lagging(void);
void psx_event_step_conservative_env_init(void);
/* Frozen or uncharged window past its limit: thaw or call the overrun. */
void psx_cycle_window_limit_check(void);
/* What reaching the deadline does while time is frozen. */
void psx_cycle_frozen_service(void);

/* Saved accounting across a frozen or uncharged window (caller-owned). */
typedef struct psx_cycle_freeze_state {
    uint64_t cycle_count;
    uint64_t next_service_cycle;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t *local_acc;
    uint32_t local_acc_value;
    uint32_t in_device_service;
    int32_t bb_defer;
    uint32_t gcs_frac;
    uint32_t gcs_gate_open;
    uint32_t gcs_ram_gate_open;
} psx_cycle_freeze_state;

int psx_cycle_freeze_begin(psx_cycle_freeze_state *st, uint64_t limit, void (*overrun)(void));
void psx_cycle_freeze_end(psx_cycle_freeze_state *st);
int psx_cycle_uncharged_begin(psx_cycle_freeze_state *st, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
int psx_cycle_uncharged_end(psx_cycle_freeze_state *st);
int psx_cycle_replay_begin(uint64_t start_cycle);
uint64_t psx_cycle_replay_end(void);

/* Set by the state loader when the state carried the CPU timing fields:
 * the resync then keeps them; it clears the mark. */
void psx_cycles_mark_timing_restored(int restored);
int psx_cycles_timing_restored(void);
void psx_cycles_resync_after_restore(struct CPUState *cpu);
/* Who drops its own timing state at the end of that resync (the
 * interpreter's pending load); registered once at start-up. */
typedef void (*psx_cycles_resync_fn)(void);
void psx_cycles_set_resync_listener(psx_cycles_resync_fn fn);
void psx_cycles_reset_for_boot(void);

/* Hook points for the starvation watchdog and PC sampler. */
void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

/* Multiply/divide and GTE latency: MULT's cycles by the operand's leading
 * zero bits (every unit carries its own copy of the table). */
static const uint8_t PSX_MULT_TAB24[24] = {14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,
                                           10, 10, 10, 10, 10, 10, 10, 10, 10, 7,  7,  7};
#define PSX_DIV_LATENCY 37u
void psx_muldiv_set(struct CPUState *cpu, uint32_t latency);
void psx_muldiv_stall(struct CPUState *cpu);
/* GTE timing: a command starts (waits for the previous one, then stamps
 * when this one is ready), and the latency of a command word. */
void psx_gte_set(struct CPUState *cpu, uint32_t latency);
void psx_gte_stall(struct CPUState *cpu);
void psx_gte_read(struct CPUState *cpu, uint32_t rt);
uint32_t psx_gte_cmd_latency(uint32_t command);

/* The RAM road of a load lives inline at every caller; only the slow road
 * is a call. Left to itself the compiler outlines everything past the
 * first test, which puts a call and its spills on every RAM load. */
#if defined(__GNUC__) && !defined(__TINYC__)
#define PSX_CYC_INLINE static inline __attribute__((always_inline))
#else
#define PSX_CYC_INLINE static inline
#endif

/* The limit of a batch d cycles short of the deadline (d > 0): the
 * distance, capped at a batch. */
PSX_CYC_INLINE uint32_t psx_cyc_limit_short_by(uint64_t d) {
    return d > PSX_BATCH_MAX - 1u ? PSX_BATCH_MAX : (uint32_t)d;
}

/* Guest time's plain road: unscaled, not replayed, not stepped device by
 * device, no device service running, no accumulator and no deferred
 * block. Its tests folded into one. */
PSX_CYC_INLINE int psx_cyc_plain_road(void) {
    const uint32_t in_way = g_psx_clock.step_conservative | g_psx_clock.in_device_service |
                            (uint32_t)g_psx_bus_replaying | (g_psx_clock.gcs_recip_q16 ^ PSX_GCS_UNSCALED) |
                            (uint32_t)(g_psx_clock.bb_defer > 0);
    return in_way == 0 && g_psx_clock.local_acc == 0;
}

/* A wait of w cycles for the multiply unit eats as much of the running
 * load's credit. */
PSX_CYC_INLINE void psx_cyc_muldiv_wait_eats_credit(struct CPUState *c, uint64_t w) {
    uint8_t *credit = &c->ld_credit[c->ld_credit_index];
    *credit = w >= *credit ? 0 : (uint8_t)(*credit - w);
}

/* Leading zero bits of a non-zero word. tcc has no bit-scan builtin. */
static inline uint32_t psx_clz32(uint32_t x) {
#if defined(__GNUC__) && !defined(__TINYC__)
    return (uint32_t)__builtin_clz(x);
#else
    uint32_t n = 0;
    while (!(x & 0x80000000u)) {
        x <<= 1;
        n++;
    }
    return n;
#endif
}

/* MULT takes longer the more significant bits the operand has; a negative
 * operand counts as its one's complement. */
static inline uint32_t psx_mult_latency_s(int32_t operand) {
    uint32_t x = (uint32_t)operand ^ (uint32_t)(operand >> 31);
    return PSX_MULT_TAB24[psx_clz32(x | 0x400u)];
}

static inline uint32_t psx_mult_latency_u(uint32_t operand) {
    return PSX_MULT_TAB24[psx_clz32(operand | 0x400u)];
}

/* Adds n cycles (plus the batch) to guest time now. */
static inline void psx_advance_cycles(uint32_t n) {
    uint32_t b = g_psx_clock.batch;
    uint32_t t = b + n;
    g_psx_clock.batch = 0;
    g_psx_clock.batch_limit = 0;
    if (t < b) {
        psx_advance_cycles_wrapped(b);
        t = n;
    }
    if (t == 0) return;
    if (g_psx_bus_replaying | (int32_t)g_psx_clock.step_conservative) {
        psx_advance_cycles_slow(t);
        return;
    }
    g_psx_clock.cycle_count += t;
    if (!g_psx_clock.in_device_service && g_psx_clock.cycle_count >= g_psx_clock.next_service_cycle)
        psx_devices_service_to_now();
}

/* Charges n cycles: one addition and one comparison in the common case. */
static inline void psx_cyc_charge(uint32_t n) {
    uint64_t s = (uint64_t)g_psx_clock.batch + n;
    if (s < g_psx_clock.batch_limit) {
        g_psx_clock.batch = (uint32_t)s;
        return;
    }
    psx_cyc_charge_slow(n);
}

/* The most one-cycle steps that may be charged at once by
 * psx_cyc_charge_steps_far: on the plain road with a full-size limit, as
 * many as only fill the batch and commit it whole, each commit far enough
 * short of the deadline to leave a full-size limit again. 0 elsewhere.
 * Inline: the interpreter asks at every block it spins round its own
 * start. */
static inline uint64_t psx_cyc_steps_far_room(void) {
    const uint64_t now = g_psx_clock.cycle_count, due = g_psx_clock.next_service_cycle;
    uint64_t commits;
    if (!psx_cyc_plain_road() || g_psx_clock.guest_time_frozen || g_psx_clock.batch_limit != PSX_BATCH_MAX ||
        due < now + 2u * PSX_BATCH_MAX)
        return 0;
    /* Commits land a whole batch apart; the last leaves a batch before the
     * deadline. */
    commits = (due - now - PSX_BATCH_MAX) / PSX_BATCH_MAX;
    return commits * PSX_BATCH_MAX + (PSX_BATCH_MAX - 1u) - g_psx_clock.batch;
}

/* Charges n one-cycle steps at once, n at most psx_cyc_steps_far_room()
 * with nothing charged since: what the steps one by one leave. */
static inline void psx_cyc_charge_steps_far(uint32_t n) {
    const uint64_t s = (uint64_t)g_psx_clock.batch + n;
    const uint64_t whole = s - s % PSX_BATCH_MAX;
    g_psx_clock.cycle_count += whole;
    g_psx_clock.batch = (uint32_t)(s - whole);
}

/* Charges a step's cycle (step: 0 or 1) and then cost: one sum into the
 * batch when both fit, else the two charges one after the other. */
PSX_CYC_INLINE void psx_cyc_charge_step_then(uint32_t step, uint32_t cost) {
    const uint64_t s = (uint64_t)g_psx_clock.batch + step + cost;
    if (s < g_psx_clock.batch_limit) {
        g_psx_clock.batch = (uint32_t)s;
        return;
    }
    if (step) psx_cyc_charge(1);
    psx_cyc_charge(cost);
}

/* Closes an empty batch, whose limit may have been reopened after the
 * last commit: the next charge then takes the slow road and sees whatever
 * changed since (a new deadline, a replay, a window). A batch holding
 * cycles keeps its limit. */
static inline void psx_cyc_batch_close_if_empty(void) {
    if (g_psx_clock.batch == 0) g_psx_clock.batch_limit = 0;
}

/* Moves the accumulator and the batch into guest time. With nothing to
 * move the batch is closed instead, since the caller may go on to move the
 * deadline. */
static inline void psx_cyc_batch_flush(void) {
    if (g_psx_clock.local_acc == 0 && g_psx_clock.batch == 0) {
        g_psx_clock.batch_limit = 0;
        return;
    }
    psx_cyc_batch_flush_slow();
}

static inline void psx_cyc_bb_defer_end(void) {
    int32_t d = g_psx_clock.bb_defer;
    if (d > 0) d = --g_psx_clock.bb_defer;
    if (d == 0) psx_cyc_batch_flush();
}

/* Whether any general register has load-delay credit left (the sink at 32
 * is not looked at). */
PSX_CYC_INLINE int psx_cyc_any_credit(const struct CPUState *c) {
#if defined(__SSE2__) && !defined(__TINYC__)
    const __m128i *p = (const __m128i *)(const void *)c->ld_credit;
    const __m128i any = _mm_or_si128(_mm_loadu_si128(p), _mm_loadu_si128(p + 1));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) != 0xFFFF;
#else
    uint64_t w[4];
    memcpy(w, c->ld_credit, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) != 0;
#endif
}

/* Ends the load-delay credit of every register the instruction reads. */
static inline void psx_cyc_clear_uses(struct CPUState *c, uint32_t uses) {
    /* Most of the time no register has credit left: nothing to clear. A
     * mask known at compile time folds to a few stores, cheaper than the
     * look. */
#if defined(__GNUC__) && !defined(__TINYC__)
    if (!__builtin_constant_p(uses))
#endif
    {
        if (!psx_cyc_any_credit(c)) return;
    }
    while (uses) {
#if defined(__GNUC__) && !defined(__TINYC__)
        uint32_t r = (uint32_t)__builtin_ctz(uses);
#else
        uint32_t r = 0;
        while (!((uses >> r) & 1u)) r++;
#endif
        c->ld_credit[r] = 0;
        uses &= uses - 1u;
    }
}

/* One instruction under the load-delay credit model: an instruction that
 * overlaps a load in flight is free; reading the loaded register ends it. */
static inline void psx_cyc_step(struct CPUState *c, uint32_t uses) {
    uint32_t i = c->ld_credit_index;
    uint32_t t;
    if (c->ld_credit[i])
        c->ld_credit[i]--;
    else
        psx_cyc_charge(1);
    psx_cyc_clear_uses(c, uses & ~1u);
    t = c->ld_pending_target;
    c->ld_credit[t] = (uint8_t)c->ld_pending_credit;
    c->ld_pending_target = PSX_LD_NONE;
    c->ld_credit_index = (uint8_t)((t & 31u) | i);
    c->ld_prev_target = (uint8_t)t;
}

/* Timing of a main-RAM load; the caller has already sent every other
 * address to the slow path. The step's cycle and the load's own go into
 * the batch as one sum when both fit, which is what the two charges one
 * after the other then do. 1: the load-delay
 * model timed it, leaving rt's credit of PSX_LD_CLASS_RAM about to start
 * and no credit running (index 0); 0: the model is off. */
PSX_CYC_INLINE uint32_t psx_cyc_ram_load_timing_inl(struct CPUState *c, uint32_t rt, uint32_t uses) {
    uint32_t i, t, p, step, cost;
    /* One test while the model is on, as it nearly always is. */
    if (g_psx_clock.load_delay <= 0 && (g_psx_clock.load_delay == 0 || !psx_load_delay_enabled())) return 0;
    i = c->ld_credit_index;
    step = c->ld_credit[i] ? 0u : 1u;
    t = c->ld_pending_target;
    if (t == PSX_LD_NONE) {
        /* No load in flight: the running credit ends here whatever the
         * step took from it, and the sink takes the pending credit. */
        psx_cyc_clear_uses(c, uses);
        c->ld_credit[PSX_LD_NONE] = (uint8_t)c->ld_pending_credit;
        c->ld_credit[i] = 0;
        c->ld_prev_target = PSX_LD_NONE;
        cost = PSX_LD_CLASS_RAM + 2u;
    } else {
        c->ld_credit[i] = (uint8_t)(c->ld_credit[i] - (step ^ 1u));
        psx_cyc_clear_uses(c, uses);
        p = t == rt ? 0u : t;
        c->ld_credit[p] = (uint8_t)c->ld_pending_credit;
        c->ld_prev_target = (uint8_t)p;
        c->ld_credit[i | p] = 0;
        cost = PSX_LD_CLASS_RAM;
    }
    c->ld_credit_index = 0;
    c->ld_pending_credit = PSX_LD_CLASS_RAM;
    c->ld_pending_target = (uint8_t)rt;
    psx_cyc_charge_step_then(step, cost);
    return 1;
}

/* The same for generated code, which leaves the choice to inline it to the
 * compiler: forced into every load there it costs more than it saves. */
static inline uint32_t psx_cyc_load_ram_timing(struct CPUState *c, uint32_t rt, uint32_t uses) {
    return psx_cyc_ram_load_timing_inl(c, rt, uses);
}

PSX_CYC_INLINE int psx_cyc_load_takes_slow(uint32_t addr) {
    return g_psx_bus_observed != 0 || (addr & 0x1F800000u) != 0;
}

/* The RAM word or halfword of a load on the RAM road whose address the
 * caller has kept off the slow path (psx_cyc_load_takes_slow) and found
 * aligned: the RAM mask (the size less one, 2 or 8 MiB) alone keeps it
 * inside the buffer, whole. */
PSX_CYC_INLINE uint32_t psx_cyc_ram_word_aligned(uint32_t addr) {
    const uint8_t *b = g_psx_bus.ram + (addr & g_psx_ram_mask);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

PSX_CYC_INLINE uint32_t psx_cyc_ram_half_aligned(uint32_t addr) {
    const uint8_t *b = g_psx_bus.ram + (addr & g_psx_ram_mask);
    return (uint32_t)b[0] | (uint32_t)b[1] << 8;
}

/* The value of a timed load on the RAM road, for an address the caller
 * has kept off the slow path. */
PSX_CYC_INLINE uint32_t psx_cyc_ram_word(uint32_t addr) {
    /* A misaligned word at the very end of 8 MiB would run past the RAM
     * buffer; the bus reads such a straddle safely. */
    if ((addr & g_psx_ram_mask & 0x1FFFFFFFu) > PSX_RAM_BUFFER_BYTES - 4u) return psx_read_word(addr);
    return psx_cyc_ram_word_aligned(addr);
}

PSX_CYC_INLINE uint32_t psx_cyc_ram_half(uint32_t addr) {
    if ((addr & g_psx_ram_mask & 0x1FFFFFFFu) > PSX_RAM_BUFFER_BYTES - 2u) return psx_read_half(addr);
    return psx_cyc_ram_half_aligned(addr);
}

PSX_CYC_INLINE uint32_t psx_cyc_load_word(struct CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses) {
    if (psx_cyc_load_takes_slow(addr)) return psx_cyc_load_word_slow(c, addr, rt, uses);
    (void)psx_cyc_ram_load_timing_inl(c, rt, uses);
    return psx_cyc_ram_word(addr);
}

PSX_CYC_INLINE uint32_t psx_cyc_load_half(struct CPUState *c, uint32_t addr, uint32_t rt, uint32_t uses) {
    if (psx_cyc_load_takes_slow(addr)) return psx_cyc_load_half_slow(c, addr, rt, uses);
    (void)psx_cyc_ram_load_timing_inl(c, rt, uses);
    return psx_cyc_ram_half(addr);
}

/* The commit a charge reaching the limit makes on the plain road, landing
 * at committed with rest cycles charged after it into the emptied batch:
 * only where it lands short of the deadline (else it services the
 * devices) and the rest stay under the limit it sets, the distance left
 * capped at a batch (else they commit again). Then the count, the batch
 * and the limit are left as that charge leaves them and 1 is returned;
 * else 0 with nothing changed. */
PSX_CYC_INLINE int psx_cyc_commit_short_of_deadline(uint64_t committed, uint32_t rest) {
    const uint64_t due = g_psx_clock.next_service_cycle;
    if (committed >= due) return 0;
    const uint32_t next_limit = psx_cyc_limit_short_by(due - committed);
    if (rest >= next_limit) return 0;
    g_psx_clock.cycle_count = committed;
    g_psx_clock.batch = rest;
    g_psx_clock.batch_limit = next_limit;
    return 1;
}

#ifdef __cplusplus
}
#endif

#endif

// Guest time: the out-of-line half of the charge road (scaled charges, the
// accumulator, the empty-batch rule, the careful path), the frozen,
// uncharged and replayed windows, the resyncs, and the multiply/divide and
// GTE latency model. Emulation thread only; nothing here allocates.
#include "core/psx_cycles.h"

#include "core/exceptions.h"
#include "core/guest_cycle_scale.h"
#include "core/idle_skip.h"
#include "core/psx_devices.h"
#include "core/psx_ram_pages.h"
#include "core/render_pass_seam.h"
#include "psx_env.h"

namespace {

// The out-of-line half's own state beside g_psx_clock.
struct CycleState {
    // Limit of a batch holding scaled cycles; the unscaled limit stays 0 so
    // scaled time never enters the inline fast path.
    uint32_t gcs_batch_limit = 0;
    uint32_t cycle_replay_active = 0;
    uint64_t cycle_replay_live = 0;
    // A frozen or uncharged window: where it began, how long it may last
    // and what runs when it overruns.
    uint64_t freeze_start = 0;
    uint64_t freeze_limit = 0;
    void (*freeze_overrun)(void) = nullptr;
    uint32_t uncharged_active = 0;
    uint32_t uncharged_thawed = 0;
    int32_t cpu_timing_restored = 0;
    psx_cycles_resync_fn resync_listener = nullptr;
};
constinit CycleState cyc;

// Apart from the record: the environment's reset list holds its address.
PsxEnvSwitch s_env_conservative = PSX_ENV_SWITCH("PSX_EVENT_STEP_CONSERVATIVE", 0);

// The first empty-batch limit with the count at now: 1 when the deadline is
// reached (the charge advances at once), else the distance to it, capped at
// the batch size.
uint32_t batch_limit_at(uint64_t now) {
    if (now >= g_psx_clock.next_service_cycle) return 1;
    return psx_cyc_limit_short_by(g_psx_clock.next_service_cycle - now);
}
uint32_t empty_batch_limit() { return batch_limit_at(g_psx_clock.cycle_count); }

// Cycles that never join a batch: a lockstep replay or conservative event
// stepping advances at once, device service only counts. 1 when n went one
// of those ways.
bool charged_unbatched(uint32_t n) {
    if (g_psx_bus_replaying || g_psx_clock.step_conservative) {
        psx_advance_cycles(n);
        return true;
    }
    if (g_psx_clock.in_device_service) {
        g_psx_clock.cycle_count += n;
        return true;
    }
    return false;
}

// Whether charges take the plain unscaled batch (psx_cyc_plain_road).
bool plain_batch_road() { return psx_cyc_plain_road(); }

// After a charge or a multiply/divide timing committed the batch, the limit
// the next charge would set on its way through the slow road, set now so
// that charge stays inline: only on the plain road with the batch empty
// and no window in the way.
void reopen_after_commit() {
    if (g_psx_clock.batch != 0 || g_psx_clock.guest_time_frozen || !plain_batch_road()) return;
    g_psx_clock.batch_limit = empty_batch_limit();
}

void charge_scaled(uint32_t n) {
    uint64_t p = static_cast<uint64_t>(n) * g_psx_clock.gcs_recip_q16 + g_psx_clock.gcs_frac;
    g_psx_clock.gcs_frac = static_cast<uint32_t>(p & 0xFFFFu);
    n = static_cast<uint32_t>(p >> 16);
    if (!g_psx_clock.gcs_batch) {
        if (n) psx_advance_cycles(n);
        return;
    }
    if (n == 0) return;
    if (charged_unbatched(n)) return;
    if (g_psx_clock.batch == 0) cyc.gcs_batch_limit = empty_batch_limit();
    uint64_t s = static_cast<uint64_t>(g_psx_clock.batch) + n;
    if (s < cyc.gcs_batch_limit) {
        g_psx_clock.batch = static_cast<uint32_t>(s);
        return;
    }
    cyc.gcs_batch_limit = 0;
    psx_advance_cycles(n);
}

void charge_local_acc(uint32_t n) {
    uint32_t *acc = g_psx_clock.local_acc;
    uint32_t sum = *acc + n;
    if (sum >= *acc && sum <= 0x0FFFFFFFu) {
        *acc = sum;
        return;
    }
    uint32_t old = *acc;
    g_psx_clock.local_acc = nullptr;
    *acc = 0;
    psx_advance_cycles(old);
    g_psx_clock.local_acc = acc;
    g_psx_exc.attention = 1;
    *acc = n;
}

// The frozen rule: devices stay put, the deadline moves a full span ahead
// so the window does not call the service on every charge.
void frozen_deadline_reached() {
    g_psx_clock.fast_limit = 0;
    g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + PSX_DEADLINE_MAX;
    psx_cycle_window_limit_check();
}

// The inline charge must not take a charge while an accumulator is
// registered, time is scaled or a service runs: keep its limit at 0 then.
void guard_fast_limit() {
    if (g_psx_clock.local_acc || g_psx_clock.gcs_recip_q16 != PSX_GCS_UNSCALED || g_psx_clock.in_device_service)
        g_psx_clock.batch_limit = 0;
}

void save_window(psx_cycle_freeze_state *st) {
    st->cycle_count = g_psx_clock.cycle_count;
    st->next_service_cycle = g_psx_clock.next_service_cycle;
    st->fast_limit = g_psx_clock.fast_limit;
    st->batch = g_psx_clock.batch;
    st->batch_limit = g_psx_clock.batch_limit;
    st->local_acc = g_psx_clock.local_acc;
    st->local_acc_value = g_psx_clock.local_acc ? *g_psx_clock.local_acc : 0;
    st->in_device_service = g_psx_clock.in_device_service;
    st->bb_defer = g_psx_clock.bb_defer;
    psx_guest_cycle_scale_state gcs;
    psx_guest_cycle_scale_snapshot(&gcs);
    st->gcs_frac = gcs.frac;
    st->gcs_gate_open = gcs.gate_open;
    st->gcs_ram_gate_open = gcs.ram_gate_open;

    cyc.freeze_start = g_psx_clock.cycle_count;
    g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + PSX_DEADLINE_MAX;
    g_psx_clock.batch = 0;
    g_psx_clock.batch_limit = 0;
    g_psx_clock.local_acc = nullptr;
    g_psx_clock.in_device_service = 0;
    g_psx_clock.fast_limit = 0;
}

void restore_batching(const psx_cycle_freeze_state *st) {
    g_psx_clock.batch = st->batch;
    g_psx_clock.batch_limit = st->batch_limit;
    g_psx_clock.local_acc = st->local_acc;
    if (st->local_acc) {
        *st->local_acc = st->local_acc_value;
        g_psx_exc.attention = 1;
    }
    g_psx_clock.in_device_service = st->in_device_service;
    g_psx_clock.bb_defer = st->bb_defer;
}

uint64_t flushed_now() {
    psx_cyc_batch_flush();
    return g_psx_clock.cycle_count;
}

// Whether a flush of the plain batch at t (the count plus the batch) would
// service nothing: the plain road open (a limit set, no deferred block,
// window, accumulator, replay, conservative stepping, service or scale in
// the way) and t short of the deadline. One test of the lot: the unit's
// roads take it on every MULT, DIV, MFHI and MFLO.
inline bool quiet_at(uint64_t t) {
    const uint32_t in_way = g_psx_clock.guest_time_frozen | g_psx_clock.step_conservative |
                            g_psx_clock.in_device_service | static_cast<uint32_t>(g_psx_bus_replaying) |
                            (g_psx_clock.gcs_recip_q16 ^ PSX_GCS_UNSCALED) |
                            static_cast<uint32_t>(g_psx_clock.bb_defer > 0);
    return in_way == 0 && g_psx_clock.batch_limit != 0 && !g_psx_clock.local_acc && t < g_psx_clock.next_service_cycle;
}

// The flush and reopen at t when quiet_at(t): exactly what flushed_now and
// reopen_after_commit would leave (the batch moved into the count, the
// limit set afresh from it, t being short of the deadline).
inline void commit_quiet(uint64_t t) {
    g_psx_clock.cycle_count = t;
    g_psx_clock.batch = 0;
    g_psx_clock.batch_limit = psx_cyc_limit_short_by(g_psx_clock.next_service_cycle - t);
}

// Scales a unit latency as a charge would be, carrying the fraction.
uint32_t scaled_latency(uint32_t latency) {
    if (g_psx_clock.gcs_recip_q16 == PSX_GCS_UNSCALED) return latency;
    uint64_t p = static_cast<uint64_t>(latency) * g_psx_clock.gcs_recip_q16 + g_psx_clock.gcs_frac;
    g_psx_clock.gcs_frac = static_cast<uint32_t>(p & 0xFFFFu);
    return static_cast<uint32_t>(p >> 16);
}

// Charges until guest time reaches `ready`. A charge that does not move
// the count (a lockstep replay outside a replay window) ends the wait
// instead of spinning for ever.
void wait_until(uint64_t ready) {
    uint64_t now = g_psx_clock.cycle_count;
    while (now < ready) {
        uint64_t w = ready - now;
        psx_advance_cycles(w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w));
        if (g_psx_clock.cycle_count == now) break;
        now = g_psx_clock.cycle_count;
    }
}

// Guest time unscaled and the load-delay model not yet decided; constant
// initialisation, before any other module's.
constexpr PsxClock clock_power_on() {
    PsxClock c{};
    c.gcs_recip_q16 = PSX_GCS_UNSCALED;
    c.load_delay = -1;
    return c;
}

} // namespace

extern "C" {

PsxClock g_psx_clock = clock_power_on();

static const uint8_t PSX_GTE_LAT_M1[64] = {
    14, 14, 0, 0, 0, 0, 7,  0, 0, 0, 0, 0,  5, 0, 0, 0,  // 0x00
    7,  7,  7, 18, 12, 0, 43, 0, 0, 0, 7, 16, 10, 0, 13, 0, // 0x10
    29, 0,  0, 0, 0, 0, 0,  0, 4, 7, 16, 0, 0, 4, 4, 0,  // 0x20
    22, 0,  0, 0, 0, 0, 0,  0, 0, 0, 0, 0,  0, 4, 4, 38, // 0x30
};

uint64_t psx_get_cycle_count(void) {
    uint64_t now = g_psx_clock.cycle_count + g_psx_clock.batch;
    if (g_psx_clock.local_acc) now += *g_psx_clock.local_acc;
    return now;
}

void psx_cyc_local_acc_register(uint32_t *acc) {
    g_psx_clock.local_acc = acc;
    if (acc) g_psx_exc.attention = 1;
    guard_fast_limit();
}

void psx_cyc_charge_slow(uint32_t n) {
    if (g_psx_clock.gcs_recip_q16 != PSX_GCS_UNSCALED) {
        charge_scaled(n);
        return;
    }
    if (n == 0) return;
    if (charged_unbatched(n)) return;
    if (g_psx_clock.local_acc) {
        charge_local_acc(n);
        return;
    }
    uint32_t b = g_psx_clock.batch;
    uint32_t sum = b + n;
    if (sum < b) {
        psx_advance_cycles(n);
        return;
    }
    if (g_psx_clock.bb_defer > 0) {
        // A deferred basic block batches everything; the open limit lets
        // the inline charge take the rest of the block.
        g_psx_clock.batch = sum;
        g_psx_clock.batch_limit = 0xFFFFFFFFu;
        return;
    }
    if (b != 0) {
        if (sum < g_psx_clock.batch_limit) {
            g_psx_clock.batch = sum;
            return;
        }
        // The commit of psx_advance_cycles, whose replay and careful tests
        // charged_unbatched has made. Short of the deadline nothing else
        // changed, so the limit is the distance left.
        g_psx_clock.cycle_count += sum;
        g_psx_clock.batch = 0;
        if (g_psx_clock.cycle_count < g_psx_clock.next_service_cycle) {
            g_psx_clock.batch_limit = empty_batch_limit();
            return;
        }
        g_psx_clock.batch_limit = 0;
        psx_devices_service_to_now();
        reopen_after_commit();
        return;
    }
    uint32_t limit = empty_batch_limit();
    g_psx_clock.batch_limit = limit;
    if (limit == PSX_BATCH_MAX || sum < limit) {
        g_psx_clock.batch = sum;
        return;
    }
    psx_advance_cycles(n);
    reopen_after_commit();
}

int psx_cyc_charge_steps_committing(uint32_t n) {
    if (!plain_batch_road()) return 0;
    // The steps up to the batch's limit fill it to one short; the next
    // commits it (never an empty batch: the limit is at least 2).
    const uint32_t b = g_psx_clock.batch, limit = g_psx_clock.batch_limit;
    if (limit < 2u || b >= limit || (uint64_t)b + n < limit) return 0;
    // The rest charge one by one into the emptied batch.
    return psx_cyc_commit_short_of_deadline(g_psx_clock.cycle_count + limit, n - (limit - b));
}

void psx_advance_cycles_wrapped(uint32_t b) {
    g_psx_clock.cycle_count += b;
    if (!g_psx_clock.in_device_service && g_psx_clock.cycle_count >= g_psx_clock.next_service_cycle) psx_devices_service_to_now();
}

void psx_cyc_batch_reopen(void) { reopen_after_commit(); }

void psx_cyc_batch_flush_slow(void) {
    uint32_t *acc = g_psx_clock.local_acc;
    if (acc && *acc) {
        uint32_t v = *acc;
        g_psx_clock.local_acc = nullptr;
        *acc = 0;
        psx_advance_cycles(v);
        g_psx_clock.local_acc = acc;
        g_psx_exc.attention = 1;
    }
    if (g_psx_clock.batch) psx_advance_cycles(0);
}

void psx_advance_cycles_slow(uint32_t n) {
    if (g_psx_bus_replaying) {
        if (cyc.cycle_replay_active) g_psx_clock.cycle_count += n;
        return;
    }
    if (n == 0) return;
    if (g_psx_clock.guest_time_frozen) {
        g_psx_clock.cycle_count += n;
        if (g_psx_clock.cycle_count >= g_psx_clock.next_service_cycle) frozen_deadline_reached();
        return;
    }
    if (g_psx_clock.step_conservative) {
        psx_devices_run_scheduled_events();
        while (g_psx_clock.step_conservative && n != 1) {
            g_psx_clock.cycle_count += 1;
            psx_devices_step(1);
            n -= 1;
        }
        for (;;) {
            uint32_t v = psx_devices_vblank_distance();
            if (v == 0 || n <= v) break;
            g_psx_clock.cycle_count += v;
            psx_devices_step(v);
            n -= v;
        }
        g_psx_clock.cycle_count += n;
        psx_devices_step(n);
        g_psx_clock.next_service_cycle = 0;
        psx_devices_set_synced_cycle(g_psx_clock.cycle_count);
        return;
    }
    g_psx_clock.cycle_count += n;
    if (!g_psx_clock.in_device_service && g_psx_clock.cycle_count >= g_psx_clock.next_service_cycle) psx_devices_service_to_now();
}

void psx_event_step_conservative_env_init(void) {
    g_psx_clock.step_conservative = psx_env_flag(&s_env_conservative) ? 1u : 0u;
}

void psx_cycle_window_limit_check(void) {
    if (!cyc.freeze_limit || g_psx_clock.cycle_count - cyc.freeze_start <= cyc.freeze_limit) return;
    if (cyc.uncharged_active) {
        // Past its budget an uncharged call becomes ordinary guest time:
        // the devices catch up over the whole window at the next charge.
        g_psx_clock.guest_time_frozen = 0;
        cyc.freeze_limit = 0;
        cyc.uncharged_thawed = 1;
        g_psx_clock.next_service_cycle = 0;
        return;
    }
    void (*overrun)(void) = cyc.freeze_overrun;
    cyc.freeze_overrun = nullptr;
    if (overrun) overrun();
}

void psx_cycle_frozen_service(void) { frozen_deadline_reached(); }

int psx_cycle_freeze_begin(psx_cycle_freeze_state *st, uint64_t limit, void (*overrun)(void)) {
    if (!st || g_psx_clock.guest_time_frozen) return 0;
    psx_devices_events_changed();
    save_window(st);
    cyc.freeze_limit = limit;
    cyc.freeze_overrun = overrun;
    g_psx_render_pass_active = 1;
    psx_ram_store_road_update();
    g_psx_clock.guest_time_frozen = 1;
    g_psx_exc.attention = 1;
    return 1;
}

void psx_cycle_freeze_end(psx_cycle_freeze_state *st) {
    psx_devices_events_changed();
    g_psx_render_pass_active = 0;
    psx_ram_store_road_update();
    g_psx_clock.guest_time_frozen = 0;
    cyc.freeze_overrun = nullptr;
    cyc.freeze_limit = 0;
    if (!st) return;
    g_psx_clock.cycle_count = st->cycle_count;
    g_psx_clock.next_service_cycle = st->next_service_cycle;
    g_psx_clock.fast_limit = st->fast_limit;
    restore_batching(st);
    psx_guest_cycle_scale_state gcs = {st->gcs_frac, st->gcs_gate_open, st->gcs_ram_gate_open};
    psx_guest_cycle_scale_restore(&gcs);
    g_psx_clock.batch_limit = st->batch_limit;
    guard_fast_limit();
}

int psx_cycle_uncharged_begin(psx_cycle_freeze_state *st, uint64_t limit) {
    if (!st || g_psx_clock.guest_time_frozen) return 0;
    psx_devices_events_changed();
    save_window(st);
    cyc.freeze_limit = limit;
    cyc.freeze_overrun = nullptr;
    cyc.uncharged_active = 1;
    cyc.uncharged_thawed = 0;
    g_psx_clock.guest_time_frozen = 1;
    g_psx_exc.attention = 1;
    return 1;
}

uint64_t psx_cycle_uncharged_counted(void) {
    if (!cyc.uncharged_active) return 0;
    return g_psx_clock.cycle_count + g_psx_clock.batch - cyc.freeze_start;
}

int psx_cycle_uncharged_end(psx_cycle_freeze_state *st) {
    psx_devices_events_changed();
    uint32_t thawed = cyc.uncharged_thawed;
    g_psx_clock.guest_time_frozen = 0;
    cyc.uncharged_active = 0;
    cyc.uncharged_thawed = 0;
    cyc.freeze_limit = 0;
    if (!st) return 0;
    if (!thawed) {
        g_psx_clock.cycle_count = st->cycle_count;
        g_psx_clock.next_service_cycle = st->next_service_cycle;
        g_psx_clock.fast_limit = st->fast_limit;
    }
    restore_batching(st);
    // A thawed window moved guest time on: an empty batch's saved limit
    // belongs to the old time.
    if (thawed) psx_cyc_batch_close_if_empty();
    guard_fast_limit();
    return thawed ? 0 : 1;
}

int psx_cycle_replay_begin(uint64_t start_cycle) {
    if (!g_psx_bus_replaying || cyc.cycle_replay_active) return 0;
    psx_devices_events_changed();
    cyc.cycle_replay_live = g_psx_clock.cycle_count;
    g_psx_clock.cycle_count = start_cycle;
    cyc.cycle_replay_active = 1;
    return 1;
}

uint64_t psx_cycle_replay_end(void) {
    psx_devices_events_changed();
    uint64_t now = g_psx_clock.cycle_count;
    if (cyc.cycle_replay_active) {
        cyc.cycle_replay_active = 0;
        g_psx_clock.cycle_count = cyc.cycle_replay_live;
    }
    return now;
}

void psx_cycles_mark_timing_restored(int restored) { cyc.cpu_timing_restored = restored; }
int psx_cycles_timing_restored(void) { return cyc.cpu_timing_restored; }

void psx_cycles_resync_after_restore(struct CPUState *cpu) {
    if (g_psx_clock.local_acc) *g_psx_clock.local_acc = 0;
    g_psx_clock.local_acc = nullptr;
    g_psx_clock.batch = 0;
    g_psx_clock.batch_limit = 0;
    g_psx_clock.bb_defer = 0;
    g_psx_clock.next_service_cycle = 0;
    psx_devices_set_synced_cycle(g_psx_clock.cycle_count);
    g_psx_clock.in_device_service = 0;
    psx_idle_skip_reset_detector(g_psx_clock.cycle_count);
    if (cpu && !cyc.cpu_timing_restored) {
        cpu->muldiv_ready_cycle = g_psx_clock.cycle_count;
        cpu->gte_ready_cycle = g_psx_clock.cycle_count;
        for (uint8_t &c : cpu->ld_credit) c = 0;
        cpu->ld_credit_index = 0;
        cpu->ld_prev_target = PSX_LD_NONE;
        cpu->ld_pending_target = PSX_LD_NONE;
        cpu->ld_pending_credit = 0;
    }
    cyc.cpu_timing_restored = 0;
    g_psx_exc.attention = 1;
    if (cyc.resync_listener) cyc.resync_listener();
}

void psx_cycles_set_resync_listener(psx_cycles_resync_fn fn) { cyc.resync_listener = fn; }

void psx_cycles_reset_for_boot(void) {
    if (g_psx_clock.local_acc) *g_psx_clock.local_acc = 0;
    g_psx_clock.local_acc = nullptr;
    g_psx_clock.batch = 0;
    g_psx_clock.batch_limit = 0;
    cyc.gcs_batch_limit = 0;
    g_psx_clock.bb_defer = 0;
    g_psx_clock.cycle_count = 0;
    psx_devices_set_synced_cycle(0);
    g_psx_clock.next_service_cycle = 0;
    g_psx_clock.in_device_service = 0;
    g_psx_clock.fast_limit = 0;
    psx_devices_reset_periodic();
}

void psx_cycles_watchdog_fire(void) {}
void psx_cycles_pc_sample_fire(void) {}

} // extern "C"

namespace {

// The full roads of the unit's start and wait: whatever the batch's
// state, flushed (servicing what falls due), scaled and reopened.
[[gnu::noinline]] void muldiv_set_full(struct CPUState *cpu, uint32_t latency) {
    const uint64_t now = flushed_now();
    cpu->muldiv_ready_cycle = now + scaled_latency(latency);
    reopen_after_commit();
}

[[gnu::noinline]] void muldiv_wait_full(struct CPUState *cpu) {
    const uint64_t now = flushed_now();
    const uint64_t ready = cpu->muldiv_ready_cycle;
    if (now >= ready) {
        reopen_after_commit();
        return;
    }
    if (ready == now + 1) {
        // The last cycle overlaps the reading instruction's own.
        cpu->muldiv_ready_cycle = now;
        reopen_after_commit();
        return;
    }
    const uint64_t w = ready - now;
    psx_cyc_muldiv_wait_eats_credit(cpu, w);
    psx_advance_cycles(w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w));
    reopen_after_commit();
}

} // namespace

extern "C" {

void psx_muldiv_set(struct CPUState *cpu, uint32_t latency) {
    const uint64_t t = g_psx_clock.cycle_count + g_psx_clock.batch;
    if (__builtin_expect(!quiet_at(t), 0)) {
        muldiv_set_full(cpu, latency);
        return;
    }
    commit_quiet(t);
    cpu->muldiv_ready_cycle = t + latency;
}

void psx_muldiv_stall(struct CPUState *cpu) {
    const uint64_t t = g_psx_clock.cycle_count + g_psx_clock.batch;
    if (__builtin_expect(!quiet_at(t), 0)) {
        muldiv_wait_full(cpu);
        return;
    }
    commit_quiet(t);
    const uint64_t ready = cpu->muldiv_ready_cycle;
    if (ready <= t + 1) {
        // Ready, or its last cycle overlaps the reading instruction's own:
        // no wait, and a unit one cycle short is ready now.
        cpu->muldiv_ready_cycle = ready < t ? ready : t;
        return;
    }
    const uint64_t w = ready - t;
    psx_cyc_muldiv_wait_eats_credit(cpu, w);
    if (ready < g_psx_clock.next_service_cycle) {
        // The wait's advance would service nothing: the count moves and
        // the limit is set afresh, as that advance and the reopen leave.
        g_psx_clock.cycle_count = ready;
        g_psx_clock.batch_limit = batch_limit_at(ready);
        return;
    }
    psx_advance_cycles(w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w));
    reopen_after_commit();
}

void psx_gte_set(struct CPUState *cpu, uint32_t latency) {
    // The previous command must finish before the next one starts.
    flushed_now();
    wait_until(cpu->gte_ready_cycle);
    cpu->gte_ready_cycle = g_psx_clock.cycle_count + scaled_latency(latency);
}

void psx_gte_stall(struct CPUState *cpu) {
    flushed_now();
    wait_until(cpu->gte_ready_cycle);
}

void psx_gte_read(struct CPUState *cpu, uint32_t rt) {
    uint64_t now = flushed_now();
    uint64_t ready = cpu->gte_ready_cycle;
    if (now >= ready) {
        cpu->ld_pending_credit = 0;
    } else {
        uint64_t w = ready - now;
        cpu->ld_pending_credit = w > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(w);
        psx_advance_cycles(w > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(w));
    }
    // The register read from the GTE becomes the load in flight.
    cpu->ld_pending_target = static_cast<uint8_t>(rt < PSX_LD_NONE ? rt : PSX_LD_NONE);
}

uint32_t psx_gte_cmd_latency(uint32_t command) { return PSX_GTE_LAT_M1[command & 0x3Fu]; }

} // extern "C"

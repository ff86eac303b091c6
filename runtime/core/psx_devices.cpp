// The device deadline: stepping the devices from event to event up to
// "now", placing the next deadline, and bringing them to now before an I/O
// register access. Emulation thread only.
#include "core/psx_devices.h"

#include <cstdio>

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/psx_devices_diag.h"
#include "core/timers.h"
#include "diag/starvation.h"
#include "gpu/psx_video_timing.h"
#include "psx_env.h"
#include "sio/sio.h"

namespace {

constexpr uint64_t kWatchdogPeriod = 0x10000u;
constexpr uint64_t kPcSamplePeriod = 0x100000u;

void sio_step(uint32_t k) { sio_advance(k); }
void cdrom_step(uint32_t k) { cdrom_advance(k); }
void dma_step(uint32_t k) { dma_advance(k); }
void timers_step(uint32_t k) { timers_advance(k); }
void vblank_step(uint32_t k) { interrupts_advance_cycles(static_cast<int>(k)); }

// Devices that filter by I_MASK are asked for every event: the deadline
// must also stop at events the guest has masked.
uint32_t vblank_events() { return interrupts_cycles_to_vblank(); }
uint32_t timers_events() { return timers_cycles_to_irq(0xFFFFFFFFu); }
uint32_t cdrom_events() { return cdrom_cycles_to_irq(0xFFFFFFFFu); }
uint32_t dma_events() { return dma_cycles_to_internal_event(); }
uint32_t sio_events() { return sio_cycles_to_irq(0xFFFFFFFFu); }
uint32_t spu_sample_events() { return psx_spu_sample_event_cycles_to_next(); }

constexpr PsxDeviceTable kConsole = {
    {sio_step, cdrom_step, dma_step, timers_step, vblank_step},
    {vblank_events, timers_events, cdrom_events, dma_events, sio_events, spu_sample_events},
    psx_spu_sample_event_service,
    interrupts_service_scheduled_events,
};

// Steps and asks through a table. Given the console's own table, which is
// known here, the compiler makes each entry a direct call: the service
// road steps and asks every device on each service.
inline __attribute__((always_inline)) void step_table(const PsxDeviceTable &t, uint32_t k) {
#pragma GCC unroll 8
    for (auto advance : t.advance)
        if (advance) advance(k);
    if (t.spu_sample_service) t.spu_sample_service();
    if (t.scheduled_events) t.scheduled_events();
}

inline __attribute__((always_inline)) uint32_t next_event_table(const PsxDeviceTable &t) {
    uint32_t d = PSX_NO_EVENT;
#pragma GCC unroll 8
    for (auto f : t.cycles_to_event) {
        if (!f) continue;
        uint32_t v = f();
        if (v < d) d = v;
    }
    return d;
}
// The console's devices' next events, absolute; valid for the devices
// whose bit is set in g_psx_dev_events_known. `earliest` is the nearest
// of them, taken whenever one is asked again. The frame timing the VBlank
// and root-counter answers were taken under is kept beside them: a change
// of video standard moves both.
constexpr uint64_t kNever = ~0ull;
constexpr uint32_t kAllKnown = (1u << PSX_DEV_TIMED) - 1u;
struct KeptEvents {
    uint64_t at[PSX_DEV_TIMED];
    uint64_t earliest;
    uint32_t vblank_cycles;
    uint32_t hblank_cycles;
};

// The service road's state: the table in use, the cycle the devices were
// stepped to and the self-check's switch first, then the kept events, the
// periodic hooks' next cycles and what the self-check saw.
struct DevicesState {
    const PsxDeviceTable *devices = &kConsole;
    uint64_t synced_cycle = 0;
    uint32_t check_on = 0;
    KeptEvents kept = {};
    uint64_t next_cycle_sample = 0;
    uint64_t next_watchdog = 0;
    uint64_t next_pc_sample = 0;
    PsxDevEventCheck check = {};
};
constinit DevicesState dv;
// Apart from the record: the environment's reset list holds its address.
PsxEnvSwitch s_check_switch = PSX_ENV_SWITCH("PSX_DEVICE_EVENT_CHECK", 0);

// A device's answer from its kept event: a kept event lies ahead and at
// most one answer's reach away.
inline uint32_t kept_answer(uint64_t at, uint64_t now) {
    return at == kNever ? PSX_NO_EVENT : static_cast<uint32_t>(at - now);
}

void check_kept(uint64_t now) {
    dv.check.asks++;
    for (int i = 0; i < PSX_DEV_TIMED; i++) {
        const uint32_t fresh = kConsole.cycles_to_event[i]();
        const uint32_t kept = kept_answer(dv.kept.at[i], now);
        if (fresh == kept) continue;
        if (dv.check.mismatches++ == 0) {
            dv.check.first_device = i;
            dv.check.first_kept = kept;
            dv.check.first_fresh = fresh;
            dv.check.first_cycle = now;
            std::fprintf(stderr,
                         "quorvalen: device events: device %d at cycle %llu answers %u, the kept event says %u\n", i,
                         static_cast<unsigned long long>(now), fresh, kept);
        }
        // The answer stays today's: the fresh one, kept from here on.
        dv.kept.at[i] = fresh == PSX_NO_EVENT ? kNever : now + fresh;
    }
}

// Asks again each device whose kept event was reached or that marked a
// change, and takes the nearest event anew.
__attribute__((noinline)) void refresh_kept(uint64_t now) {
    if ((dv.kept.vblank_cycles ^ g_psx_vblank_cycles) | (dv.kept.hblank_cycles ^ g_psx_hblank_cycles)) {
        dv.kept.vblank_cycles = g_psx_vblank_cycles;
        dv.kept.hblank_cycles = g_psx_hblank_cycles;
        g_psx_dev_events_known &= ~(1u << PSX_DEV_EVT_VBLANK | 1u << PSX_DEV_EVT_TIMERS);
    }
    const uint32_t known = g_psx_dev_events_known;
#pragma GCC unroll 8
    for (int i = 0; i < PSX_DEV_TIMED; i++) {
        if (!(known >> i & 1u) || dv.kept.at[i] <= now) {
            const uint32_t v = kConsole.cycles_to_event[i]();
            dv.kept.at[i] = v == PSX_NO_EVENT ? kNever : now + v;
        }
    }
    g_psx_dev_events_known = kAllKnown;
    if (__builtin_expect(dv.check_on != 0, 0)) check_kept(now);
    uint64_t earliest = kNever;
#pragma GCC unroll 8
    for (uint64_t at : dv.kept.at)
        if (at < earliest) earliest = at;
    dv.kept.earliest = earliest;
}

// The console's devices, each asked only when its kept event has been
// reached or it marked a change: the answer equals a fresh ask of every
// device, since a device's answer falls by exactly the cycles it is
// stepped until its event or a change it marks. The nearest kept event is
// the nearest answer.
inline uint32_t next_event_kept() {
    const uint64_t now = g_psx_clock.cycle_count;
    if (g_psx_dev_events_known != kAllKnown || dv.kept.earliest <= now ||
        ((dv.kept.vblank_cycles ^ g_psx_vblank_cycles) | (dv.kept.hblank_cycles ^ g_psx_hblank_cycles)) ||
        __builtin_expect(dv.check_on != 0, 0))
        refresh_kept(now);
    return kept_answer(dv.kept.earliest, now);
}

// Stepping that never moves: a step of one cycle is the smallest unit.
inline uint32_t at_least_one(uint32_t v) { return v ? v : 1u; }

void step_by(uint32_t k) {
    g_psx_clock.cycle_count += k;
    psx_devices_step(k);
}

void run_cycle_sampler(uint64_t now) {
    uint32_t period = g_psx_clock.sample_period;
    if (!period || !g_psx_clock.sample_hook) return;
    if (dv.next_cycle_sample == 0 || now + period < dv.next_cycle_sample) {
        dv.next_cycle_sample = now + period;
        return;
    }
    uint64_t due = dv.next_cycle_sample;
    if (now < due) return;
    uint64_t k = (now - due) / period + 1;
    dv.next_cycle_sample = due + k * period;
    g_psx_clock.sample_hook(now, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(k), due);
}

} // namespace

extern "C" {

uint32_t g_psx_dev_events_known;

void psx_devices_set_table(const PsxDeviceTable *table) {
    dv.devices = table ? table : &kConsole;
    psx_devices_events_changed();
}

int psx_devices_console_table(void) { return dv.devices == &kConsole; }

void psx_devices_event_check_set(int on) { dv.check_on = on != 0; }
void psx_devices_event_check_get(PsxDevEventCheck *out) { *out = dv.check; }
void psx_devices_event_check_clear(void) { dv.check = PsxDevEventCheck{}; }

void psx_devices_step(uint32_t k) {
    if (dv.devices == &kConsole)
        step_table(kConsole, k);
    else
        step_table(*dv.devices, k);
}

void psx_devices_run_scheduled_events(void) {
    if (dv.devices->scheduled_events) dv.devices->scheduled_events();
}

uint32_t psx_devices_vblank_distance(void) {
    auto f = dv.devices->cycles_to_event[PSX_DEV_EVT_VBLANK];
    return f ? f() : PSX_NO_EVENT;
}

uint32_t psx_devices_cycles_to_next_event(void) {
    return dv.devices == &kConsole ? next_event_kept() : next_event_table(*dv.devices);
}

uint64_t psx_devices_get_synced_cycle(void) { return dv.synced_cycle; }
void psx_devices_set_synced_cycle(uint64_t cycle) {
    dv.synced_cycle = cycle;
    psx_devices_events_changed();
}

void psx_devices_reset_periodic(void) {
    dv.next_watchdog = 0;
    dv.next_pc_sample = 0;
    dv.next_cycle_sample = 0;
    psx_devices_events_changed();
    if (psx_env_flag(&s_check_switch)) dv.check_on = 1;
}

uint64_t psx_devices_recompute_deadline(void) {
    uint32_t d = at_least_one(psx_devices_cycles_to_next_event());
    if (d > PSX_DEADLINE_MAX) d = PSX_DEADLINE_MAX;
    if (g_psx_clock.sample_period && dv.next_cycle_sample > g_psx_clock.cycle_count) {
        uint64_t left = dv.next_cycle_sample - g_psx_clock.cycle_count;
        if (left < d) d = static_cast<uint32_t>(left);
    }
    g_psx_clock.next_service_cycle = g_psx_clock.cycle_count + d;
    return g_psx_clock.next_service_cycle;
}

void psx_devices_service_to_now(void) {
    if (g_psx_clock.guest_time_frozen) {
        psx_cycle_frozen_service();
        return;
    }
    if (g_psx_clock.in_device_service) return;
    if (g_psx_clock.service_counting) g_psx_clock.service_calls++;
    uint64_t now = g_psx_clock.cycle_count;
    g_psx_clock.fast_limit = 0;
    g_psx_clock.in_device_service = 1;
    // Charges made by device handlers add straight to the count.
    g_psx_clock.batch_limit = 0;

    if (dv.synced_cycle < now) {
        g_psx_clock.cycle_count = dv.synced_cycle;
        psx_devices_run_scheduled_events();
        while (g_psx_clock.cycle_count < now) {
            uint32_t r = at_least_one(static_cast<uint32_t>(now - g_psx_clock.cycle_count));
            uint32_t s = at_least_one(psx_devices_cycles_to_next_event());
            uint32_t k = s < r ? s : r;
            if (k == 1 || r < s) {
                step_by(k);
            } else {
                // The event lies within reach: land on it with a step of
                // exactly one cycle, which is where devices fire.
                step_by(s - 1);
                step_by(1);
            }
        }
    }
    dv.synced_cycle = now;

    run_cycle_sampler(now);
    psx_devices_recompute_deadline();
    g_psx_clock.in_device_service = 0;

    if (now >= dv.next_watchdog) {
        dv.next_watchdog = now + kWatchdogPeriod;
        starvation_watchdog_check();
    }
    if (now >= dv.next_pc_sample) {
        dv.next_pc_sample = now + kPcSamplePeriod;
        starvation_ring_pc_sample();
    }
}

uint32_t psx_devices_mmio_sync_lagging(void) {
    psx_cyc_batch_flush();
    const uint64_t now = g_psx_clock.cycle_count;
    // The deadline lies at or before the nearest kept event: short of it,
    // with every device's event known, nothing fires before now.
    if (now > dv.synced_cycle && now < g_psx_clock.next_service_cycle && dv.devices == &kConsole &&
        g_psx_dev_events_known == kAllKnown && now - dv.synced_cycle <= PSX_DEADLINE_MAX &&
        !(g_psx_clock.guest_time_frozen | g_psx_clock.in_device_service | dv.check_on | g_psx_clock.step_conservative |
          static_cast<uint32_t>(g_psx_bus_replaying)) &&
        !((dv.kept.vblank_cycles ^ g_psx_vblank_cycles) | (dv.kept.hblank_cycles ^ g_psx_hblank_cycles)) &&
        sio_steps_idle() && cdrom_steps_idle() && dma_steps_idle() && interrupts_steps_idle()) {
        // The guest's next charge goes on in the batch, as after a commit.
        psx_cyc_batch_reopen();
        return static_cast<uint32_t>(now - dv.synced_cycle);
    }
    psx_devices_mmio_sync();
    return 0;
}

void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush();
    if (g_psx_clock.guest_time_frozen) {
        psx_cycle_frozen_service();
        return;
    }
    if (dv.synced_cycle == g_psx_clock.cycle_count) {
        psx_devices_recompute_deadline();
        return;
    }
    if (!g_psx_clock.in_device_service) psx_devices_service_to_now();
}

} // extern "C"

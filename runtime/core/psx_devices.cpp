// The device deadline: stepping the devices from event to event up to
// "now", placing the next deadline, and bringing them to now before an I/O
// register access. Emulation thread only.
#include "core/psx_devices.h"

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/psx_cycles.h"
#include "core/timers.h"
#include "diag/starvation.h"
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

const PsxDeviceTable *s_devices = &kConsole;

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
uint64_t s_devices_synced_cycle;
uint64_t s_next_cycle_sample;
uint64_t s_next_watchdog;
uint64_t s_next_pc_sample;

// Stepping that never moves: a step of one cycle is the smallest unit.
inline uint32_t at_least_one(uint32_t v) { return v ? v : 1u; }

void step_by(uint32_t k) {
    psx_cycle_count += k;
    psx_devices_step(k);
}

void run_cycle_sampler(uint64_t now) {
    uint32_t period = psx_cycle_sample_period;
    if (!period || !psx_cycle_sample_hook) return;
    if (s_next_cycle_sample == 0 || now + period < s_next_cycle_sample) {
        s_next_cycle_sample = now + period;
        return;
    }
    uint64_t due = s_next_cycle_sample;
    if (now < due) return;
    uint64_t k = (now - due) / period + 1;
    s_next_cycle_sample = due + k * period;
    psx_cycle_sample_hook(now, k > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(k), due);
}

} // namespace

extern "C" {

void psx_devices_set_table(const PsxDeviceTable *table) { s_devices = table ? table : &kConsole; }

void psx_devices_step(uint32_t k) {
    if (s_devices == &kConsole)
        step_table(kConsole, k);
    else
        step_table(*s_devices, k);
}

void psx_devices_run_scheduled_events(void) {
    if (s_devices->scheduled_events) s_devices->scheduled_events();
}

uint32_t psx_devices_vblank_distance(void) {
    auto f = s_devices->cycles_to_event[PSX_DEV_EVT_VBLANK];
    return f ? f() : PSX_NO_EVENT;
}

uint32_t psx_devices_cycles_to_next_event(void) {
    return s_devices == &kConsole ? next_event_table(kConsole) : next_event_table(*s_devices);
}

uint64_t psx_devices_get_synced_cycle(void) { return s_devices_synced_cycle; }
void psx_devices_set_synced_cycle(uint64_t cycle) { s_devices_synced_cycle = cycle; }

void psx_devices_reset_periodic(void) {
    s_next_watchdog = 0;
    s_next_pc_sample = 0;
    s_next_cycle_sample = 0;
}

uint64_t psx_devices_recompute_deadline(void) {
    uint32_t d = at_least_one(psx_devices_cycles_to_next_event());
    if (d > PSX_DEADLINE_MAX) d = PSX_DEADLINE_MAX;
    if (psx_cycle_sample_period && s_next_cycle_sample > psx_cycle_count) {
        uint64_t left = s_next_cycle_sample - psx_cycle_count;
        if (left < d) d = static_cast<uint32_t>(left);
    }
    psx_next_service_cycle = psx_cycle_count + d;
    return psx_next_service_cycle;
}

void psx_devices_service_to_now(void) {
    if (g_psx_guest_time_frozen) {
        psx_cycle_frozen_service();
        return;
    }
    if (psx_in_device_service) return;
    if (g_plp_cycle_diag) g_plp_svc_calls++;
    uint64_t now = psx_cycle_count;
    g_psx_cycle_fast_limit = 0;
    psx_in_device_service = 1;
    // Charges made by device handlers add straight to the count.
    g_psx_cyc_batch_limit = 0;

    if (s_devices_synced_cycle < now) {
        psx_cycle_count = s_devices_synced_cycle;
        psx_devices_run_scheduled_events();
        while (psx_cycle_count < now) {
            uint32_t r = at_least_one(static_cast<uint32_t>(now - psx_cycle_count));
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
    s_devices_synced_cycle = now;

    run_cycle_sampler(now);
    psx_devices_recompute_deadline();
    psx_in_device_service = 0;

    if (now >= s_next_watchdog) {
        s_next_watchdog = now + kWatchdogPeriod;
        starvation_watchdog_check();
    }
    if (now >= s_next_pc_sample) {
        s_next_pc_sample = now + kPcSamplePeriod;
        starvation_ring_pc_sample();
    }
}

void psx_devices_mmio_sync(void) {
    psx_cyc_batch_flush();
    if (g_psx_guest_time_frozen) {
        psx_cycle_frozen_service();
        return;
    }
    if (s_devices_synced_cycle == psx_cycle_count) {
        psx_devices_recompute_deadline();
        return;
    }
    if (!psx_in_device_service) psx_devices_service_to_now();
}

} // extern "C"

// Interrupt controller: Cause IP2 from I_STAT and I_MASK (the registers
// themselves live with the memory bus), the VBlank event once per frame
// period and the SPU sample event on 768-cycle boundaries. Runs on the
// device-service road: plain C-style, nothing with a destructor.
#include "core/interrupts.h"

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/guest_cycle_scale.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/timers.h"
#include "diag/event_ring.h"
#include "gpu/gpu.h"
#include "gpu/psx_video_timing.h"
#include "psx_env.h"
#include "sio/sio.h"
#include "spu/spu.h"

// Provided by the DMA controller.
extern "C" uint32_t dma_cycles_to_irq(uint32_t mask);

namespace {

constexpr uint32_t kIrqLines = 0x7FFu;
constexpr uint32_t kSpuCtrlIrqEnable = 1u << 6;

// The VBlank timing, the serial-progress watch that holds VBlank during a
// card transfer, the registered Cause word and the audio layer's mid-frame
// pump, in one record; a reset assigns the power-on value and keeps the
// pump the audio layer installed.
struct IrqState {
    uint32_t cycles_since_vblank;
    int32_t last_sio_seq_seen;
    uint64_t last_sio_progress_cycle;
    uint32_t *cause_ptr;
    void (*midframe_audio_pump)(void);
};

constexpr IrqState kIrqPowerOn{};

IrqState it = kIrqPowerOn;

// The VBlank and dispatch counts with the sample events' counters.
struct IrqDiag {
    PsxIrqDiag irq;
    PsxSpuSampleDiag spu;
};
IrqDiag s_diag;

// Apart from the records: the environment's reset list holds its address.
PsxEnvSwitch s_spu_sample_switch = PSX_ENV_SWITCH("PSX_SPU_SAMPLE_EVENTS", 1);

void note_sio_progress() {
    int32_t seq = static_cast<int32_t>(sio_get_seq());
    if (seq != it.last_sio_seq_seen) {
        it.last_sio_seq_seen = seq;
        it.last_sio_progress_cycle = psx_get_cycle_count();
    }
}

void vblank_loop() {
    while (it.cycles_since_vblank >= g_psx_vblank_cycles) {
        // A memory-card transfer spans frames on real hardware without the
        // game seeing VBlank; hold it while the transfer still moves.
        if (sio_card_protocol_active() &&
            psx_get_cycle_count() - it.last_sio_progress_cycle <
                static_cast<uint64_t>(PSX_VBLANK_CARD_HOLD_PERIODS) * g_psx_vblank_cycles)
            return;
        it.cycles_since_vblank -= g_psx_vblank_cycles;
        s_diag.irq.dispatch_count = 0;
        uint64_t now = psx_get_cycle_count();
        event_ring_record(10, now);
        event_ring_record(9, now + (g_psx_vblank_cycles - it.cycles_since_vblank));
        memory_set_i_stat(memory_get_i_stat() | 1u);
        psx_irq_refresh_cause_ip2();
        device_trace_note(0, 0);
        s_diag.irq.vblank_raises++;
        event_ring_record(3, now);
        gpu_vblank_tick();
        psx_guest_cycle_scale_vblank();
        if (it.midframe_audio_pump) it.midframe_audio_pump();
        // The host's frame work may have touched any device.
        psx_devices_events_changed();
    }
}

// On, with a pump and the SPU's interrupt-enable control bit; counted.
// Made in place at both askers, once or twice on every device service.
inline __attribute__((always_inline)) bool spu_sample_event_live(bool query) {
    if (!psx_env_flag(&s_spu_sample_switch)) {
        s_diag.spu.mode_rejects++;
        return false;
    }
    if (query) s_diag.spu.enabled_queries++;
    if (!it.midframe_audio_pump) {
        s_diag.spu.pump_null_rejects++;
        return false;
    }
    if (!(spu_ctrl_read() & kSpuCtrlIrqEnable)) {
        s_diag.spu.ctrl_rejects++;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

PsxIrqDiag *interrupts_diag(void) { return &s_diag.irq; }

void interrupts_init(void) {
    // A new machine has no context until its owner registers one: the Cause
    // word of the last machine's context may be gone.
    const auto pump = it.midframe_audio_pump;
    it = kIrqPowerOn;
    it.midframe_audio_pump = pump;
    memory_set_i_stat(0);
    memory_set_i_mask(0);
    s_diag.irq.vblank_raises = 0;
    psx_exception_state_reset();
    psx_devices_events_changed();
    it.last_sio_seq_seen = static_cast<int32_t>(sio_get_seq());
    it.last_sio_progress_cycle = psx_get_cycle_count();
    psx_irq_refresh_cause_ip2();
}

void psx_irq_set_cause_ptr(uint32_t *cause) {
    it.cause_ptr = cause;
    psx_irq_refresh_cause_ip2();
}

void psx_irq_refresh_cause_ip2(void) {
    if (!it.cause_ptr) return;
    if (memory_get_i_stat() & memory_get_i_mask() & kIrqLines)
        *it.cause_ptr |= PSX_CAUSE_IP2;
    else
        *it.cause_ptr &= ~PSX_CAUSE_IP2;
}

void psx_irq_raise(int line, int detail) {
    if (line < 0 || line > 31) return;
    memory_set_i_stat(memory_get_i_stat() | (1u << line));
    psx_irq_refresh_cause_ip2();
    device_trace_note(line, detail);
}

void psx_set_midframe_audio_pump(void (*pump)(void)) {
    it.midframe_audio_pump = pump;
    psx_devices_event_changed(PSX_DEV_EVT_SPU_SAMPLE);
}

uint32_t interrupts_cycles_to_vblank(void) {
    return it.cycles_since_vblank >= g_psx_vblank_cycles ? 0u : g_psx_vblank_cycles - it.cycles_since_vblank;
}

void interrupts_advance_cycles(int cycles) {
    it.cycles_since_vblank += static_cast<uint32_t>(cycles);
    note_sio_progress();
    if (!g_psx_exc.in_exception) vblank_loop();
}

int interrupts_steps_idle(void) { return static_cast<int32_t>(sio_get_seq()) == it.last_sio_seq_seen; }

void interrupts_service_scheduled_events(void) {
    note_sio_progress();
    if (!g_psx_exc.in_exception) vblank_loop();
}

uint32_t interrupts_get_cycles_since_vblank(void) { return it.cycles_since_vblank; }
void interrupts_set_cycles_since_vblank(uint32_t cycles) {
    it.cycles_since_vblank = cycles;
    psx_devices_event_changed(PSX_DEV_EVT_VBLANK);
}
void interrupts_note_sio_progress(void) { note_sio_progress(); }

uint32_t psx_spu_sample_event_cycles_to_next(void) {
    s_diag.spu.deadline_queries++;
    if (!spu_sample_event_live(true)) return PSX_NO_EVENT;
    uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    uint32_t delta = PSX_SPU_SAMPLE_CYCLES - phase;
    s_diag.spu.last_query_phase = phase;
    s_diag.spu.last_query_delta = delta;
    return delta;
}

void psx_spu_sample_event_service(void) {
    s_diag.spu.service_checks++;
    if (!spu_sample_event_live(false)) return;
    s_diag.spu.enabled_services++;
    uint32_t phase = static_cast<uint32_t>(psx_get_cycle_count() % PSX_SPU_SAMPLE_CYCLES);
    s_diag.spu.last_service_phase = phase;
    if (phase != 0) return;
    s_diag.spu.raw_boundaries++;
    s_diag.spu.service_pumps++;
    it.midframe_audio_pump();
    psx_devices_events_changed();
}

void psx_spu_sample_event_diag(PsxSpuSampleDiag *out) { *out = s_diag.spu; }

uint32_t cycles_to_next_event(void) {
    uint32_t mask = memory_get_i_mask();
    uint32_t d = (mask & 1u) ? interrupts_cycles_to_vblank() : PSX_NO_EVENT;
    uint32_t v = timers_cycles_to_irq(mask);
    if (v < d) d = v;
    v = cdrom_cycles_to_irq(mask);
    if (v < d) d = v;
    v = dma_cycles_to_irq(mask);
    if (v < d) d = v;
    v = sio_cycles_to_irq(mask);
    if (v < d) d = v;
    return d;
}

uint64_t interrupts_cosim_hash(uint64_t seed) {
    constexpr uint64_t kPrime = 0x100000001B3ull;
    uint64_t h = seed;
    auto fold = [&h](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; i++) {
            h ^= (v >> (8 * i)) & 0xFFu;
            h *= kPrime;
        }
    };
    fold(it.cycles_since_vblank, 4);
    fold(it.last_sio_progress_cycle, 8);
    fold(g_psx_exc.in_exception, 1);
    return h;
}

void interrupts_cosim_dump(uint32_t *cycles, uint32_t *in_exc) {
    if (cycles) *cycles = it.cycles_since_vblank;
    if (in_exc) *in_exc = g_psx_exc.in_exception;
}

} // extern "C"

/* The root-counter calls: counter 2 on the system clock over 8 set to a
 * target with its interrupt, counter 1 counting HBlanks over the frames, its event handler counting deliveries while
 * a chain element of this program counts VBlanks; then StopRCnt holds
 * the deliveries, StartRCnt lets them go on, ResetRCnt starts the count
 * over. The host compares the deliveries with the time the VBlanks
 * measured. Last, the gate flag sets the counter's synchronisation bit,
 * which leaves it counting. */
#include "rcnt_case.h"
#include "vblank_exit.h"

#define RC0_MODE (*(volatile unsigned *)0xBF801104u)
#define RC1_MODE (*(volatile unsigned *)0xBF801114u)
#define RC2_MODE (*(volatile unsigned *)0xBF801124u)
#define RC0 0xF2000000u
#define RC1 0xF2000001u
#define RC2 0xF2000002u
#define GPUSTAT (*(volatile unsigned *)0xBF801814u)

static volatile unsigned events, late;

static void on_counter(void) {
    /* Delivered when the count reached its target and started over. */
    if (kc_get_rcnt(RC2) >= RCNT_TARGET / 2) late++;
    events++;
}

static void spin(unsigned n) {
    volatile unsigned i;
    for (i = 0; i < n; i++) {
    }
}

int main(void) {
    unsigned ev, mode, mode0, mode1, gate, gate_from, gate_to, mask, frames_events, lines, stopped, resumed, before, after, set_bad;
    kc_enter_critical();
    ev = kc_open_event(RC2, 0x0002u, 0x1000u, on_counter);
    kc_enable_event(ev);
    kc_sys_enq_int_rp(0, &vblank_counter);
    set_exit(return_exit);
    set_bad = kc_set_rcnt(0xF2000003u, 100, KC_RCNT_INTR) + kc_set_rcnt(0x12345678u, 100, KC_RCNT_INTR);
    /* Without the system-clock bit: counter 2 on the system clock over 8,
     * counter 1 on the HBlank; counter 0 with it on the system clock. */
    kc_set_rcnt(RC2, RCNT_TARGET, KC_RCNT_INTR);
    kc_set_rcnt(RC1, 0xFFFFu, 0);
    kc_set_rcnt(RC0, 0xFFFFu, KC_RCNT_SC);
    mode = RC2_MODE & 0x3FFu;
    mode1 = RC1_MODE & 0x3FFu;
    mode0 = RC0_MODE & 0x3FFu;
    mask = I_MASK & 0x40u;
    I_STAT = ~1u;
    I_MASK = I_MASK | 1u;
    kc_exit_critical();
    /* Counted from the first VBlank to the last. */
    while (vblanks == 0) {
    }
    events = 0;
    late = 0;
    kc_reset_rcnt(RC1);
    {
        unsigned start = vblanks;
        while (vblanks - start < RCNT_FRAMES) {
        }
    }
    lines = kc_get_rcnt(RC1);
    frames_events = events;
    kc_stop_rcnt(RC2);
    stopped = events;
    spin(400000);
    stopped = events - stopped;
    kc_start_rcnt(RC2);
    resumed = events;
    spin(400000);
    resumed = events - resumed;
    kc_enter_critical();
    kc_stop_rcnt(RC2);
    before = kc_get_rcnt(RC2);
    spin(2000);
    after = kc_get_rcnt(RC2);
    I_MASK = I_MASK & ~1u;
    kc_set_default_exit();
    kc_sys_deq_int_rp(0, &vblank_counter);
    kc_close_event(ev);
    kc_reset_rcnt(RC2);
    kc_printf("rcnt: pal %u mode %03x %03x %03x mask %x bad %u events %u lines %u in %u vblanks late %u stopped %u "
              "resumed %s counts %s reset %s\n",
              (GPUSTAT >> 20) & 1u, mode, mode1, mode0, mask, set_bad, frames_events, lines, RCNT_FRAMES, late, stopped,
              resumed > 0 ? "yes" : "no",
              after != before ? "yes" : "no", kc_get_rcnt(RC2) < 0x100u ? "yes" : "no");
    kc_set_rcnt(RC0, 0xFFFFu, KC_RCNT_SC | KC_RCNT_GATE);
    gate = RC0_MODE & 0x3FFu;
    gate_from = kc_get_rcnt(RC0);
    spin(2000);
    gate_to = kc_get_rcnt(RC0);
    kc_printf("rcnt: gate %03x counts %s\n", gate, gate_to != gate_from ? "yes" : "no");
    return 0;
}

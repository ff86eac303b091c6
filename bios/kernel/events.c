/* The event calls that wait on or take back a delivery (the others are in
 * vectors.S). A block: class, status, spec, mode, handler; status 0x1000
 * disabled, 0x2000 enabled, 0x4000 delivered and ready. */
#include "kernel.h"

#define EV_ENABLED 0x2000u
#define EV_READY 0x4000u

typedef struct KEvent {
    uint32_t cls, status, spec, mode, handler, pad[2];
} KEvent;

static KEvent *event_of(uint32_t event) {
    uint32_t index = event & 0xFFFFu;
    if (index >= KWORD(K_EVCB_PTR + 4) / K_EVCB_SIZE) return 0;
    return (KEvent *)(0x80000000u | (KWORD(K_EVCB_PTR) + index * K_EVCB_SIZE));
}

/* Waits, with interrupts as the caller has them, until the event is
 * delivered; 0 at once for an event that is not enabled. */
int k_wait_event(uint32_t event) {
    volatile KEvent *e = event_of(event);
    if (!e) return 0;
    while (e->status == EV_ENABLED) {
    }
    if (e->status != EV_READY) return 0;
    e->status = EV_ENABLED;
    return 1;
}

void k_undeliver_event(uint32_t cls, uint32_t spec) {
    uint32_t n = KWORD(K_EVCB_PTR + 4) / K_EVCB_SIZE, i;
    for (i = 0; i < n; i++) {
        volatile KEvent *e = event_of(i);
        if (e->cls == cls && e->spec == spec && e->status == EV_READY && e->mode == EV_ENABLED)
            e->status = EV_ENABLED;
    }
}

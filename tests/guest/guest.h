/* What guest test programs and the host harness share: the results block
 * at a fixed guest address, written by the program and read back by the
 * host after the run. Plain C for both sides. */
#ifndef QV_GUEST_H
#define QV_GUEST_H

#define QV_GUEST_RESULTS_ADDR 0x80008000u
#define QV_GUEST_RESULTS_PHYS 0x00008000u
/* Written by crt0 on entry, so the host can tell a program that never ran. */
#define QV_GUEST_MAGIC 0x54475651u
#define QV_GUEST_MAX_VALUES 4096u
#define QV_GUEST_MAX_EXC 16u

#ifndef __ASSEMBLER__
#include <stdint.h>

typedef struct QvGuestResults {
    uint32_t magic;
    uint32_t done;     /* 1 once main has returned */
    uint32_t main_ret; /* main's return value */
    uint32_t param;    /* set by the host before the run */
    uint32_t count;    /* values used */
    uint32_t exc_count;
    uint32_t exc_cause[QV_GUEST_MAX_EXC];
    uint32_t exc_epc[QV_GUEST_MAX_EXC];
    uint32_t exc_badvaddr[QV_GUEST_MAX_EXC];
    uint32_t exc_sr[QV_GUEST_MAX_EXC];
    uint32_t values[QV_GUEST_MAX_VALUES];
} QvGuestResults;

#ifdef __mips__
#define QV_RESULTS ((volatile QvGuestResults *)QV_GUEST_RESULTS_ADDR)

/* Appends one value to the results. */
static inline void qv_put(uint32_t v) {
    volatile QvGuestResults *r = QV_RESULTS;
    if (r->count < QV_GUEST_MAX_VALUES) r->values[r->count] = v;
    r->count = r->count + 1u;
}

/* Text and a decimal number on the console (the expansion port's serial
 * transmit register), which the host prints as "tty: " lines. */
void qv_tty_text(const char *s);
void qv_tty_number(uint32_t v);

/* Called by the exception handler with the interrupted EPC; returns where
 * to resume. The default skips the faulting instruction. */
typedef uint32_t (*qv_exc_hook_fn)(uint32_t cause, uint32_t epc);
extern qv_exc_hook_fn qv_exc_hook;
#endif
#endif

#endif

/* Guest threads: the kernel's thread control blocks (TCBs) in guest RAM,
 * switched by copying the CPU context to and from them (HLE scheduler) or
 * by running each guest thread on its own host fiber. Used by SYSCALL 3,
 * the scheduler run loop and exception delivery. */
#ifndef PSX_GUEST_THREADS_H
#define PSX_GUEST_THREADS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CPUState;

#define PSX_TCB_BYTES 192u
#define PSX_TCB_IN_USE 0x4000u
/* Kernel words: pointer to the word holding the current TCB, and the TCB
 * array with its size in bytes. */
#define PSX_KERNEL_PCB_PTR 0x108u
#define PSX_KERNEL_TCB_BASE 0x110u
#define PSX_KERNEL_TCB_SIZE 0x114u

void psx_save_context_to_tcb(struct CPUState *ctx, uint32_t tcb, uint32_t resume_pc);
/* Returns the resume PC. */
uint32_t psx_restore_context_from_tcb(struct CPUState *ctx, uint32_t tcb);
/* The current TCB (0 without a process block), and its replacement. */
uint32_t psx_sched_current_tcb(struct CPUState *ctx);
void psx_sched_set_current_tcb(struct CPUState *ctx, uint32_t tcb);
void psx_sched_save_context(struct CPUState *ctx, uint32_t resume_pc);
/* 1 when tcb lies in the TCB array on a TCB boundary. */
int psx_sched_tcb_valid(struct CPUState *ctx, uint32_t tcb);

/* HLE scheduler (context copies) or fiber mode: PSX_HLE_SCHEDULER, else
 * the default. */
void psx_hle_scheduler_set_default(uint32_t on);
int psx_hle_scheduler_enabled(void);

/* SYSCALL 3: change to the thread whose TCB is target; 1 = leave the
 * routine with the PC slot set. */
int psx_thread_change(struct CPUState *ctx, uint32_t target);
/* The body of a guest thread's fiber (arg: its fiber table slot). */
void psx_thread_fiber_entry(void *arg);

/* Ring of TCB saves and restores. */
#define PSX_TCB_RING_LEN 256u
typedef struct PsxTcbRecord {
    uint64_t seq;
    uint32_t kind; /* 1 save, 2 restore */
    uint32_t tcb;
    uint32_t pc;
    uint32_t sp;
    uint32_t ra;
} PsxTcbRecord;
uint64_t psx_tcb_ring_seq(void);
const PsxTcbRecord *psx_tcb_ring_entry(uint64_t seq);

#ifdef __cplusplus
}
#endif

#endif

/* What the exception handler does once the registers are saved: an
 * interrupt runs the four priority chains (0 first), each element's first
 * function asked whether the interrupt is its own and its second one
 * called with that answer; then the exit a program set with
 * SetCustomExitFromException, or the default one, ReturnFromException.
 * The kernel's own elements deliver the root-counter and VBlank events. */
#include "kernel.h"
#include "rom.h"

#define REG32(a) (*(volatile uint32_t *)(a))
#define I_STAT REG32(0xBF801070u)
#define I_MASK REG32(0xBF801074u)
#define TCB_EPC (0x88u / 4u)
#define TCB_CAUSE (0x98u / 4u)

/* The handler's own stack (vectors.S starts it near the top). */
uint32_t k_exception_stack[1024];

static uint32_t *k_custom_exit;
/* Whether the kernel's counter and VBlank elements acknowledge what they
 * served (ChangeClearRCnt), and the pad driver its VBlank (ChangeClearPad). */
static uint32_t k_clear_rcnt[4] = {1, 1, 1, 1};
uint32_t k_clear_pad = 1;
static KIntRP k_rcnt_rp[4];

void k_longjmp(uint32_t *buf, uint32_t value);

static KIntRP **chain_heads(void) { return (KIntRP **)(0x80000000u | KWORD(K_EXCB_PTR)); }

int k_sys_enq_int_rp(uint32_t priority, KIntRP *rp) {
    KIntRP **heads = chain_heads();
    if (priority > 3 || !rp || !KWORD(K_EXCB_PTR)) return 0;
    rp->next = heads[priority * 2];
    heads[priority * 2] = rp;
    return 1;
}

int k_int_rp_queued(uint32_t priority, const KIntRP *rp) {
    const KIntRP *at;
    if (priority > 3 || !KWORD(K_EXCB_PTR)) return 0;
    for (at = chain_heads()[priority * 2]; at; at = at->next)
        if (at == rp) return 1;
    return 0;
}

int k_sys_deq_int_rp(uint32_t priority, KIntRP *rp) {
    KIntRP **link;
    if (priority > 3 || !KWORD(K_EXCB_PTR)) return 0;
    for (link = &chain_heads()[priority * 2]; *link; link = &(*link)->next)
        if (*link == rp) {
            *link = rp->next;
            return 1;
        }
    return 0;
}

static uint32_t rcnt_pending(uint32_t n) { return (I_STAT & I_MASK & k_rcnt_line(n)) ? 1u << n : 0; }
static uint32_t rcnt0_first(void) { return rcnt_pending(0); }
static uint32_t rcnt1_first(void) { return rcnt_pending(1); }
static uint32_t rcnt2_first(void) { return rcnt_pending(2); }
static uint32_t rcnt3_first(void) { return rcnt_pending(3); }

static uint32_t rcnt_second(uint32_t which) {
    uint32_t n;
    for (n = 0; n < 4; n++)
        if (which & (1u << n)) {
            if (k_clear_rcnt[n]) I_STAT = ~k_rcnt_line(n);
            k_deliver(0xF2000000u + n, 0x0002u);
        }
    return 0;
}

int k_enqueue_timer_and_vblank_irqs(uint32_t priority) {
    static uint32_t (*const first[4])(void) = {rcnt0_first, rcnt1_first, rcnt2_first, rcnt3_first};
    uint32_t n;
    for (n = 0; n < 4; n++) {
        k_sys_deq_int_rp(priority, &k_rcnt_rp[n]);
        k_rcnt_rp[n].first = first[n];
        k_rcnt_rp[n].second = rcnt_second;
        k_sys_enq_int_rp(priority, &k_rcnt_rp[n]);
    }
    return 1;
}

uint32_t k_change_clear_rcnt(uint32_t n, uint32_t flag) {
    uint32_t old;
    if (n > 3) return 0;
    old = k_clear_rcnt[n];
    k_clear_rcnt[n] = flag;
    return old;
}

void k_change_clear_pad(uint32_t flag) { k_clear_pad = flag; }

void k_set_custom_exit(uint32_t *buf) { k_custom_exit = buf; }
void k_set_default_exit(void) { k_custom_exit = 0; }

void k_reset_exception_state(void) {
    uint32_t n;
    k_custom_exit = 0;
    for (n = 0; n < 4; n++) k_clear_rcnt[n] = 1;
    k_clear_pad = 1;
}

/* The thread record of the exception being handled, for the default entry. */
static uint32_t *k_unresolved_tcb;

/* The kernel's own entry 40h: the exception is reported and stepped over. */
void k_unresolved_exception(void) {
    uint32_t *tcb = k_unresolved_tcb;
    if (!tcb) {
        k_printf("BIOS: unresolved exception\n");
        return;
    }
    k_printf("BIOS: exception %u at %08x with no handler; skipping the instruction\n", (tcb[TCB_CAUSE] >> 2) & 0x1Fu,
             tcb[TCB_EPC]);
    tcb[TCB_EPC] += 4;
}

void k_exception_c(uint32_t *tcb) {
    uint32_t cause = tcb[TCB_CAUSE], code = (cause >> 2) & 0x1Fu, p, pending, zero = 0;
    KIntRP *e;
    if (code != 0) {
        /* A syscall the runtime left to the kernel has nothing to do. Any
         * other exception goes through the A0h table's entry 40h, which a
         * program may have replaced: it is called with the saved registers
         * (the thread's record, also its first argument), and when it
         * returns the thread resumes at the EPC that record then holds. */
        if (code == 8) {
            tcb[TCB_EPC] += 4;
            return;
        }
        k_unresolved_tcb = tcb;
        if (KWORD(0x200u + 4u * 0x40u))
            ((void (*)(uint32_t *))KWORD(0x200u + 4u * 0x40u))(tcb);
        else
            k_unresolved_exception();
        k_unresolved_tcb = 0;
        return;
    }
    KWORD(ROM_IRQ_COUNT) = KWORD(ROM_IRQ_COUNT) + 1;
    KWORD(ROM_IRQ_EPC) = tcb[TCB_EPC];
    if (KWORD(K_EXCB_PTR))
        for (p = 0; p < 4; p++)
            for (e = chain_heads()[p * 2]; e; e = e->next)
                if (e->first) {
                    uint32_t v = e->first();
                    if (v && e->second) e->second(v);
                }
    /* Software interrupts have no source to acknowledge: they end here. */
    __asm__ volatile("mtc0 %0, $13" ::"r"(zero));
    if (k_custom_exit) k_longjmp(k_custom_exit, 1);
    /* Nobody takes what is still pending: acknowledged, so that it does
     * not come back at once. */
    pending = I_STAT & I_MASK;
    if (pending) I_STAT = ~pending;
}

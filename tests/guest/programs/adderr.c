/* Address errors: misaligned LW, LH and JR targets raise code 4, SW and SH
 * code 5, LB and LWL at odd addresses raise nothing. For each faulting
 * case the program records the faulting instruction's address and the
 * address it used; the handler records Cause, EPC, BadVaddr and SR. */
#include "guest.h"

/* Makes misaligned accesses one at a time and stores the addresses that the handler's records can
   be compared with. Ten values result: an instruction address and a data address for each of four
   faults, a count of exceptions from accesses that should raise none, and the address of the jump.
   Words are four-byte aligned, so one byte into this buffer is always an odd address. */
static volatile uint32_t buf[4];

/* The early clobber keeps the output out of the register holding p, since la writes it before the
   access reads p. Label 0 is numeric, so each expansion can define it again. */
#define FAULT(insn)                                                                                          \
    do {                                                                                                     \
        uint32_t at;                                                                                         \
        uint8_t *p = (uint8_t *)buf + 1;                                                                     \
        __asm__ volatile(".set push\n.set noreorder\n"                                                      \
                         "la %0, 0f\n"                                                                       \
                         "0: " insn " $t0, 0(%1)\n"                                                          \
                         "nop\n"                                                                             \
                         ".set pop\n"                                                                        \
                         : "=&r"(at)                                                                         \
                         : "r"(p)                                                                            \
                         : "t0", "memory");                                                                  \
        qv_put(at);                                                                                          \
        qv_put((uint32_t)p);                                                                                 \
    } while (0)

int main(void) {
    uint32_t at, before;
    FAULT("lw");
    FAULT("sw");
    FAULT("lh");
    FAULT("sh");
    /* Taken after the four faults, so the difference stored below covers just the byte and
       partial-word accesses and is 0 when none of them faults. */
    before = QV_RESULTS->exc_count;
    __asm__ volatile("lb $t0, 1(%0)\n\tlwl $t0, 1(%0)\n\tlwr $t0, 2(%0)\n\tsb $t0, 3(%0)" : : "r"(buf) : "t0", "memory");
    qv_put(QV_RESULTS->exc_count - before);
    /* Adding 2 to a word-aligned label gives a target that is not a multiple of four: 0x80010020
       would become 0x80010022. With EPC at the jr, resuming four bytes on reaches the nop and
       falls through to label 1. */
    __asm__ volatile(".set push\n.set noreorder\n"
                     "la $t1, 1f\n"
                     "addiu $t1, $t1, 2\n"
                     "la %0, 0f\n"
                     "0: jr $t1\n"
                     "nop\n"
                     "1:\n"
                     ".set pop\n"
                     : "=&r"(at)
                     :
                     : "t1");
    qv_put(at);
    return 0;
}

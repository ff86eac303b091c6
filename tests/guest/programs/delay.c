/* Branch delay slots and load delay slots. Values recorded, in order:
 *  0 taken branch runs its delay slot            -> 1
 *  1 untaken branch runs its delay slot          -> 17
 *  2 a branch tests rs before its slot changes it -> 0
 *  3 BGEZAL links pc + 8 (taken)                 -> 8
 *  4 BLTZAL links pc + 8 (not taken)             -> 8
 *  5 JALR into t0 links pc + 8                   -> 8
 *  6 a load in the kernel area: the slot sees the old value
 *  7 ... and the instruction after the slot the new one
 *  8 LWL in the slot of an LW to the same register merges the loaded value
 *  9 the same load in game RAM: the slot sees the new value
 * 10 a call through JAL and back                 -> 42 */
#include "guest.h"

extern const uint32_t kern_routines[], kern_routines_end[];
__asm__(".section .rodata\n"
        ".align 2\n"
        ".globl kern_routines\n"
        "kern_routines:\n"
        ".set push\n.set noreorder\n.set noat\n"
        /* +0: the slot reads the old register */
        "  li $t0, 0x1111\n"
        "  lw $t0, 0($a0)\n"
        "  addu $v0, $t0, $zero\n"
        "  jr $ra\n"
        "  nop\n"
        /* +20: one instruction later the load has landed */
        "  li $t0, 0x1111\n"
        "  lw $t0, 0($a0)\n"
        "  nop\n"
        "  addu $v0, $t0, $zero\n"
        "  jr $ra\n"
        "  nop\n"
        /* +44: a partial load in the slot merges with the loaded word */
        "  li $t0, 0x1111\n"
        "  lw $t0, 0($a0)\n"
        "  lwl $t0, 1($a1)\n"
        "  nop\n"
        "  addu $v0, $t0, $zero\n"
        "  jr $ra\n"
        "  nop\n"
        ".set pop\n"
        ".globl kern_routines_end\n"
        "kern_routines_end:\n"
        ".text\n");

#define KERN_AREA 0x8000E000u

static uint32_t call_kernel(uint32_t offset, const volatile uint32_t *a0, const volatile uint32_t *a1) {
    register uint32_t v0 __asm__("$v0");
    register uint32_t ra0 __asm__("$a0") = (uint32_t)a0;
    register uint32_t ra1 __asm__("$a1") = (uint32_t)a1;
    register uint32_t t9 __asm__("$t9") = KERN_AREA + offset;
    __asm__ volatile(".set push\n.set noreorder\n"
                     "la $ra, 1f\n"
                     "jr $t9\n"
                     "nop\n"
                     "1:\n"
                     ".set pop\n"
                     : "=r"(v0), "+r"(ra0), "+r"(ra1), "+r"(t9)
                     :
                     : "ra", "t0", "memory");
    return v0;
}

/* A branch over "add 16" with "add 1" in its delay slot. */
#define SLOT_CASE(name, insn)                                                                                \
    static uint32_t slot_##name(void) {                                                                      \
        uint32_t v;                                                                                          \
        __asm__ volatile(".set push\n.set noreorder\n"                                                      \
                         "li %0, 0\n" insn " $zero, $zero, 1f\n"                                             \
                         "addiu %0, %0, 1\n"                                                                 \
                         "addiu %0, %0, 16\n"                                                                \
                         "1:\n.set pop\n"                                                                   \
                         : "=&r"(v));                                                                        \
        return v;                                                                                            \
    }
SLOT_CASE(taken, "beq")
SLOT_CASE(untaken, "bne")

/* How far past the linking branch r31 points. */
#define LINK_DISTANCE(name, insn)                                                                            \
    static uint32_t link_distance_##name(void) {                                                             \
        uint32_t v, base;                                                                                    \
        __asm__ volatile(".set push\n.set noreorder\n"                                                      \
                         "la %1, 0f\n"                                                                       \
                         "0: " insn " $zero, 1f\n"                                                           \
                         "nop\n"                                                                             \
                         "1: subu %0, $ra, %1\n"                                                             \
                         ".set pop\n"                                                                        \
                         : "=&r"(v), "=&r"(base)                                                             \
                         :                                                                                   \
                         : "ra");                                                                            \
        return v;                                                                                            \
    }
LINK_DISTANCE(bgezal, "bgezal")
LINK_DISTANCE(bltzal, "bltzal")

static uint32_t __attribute__((noinline)) callee(uint32_t x) { return x * 2u; }
static volatile uint32_t callee_arg = 21;

static const volatile uint32_t data_a = 0xA1B2C3D4u;
static const volatile uint32_t data_b = 0x55667788u;

int main(void) {
    uint32_t v, t, base;
    const uint32_t *src;
    volatile uint32_t *dst;

    qv_put(slot_taken());
    qv_put(slot_untaken());
    __asm__ volatile(".set push\n.set noreorder\n"
                     "li %1, 1\n"
                     "bne %1, $zero, 1f\n"
                     "move %1, $zero\n"
                     "b 2f\n"
                     "li %0, 99\n"
                     "1: move %0, %1\n"
                     "2:\n.set pop\n"
                     : "=&r"(v), "=&r"(t));
    qv_put(v);
    qv_put(link_distance_bgezal());
    qv_put(link_distance_bltzal());
    __asm__ volatile(".set push\n.set noreorder\n"
                     "la $t9, 1f\n"
                     "la %1, 0f\n"
                     "0: jalr $t0, $t9\n"
                     "nop\n"
                     "1: subu %0, $t0, %1\n"
                     ".set pop\n"
                     : "=&r"(v), "=&r"(base)
                     :
                     : "t0", "t9");
    qv_put(v);

    /* Kernel-area copies of the load-delay routines. */
    dst = (volatile uint32_t *)KERN_AREA;
    for (src = kern_routines; src < kern_routines_end; src++) *dst++ = *src;
    qv_put(call_kernel(0, &data_a, &data_b));
    qv_put(call_kernel(20, &data_a, &data_b));
    qv_put(call_kernel(44, &data_a, &data_b));

    /* The same slot in game RAM. */
    __asm__ volatile(".set push\n.set noreorder\n"
                     "li $t0, 0x1111\n"
                     "lw $t0, 0(%1)\n"
                     "addu %0, $t0, $zero\n"
                     ".set pop\n"
                     : "=r"(v)
                     : "r"(&data_a)
                     : "t0");
    qv_put(v);
    qv_put(callee(callee_arg));
    return 0;
}

# The kernel's entry points, run from RAM: the A0h, B0h and C0h call
# dispatchers, Exec's way into a program and back, the event functions
# on the event control block table (a DeliverEvent whose handler calls
# return at k_deliver_ret), the exception handler, and the probe routines
# the kernel's own checks use. Loads honour the load delay slot.
#include "rom.h"
        .set noreorder
        .set noat
        .section .kernel.text, "ax"

#define FN(name) .globl name; .type name, @function; name:

# Event control block of descriptor a0 -> t0 (uses t1).
#define ECB_OF_A0            \
        andi    $t0, $a0, 0xFFFF; \
        sll     $t1, $t0, 5;      \
        sll     $t0, $t0, 2;      \
        subu    $t0, $t1, $t0;    \
        lw      $t1, 0x120($zero); \
        nop;                      \
        addu    $t0, $t0, $t1

# A0h: functions from A0_PRIVATE up are the kernel's own probes; others
# go through the table at 0x200. A zero entry, or a number past the
# table, is a call the kernel does not have.
FN(k_a0_call)
        sltiu   $t2, $t1, A0_PRIVATE
        beqz    $t2, k_a0_private
        sltiu   $t2, $t1, 0xC0
        beqz    $t2, k_a0_unknown
        sll     $t2, $t1, 2
        la      $t0, k_a0_table
        addu    $t0, $t0, $t2
        lw      $t0, 0($t0)
        nop
        beqz    $t0, k_a0_unknown
        nop
        jr      $t0
        nop
        .size k_a0_call, . - k_a0_call

FN(k_a0_unknown)
        move    $a1, $t1
        j       k_unknown_call
        li      $a0, 0xA0
        .size k_a0_unknown, . - k_a0_unknown

FN(k_a0_private)
        li      $t2, A0_PROBE
        beq     $t1, $t2, k_probe
        li      $t2, A0_SWI
        beq     $t1, $t2, k_swi
        li      $t2, A0_WAIT_IRQ
        beq     $t1, $t2, k_wait_irq
        li      $t2, A0_PROBE_ADDR
        bne     $t1, $t2, 1f
        li      $t2, A0_PATCH_ADDR
        la      $v0, k_probe
        jr      $ra
        nop
1:      bne     $t1, $t2, 2f
        li      $t2, A0_SHELL_PING
        la      $v0, k_probe_patch
        jr      $ra
        nop
        # The shell through its KUSEG mirror; it returns to our caller.
2:      bne     $t1, $t2, k_a0_unknown
        lui     $t0, 0x0003
        jr      $t0
        li      $a0, ROM_SHELL_PING
        .size k_a0_private, . - k_a0_private

# B0h and C0h: through their tables, by the number in t1.
#define TABLE_CALL(name, table, entries, unknown, vector) \
FN(name)                                 \
        sltiu   $t2, $t1, entries;       \
        beqz    $t2, unknown;            \
        sll     $t2, $t1, 2;             \
        la      $t0, table;              \
        addu    $t0, $t0, $t2;           \
        lw      $t0, 0($t0);             \
        nop;                             \
        beqz    $t0, unknown;            \
        nop;                             \
        jr      $t0;                     \
        nop;                             \
        .size name, . - name;            \
FN(unknown)                              \
        move    $a1, $t1;                \
        j       k_unknown_call;          \
        li      $a0, vector;             \
        .size unknown, . - unknown

TABLE_CALL(k_b0_call, k_b0_table, 0x60, k_b0_unknown, 0xB0)
TABLE_CALL(k_c0_call, k_c0_table, 0x20, k_c0_unknown, 0xC0)

# k_exec_enter(header a0, argument a1, argument a2): saves the caller's
# ra, sp, fp and gp in the header, enters pc0 with gp0 and, when the
# header names one, the stack s_addr + s_size; a program that returns
# comes back here and gets them back.
FN(k_exec_enter)
        sw      $ra, 0x34($a0)
        sw      $sp, 0x28($a0)
        sw      $fp, 0x2C($a0)
        sw      $gp, 0x30($a0)
        lui     $t2, %hi(k_exec_base)
        sw      $a0, %lo(k_exec_base)($t2)
        lw      $t0, 0x20($a0)
        lw      $t1, 0x24($a0)
        beqz    $t0, 1f
        addu    $t0, $t0, $t1
        move    $sp, $t0
        move    $fp, $t0
1:      lw      $gp, 4($a0)
        lw      $t0, 0($a0)
        move    $a0, $a1
        jalr    $t0
        move    $a1, $a2
        lui     $t1, %hi(k_exec_base)
        lw      $t1, %lo(k_exec_base)($t1)
        nop
        lw      $ra, 0x34($t1)
        lw      $sp, 0x28($t1)
        lw      $fp, 0x2C($t1)
        lw      $gp, 0x30($t1)
        jr      $ra
        li      $v0, 1
        .size k_exec_enter, . - k_exec_enter

# OpenEvent(class, spec, mode, handler): the first free block.
FN(k_open_event)
        lw      $t0, 0x120($zero)
        lw      $t1, 0x124($zero)
        move    $v0, $zero
        addu    $t1, $t0, $t1
1:      sltu    $t2, $t0, $t1
        beqz    $t2, 3f
        nop
        lw      $t3, 4($t0)
        nop
        beqz    $t3, 2f
        nop
        addiu   $t0, $t0, 28
        b       1b
        addiu   $v0, $v0, 1
2:      sw      $a0, 0($t0)
        sw      $a1, 8($t0)
        sw      $a2, 12($t0)
        sw      $a3, 16($t0)
        li      $t3, 0x1000
        sw      $t3, 4($t0)
        lui     $t3, 0xF100
        jr      $ra
        or      $v0, $v0, $t3
3:      jr      $ra
        li      $v0, -1
        .size k_open_event, . - k_open_event

FN(k_close_event)
        ECB_OF_A0
        sw      $zero, 4($t0)
        jr      $ra
        li      $v0, 1
        .size k_close_event, . - k_close_event

FN(k_test_event)
        ECB_OF_A0
        lw      $t1, 4($t0)
        li      $t2, 0x4000
        bne     $t1, $t2, 1f
        move    $v0, $zero
        li      $t2, 0x2000
        sw      $t2, 4($t0)
        li      $v0, 1
1:      jr      $ra
        nop
        .size k_test_event, . - k_test_event

FN(k_enable_event)
        ECB_OF_A0
        lw      $t1, 4($t0)
        nop
        beqz    $t1, 1f
        li      $t2, 0x2000
        sw      $t2, 4($t0)
1:      jr      $ra
        li      $v0, 1
        .size k_enable_event, . - k_enable_event

FN(k_disable_event)
        ECB_OF_A0
        lw      $t1, 4($t0)
        nop
        beqz    $t1, 1f
        li      $t2, 0x1000
        sw      $t2, 4($t0)
1:      jr      $ra
        li      $v0, 1
        .size k_disable_event, . - k_disable_event

# DeliverEvent(class, spec): enabled blocks of that class and spec are
# marked delivered, or have their handler called.
FN(k_deliver)
        addiu   $sp, $sp, -24
        sw      $ra, 0($sp)
        sw      $s0, 4($sp)
        sw      $s1, 8($sp)
        sw      $s2, 12($sp)
        sw      $s3, 16($sp)
        lw      $s0, 0x120($zero)
        lw      $s1, 0x124($zero)
        move    $s2, $a0
        move    $s3, $a1
        addu    $s1, $s0, $s1
1:      sltu    $t0, $s0, $s1
        beqz    $t0, 9f
        nop
        lw      $t0, 4($s0)
        li      $t1, 0x2000
        bne     $t0, $t1, 8f
        nop
        lw      $t0, 0($s0)
        nop
        bne     $t0, $s2, 8f
        nop
        lw      $t0, 8($s0)
        nop
        bne     $t0, $s3, 8f
        nop
        lw      $t0, 12($s0)
        li      $t1, 0x2000
        beq     $t0, $t1, 5f
        li      $t1, 0x1000
        bne     $t0, $t1, 8f
        nop
        lw      $t0, 16($s0)
        nop
        beqz    $t0, 8f
        nop
        jalr    $t0
        nop
        .globl k_deliver_ret
k_deliver_ret:
        b       8f
        nop
5:      li      $t1, 0x4000
        sw      $t1, 4($s0)
8:      b       1b
        addiu   $s0, $s0, 28
9:      lw      $ra, 0($sp)
        lw      $s0, 4($sp)
        lw      $s1, 8($sp)
        lw      $s2, 12($sp)
        lw      $s3, 16($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        move    $v0, $zero
        .size k_deliver, . - k_deliver

# The exception handler: the interrupted thread's registers go to its
# save area (the thread block the process block at 0x108 names, from its
# word 2: r0..r31, then EPC, HI, LO, SR and Cause), the C side runs on the
# kernel's own stack, and what it returns to is the default exit,
# ReturnFromException.
#define SAVE(r) sw $r, (8 + 4 * r)($k0)
#define LOAD(r) lw $r, (8 + 4 * r)($k0)
FN(k_exception)
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        SAVE(1); SAVE(2); SAVE(3); SAVE(4); SAVE(5); SAVE(6); SAVE(7); SAVE(8)
        SAVE(9); SAVE(10); SAVE(11); SAVE(12); SAVE(13); SAVE(14); SAVE(15); SAVE(16)
        SAVE(17); SAVE(18); SAVE(19); SAVE(20); SAVE(21); SAVE(22); SAVE(23); SAVE(24)
        SAVE(25); SAVE(28); SAVE(29); SAVE(30); SAVE(31)
        mfc0    $k1, $14
        nop
        sw      $k1, 0x88($k0)
        mfhi    $k1
        sw      $k1, 0x8C($k0)
        mflo    $k1
        sw      $k1, 0x90($k0)
        mfc0    $k1, $12
        nop
        sw      $k1, 0x94($k0)
        mfc0    $k1, $13
        nop
        sw      $k1, 0x98($k0)
        la      $sp, k_exception_stack + 4096 - 16
        jal     k_exception_c
        move    $a0, $k0
        .size k_exception, . - k_exception

# ReturnFromException: the current thread's registers back, and on at
# its EPC with the interrupt enable it had.
FN(k_return_from_exception)
        lw      $k0, 0x108($zero)
        nop
        lw      $k0, 0($k0)
        nop
        lw      $k1, 0x8C($k0)
        nop
        mthi    $k1
        lw      $k1, 0x90($k0)
        nop
        mtlo    $k1
        lw      $k1, 0x94($k0)
        nop
        mtc0    $k1, $12
        LOAD(1); LOAD(2); LOAD(3); LOAD(4); LOAD(5); LOAD(6); LOAD(7); LOAD(8)
        LOAD(9); LOAD(10); LOAD(11); LOAD(12); LOAD(13); LOAD(14); LOAD(15); LOAD(16)
        LOAD(17); LOAD(18); LOAD(19); LOAD(20); LOAD(21); LOAD(22); LOAD(23); LOAD(24)
        LOAD(25); LOAD(28); LOAD(29); LOAD(30); LOAD(31)
        lw      $k0, 0x88($k0)
        nop
        jr      $k0
        rfe
        .size k_return_from_exception, . - k_return_from_exception

# k_longjmp(buffer a0, value a1): the registers of a SetCustomExitFromException
# buffer (ra, sp, fp, s0..s7, gp) back, and on at its ra with v0 = value.
FN(k_longjmp)
        lw      $ra, 0($a0)
        lw      $sp, 4($a0)
        lw      $fp, 8($a0)
        lw      $s0, 12($a0)
        lw      $s1, 16($a0)
        lw      $s2, 20($a0)
        lw      $s3, 24($a0)
        lw      $s4, 28($a0)
        lw      $s5, 32($a0)
        lw      $s6, 36($a0)
        lw      $s7, 40($a0)
        lw      $gp, 44($a0)
        jr      $ra
        move    $v0, $a1
        .size k_longjmp, . - k_longjmp

# Returns 1 from its ROM bytes. The word at k_probe_patch lies in the
# image's patch range: the kernel may change it.
FN(k_probe)
        li      $v0, 1
        jr      $ra
        nop
        .globl k_probe_patch
k_probe_patch:
        .word   0
        .globl k_probe_patch_end
k_probe_patch_end:
        .word   0
        .size k_probe, . - k_probe

# Raises software interrupt 0 with it enabled: the compiled code takes it
# right after the Cause write. Returns the interrupt count.
FN(k_swi)
        mfc0    $t0, $12
        nop
        ori     $t0, $t0, 0x0101
        mtc0    $t0, $12
        li      $t1, 0x100
        mtc0    $t1, $13
        .globl k_swi_after
k_swi_after:
        nop
        lw      $v0, ROM_IRQ_COUNT($zero)
        li      $t1, ~0x0101
        mfc0    $t0, $12
        nop
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        jr      $ra
        nop
        .size k_swi, . - k_swi

# Waits with the VBlank interrupt enabled until the handler has counted
# one; the interrupt is taken at the compiled check of the loop's branch.
FN(k_wait_irq)
        lui     $t2, 0x1F80
        li      $t0, 1
        sw      $t0, 0x1074($t2)
        mfc0    $t0, $12
        nop
        ori     $t0, $t0, 0x0401
        mtc0    $t0, $12
        .globl k_wait_loop
k_wait_loop:
        lw      $v0, ROM_IRQ_COUNT($zero)
        nop
        beqz    $v0, k_wait_loop
        nop
        li      $t1, ~0x0401
        mfc0    $t0, $12
        nop
        and     $t0, $t0, $t1
        mtc0    $t0, $12
        sw      $zero, 0x1074($t2)
        jr      $ra
        nop
        .size k_wait_irq, . - k_wait_irq

# Load-delay cases on words at a0, folded into v0 and v1: the slot sees
# the old value, an LWL in the slot merges into the loaded one, back-to-
# back loads, a second load of the same register, a branch that reads a
# register still loading.
FN(k_delay_mix)
        li      $t0, 0x1111
        lw      $t0, 0($a0)
        addu    $v0, $t0, $zero
        addu    $v1, $t0, $zero
        lw      $t1, 4($a0)
        lwl     $t1, 9($a0)
        nop
        addu    $v0, $v0, $t1
        lw      $t2, 0($a0)
        lw      $t3, 4($a0)
        addu    $t4, $t2, $t3
        addu    $v1, $v1, $t4
        li      $t5, 0x55
        lw      $t5, 0($a0)
        lw      $t5, 8($a0)
        addu    $t6, $t5, $zero
        addu    $v0, $v0, $t6
        nop
        addu    $v0, $v0, $t5
        move    $t8, $zero
        lw      $t8, 0($a0)
        bnez    $t8, 2f
        nop
        addiu   $v0, $v0, 0x100
2:      jr      $ra
        nop
        .size k_delay_mix, . - k_delay_mix

# A load in the delay slot of a taken branch: the first instruction at the
# target still sees the old value, the second the loaded one.
FN(k_delay_branch)
        li      $t7, 5
        move    $v1, $zero
        beq     $zero, $zero, 1f
        lw      $t7, 12($a0)
        addiu   $v1, $v1, 0x7000
1:      addu    $v1, $v1, $t7
        addu    $v1, $v1, $t7
        jr      $ra
        nop
        .size k_delay_branch, . - k_delay_branch

# k_syscall_change_thread(block a0): SYSCALL 3 with the block in a1; the
# caller's thread goes on after it when it is changed back to.
FN(k_syscall_change_thread)
        move    $a1, $a0
        li      $a0, 3
        syscall
        jr      $ra
        nop
        .size k_syscall_change_thread, . - k_syscall_change_thread

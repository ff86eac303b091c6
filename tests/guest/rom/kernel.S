# The test kernel, run from RAM 0x500: the A0/B0/C0 call handlers, the
# event functions on the event control block table, a DeliverEvent whose
# handler calls return at k_deliver_ret, the exception handler, and two
# probe routines the tests use. Loads honour the load delay slot.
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

FN(k_a0_call)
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
2:      bne     $t1, $t2, 3f
        lui     $t0, 0x0003
        jr      $t0
        li      $a0, ROM_SHELL_PING
3:      jr      $ra
        move    $v0, $zero
        .size k_a0_call, . - k_a0_call

FN(k_b0_call)
        sltiu   $t2, $t1, 14
        beqz    $t2, 1f
        sll     $t2, $t1, 2
        la      $t0, k_b0_table
        addu    $t0, $t0, $t2
        lw      $t0, 0($t0)
        nop
        jr      $t0
        nop
1:      jr      $ra
        move    $v0, $zero
        .size k_b0_call, . - k_b0_call

FN(k_c0_call)
        jr      $ra
        move    $v0, $zero
        .size k_c0_call, . - k_c0_call

FN(k_ret0)
        jr      $ra
        move    $v0, $zero
        .size k_ret0, . - k_ret0

# OpenEvent(class, spec, mode, handler): the first free block.
FN(k_open)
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
        .size k_open, . - k_open

FN(k_close)
        ECB_OF_A0
        sw      $zero, 4($t0)
        jr      $ra
        li      $v0, 1
        .size k_close, . - k_close

FN(k_test)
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
        .size k_test, . - k_test

FN(k_enable)
        ECB_OF_A0
        lw      $t1, 4($t0)
        nop
        beqz    $t1, 1f
        li      $t2, 0x2000
        sw      $t2, 4($t0)
1:      jr      $ra
        li      $v0, 1
        .size k_enable, . - k_enable

FN(k_disable)
        ECB_OF_A0
        lw      $t1, 4($t0)
        nop
        beqz    $t1, 1f
        li      $t2, 0x1000
        sw      $t2, 4($t0)
1:      jr      $ra
        li      $v0, 1
        .size k_disable, . - k_disable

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

# Interrupts: count them, clear the software interrupt and every
# controller line, return to EPC. Other exceptions skip the instruction.
FN(k_exception)
        mfc0    $k0, $13
        nop
        andi    $k0, $k0, 0x7C
        bnez    $k0, 1f
        nop
        lw      $k0, ROM_IRQ_COUNT($zero)
        nop
        addiu   $k0, $k0, 1
        sw      $k0, ROM_IRQ_COUNT($zero)
        mtc0    $zero, $13
        lui     $k0, 0x1F80
        sw      $zero, 0x1070($k0)
        mfc0    $k0, $14
        nop
        sw      $k0, ROM_IRQ_EPC($zero)
        jr      $k0
        rfe
1:      mfc0    $k0, $14
        nop
        addiu   $k0, $k0, 4
        jr      $k0
        rfe
        .size k_exception, . - k_exception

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

        .section .kernel.rodata, "a"
        .balign 4
k_b0_table:
        .word   k_ret0, k_ret0, k_ret0, k_ret0, k_ret0, k_ret0, k_ret0
        .word   k_deliver, k_open, k_close, k_ret0, k_test, k_enable, k_disable

# Entry of a guest test program: clears BEV so exceptions go to RAM,
# installs the vector stub at 0x80000080, sets the stack and gp, clears
# BSS, runs main and returns to the host's return address.
#include "guest.h"

    .set noreorder
    .set noat
    .section .text.start, "ax"
    .globl _start
_start:
    la      $k0, host_return
    sw      $ra, 0($k0)
    la      $k0, QV_GUEST_RESULTS_ADDR
    li      $k1, QV_GUEST_MAGIC
    sw      $k1, 0($k0)
    sw      $zero, 4($k0)
    sw      $zero, 16($k0)
    sw      $zero, 20($k0)
    mfc0    $t0, $12
    li      $t1, ~0x00400000
    and     $t0, $t0, $t1
    mtc0    $t0, $12
    nop
    # lui k0,%hi(exc_entry) / addiu k0,k0,%lo(exc_entry) / jr k0 / nop
    la      $t0, 0x80000080
    la      $t1, exc_entry
    srl     $t2, $t1, 16
    andi    $t3, $t1, 0xFFFF
    sltiu   $t4, $t3, 0x8000
    bnez    $t4, 1f
    nop
    addiu   $t2, $t2, 1
1:  lui     $t4, 0x3C1A
    or      $t4, $t4, $t2
    sw      $t4, 0($t0)
    lui     $t4, 0x275A
    or      $t4, $t4, $t3
    sw      $t4, 4($t0)
    li      $t4, 0x03400008
    sw      $t4, 8($t0)
    sw      $zero, 12($t0)
    la      $sp, __stack_top
    la      $gp, _gp
    la      $t0, __bss_start
    la      $t1, __bss_end
2:  beq     $t0, $t1, 3f
    nop
    sw      $zero, 0($t0)
    b       2b
    addiu   $t0, $t0, 4
3:  jal     main
    nop
    la      $k0, QV_GUEST_RESULTS_ADDR
    sw      $v0, 8($k0)
    li      $k1, 1
    sw      $k1, 4($k0)
    la      $k0, host_return
    lw      $ra, 0($k0)
    nop
    jr      $ra
    nop

# Exception entry: caller-saved registers go below the interrupted stack,
# the C side records the exception and says where to resume.
    .globl exc_entry
exc_entry:
    addiu   $sp, $sp, -96
    sw      $at, 16($sp)
    sw      $v0, 20($sp)
    sw      $v1, 24($sp)
    sw      $a0, 28($sp)
    sw      $a1, 32($sp)
    sw      $a2, 36($sp)
    sw      $a3, 40($sp)
    sw      $t0, 44($sp)
    sw      $t1, 48($sp)
    sw      $t2, 52($sp)
    sw      $t3, 56($sp)
    sw      $t4, 60($sp)
    sw      $t5, 64($sp)
    sw      $t6, 68($sp)
    sw      $t7, 72($sp)
    sw      $t8, 76($sp)
    sw      $t9, 80($sp)
    sw      $ra, 84($sp)
    mfhi    $t0
    sw      $t0, 88($sp)
    mflo    $t0
    sw      $t0, 92($sp)
    jal     qv_exception
    nop
    move    $k0, $v0
    lw      $t0, 88($sp)
    nop
    mthi    $t0
    lw      $t0, 92($sp)
    nop
    mtlo    $t0
    lw      $at, 16($sp)
    lw      $v0, 20($sp)
    lw      $v1, 24($sp)
    lw      $a0, 28($sp)
    lw      $a1, 32($sp)
    lw      $a2, 36($sp)
    lw      $a3, 40($sp)
    lw      $t0, 44($sp)
    lw      $t1, 48($sp)
    lw      $t2, 52($sp)
    lw      $t3, 56($sp)
    lw      $t4, 60($sp)
    lw      $t5, 64($sp)
    lw      $t6, 68($sp)
    lw      $t7, 72($sp)
    lw      $t8, 76($sp)
    lw      $t9, 80($sp)
    lw      $ra, 84($sp)
    addiu   $sp, $sp, 96
    jr      $k0
    rfe

    .section .data
    .align 2
host_return:
    .word 0

    .section .bss
    .align 4
    .space 16384
__stack_top:

# The test shell, run from RAM 0x80030000: marks that it ran, boots the
# disc in the drive when there is one (shell_disc.c), else copies the
# test EXE from the ROM into RAM (with the ROM's copy routine) and jumps
# to it. Called with a0 =
# ROM_SHELL_PING it only returns a0 + 1.
#include "rom.h"
        .set noreorder
        .set noat
        .section .shell.text, "ax"
        .globl shell_entry
        .type shell_entry, @function
shell_entry:
        li      $t0, ROM_SHELL_PING
        bne     $a0, $t0, 1f
        nop
        jr      $ra
        addiu   $v0, $a0, 1
1:      li      $t0, ROM_SHELL_MAGIC
        sw      $t0, ROM_SHELL_RAN($zero)
        jal     shell_run_disc
        nop
        li      $a0, ROM_EXE_BASE
        la      $a1, __exe_rom
        la      $a2, __exe_size
        # The ROM's copy routine, out of jal's reach from KSEG0.
        la      $t9, rom_copy
        jalr    $t9
        nop
        li      $t0, ROM_EXE_BASE
        jr      $t0
        nop
        .size shell_entry, . - shell_entry

# A disc in the drive boots the EXE its SYSTEM.CNF names, on the EXE's own
# stack when its header gives one, and never returns; without one it
# returns to its caller. The shell and the reset code's boot skip both
# start a disc through it.
        .globl shell_run_disc
        .type shell_run_disc, @function
shell_run_disc:
        addiu   $sp, $sp, -24
        sw      $ra, 20($sp)
        jal     shell_boot_disc
        addiu   $a0, $sp, 16
        beqz    $v0, 2f
        lw      $t1, 16($sp)
        nop
        beqz    $t1, 3f
        nop
        move    $sp, $t1
3:      jr      $v0
        nop
2:      lw      $ra, 20($sp)
        addiu   $sp, $sp, 24
        jr      $ra
        nop
        .size shell_run_disc, . - shell_run_disc

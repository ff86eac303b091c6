# The test shell, run from RAM 0x80030000: marks that it ran, copies the
# test EXE from the ROM into RAM and jumps to it. Called with a0 =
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
        li      $a0, ROM_EXE_BASE
        la      $a1, __exe_rom
        la      $a2, __exe_size
        jal     shell_copy
        nop
        li      $t0, ROM_EXE_BASE
        jr      $t0
        nop
        .size shell_entry, . - shell_entry

        .globl shell_copy
        .type shell_copy, @function
shell_copy:
        beqz    $a2, 2f
        nop
1:      lw      $t0, 0($a1)
        addiu   $a1, $a1, 4
        sw      $t0, 0($a0)
        addiu   $a2, $a2, -4
        bgtz    $a2, 1b
        addiu   $a0, $a0, 4
2:      jr      $ra
        nop
        .size shell_copy, . - shell_copy

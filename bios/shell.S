# The shell, run from RAM 0x80030000: it has no intro to show, so it
# marks that it ran and returns 1 to the reset code, which then boots the
# disc. Called with a0 = ROM_SHELL_PING it only returns a0 + 1. Returning
# 0 (as when its entry is skipped) tells the reset code the intro was
# skipped.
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
        jr      $ra
        li      $v0, 1
        .size shell_entry, . - shell_entry

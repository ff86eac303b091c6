# Entry of a program the BIOS boots: the kernel has loaded it, cleared its
# BSS and set its stack, as for any disc program. The stack pointer seen
# on entry is kept for the program; main's return ends the run (PC 0).
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        la      $t0, entry_sp
        sw      $sp, 0($t0)
        la      $gp, _gp
        jal     main
        nop
        jr      $zero
        nop

        .data
        .globl entry_sp
        .balign 4
entry_sp:
        .word   0

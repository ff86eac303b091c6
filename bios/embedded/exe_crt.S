# Entry of the BIOS's embedded program and its two kernel call stubs.
        .set noreorder
        .section .text.start, "ax"
        .globl _start
_start:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xF000
        jal     exe_main
        nop
        # The run ends here: PC 0.
        jr      $zero
        nop

# acall(fn, a, b, c) and bcall(fn, a, b, c): t1 = fn, arguments shifted
# down, then a jump to the vector (the kernel returns to our caller).
        .text
        .globl acall
acall:  move    $t1, $a0
        move    $a0, $a1
        move    $a1, $a2
        j       0xA0
        move    $a2, $a3
        .globl bcall
bcall:  move    $t1, $a0
        move    $a0, $a1
        move    $a1, $a2
        move    $a2, $a3
        lw      $a3, 16($sp)
        j       0xB0
        nop

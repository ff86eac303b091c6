# Reset code of the test ROM: copies the kernel, the vector stubs and the
# shell into RAM, sets up the event table, then calls the shell, which
# loads the test EXE and jumps to it. If the shell returns at once (the
# boot skip), the reset code loads the EXE itself.
#include "rom.h"
        .set noreorder
        .set noat
        .section .reset, "ax"
        .globl _reset
        .type _reset, @function
_reset:
        lui     $sp, 0x801F
        ori     $sp, $sp, 0xFF00
        # The kernel: __kernel_rom -> 0x500.
        la      $a0, __kernel_ram_lo
        la      $a1, __kernel_rom
        la      $a2, __kernel_ram_hi
        jal     rom_copy
        subu    $a2, $a2, $a0
        # Exception stub and the A0/B0/C0 trampolines -> 0x80..0xCF.
        li      $a0, 0x80
        la      $a1, rom_vectors
        jal     rom_copy
        li      $a2, 0x50
        # Event control blocks: pointer and size at 0x120/0x124, all free.
        li      $t0, ROM_ECB_TABLE
        sw      $t0, 0x120($zero)
        li      $t1, ROM_ECB_COUNT * 28
        sw      $t1, 0x124($zero)
1:      sw      $zero, 0($t0)
        addiu   $t1, $t1, -4
        bgtz    $t1, 1b
        addiu   $t0, $t0, 4
        # The shell: __shell_rom -> 0x80030000.
        la      $a0, __shell_ram
        la      $a1, __shell_rom
        la      $a2, __shell_size
        jal     rom_copy
        nop
        # Exceptions go to the kernel's handler from now on.
        mtc0    $zero, $12
        lui     $t0, 0x8003
        jalr    $t0
        move    $a0, $zero
        # The shell came back (the boot skip): the reset code boots the
        # disc in the drive as the shell would, else loads the EXE here.
        li      $t0, 1
        sw      $t0, ROM_RESET_FALLBACK($zero)
        la      $t9, shell_run_disc
        jalr    $t9
        nop
        li      $a0, ROM_EXE_BASE
        la      $a1, __exe_rom
        la      $a2, __exe_size
        jal     rom_copy
        nop
        li      $t0, ROM_EXE_BASE
        jr      $t0
        nop
        .size _reset, . - _reset

# rom_copy(dst a0, src a1, bytes a2): words; the load delay slot is
# honoured, as ROM code must.
        .section .rom.text, "ax"
        .globl rom_copy
        .type rom_copy, @function
rom_copy:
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
        .size rom_copy, . - rom_copy

        .section .rom.rodata, "a"
        .balign 4
rom_vectors:
        # 0x80: the exception stub (lui k0 / addiu k0 / jr k0 / nop).
        lui     $k0, %hi(k_exception)
        addiu   $k0, $k0, %lo(k_exception)
        jr      $k0
        nop
        .word   0, 0, 0, 0          # 0x90
        # 0xA0: lui t0 / addiu t0 / jr t0 / nop.
        lui     $t0, %hi(k_a0_call)
        addiu   $t0, $t0, %lo(k_a0_call)
        jr      $t0
        nop
        # 0xB0: addiu t0, zero, imm / jr t0 / nop / nop.
        addiu   $t0, $zero, %lo(k_b0_call)
        jr      $t0
        nop
        nop
        # 0xC0: as 0xA0.
        lui     $t0, %hi(k_c0_call)
        addiu   $t0, $t0, %lo(k_c0_call)
        jr      $t0
        nop

        .section .rom.exe, "a"
        .balign 4
        .incbin "test_exe.bin"
        .balign 4

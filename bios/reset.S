# Reset code of the BIOS: copies the kernel, the vector stubs and the
# shell into RAM, sets up the event table, calls the shell, then boots
# the disc (boot.c); with nothing on a disc to boot it copies the
# embedded program into RAM and jumps to it.
#include "rom.h"
        .set noreorder
        .set noat
        .section .reset, "ax"
        .globl _reset
        .type _reset, @function
_reset:
        # The kernel's own stack, below the 64 KB a program never loads into.
        lui     $sp, 0x8001
        addiu   $sp, $sp, -16
        # The kernel: its code and constants, its variables, the A0h table.
        la      $a0, __kernel_ram_lo
        la      $a1, __kernel_rom
        la      $a2, __kernel_ram_hi
        jal     rom_copy
        subu    $a2, $a2, $a0
        la      $a0, __kvars
        la      $a1, __kvars_rom
        la      $a2, __kvars_end
        jal     rom_copy
        subu    $a2, $a2, $a0
        la      $a0, __a0table
        la      $a1, __a0table_rom
        la      $a2, __a0table_end
        jal     rom_copy
        subu    $a2, $a2, $a0
        la      $a0, __kbss
        la      $a2, __kbss_end
        jal     rom_zero
        subu    $a2, $a2, $a0
        # Exception stub and the A0/B0/C0 trampolines -> 0x80..0xCF.
        li      $a0, 0x80
        la      $a1, rom_vectors
        jal     rom_copy
        li      $a2, 0x50
        # The kernel's tables: four threads, four events (SetConf).
        li      $a0, ROM_EVENTS
        li      $a1, 4
        move    $a2, $zero
        li      $t0, 0xA0
        jalr    $t0
        li      $t1, 0x9C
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
        # A shell that came back with 0 was skipped.
        bnez    $v0, 2f
        li      $t0, 1
        sw      $t0, ROM_SHELL_SKIPPED($zero)
        # The disc boots now; a boot that could not go on ends the run.
2:      jal     rom_boot
        nop
        bnez    $v0, 3f
        nop
        # Nothing on a disc to boot: the embedded program.
        li      $a0, ROM_EXE_BASE
        la      $a1, __exe_rom
        la      $a2, __exe_size
        jal     rom_copy
        nop
        li      $t0, ROM_EXE_BASE
        jr      $t0
        nop
3:      jr      $zero
        nop
        .size _reset, . - _reset

# rom_zero(dst a0, bytes a2): words.
        .section .rom.text, "ax"
        .globl rom_zero
        .type rom_zero, @function
rom_zero:
        blez    $a2, 2f
        nop
1:      sw      $zero, 0($a0)
        addiu   $a2, $a2, -4
        bgtz    $a2, 1b
        addiu   $a0, $a0, 4
2:      jr      $ra
        nop
        .size rom_zero, . - rom_zero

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
        .incbin "embedded.bin"
        .balign 4

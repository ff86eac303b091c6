/* The test ROM: reset code and data at the ROM base, the kernel stored at
 * ROM offset 0x1000 and run from RAM 0x500, the shell stored at ROM offset
 * 0x4000 and run from RAM 0x80030000, the test EXE stored at 0x8000. */
ENTRY(_reset)
SECTIONS
{
  .reset 0xBFC00000 : { KEEP(*(.reset)) *(.rom.text) }
  .rom.rodata : { *(.rom.rodata) }

  .kernel 0x00000500 : AT(0xBFC01000) { __kernel_ram_lo = .; KEEP(*(.kernel.text)) }
  .kdata : AT(LOADADDR(.kernel) + SIZEOF(.kernel)) { *(.kernel.rodata) . = ALIGN(16); __kernel_ram_hi = .; }
  __kernel_rom = LOADADDR(.kernel);
  __kernel_rom_off = __kernel_rom - 0xBFC00000;

  .shell 0x80030000 : AT(0xBFC04000) { __shell_ram = .; KEEP(*(.shell.text)) . = ALIGN(16); __shell_ram_end = .; }
  __shell_rom = LOADADDR(.shell);
  __shell_rom_off = __shell_rom - 0xBFC00000;
  __shell_size = __shell_ram_end - __shell_ram;

  .exe 0xBFC08000 : AT(0xBFC08000) { __exe_rom = .; KEEP(*(.rom.exe)) __exe_rom_end = .; }
  __exe_size = __exe_rom_end - __exe_rom;

  /DISCARD/ : { *(.text) *(.data) *(.bss) *(.rodata*) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) }
}

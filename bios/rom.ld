/* The BIOS ROM: reset and boot code at the ROM base; the kernel stored at
 * ROM offset 0x10000 and run from RAM (its code, constants and the B0h
 * and C0h tables from 0x500, its variables after them, the A0h table at
 * 0x200); the shell stored at
 * ROM offset 0x20000 and run from RAM 0x80030000; the embedded program at
 * ROM offset 0x30000. kernel.o and rom_c.o are the kernel's and the boot
 * code's objects, each linked from its sources first. */
ENTRY(_reset)
SECTIONS
{
  .reset 0xBFC00000 : { KEEP(*(.reset)) *(.rom.text) *rom_c.o(.text .text.*) }
  .rom.rodata : { *(.rom.rodata) *rom_c.o(.rodata .rodata.*) }
  /* ROM code runs from ROM: it cannot keep variables. */
  .rom.data : { *rom_c.o(.data .data.* .sdata .sdata.* .bss .bss.* .sbss .sbss.* COMMON) }
  ASSERT(SIZEOF(.rom.data) == 0, "the boot code keeps variables, but it runs from ROM")

  .kernel 0x00000500 : AT(0xBFC10000) {
    __kernel_ram_lo = .;
    KEEP(*(.kernel.text)) *kernel.o(.text .text.*)
  }
  .kdata : AT(LOADADDR(.kernel) + SIZEOF(.kernel)) {
    *kernel.o(.rodata .rodata.*)
    /* A zero word before each table, so that neither runs on from what
     * lies before it for a reader walking the image. */
    LONG(0) *kernel.o(.ktables.b0) LONG(0) *kernel.o(.ktables.c0)
    . = ALIGN(16); __kernel_ram_hi = .;
  }
  __kernel_rom = LOADADDR(.kernel);
  __kernel_rom_off = __kernel_rom - 0xBFC00000;

  .kvars : AT(LOADADDR(.kdata) + SIZEOF(.kdata)) {
    __kvars = .; *kernel.o(.data .data.* .sdata .sdata.*) . = ALIGN(4); __kvars_end = .;
  }
  __kvars_rom = LOADADDR(.kvars);
  .kbss (NOLOAD) : { __kbss = .; *kernel.o(.bss .bss.* .sbss .sbss.* COMMON) . = ALIGN(4); __kbss_end = .; }
  ASSERT(__kbss_end <= 0xA000, "the kernel's variables run into its heap at 0xA000")

  .a0table 0x00000200 : AT(LOADADDR(.kvars) + SIZEOF(.kvars)) {
    __a0table = .; KEEP(*kernel.o(.a0table)) __a0table_end = .;
  }
  __a0table_rom = LOADADDR(.a0table);
  ASSERT(__a0table_end <= 0x500, "the A0h table runs into the kernel")
  ASSERT(__a0table_rom + SIZEOF(.a0table) <= 0xBFC20000, "the kernel runs into the shell in the ROM")

  .shell 0x80030000 : AT(0xBFC20000) { __shell_ram = .; KEEP(*(.shell.text)) . = ALIGN(16); __shell_ram_end = .; }
  __shell_rom = LOADADDR(.shell);
  __shell_rom_off = __shell_rom - 0xBFC00000;
  __shell_size = __shell_ram_end - __shell_ram;

  .exe 0xBFC30000 : AT(0xBFC30000) { __exe_rom = .; KEEP(*(.rom.exe)) __exe_rom_end = .; }
  __exe_size = __exe_rom_end - __exe_rom;

  /DISCARD/ : { *(.text) *(.data) *(.bss) *(.rodata*) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}

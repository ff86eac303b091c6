/* The BIOS's embedded program: code and constants from 0x80010000, no data that
 * would need a loader. */
ENTRY(_start)
SECTIONS
{
  .text 0x80010000 : { KEEP(*(.text.start)) *(.text*) *(.rodata*) }
  /DISCARD/ : { *(.data) *(.bss) *(.sbss) *(.sdata) *(.MIPS.abiflags) *(.reginfo) *(.pdr) *(.comment) *(.gnu.attributes) }
}

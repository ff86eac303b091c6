/* Programs the BIOS boots: text, constants and data from the program's
 * base (__program_base, given to the linker; each program has its own, so
 * that their routines can be translated together with the kernel), BSS
 * after them (cleared by the kernel, not by the program). */
OUTPUT_ARCH(mips)
ENTRY(_start)
SECTIONS {
    . = __program_base;
    .text : { KEEP(*(.text.start)) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) *(.sdata .sdata.*) }
    . = ALIGN(16);
    _gp = . + 0x7FF0;
    __text_end = .;
    .bss (NOLOAD) : { *(.bss .bss.* .sbss .sbss.* COMMON) }
    /DISCARD/ : { *(.MIPS.abiflags) *(.reginfo) *(.comment) *(.pdr) *(.gnu.attributes) *(.note*) *(.mdebug*) }
}

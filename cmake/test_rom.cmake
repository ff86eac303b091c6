# The BIOS of bios/: a kernel, boot code and shell of the project's own
# with an embedded program, built with the cross compiler. bios/ translates
# it into the bundled backend tovalin carries; the tests translate the same
# image into a backend of their own.
find_program(QV_ROM_GCC mipsel-linux-gnu-gcc)
find_program(QV_ROM_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT QV_ROM_GCC OR NOT QV_ROM_OBJCOPY)
  message(FATAL_ERROR "the BIOS needs mipsel-linux-gnu-gcc and mipsel-linux-gnu-objcopy "
                      "(gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu, see tools/install-deps.sh)")
endif()

set(QV_ROM_SRC ${PROJECT_SOURCE_DIR}/bios)
# Loop idioms stay loops: the kernel is the one that provides memcpy.
set(QV_ROM_CFLAGS -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0
    -ffreestanding -nostdlib -fno-builtin -mno-check-zero-division -no-pie -static
    -Wl,--build-id=none -O2 -fno-jump-tables -fno-tree-loop-distribute-patterns -Wall -Wextra -Werror)

# Guest programs (the tests' and the first-run demo): bare-metal R3000 code.
set(QV_GUEST_CFLAGS -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0
    -ffreestanding -nostdlib -fno-builtin -mno-check-zero-division -no-pie -static
    -Wl,--build-id=none -O2 -Wall -Wextra -Werror)

# A translated routine is one long function that calls the contract's
# inline helpers at every instruction; the default growth limits stop
# inlining them after the first few hundred. A routine is never counted
# as large either: the large-function limit, its size times the growth,
# cut the game loop's main routine off halfway once it had grown, and a
# larger growth figure only wraps that product for other routines.
set(QV_GEN_COPTS --param=large-function-growth=100000 --param=inline-unit-growth=100000
    --param=large-function-insns=100000000 --param=max-inline-insns-single=1000)

file(GLOB QV_BIOS_KERNEL_SOURCES CONFIGURE_DEPENDS ${QV_ROM_SRC}/kernel/*.c ${QV_ROM_SRC}/kernel/*.S)
set(QV_BIOS_ROM_C_SOURCES ${QV_ROM_SRC}/boot.c ${QV_ROM_SRC}/kcall.S)
set(QV_BIOS_HEADERS ${QV_ROM_SRC}/rom.h ${QV_ROM_SRC}/include/kcall.h ${QV_ROM_SRC}/kernel/kernel.h)

# Builds out_dir/rom.elf (and the embedded program out_dir/embedded.bin).
function(qv_build_test_rom out_dir)
  file(MAKE_DIRECTORY ${out_dir})
  set(inc -I${QV_ROM_SRC} -I${QV_ROM_SRC}/include -I${QV_ROM_SRC}/kernel)
  add_custom_command(OUTPUT ${out_dir}/embedded.bin
    COMMAND ${QV_ROM_GCC} ${QV_ROM_CFLAGS} ${inc} -T ${QV_ROM_SRC}/embedded/exe.ld
            -o ${out_dir}/embedded.elf ${QV_ROM_SRC}/embedded/exe_crt.S ${QV_ROM_SRC}/embedded/embedded.c
    COMMAND ${QV_ROM_OBJCOPY} -O binary ${out_dir}/embedded.elf ${out_dir}/embedded.bin
    DEPENDS ${QV_ROM_SRC}/embedded/exe_crt.S ${QV_ROM_SRC}/embedded/embedded.c ${QV_ROM_SRC}/embedded/exe.ld
            ${QV_BIOS_HEADERS}
    COMMENT "BIOS: embedded program"
    VERBATIM)
  add_custom_command(OUTPUT ${out_dir}/rom.elf
    COMMAND ${QV_ROM_GCC} ${QV_ROM_CFLAGS} ${inc} -r -o ${out_dir}/kernel.o ${QV_BIOS_KERNEL_SOURCES}
    COMMAND ${QV_ROM_GCC} ${QV_ROM_CFLAGS} ${inc} -r -o ${out_dir}/rom_c.o ${QV_BIOS_ROM_C_SOURCES}
    COMMAND ${QV_ROM_GCC} ${QV_ROM_CFLAGS} ${inc} -Wa,-I${out_dir} -T ${QV_ROM_SRC}/rom.ld
            -o ${out_dir}/rom.elf ${QV_ROM_SRC}/reset.S ${QV_ROM_SRC}/shell.S ${out_dir}/kernel.o ${out_dir}/rom_c.o
    DEPENDS ${QV_BIOS_KERNEL_SOURCES} ${QV_BIOS_ROM_C_SOURCES} ${QV_ROM_SRC}/reset.S ${QV_ROM_SRC}/shell.S
            ${QV_ROM_SRC}/rom.ld ${QV_BIOS_HEADERS} ${out_dir}/embedded.bin
    COMMENT "BIOS: image"
    VERBATIM)
endfunction()

# Translates out_dir/rom.elf with layout into the static library target
# (source out_dir/<target>.c) and writes the image to rom_out.
function(qv_translated_rom target out_dir layout rom_out)
  get_filename_component(rom_dir ${rom_out} DIRECTORY)
  add_custom_command(OUTPUT ${out_dir}/${target}.c ${rom_out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${rom_dir}
    COMMAND psxgen --elf ${out_dir}/rom.elf --layout ${layout} --out ${out_dir}/${target}.c --rom-out ${rom_out}
    DEPENDS psxgen ${out_dir}/rom.elf ${layout}
    COMMENT "BIOS: translating for ${target}"
    VERBATIM)
  # The kernel's translation is one large source (about 1.3 MB of C): with
  # the growth limits lifted it takes minutes to compile, against seconds
  # at the default limits, and the kernel is a small share of any run.
  add_library(${target} STATIC ${out_dir}/${target}.c)
  target_link_libraries(${target} PUBLIC quorvalen_runtime)
  set_source_files_properties(${out_dir}/${target}.c PROPERTIES LANGUAGE C)
endfunction()

# Writes the layout of the bundled backend (the ROM's layout marked
# bundled, with the bundled prefix) to out_file.
function(qv_bundled_layout out_file)
  file(READ ${QV_ROM_SRC}/rom.layout text)
  string(REGEX REPLACE "prefix +QvTestRom" "prefix QvBundledRom" text "${text}")
  string(REGEX REPLACE "bundled +0" "bundled 1" text "${text}")
  # Written only when it changes: a rewrite at every configure would make
  # the bundled BIOS be translated and compiled again each time.
  set(old "")
  if(EXISTS ${out_file})
    file(READ ${out_file} old)
  endif()
  if(NOT "${old}" STREQUAL "${text}")
    file(WRITE ${out_file} "${text}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${QV_ROM_SRC}/rom.layout)
endfunction()

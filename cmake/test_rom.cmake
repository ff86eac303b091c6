# The project's test ROM: a small kernel and shell with an embedded test
# EXE, built with the cross compiler. The tests translate it into their own
# backend; tovalin carries it as its bundled BIOS.
find_program(QV_ROM_GCC mipsel-linux-gnu-gcc)
find_program(QV_ROM_OBJCOPY mipsel-linux-gnu-objcopy)
if(NOT QV_ROM_GCC OR NOT QV_ROM_OBJCOPY)
  message(FATAL_ERROR "the test ROM needs mipsel-linux-gnu-gcc and mipsel-linux-gnu-objcopy "
                      "(gcc-mipsel-linux-gnu and binutils-mipsel-linux-gnu, see tools/install-deps.sh)")
endif()

set(QV_ROM_SRC ${PROJECT_SOURCE_DIR}/tests/guest/rom)
set(QV_ROM_CFLAGS -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0
    -ffreestanding -nostdlib -fno-builtin -mno-check-zero-division -no-pie -static
    -Wl,--build-id=none -O2 -fno-jump-tables -Wall -Wextra -Werror)

# Guest programs (the tests' and the first-run demo): bare-metal R3000 code.
set(QV_GUEST_CFLAGS -march=r3000 -mabi=32 -EL -msoft-float -mno-abicalls -fno-pic -G0
    -ffreestanding -nostdlib -fno-builtin -mno-check-zero-division -no-pie -static
    -Wl,--build-id=none -O2 -Wall -Wextra -Werror)

# A translated routine is one long function that calls the contract's
# inline helpers at every instruction; the default growth limits stop
# inlining them after the first few hundred.
set(QV_GEN_COPTS --param=large-function-growth=100000 --param=inline-unit-growth=100000
    --param=max-inline-insns-single=1000)

# Builds out_dir/rom.elf (and the embedded out_dir/test_exe.bin).
function(qv_build_test_rom out_dir)
  file(MAKE_DIRECTORY ${out_dir})
  add_custom_command(OUTPUT ${out_dir}/test_exe.bin
    COMMAND ${QV_ROM_GCC} ${QV_ROM_CFLAGS} -I${QV_ROM_SRC} -T ${QV_ROM_SRC}/exe.ld
            -o ${out_dir}/test_exe.elf ${QV_ROM_SRC}/exe_crt.S ${QV_ROM_SRC}/exe.c
    COMMAND ${QV_ROM_OBJCOPY} -O binary ${out_dir}/test_exe.elf ${out_dir}/test_exe.bin
    DEPENDS ${QV_ROM_SRC}/exe_crt.S ${QV_ROM_SRC}/exe.c ${QV_ROM_SRC}/exe.ld ${QV_ROM_SRC}/rom.h
    COMMENT "Test ROM: test EXE"
    VERBATIM)
  add_custom_command(OUTPUT ${out_dir}/rom.elf
    COMMAND ${QV_ROM_GCC} ${QV_ROM_CFLAGS} -I${QV_ROM_SRC} -Wa,-I${out_dir} -T ${QV_ROM_SRC}/rom.ld
            -o ${out_dir}/rom.elf ${QV_ROM_SRC}/reset.S ${QV_ROM_SRC}/kernel.S ${QV_ROM_SRC}/shell.S
            ${QV_ROM_SRC}/shell_disc.c
    DEPENDS ${QV_ROM_SRC}/reset.S ${QV_ROM_SRC}/kernel.S ${QV_ROM_SRC}/shell.S ${QV_ROM_SRC}/shell_disc.c
            ${QV_ROM_SRC}/rom.ld
            ${QV_ROM_SRC}/rom.h ${out_dir}/test_exe.bin
    COMMENT "Test ROM: image"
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
    COMMENT "Test ROM: translating for ${target}"
    VERBATIM)
  add_library(${target} STATIC ${out_dir}/${target}.c)
  target_compile_options(${target} PRIVATE ${QV_GEN_COPTS})
  target_link_libraries(${target} PUBLIC quorvalen_runtime)
  set_source_files_properties(${out_dir}/${target}.c PROPERTIES LANGUAGE C)
endfunction()

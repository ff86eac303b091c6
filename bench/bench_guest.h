// The benches' guest set-up: a blank BIOS written to a temporary file, the
// console booted from it (with the devices' own boot when asked) and a
// guest program loaded. A failure is printed under the bench's name.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "guest_devices.h"
#include "guest_harness.h"

inline bool bench_boot_program(const char *bench, const char *program, CPUState *cpu, bool devices) {
    const std::string bios = (std::filesystem::temp_directory_path() /
                              ("qv_" + std::string(bench) + "_" + std::to_string(getpid()) + ".bin"))
                                 .string();
    std::string err;
    if (!qv_guest_write_blank_bios(bios, &err)) {
        std::fprintf(stderr, "quorvalen: %s: %s\n", bench, err.c_str());
        return false;
    }
    qv_guest_boot(bios, cpu);
    if (devices) qv_guest_devices_boot();
    std::filesystem::remove(bios);
    if (!qv_guest_load_exe(cpu, qv_guest_program(program), &err)) {
        std::fprintf(stderr, "quorvalen: %s: %s\n", bench, err.c_str());
        return false;
    }
    return true;
}

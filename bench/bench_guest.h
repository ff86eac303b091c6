// The benches' guest set-up: a blank BIOS written to a temporary file, the
// console booted from it (with the devices' own boot when asked) and a
// guest program loaded. A failure is printed under the bench's name.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include "guest_devices.h"
#include "guest_harness.h"

// The path of a blank BIOS written for this bench, or an empty text when it
// could not be written. The caller removes the file.
inline std::string bench_blank_bios(const char *bench) {
    const std::string bios = (std::filesystem::temp_directory_path() /
                              ("qv_" + std::string(bench) + "_" + std::to_string(getpid()) + ".bin"))
                                 .string();
    std::string err;
    if (qv_guest_write_blank_bios(bios, &err)) return bios;
    std::fprintf(stderr, "quorvalen: %s: %s\n", bench, err.c_str());
    return {};
}

// Boots the console from bios and loads the guest program.
inline bool bench_load_program(const char *bench, const std::string &bios, const char *program, CPUState *cpu,
                               bool devices) {
    qv_guest_boot(bios, cpu);
    if (devices) qv_guest_devices_boot();
    std::string err;
    if (qv_guest_load_exe(cpu, qv_guest_program(program), &err)) return true;
    std::fprintf(stderr, "quorvalen: %s: %s\n", bench, err.c_str());
    return false;
}

// Both, with the BIOS file removed afterwards.
inline bool bench_boot_program(const char *bench, const char *program, CPUState *cpu, bool devices) {
    const std::string bios = bench_blank_bios(bench);
    if (bios.empty()) return false;
    const bool ok = bench_load_program(bench, bios, program, cpu, devices);
    std::filesystem::remove(bios);
    return ok;
}

// The median time of 21 calls of f, in milliseconds.
template <class F> double bench_median_ms(F &&f) {
    std::vector<double> t;
    for (int i = 0; i < 21; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

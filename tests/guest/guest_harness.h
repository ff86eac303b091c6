// Host side of the guest test programs: boots the bus on a blank BIOS
// image, writes a PS-X EXE into RAM and runs it until it returns to the
// host or a budget of frames has passed, then reads the results block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "guest.h"
#include "psx_cpu.h"

// The address the harness plants in r31: the program returning there has
// finished. Nothing else lives there.
constexpr uint32_t kQvGuestExitPc = 0x80000F00u;
// Guest cycles in one frame at 60 Hz.
constexpr uint64_t kQvGuestFrameCycles = 33868800u / 60u;

struct QvGuestRun {
    bool finished = false; // the program returned to the host
    uint32_t stop_pc = 0;  // where the run stopped otherwise
    std::string error;     // why it stopped, when it did not finish
    uint64_t insns = 0;    // instructions interpreted
    uint64_t cycles = 0;   // guest cycles that passed
};

// Writes a 512 KiB all-zero BIOS image (the programs never run it).
bool qv_guest_write_blank_bios(const std::string &path, std::string *err);
// Brings up the bus, guest time, dirty-RAM tracking, the GPU on the
// software backend, DMA, root counters, the interrupt controller and the
// CPU context.
void qv_guest_boot(const std::string &bios_path, CPUState *cpu);
// Loads a PS-X EXE into RAM, marks its text interpretable and points the
// context at its entry with r31 = kQvGuestExitPc.
bool qv_guest_load_exe(CPUState *cpu, const std::string &path, std::string *err);
// Runs from the context's PC under psx_scheduler_run with an empty test
// backend active (every PC but the exit goes to the dirty-RAM dispatch),
// until the program returns or the frame budget is used up. This is the one
// place that decides how guest code is driven.
QvGuestRun qv_guest_run(CPUState *cpu, uint32_t frames);
// The results block in guest RAM.
const QvGuestResults *qv_guest_results();
QvGuestResults *qv_guest_results_mut();
// Path of a built guest program.
std::string qv_guest_program(const char *name);

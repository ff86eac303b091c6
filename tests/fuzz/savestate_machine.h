// A whole machine for the container fuzz target and its seed: the bus on
// a blank BIOS image, guest time, the GPU on the software backend, DMA,
// root counters, interrupts, MDEC, SPU, SIO and a CD-ROM drive without a
// disc, and the CPU context.
#pragma once

#include <string>

#include "cdrom/cdrom.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "core/timers.h"
#include "fuzz_support.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "mdec/mdec.h"
#include "psx_cpu.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace qvfuzz {

inline void boot_machine(CPUState *cpu) {
    const std::string bios = write_scratch("bios.bin", std::string(512 * 1024, '\0'));
    psx_ram_reset_size_request();
    psx_cycles_reset_for_boot();
    memory_init(bios.c_str());
    dirty_ram_reset_for_boot();
    gr_set_backend(0);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    mdec_init();
    spu_init();
    sio_init();
    cdrom_init(nullptr);
    psx_cpu_state_init(cpu);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_STATUS]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
}

// Header values the fuzz target and its seed share.
constexpr uint32_t kStateBios = 0x0B105EEDu;
constexpr uint32_t kStateEntry = 0x80010000u;

} // namespace qvfuzz

// Device bring-up and handler dispatch for the guest test programs.
#include "guest_devices.h"

#include "cdrom/cdrom.h"
#include "core/dma.h"
#include "core/exceptions.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "exec/dirty_ram_interp.h"
#include "gpu/gpu.h"
#include "psx_cpu.h"
#include "sio/sio.h"
#include "spu/spu.h"

namespace {

// Exception delivery calls this with the handler's address and expects it
// to run until the handler's RFE leaves through the delivery's escape. The
// blank BIOS has no dispatch image, so the handler (RAM code) goes straight
// to the interpreter. On the guest-execution road: plain locals only.
void run_handler(CPUState *cpu, uint32_t pc) {
    for (uint32_t steps = 0; pc != 0 && steps < 1000000u; steps++) {
        cpu->pc = 0;
        if (!dirty_ram_dispatch(cpu, pc, 0)) return;
        pc = cpu->pc;
    }
}

} // namespace

void qv_guest_devices_boot() {
    interrupts_init();
    timers_init();
    dma_init();
    gpu_init();
    sio_init();
    spu_init();
    cdrom_init(nullptr);
    psx_exception_set_dispatch(run_handler);
}

bool qv_guest_devices_mount(const char *image_path) {
    cdrom_init(image_path);
    return cdrom_has_disc() != 0;
}

// Loading and running guest test programs.
#include "guest_harness.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "cdrom/cdrom_seams.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/timers.h"
#include "gpu/gpu.h"
#include "gpu/gpu_render.h"
#include "mdec/mdec.h"
#include "exec/psx_exception_calls.h"
#include "core/kernel_bless.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_ram_geometry.h"
#include "exec/dirty_ram_interp.h"
#include "exec/lockstep.h"
#include "exec/psx_bios_backend.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/psx_scheduler.h"
#include "platform/publish_file.h"
#include "savestate/savestate_container.h"

namespace {

uint32_t rd32(const std::vector<uint8_t> &b, size_t off) {
    return uint32_t(b[off]) | uint32_t(b[off + 1]) << 8 | uint32_t(b[off + 2]) << 16 | uint32_t(b[off + 3]) << 24;
}

} // namespace

bool qv_guest_write_blank_bios(const std::string &path, std::string *err) {
    std::vector<uint8_t> rom(PSX_BIOS_BYTES, 0);
    char why[256];
    if (psx_publish_file(path.c_str(), rom.data(), rom.size(), why, sizeof why)) return true;
    if (err) *err = path + ": " + why;
    return false;
}

void qv_guest_boot(const std::string &bios_path, CPUState *cpu) {
    psx_ram_reset_size_request();
    psx_cycles_reset_for_boot();
    // A boot does not decide the load-delay model (the host sets it once);
    // a machine of the tests starts undecided, as at power on, whatever an
    // earlier case chose.
    g_psx_clock.load_delay = -1;
    // No lockstep recording or replay watches the new machine's bus.
    ls_reset();
    // No earlier session's disc roster names the new machine's discs in
    // its saves.
    cdrom_set_disc_selected_listener(nullptr);
    boot_state_set_disc_identity(nullptr);
    memory_init(bios_path.c_str());
    dirty_ram_reset_for_boot();
    psx_kernel_bless_reset_for_boot();
    g_dirty_ram.text_image_lo = 0x10000u;
    g_dirty_ram.overlay_region_floor = 0x10000u;
    gr_set_backend(0);
    gpu_init();
    dma_init();
    timers_init();
    interrupts_init();
    // The MDEC's recent-decode mark tells the widescreen engine a movie is
    // playing; an earlier test's decode must not carry into this boot.
    mdec_init();
    psx_cpu_state_init(cpu);
    memory_set_sr_ptr(&cpu->cop0[PSX_COP0_STATUS]);
    psx_irq_set_cause_ptr(&cpu->cop0[PSX_COP0_CAUSE]);
}

bool qv_guest_load_exe(CPUState *cpu, const std::string &path, std::string *err) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (err) *err = path + ": cannot be read";
        return false;
    }
    std::vector<uint8_t> exe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (exe.size() < 2048 || std::memcmp(exe.data(), "PS-X EXE", 8) != 0) {
        if (err) *err = path + ": not a PS-X EXE (no \"PS-X EXE\" header)";
        return false;
    }
    const uint32_t pc0 = rd32(exe, 0x10), gp0 = rd32(exe, 0x14), t_addr = rd32(exe, 0x18);
    const uint32_t t_size = rd32(exe, 0x1C), s_addr = rd32(exe, 0x30), s_size = rd32(exe, 0x34);
    const uint32_t phys = t_addr & 0x1FFFFFFFu;
    if (t_size > exe.size() - 2048 || phys < 0x10000u || phys >= psx_ram_size() || t_size > psx_ram_size() - phys) {
        if (err) *err = path + ": text of " + std::to_string(t_size) + " bytes does not fit RAM";
        return false;
    }
    std::memcpy(memory_get_ram_ptr() + phys, exe.data() + 2048, t_size);
    dirty_ram_mark_executable_range(phys, t_size);
    cpu->pc = pc0;
    cpu->gpr[28] = gp0;
    if (s_addr) cpu->gpr[29] = s_addr + s_size;
    cpu->gpr[31] = kQvGuestExitPc;
    return true;
}

namespace {

// The test backend: an image with no kernel or shell window whose only
// native routine is the exit address, so every other PC goes to the
// dirty-RAM dispatch, as RAM code with no translation does.
bool s_exit_reached;
void exit_routine(CPUState *ctx) {
    s_exit_reached = true;
    ctx->pc = 0;
}

const struct psx_bios_image kTestImage = {0, 0, 0, 0, 0, PSX_BIOS_BYTES, 0, 0, "", "QV-GUEST-TEST", 0};
const psx_dispatch_entry kTestTable[] = {{kQvGuestExitPc & 0x1FFFFFFFu, 0, exit_routine}};
const psx_dispatch_image kTestDispatch = {&kTestImage, kTestTable, 1, 0, 0, nullptr, 0};

void test_dispatch(CPUState *c, uint32_t pc) { psx_dispatch_loop(&kTestDispatch, c, pc, 0); }
int test_dispatch_call(CPUState *c, uint32_t pc, uint32_t ret) { return psx_dispatch_loop(&kTestDispatch, c, pc, ret); }

const psx_bios_backend kTestBackend = {&kTestImage, test_dispatch, test_dispatch_call, nullptr, 0, nullptr, 0};

// The frame budget, checked at each step of the dispatch loop (at the
// latest every million interpreted instructions): once it is used up the
// run is sent to the exit address.
uint64_t s_limit;
bool s_budget_used;
uint32_t s_budget_pc;

int budget_hook(CPUState *ctx, uint32_t phys) {
    if (s_budget_used || psx_get_cycle_count() < s_limit) return 0;
    s_budget_used = true;
    s_budget_pc = phys | 0x80000000u;
    ctx->gpr[31] = kQvGuestExitPc;
    return 1;
}

} // namespace

QvGuestRun qv_guest_run(CPUState *cpu, uint32_t frames) {
    QvGuestRun run;
    const uint64_t insns0 = g_interp.insns_run;
    const uint64_t start = psx_get_cycle_count();
    s_limit = start + uint64_t(frames) * kQvGuestFrameCycles;
    s_budget_used = false;
    s_exit_reached = false;
    // The program runs as guest code does: the scheduler over the active
    // backend, with interrupts delivered to the program's own handler.
    if (psx_bios_activate(&kTestBackend) != 1) {
        run.error = "the test backend could not be activated";
        return run;
    }
    g_psx_dispatch.bios_hle_hook = budget_hook;
    const uint32_t entry = cpu->pc;
    psx_scheduler_run(cpu);
    g_psx_dispatch.bios_hle_hook = nullptr;
    psx_cyc_batch_flush();
    if (s_budget_used) {
        run.error = "frame budget used up";
        run.stop_pc = s_budget_pc;
    } else if (s_exit_reached) {
        run.finished = true;
    } else {
        run.error = "the run ended before the program returned";
        run.stop_pc = cpu->pc ? cpu->pc : entry;
    }
    run.insns = g_interp.insns_run - insns0;
    run.cycles = psx_get_cycle_count() - start;
    return run;
}

const QvGuestResults *qv_guest_results() {
    return reinterpret_cast<const QvGuestResults *>(memory_get_ram_ptr() + QV_GUEST_RESULTS_PHYS);
}

QvGuestResults *qv_guest_results_mut() {
    return reinterpret_cast<QvGuestResults *>(memory_get_ram_ptr() + QV_GUEST_RESULTS_PHYS);
}

std::string qv_guest_program(const char *name) { return std::string(QV_GUEST_DIR) + "/" + name + ".exe"; }

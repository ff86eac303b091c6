// Machine-state containers as a load takes them from a file: checked,
// then loaded quietly into a whole machine (which is put back from a
// baseline after every load that went through), and through the checked
// road whose veto refuses every PC.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "savestate/savestate_container.h"
#include "savestate_machine.h"

namespace {
CPUState s_cpu;
uint8_t *s_base;
size_t s_base_len;
int refuse_pc(uint32_t) { return 0; }
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    qvfuzz::boot_machine(&s_cpu);
    return boot_state_save_buffer_raw(&s_cpu, qvfuzz::kStateBios, qvfuzz::kStateEntry, &s_base, &s_base_len) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    char reason[256];
    boot_state_check_buffer(data, size, qvfuzz::kStateBios, qvfuzz::kStateEntry, reason, sizeof reason);
    boot_state_load_buffer_checked(data, size, qvfuzz::kStateBios, qvfuzz::kStateEntry, &s_cpu, refuse_pc);
    if (boot_state_load_buffer_quiet(data, size, qvfuzz::kStateBios, qvfuzz::kStateEntry, &s_cpu) &&
        !boot_state_load_buffer_quiet(s_base, s_base_len, qvfuzz::kStateBios, qvfuzz::kStateEntry, &s_cpu))
        std::abort();
    return 0;
}

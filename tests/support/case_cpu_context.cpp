// A case's CPU lives and dies with the case (a local or a fixture member),
// but the bus keeps a pointer to its Status word, the interrupt controller
// one to its Cause word and the debug hooks one to the CPU itself. When the
// unit tests run in one process, a later case that touches the bus, raises
// a line or records a GPU upload without booting a new machine would read
// or write through the dead CPU. Every case therefore ends with no CPU
// context bound, as a fresh process starts.
#include <gtest/gtest.h>

#include "core/interrupts.h"
#include "core/memory.h"
#include "diag/debug_server.h"

namespace {

class CaseCpuContext : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override {
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
        debug_server_set_cpu(nullptr);
    }
};

const bool kRegistered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new CaseCpuContext);
    return true;
}();

} // namespace

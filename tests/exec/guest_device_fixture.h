// The fixture of the device guest programs: a blank BIOS, the devices
// brought up, one program run to its end and its values read back.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "guest_devices.h"
#include "guest_harness.h"
#include "support/test_support.h"

class GuestDeviceProgram : public ::testing::Test {
protected:
    void SetUp() override {
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        qv_guest_devices_boot();
    }

    // Loads and runs a program to its end; returns its values.
    std::vector<uint32_t> run(const char *name, uint32_t param = 0, uint32_t frames = 600) {
        std::string err;
        EXPECT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program(name), &err)) << err;
        qv_guest_results_mut()->param = param;
        last = qv_guest_run(&cpu, frames);
        const QvGuestResults *r = qv_guest_results();
        EXPECT_TRUE(last.finished) << name << ": " << last.error << " at 0x" << std::hex << last.stop_pc;
        EXPECT_EQ(r->magic, QV_GUEST_MAGIC);
        EXPECT_EQ(r->done, 1u);
        EXPECT_LE(r->count, QV_GUEST_MAX_VALUES);
        return std::vector<uint32_t>(r->values, r->values + std::min<uint32_t>(r->count, QV_GUEST_MAX_VALUES));
    }

    qvtest::TempDir tmp;
    CPUState cpu{};
    QvGuestRun last;
};

// A scripted device for the cycle accounting: it fires at listed cycles,
// records every step it is given, and answers "cycles to next event" from
// its own position, the way a closed-form device does.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/guest_cycle_scale.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"

namespace qvtest {

struct ScriptedDevice {
    uint64_t pos = 0;               // cycle the device has been stepped to
    std::vector<uint64_t> events;   // absolute cycles at which it fires
    std::vector<uint32_t> steps;    // every step length it received
    std::vector<uint32_t> fired_on; // step length of each step that fired
    uint32_t services = 0;          // scheduled-event runs seen

    static inline ScriptedDevice *current = nullptr;

    static void advance(uint32_t k) {
        ScriptedDevice &d = *current;
        d.pos += k;
        d.steps.push_back(k);
        for (uint64_t e : d.events)
            if (e == d.pos) d.fired_on.push_back(k);
    }
    static uint32_t to_event() {
        ScriptedDevice &d = *current;
        for (uint64_t e : d.events)
            if (e > d.pos) return static_cast<uint32_t>(e - d.pos);
        return PSX_NO_EVENT;
    }
    static void scheduled() { current->services++; }
};

// Boots guest time, unscaled, with only the scripted device on the table.
class GuestTimeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ScriptedDevice::current = &dev;
        table = PsxDeviceTable{};
        table.advance[PSX_DEV_STEP_SIO] = ScriptedDevice::advance;
        table.cycles_to_event[PSX_DEV_EVT_SIO] = ScriptedDevice::to_event;
        table.scheduled_events = ScriptedDevice::scheduled;
        psx_devices_set_table(&table);
        psx_guest_cycle_scale_reset();
        psx_cycles_reset_for_boot();
    }
    // Guest time is left as a boot has it: no batch, limit or deadline of
    // the scripted device for a later case to charge into.
    void TearDown() override {
        psx_devices_set_table(nullptr);
        psx_guest_cycle_scale_reset();
        psx_cycles_reset_for_boot();
    }

    // Places guest time at `now` with every device synced there and the
    // deadline at `deadline`.
    void place(uint64_t now, uint64_t deadline) {
        g_psx_clock.cycle_count = now;
        psx_devices_set_synced_cycle(now);
        dev.pos = now;
        g_psx_clock.next_service_cycle = deadline;
    }

    ScriptedDevice dev;
    PsxDeviceTable table{};
};

} // namespace qvtest

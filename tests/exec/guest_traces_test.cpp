// The traces fed by a booted guest program under the scheduler: its
// function entries in call order with the game started at its entry, the
// translator redirecting the Shift-JIS line its text routine is handed,
// and the event ring holding a CD-ROM loader's drive commands and DMA
// transfers in the order they happened.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "diag/event_ring.h"
#include "diag/fntrace.h"
#include "guest_device_fixture.h"
#include "support/cd_image.h"
#include "xlate/text_xlate.h"

namespace {

using GuestTraces = GuestDeviceProgram;

TEST_F(GuestTraces, FunctionEntriesComeInCallOrderTheGameStartsAtItsEntryAndTextIsTranslated) {
    std::filesystem::create_directories(tmp.file("translations"));
    std::ofstream(tmp.file("translations") / "menu.toml")
        << "[[entry]]\nsrc_hex = \"835a815b837582b582dc82b782a9\"\nen = \"Save?\"\n";
    text_xlate_init(tmp.path().c_str(), "en");

    std::string err;
    ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program("fn_calls"), &err)) << err;
    const uint32_t entry = cpu.pc;
    // The ring starts empty, as in a new process.
    fntrace_reset();
    fntrace_set_game_range(entry, 0);
    fntrace_arm(-1);
    ASSERT_FALSE(fntrace_is_game_started());
    // The boot's scratch words at the bottom of RAM are wiped when the game starts.
    uint8_t *ram = memory_get_ram_ptr();
    for (int i = 0; i < 16; i++) ram[i] = static_cast<uint8_t>(0xA0 + i);
    last = qv_guest_run(&cpu, 60);
    ASSERT_TRUE(last.finished) << last.error;
    const QvGuestResults *r = qv_guest_results();
    ASSERT_GE(r->count, 6u);
    const uint32_t first = r->values[0], second = r->values[1], show = r->values[2];
    EXPECT_EQ(std::vector<uint32_t>(r->values + 3, r->values + 6), (std::vector<uint32_t>{1, 2, 3}));

    EXPECT_TRUE(fntrace_is_game_started());
    EXPECT_EQ(std::vector<uint8_t>(ram, ram + 16), std::vector<uint8_t>(16, 0)) << "low RAM cleared at the entry";
    PsxFnTraceEntry e;
    ASSERT_TRUE(fntrace_entry_at(0, &e));
    EXPECT_EQ(e.target, entry) << "the first entry is the program's own";
    std::vector<uint32_t> calls;
    for (uint64_t s = 0; s < fntrace_write_count(); s++) {
        ASSERT_TRUE(fntrace_entry_at(s, &e));
        if (e.target == first || e.target == second || e.target == show) calls.push_back(e.target);
        if (e.target == first && calls.size() == 1) {
            EXPECT_EQ(e.a0, 1u);
        }
    }
    EXPECT_EQ(calls, (std::vector<uint32_t>{first, second, first, show}));


    // "Save?" in full-width Shift-JIS is what the routine was handed.
    const std::vector<uint32_t> want = {0x82, 0x72, 0x82, 0x81, 0x82, 0x96, 0x82, 0x85, 0x81, 0x48};
    EXPECT_EQ(std::vector<uint32_t>(r->values + 6, r->values + r->count), want);
}

TEST_F(GuestTraces, TheEventRingHoldsALoadersDriveCommandsAndTransfersInOrder) {
    std::filesystem::create_directories(tmp.file("root"));
    std::vector<uint8_t> content(5000);
    for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i * 7);
    tmp.write("root/DATA.BIN", content);
    qvtest::cd::make_iso(tmp.file("root"), "QVGUEST", tmp.file("disc.iso"));
    ASSERT_TRUE(qv_guest_devices_mount(tmp.file("disc.iso").c_str()));
    const qvtest::RecordersOn recorders; // the ring records only then
    event_ring_clear();
    run("dev_cdrom", 0, 120);

    // The drive's commands as they were executed, each DMA transfer of
    // channel 3 started and done in turn, and time never going back.
    std::vector<uint32_t> commands;
    int kicks = 0, dones = 0, cd_irqs = 0;
    bool open = false;
    uint64_t last_cycle = 0;
    PsxEventRecord ev;
    for (uint64_t s = 0; s < event_ring_total(); s++) {
        ASSERT_TRUE(event_ring_get(s, &ev)) << "the run fits the ring";
        EXPECT_GE(ev.cycle, last_cycle);
        last_cycle = ev.cycle;
        const unsigned detail = ev.mode_detail >> 8;
        if (ev.kind == EVENT_RING_ENQ && detail == 17) commands.push_back(ev.aux);
        if (ev.kind == EVENT_RING_ISTAT_RAISE && detail == 2) cd_irqs++;
        if (detail == 3 && ev.kind == EVENT_RING_DMA_KICK) {
            EXPECT_FALSE(open) << "a second transfer started before the first was done";
            open = true;
            kicks++;
            EXPECT_FALSE(commands.empty());
            if (!commands.empty()) {
                EXPECT_EQ(commands.back(), 0x06u) << "transfers follow a ReadN";
            }
        }
        if (detail == 3 && ev.kind == EVENT_RING_DMA_DONE) {
            EXPECT_TRUE(open);
            open = false;
            dones++;
        }
    }
    // Getstat, Setmode, then Setloc, ReadN and Pause for the descriptor,
    // the root directory and the file, and Getstat again.
    EXPECT_EQ(commands, (std::vector<uint32_t>{0x01, 0x0E, 0x02, 0x06, 0x09, 0x02, 0x06, 0x09, 0x02, 0x06, 0x09,
                                               0x01}));
    EXPECT_EQ(kicks, 3) << "the file's three sectors";
    EXPECT_EQ(dones, kicks);
    EXPECT_GT(cd_irqs, 8);
}

} // namespace

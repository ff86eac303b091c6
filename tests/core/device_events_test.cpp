// The devices' kept next events against a fresh ask of every device. With
// the self-check on, every ask of the deadline also asks each console
// device afresh; a kept answer that differs from the fresh one is counted.
// The device-heavy guest programs run interpreted and, where the generator
// translated them, natively; changes made from outside the device service
// (register writes, a loaded counter, a new frame period, an audio pump)
// must move the kept event at once.
#include <gtest/gtest.h>

#include <string>

#include "backend_run.h"
#include "cdrom/cdrom.h"
#include "core/dirty_ram.h"
#include "core/dma.h"
#include "core/interrupts.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "core/psx_devices_diag.h"
#include "core/psx_icache.h"
#include "core/timers.h"
#include "exec/dirty_ram_interp.h"
#include "exec/psx_bios_backend.h"
#include "gpu/psx_video_timing.h"
#include "guest_devices.h"
#include "guest_harness.h"
#include "interpreted_backend.h"
#include "sio/sio.h"
#include "support/cd_image.h"
#include "support/test_support.h"

extern "C" const psx_bios_backend QvGuest_devdiff_psx_bios_backend;
extern "C" const psx_bios_backend QvGuest_gameloop_psx_bios_backend;
extern "C" const psx_bios_backend QvGuest_devmix_psx_bios_backend;
extern "C" const psx_bios_backend QvGuest_runloops_psx_bios_backend;

namespace {

// What a fresh ask of every console device gives, as the deadline takes it.
uint32_t fresh_next_event() {
    uint32_t d = interrupts_cycles_to_vblank();
    auto take = [&d](uint32_t v) {
        if (v < d) d = v;
    };
    take(timers_cycles_to_irq(0xFFFFFFFFu));
    take(cdrom_cycles_to_irq(0xFFFFFFFFu));
    take(dma_cycles_to_internal_event());
    take(sio_cycles_to_irq(0xFFFFFFFFu));
    take(psx_spu_sample_event_cycles_to_next());
    return d;
}

class DeviceEvents : public ::testing::Test {
protected:
    void SetUp() override {
        boot();
        psx_devices_event_check_clear();
        psx_devices_event_check_set(1);
    }
    void TearDown() override {
        psx_devices_event_check_set(0);
        psx_set_midframe_audio_pump(nullptr);
        psx_video_timing_set_pal(0);
        // The boot bound Status and Cause to this fixture's context, which
        // goes with the fixture: a later test's store must not read it.
        memory_set_sr_ptr(nullptr);
        psx_irq_set_cause_ptr(nullptr);
    }

    void boot() {
        std::string err;
        const std::string bios = (tmp.path() / "bios.bin").string();
        ASSERT_TRUE(qv_guest_write_blank_bios(bios, &err)) << err;
        qv_guest_boot(bios, &cpu);
        qv_guest_devices_boot();
        psx_icache_reset();
        dirty_ram_ld_delay_discard();
    }

    void expect_no_mismatch(const char *what) {
        PsxDevEventCheck c;
        psx_devices_event_check_get(&c);
        EXPECT_GT(c.asks, 0u) << what << ": the check never ran";
        EXPECT_EQ(c.mismatches, 0u) << what << ": device " << c.first_device << " at cycle " << c.first_cycle
                                    << " answered " << c.first_fresh << ", its kept event said " << c.first_kept;
    }

    // A boot and a first service, which keeps every device's answer.
    void boot_and_service() {
        boot();
        psx_devices_event_check_clear();
        psx_advance_cycles(100);
        psx_devices_service_to_now();
    }

    // The next ask must already see a change, and every later one as the
    // devices run on from there.
    void expect_kept_follows(const char *what) {
        psx_devices_event_check_set(0);
        EXPECT_EQ(psx_devices_cycles_to_next_event(), fresh_next_event());
        psx_devices_event_check_set(1);
        for (int k = 0; k < 40; k++) psx_advance_cycles(1000);
        expect_no_mismatch(what);
    }

    qvtest::TempDir tmp;
    CPUState cpu{};
};

TEST_F(DeviceEvents, DeviceHeavyProgramsKeepTheAnswersAFreshAskGives) {
    // The CD-ROM loader reads a file of its own disc.
    std::filesystem::create_directories(tmp.file("root"));
    tmp.write("root/DATA.BIN", std::vector<uint8_t>(5000, 0x5A));
    const std::filesystem::path iso = tmp.file("disc.iso");
    qvtest::cd::make_iso(tmp.file("root"), "QVGUEST", iso);

    struct Case {
        const char *program;
        uint32_t param;
        uint32_t frames;         // budget of the interpreted run
        const psx_bios_backend *native; // the translated program, when there is one
        bool disc;
    } cases[] = {
        {"devdiff", 0, 600, &QvGuest_devdiff_psx_bios_backend, false},
        {"gameloop", 6, 600, &QvGuest_gameloop_psx_bios_backend, false},
        {"devmix", 0, 600, &QvGuest_devmix_psx_bios_backend, false},
        {"runloops", 0, 600, &QvGuest_runloops_psx_bios_backend, false},
        {"dev_dma", 0, 600, nullptr, false},
        {"dev_sio", 0, 600, nullptr, false},
        {"dev_spu", 1, 600, nullptr, false},
        {"irq", 0, 600, nullptr, false},
        {"dev_cdrom", 0, 120, nullptr, true},
    };
    for (const Case &c : cases) {
        for (const psx_bios_backend *backend : {static_cast<const psx_bios_backend *>(nullptr), c.native}) {
            SCOPED_TRACE(std::string(c.program) + (backend ? " native" : " interpreted"));
            boot();
            if (c.disc) {
                ASSERT_TRUE(qv_guest_devices_mount(iso.c_str()));
            }
            psx_devices_event_check_clear();
            std::string err;
            ASSERT_TRUE(qv_guest_load_exe(&cpu, qv_guest_program(c.program), &err)) << err;
            qv_guest_results_mut()->param = c.param;
            if (backend) {
                EXPECT_TRUE(qv_backend_run(&cpu, backend).activated);
            } else {
                const QvGuestRun run = qv_guest_run(&cpu, c.frames);
                EXPECT_TRUE(run.finished) << run.error;
            }
            EXPECT_EQ(qv_guest_results()->done, 1u);
            expect_no_mismatch(c.program);
            if (!c.native) break;
        }
    }
}

// Each change is made between two services, as the guest or the host
// makes it; the next ask must already see it, and every later one as the
// devices run on from there.
TEST_F(DeviceEvents, ChangesTheDeadlineDoesNotForeseeMoveTheKeptEvent) {
    struct Case {
        const char *what;
        void (*change)();
    } cases[] = {
        {"counter 2 armed on its target through the bus",
         [] {
             psx_write_word(0x1F801128u, 300u);
             psx_write_word(0x1F801124u, (1u << 3) | (1u << 4) | (1u << 6));
         }},
        {"counter 0 written through the bus", [] { psx_write_word(0x1F801100u, 0x1234u); }},
        // Armed for the wrap only, the counter resets at its target well
        // before: its next event moves back at every target.
        {"counter 2 reset at its target, armed for the wrap",
         [] {
             psx_write_word(0x1F801128u, 700u);
             psx_write_word(0x1F801124u, (1u << 3) | (1u << 5) | (1u << 6));
         }},
        {"the VBlank count loaded", [] { interrupts_set_cycles_since_vblank(g_psx_vblank_cycles - 40u); }},
        {"the video standard switched", [] { psx_video_timing_set_pal(1); }},
        {"an audio pump registered and the SPU's interrupt enabled",
         [] {
             psx_set_midframe_audio_pump([] {});
             psx_write_half(0x1F801DAAu, 1u << 6);
         }},
        {"a DMA channel started", [] {
             psx_write_word(0x1F8010F0u, 0x0FFFFFFFu);
             psx_write_word(0x1F8010E0u, 0x00001000u);
             psx_write_word(0x1F8010E4u, 64u);
             psx_write_word(0x1F8010E8u, 0x11000002u);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boot_and_service();
        c.change();
        psx_cyc_batch_flush();
        expect_kept_follows(c.what);
    }
}

// A guest polling a status register re-asks no device: only an access
// that changes what a device's answer looks at marks that device. Each row
// is made right after an ask, when every answer is kept.
TEST_F(DeviceEvents, AnAccessReasksOnlyTheDevicesItCanMove) {
    constexpr uint32_t kAllKnown = (1u << PSX_DEV_TIMED) - 1u;
    constexpr uint32_t kDma = 1u << PSX_DEV_EVT_DMA;
    struct Case {
        const char *what;
        void (*setup)();
        void (*access)();
        uint32_t reasked; // the devices the access must have asked again
    } cases[] = {
        {"GPUSTAT read", nullptr, [] { (void)psx_read_word(0x1F801814u); }, 0},
        {"GPUREAD read", nullptr, [] { (void)psx_read_word(0x1F801810u); }, 0},
        {"a GP0 no-op word", nullptr, [] { psx_write_word(0x1F801810u, 0u); }, 0},
        {"I_STAT read", nullptr, [] { (void)psx_read_word(0x1F801070u); }, 0},
        {"I_MASK read", nullptr, [] { (void)psx_read_half(0x1F801074u); }, 0},
        // No device's answer looks at the interrupt controller.
        {"I_STAT acknowledged", nullptr, [] { psx_write_word(0x1F801070u, 0u); }, 0},
        {"I_MASK written", nullptr, [] { psx_write_word(0x1F801074u, 0x7FFu); }, 0},
        {"a counting root counter's count read",
         [] {
             psx_write_word(0x1F801128u, 5000u);
             psx_write_word(0x1F801124u, (1u << 4) | (1u << 6));
         },
         [] { (void)psx_read_half(0x1F801120u); }, 0},
        // The read clears the reached bits, which no answer looks at.
        {"a root counter's mode read", nullptr, [] { (void)psx_read_word(0x1F801104u); }, 0},
        {"CD-ROM status read", nullptr, [] { (void)psx_read_byte(0x1F801800u); }, 0},
        {"CD-ROM response FIFO read", nullptr, [] { (void)psx_read_byte(0x1F801801u); }, 0},
        {"CD-ROM interrupt flags read", [] { psx_write_byte(0x1F801800u, 1u); },
         [] { (void)psx_read_byte(0x1F801803u); }, 0},
        {"SIO status read", nullptr, [] { (void)psx_read_half(0x1F801044u); }, 0},
        {"SIO data read", nullptr, [] { (void)psx_read_byte(0x1F801040u); }, 0},
        {"DMA interrupt register read", nullptr, [] { (void)psx_read_word(0x1F8010F4u); }, 0},
        {"GPU channel control read", nullptr, [] { (void)psx_read_word(0x1F8010A8u); }, 0},
        {"SPU status read", nullptr, [] { (void)psx_read_half(0x1F801DAEu); }, 0},
        {"MDEC status read", nullptr, [] { (void)psx_read_word(0x1F801824u); }, 0},
        // A byte DMA would take from the drive, or a word it would take
        // from the MDEC: DMA's answer looks at whether one is left.
        {"CD-ROM data FIFO read, its channel running",
         [] {
             psx_write_word(0x1F8010F0u, 0x0FFFFFFFu);
             psx_write_word(0x1F8010B0u, 0x00002000u);
             psx_write_word(0x1F8010B4u, 0x00010200u);
             psx_write_word(0x1F8010B8u, 0x11000000u);
         },
         [] { (void)psx_read_byte(0x1F801802u); }, kDma},
        {"MDEC data read", nullptr, [] { (void)psx_read_word(0x1F801820u); }, kDma},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boot_and_service();
        if (c.setup) c.setup();
        psx_cyc_batch_flush();
        // Every access brings the devices to now and asks afresh what
        // changed: the row's own access then starts with all kept.
        (void)psx_devices_cycles_to_next_event();
        ASSERT_EQ(g_psx_dev_events_known, kAllKnown);
        c.access();
        EXPECT_EQ(g_psx_dev_events_known ^ kAllKnown, c.reasked);
        expect_kept_follows(c.what);
    }
}


// A guest waiting on a register the devices' lag cannot change reads it
// without a device service while no event is due: the read leaves them
// where they are, and the counters are read ahead of them. A read the lag
// could change, a device at work or an event moved since the last service
// brings them to now first. Either way the read gives what it gives with
// the devices at now.
TEST_F(DeviceEvents, AReadTheLagCannotChangeLeavesTheDevicesWhereTheyAre) {
    psx_devices_event_check_set(0);
    struct Case {
        const char *what;
        void (*setup)();   // before the devices are brought to now
        void (*between)(); // after, before the 30 cycles the read lags
        uint32_t (*read)();
        bool serviced;
    } cases[] = {
        {"I_STAT", nullptr, nullptr, [] { return psx_read_word(0x1F801070u); }, false},
        {"I_MASK, a halfword", nullptr, nullptr, [] { return psx_read_half(0x1F801074u); }, false},
        {"GPUSTAT", nullptr, nullptr, [] { return psx_read_word(0x1F801814u); }, false},
        {"SPU status", nullptr, nullptr, [] { return psx_read_half(0x1F801DAEu); }, false},
        {"counter 0's count", nullptr, nullptr, [] { return psx_read_half(0x1F801100u); }, false},
        {"counter 2's count at cycles / 8, a word", [] { psx_write_word(0x1F801124u, 1u << 9); }, nullptr,
         [] { return psx_read_word(0x1F801120u); }, false},
        {"counter 0's mode (the read clears bits)", nullptr, nullptr, [] { return psx_read_word(0x1F801104u); },
         true},
        {"counter 2's count past its target",
         [] {
             psx_write_word(0x1F801128u, 20u);
             psx_write_word(0x1F801124u, 0u);
         },
         nullptr, [] { return psx_read_half(0x1F801120u); }, true},
        {"CD-ROM status", nullptr, nullptr, [] { return psx_read_byte(0x1F801800u); }, true},
        {"DMA interrupt register", nullptr, nullptr, [] { return psx_read_word(0x1F8010F4u); }, true},
        {"I_STAT after a write moved counter 2's event", nullptr,
         [] {
             psx_write_word(0x1F801128u, 20u);
             psx_write_word(0x1F801124u, (1u << 4) | (1u << 6));
         },
         [] { return psx_read_word(0x1F801070u); }, true},
        {"I_STAT with the CD-ROM's DMA channel running",
         [] {
             psx_write_word(0x1F8010F0u, 0x0FFFFFFFu);
             psx_write_word(0x1F8010B0u, 0x00002000u);
             psx_write_word(0x1F8010B4u, 0x00010200u);
             psx_write_word(0x1F8010B8u, 0x11000000u);
         },
         nullptr, [] { return psx_read_word(0x1F801070u); }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        boot_and_service();
        if (c.setup) c.setup();
        (void)psx_read_word(0x1F801074u);
        if (c.between) c.between();
        psx_cyc_batch_flush();
        const uint64_t synced = psx_devices_get_synced_cycle();
        psx_advance_cycles(30);
        ASSERT_EQ(psx_devices_get_synced_cycle(), synced) << "the 30 cycles reached an event";
        g_psx_clock.service_counting = 1;
        const uint64_t services = g_psx_clock.service_calls;
        const uint32_t lagging = c.read();
        const bool serviced = g_psx_clock.service_calls != services;
        g_psx_clock.service_counting = 0;
        EXPECT_EQ(serviced, c.serviced);
        EXPECT_EQ(psx_devices_get_synced_cycle(), c.serviced ? g_psx_clock.cycle_count : synced);
        if (c.serviced) continue;
        psx_devices_service_to_now();
        EXPECT_EQ(lagging, c.read());
        EXPECT_EQ(psx_devices_get_synced_cycle(), g_psx_clock.cycle_count);
    }
}

} // namespace

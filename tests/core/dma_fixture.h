// A booted bus with the DMA controller wired to scripted devices: a GP0
// port that records words with their source, GPUREAD, SPU, MDEC and a
// CD-ROM drive that hand out and take words from queues.
#pragma once

#include <cstring>
#include <deque>
#include <vector>

#include "core/boot_fixture.h"
#include "core/dma.h"
#include "core/memory.h"
#include "core/psx_cycles.h"
#include "core/psx_devices.h"
#include "renderpass/render_pass.h"
#include "support/test_support.h"

namespace qvtest {

// Gives DMA tests a booted bus whose controller talks to queues instead of the console's devices.
// A test fills RAM or the input queues, writes channel registers through chan(), moves time with
// dma_advance and then looks at RAM and at what the ports collected. The port callbacks capture
// nothing and find the devices through ScriptedDevices::current, which SetUp must set before a
// transfer starts. The snapshot helpers turn the controller into bytes and back, so a test can
// also set state that register writes cannot.
constexpr uint32_t kDpcr = 0x1F8010F0u;
constexpr uint32_t kDicr = 0x1F8010F4u;
// Every channel's enable bit set (priorities as at reset, plus 8).
constexpr uint32_t kAllChannelsOn = 0x0FEDCBA9u;
// Offset 0 is MADR, 4 is BCR and 8 is CHCR; chan(2, 8) gives 0x1F8010A8.
inline uint32_t chan(int c, uint32_t off) { return 0x1F801080u + 16u * static_cast<uint32_t>(c) + off; }

struct Gp0 {
    uint32_t source, word;
    bool operator==(const Gp0 &o) const { return source == o.source && word == o.word; }
};

struct ScriptedDevices {
    std::vector<Gp0> gp0;
    // Holds the last announced source address. The start value makes a word sent without an
    // announcement stand out.
    uint32_t next_source = 0xFFFFFFFFu;
    std::deque<uint32_t> gpuread;
    std::vector<uint32_t> spu_in;
    std::deque<uint32_t> spu_out;
    std::deque<uint32_t> cd;
    // Stalls the drive even while words are queued, which lets a test interrupt a transfer midway.
    bool cd_ready = true;
    uint32_t sector_words = 0;
    int32_t cd_lba = -1;
    std::vector<uint32_t> mdec_in;
    std::deque<uint32_t> mdec_out;

    static inline ScriptedDevices *current = nullptr;
    // Calling front() on an empty deque is undefined, so an empty queue hands out zero.
    static uint32_t pop(std::deque<uint32_t> &q) {
        if (q.empty()) return 0;
        uint32_t v = q.front();
        q.pop_front();
        return v;
    }
    static DmaDevicePorts ports() {
        DmaDevicePorts p{};
        p.mdec_in_ready = [] { return 1; };
        // Returning n tells the controller that the whole batch was taken.
        p.mdec_in_words = [](const uint32_t *w, uint32_t n) {
            current->mdec_in.insert(current->mdec_in.end(), w, w + n);
            return n;
        };
        p.mdec_in_word = [](uint32_t w) { current->mdec_in.push_back(w); };
        p.mdec_out_ready = [] { return current->mdec_out.empty() ? 0 : 1; };
        p.mdec_out_word = [] { return pop(current->mdec_out); };
        p.gpu_gp0_source = [](uint32_t a) { current->next_source = a; };
        p.gpu_gp0 = [](uint32_t w) { current->gp0.push_back({current->next_source, w}); };
        p.gpu_read = [] { return pop(current->gpuread); };
        // Ready needs a queued word as well; otherwise an exhausted drive would go on delivering
        // the zeros of pop().
        p.cdrom_ready = [] { return current->cd_ready && !current->cd.empty() ? 1 : 0; };
        p.cdrom_word = [] { return pop(current->cd); };
        p.cdrom_sector_words = [] { return current->sector_words; };
        p.cdrom_setloc_lba = [] { return current->cd_lba; };
        p.spu_read = [] { return pop(current->spu_out); };
        p.spu_write = [](uint32_t w) { current->spu_in.push_back(w); };
        return p;
    }
};

class DmaTest : public BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        ScriptedDevices::current = &dev;
        psx_devices_set_table(nullptr);
        psx_cycles_reset_for_boot();
        g_psx_render_pass_active = 0;
        // The init puts DPCR back to its reset value with the enable bits off, so the channels are
        // enabled after it. The interrupt flag is cleared last, which lets a test start from a low
        // I_STAT.
        dma_init();
        ports = ScriptedDevices::ports();
        dma_set_device_ports(&ports);
        dma_write(kDpcr, kAllChannelsOn);
        clear_irq();
    }
    void TearDown() override {
        // The port table is a member of the test and dies with it, so it is taken out of use
        // first.
        dma_set_device_ports(nullptr);
        g_psx_render_pass_active = 0;
        g_psx_clock.in_device_service = 0;
    }

    // DMA is bit 3 of I_STAT.
    static bool irq_raised() { return (memory_get_i_stat() & 8u) != 0; }
    static void clear_irq() { memory_set_i_stat(0); }
    static bool busy(int c) { return (dma_read(chan(c, 8)) & 0x01000000u) != 0; }

    // Sync mode 1 from RAM: one block of n words.
    static void gpu_block_from_ram(uint32_t madr, uint32_t n) {
        // n goes into BCR's low half, so it must stay below 0x10000: 256 words give 0x00010100. In
        // CHCR bit 0 means from RAM, 0x200 is sync mode 1 and bit 24 starts the channel, hence the
        // last write.
        dma_write(chan(2, 0), madr);
        dma_write(chan(2, 4), 0x00010000u | n);
        dma_write(chan(2, 8), 0x01000201u);
    }
    static void start_linked_list(uint32_t madr) {
        dma_write(chan(2, 0), madr);
        dma_write(chan(2, 4), 0);
        // 0x400 selects sync mode 2, where the length comes from the node headers and not from
        // BCR.
        dma_write(chan(2, 8), 0x01000401u);
    }
    static void write_node(uint32_t at, uint32_t next, const std::vector<uint32_t> &words) {
        // The header has the word count in its top byte and the next address in the low 24 bits,
        // so at most 255 words fit. Three words leading to 0x2000 give 0x03002000, with the data
        // from at + 4.
        poke_ram_word(at, static_cast<uint32_t>(words.size()) << 24 | next);
        for (size_t i = 0; i < words.size(); i++) poke_ram_word(at + 4 + 4 * static_cast<uint32_t>(i), words[i]);
    }
    // Guest time at `now` with every device synced there.
    static void place_time(uint64_t now) {
        // Clock and synced cycle must agree before the deadline is recomputed, or the devices
        // would owe the difference as elapsed time.
        g_psx_clock.cycle_count = now;
        psx_devices_set_synced_cycle(now);
        psx_devices_recompute_deadline();
    }

    static std::vector<uint8_t> save() {
        std::vector<uint8_t> s(dma_snapshot_bytes());
        dma_snapshot_write(s.data());
        return s;
    }
    static int load(const std::vector<uint8_t> &s) { return dma_snapshot_read(s.data(), static_cast<int>(s.size())); }
    // Section fields need not be aligned, so they are copied bytewise.
    static uint32_t get32(const std::vector<uint8_t> &s, size_t at) {
        uint32_t v;
        std::memcpy(&v, &s[at], 4);
        return v;
    }
    static void put32(std::vector<uint8_t> &s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
    // Sets DICR, flags included, the way only a state load can.
    static bool load_dicr(uint32_t v) {
        auto s = save();
        // Seven channel records of 12 bytes and DPCR come first: 84 + 4 = 88. The rest of the
        // section is the current state and loads back unchanged.
        put32(s, 88, v);
        return load(s) == 1;
    }

    ScriptedDevices dev;
    DmaDevicePorts ports{};
};

} // namespace qvtest

// The GPU linked-list walk through the real DMA controller into the real
// GPU: words that only fill a command go over in bulk when nobody watches
// the walk, and that must leave the port, VRAM, what was drawn and the
// cycles exactly as a watched walk (which sends every word by itself)
// does, for nodes at the end of 2 MiB RAM, in its mirror and at and above
// 8 MiB on a development-unit geometry.
#include <gtest/gtest.h>

#include <vector>

#include "core/dma_fixture.h"
#include "recording_backend.h"

namespace {

using gputest::Call;

struct Node {
    uint32_t at;
    std::vector<uint32_t> words;
};

struct Result {
    std::vector<int64_t> port;
    uint64_t words, cycle;
    std::vector<Call> drawn;
    std::vector<uint16_t> vram;
};

void on_header(uint32_t, uint32_t) {}
void on_node(uint32_t, uint32_t) {}
const DmaGpuListObserver kWatcher = {nullptr, on_header, on_node, nullptr, nullptr};

class DmaGpuBulk : public qvtest::DmaTest {
protected:
    // Lays the nodes out in the given order (each linking to the next, the
    // last to the end marker) and walks them from the first.
    Result walk(const std::vector<Node> &nodes, bool watched) {
        gputest::install();
        dma_init();
        dma_set_device_ports(nullptr);
        dma_write(qvtest::kDpcr, qvtest::kAllChannelsOn);
        for (size_t i = 0; i < nodes.size(); i++) {
            const uint32_t next = i + 1 < nodes.size() ? nodes[i + 1].at : 0xFFFFFFu;
            psx_write_word_raw(nodes[i].at, static_cast<uint32_t>(nodes[i].words.size()) << 24 | next);
            for (size_t k = 0; k < nodes[i].words.size(); k++)
                psx_write_word_raw((nodes[i].at + 4u + 4u * static_cast<uint32_t>(k)) & 0xFFFFFFu, nodes[i].words[k]);
        }
        dma_set_gpu_list_observer(watched ? &kWatcher : nullptr);
        const uint64_t words0 = g_gpu_counters.gp0_words;
        place_time(9000);
        start_linked_list(nodes[0].at);
        dma_set_gpu_list_observer(nullptr);
        EXPECT_FALSE(busy(2));
        const GpuState &g = g_gpu;
        Result r;
        r.port = {g.gp0_state,          g.gp0_words_collected, g.gp0_words_needed, g.gp0_next_source_addr,
                  g.gp0_cmd_source_addr, g.vram_write_col,      g.vram_write_row,   g.vram_write_remaining,
                  g.polyline_has_prev,  g.polyline_prev_x,     g.polyline_prev_y,  g.texpage_x};
        for (uint32_t w : g.gp0_cmd_buf) r.port.push_back(w);
        r.words = g_gpu_counters.gp0_words - words0;
        r.cycle = g_psx_clock.cycle_count;
        r.drawn = gputest::calls();
        r.vram.assign(g_vram, g_vram + 1024 * 512);
        return r;
    }
};

// A shaded quad, a sprite, a fill, an upload of three pixels, a shaded
// polyline and a textured quad, cut into nodes at the places given.
const std::vector<uint32_t> kStream = {
    0x38102030u, 0x00100010u, 0x00405060u, 0x00100030u, 0x00708090u, 0x00300010u, 0x00A0B0C0u, 0x00300030u,
    0x60FF00FFu, 0x00200020u, 0x00030003u, 0x02123456u, 0x00400040u, 0x00100010u, 0xA0000000u, 0x00500050u,
    0x00010003u, 0x7FFF1234u, 0x00005678u, 0x58102030u, 0x00600060u, 0x00304050u, 0x00700080u, 0x55555555u,
    0x2C808080u, 0x00800080u, 0x00001020u, 0x00800090u, 0x00051020u, 0x00900080u, 0x00001030u, 0x00900090u,
    0x00001030u};

std::vector<Node> cut(const std::vector<uint32_t> &at, const std::vector<size_t> &sizes) {
    std::vector<Node> nodes;
    size_t k = 0;
    for (size_t i = 0; i < at.size(); i++) {
        const size_t n = i + 1 < at.size() ? sizes[i] : kStream.size() - k;
        nodes.push_back({at[i], std::vector<uint32_t>(kStream.begin() + static_cast<long>(k),
                                                      kStream.begin() + static_cast<long>(k + n))});
        k += n;
    }
    return nodes;
}

TEST_F(DmaGpuBulk, BulkWordsLeaveTheGpuAsAWatchedWalkDoes) {
    struct Case {
        const char *name;
        bool ram_8mb;
        std::vector<uint32_t> at;
        std::vector<size_t> sizes;
    };
    const Case cases[] = {
        {"across the end of 2 MiB into its mirror", false, {0x1000u, 0x1FFFF8u, 0x200400u}, {3, 14}},
        {"header last word of 2 MiB", false, {0x1FFFFCu, 0x2000u}, {10}},
        {"in the mirror", false, {0x200800u, 0x201000u, 0x3FFFF0u}, {6, 13}},
        {"across 8 MiB", true, {0x1000u, 0x7FFFF0u, 0x2000u}, {5, 9}},
        {"at and above 8 MiB", true, {0x7FFFF8u, 0x800000u, 0x800100u, 0x3000u}, {4, 2, 5}},
    };
    for (const Case &c : cases) {
        psx_mod_set_main_ram_8mb(c.ram_8mb ? 1 : 0);
        boot();
        ASSERT_EQ(memory_get_ram_bytes(), c.ram_8mb ? 0x800000u : 0x200000u) << c.name;
        const std::vector<Node> nodes = cut(c.at, c.sizes);
        const Result watched = walk(nodes, true);
        const Result bulk = walk(nodes, false);
        EXPECT_EQ(bulk.port, watched.port) << c.name;
        EXPECT_EQ(bulk.words, watched.words) << c.name;
        EXPECT_EQ(bulk.cycle, watched.cycle) << c.name;
        EXPECT_EQ(bulk.drawn, watched.drawn) << c.name;
        EXPECT_TRUE(bulk.vram == watched.vram) << c.name;
        EXPECT_GT(watched.words, 0u) << c.name;
    }
    psx_mod_set_main_ram_8mb(0);
    boot();
}

} // namespace

// Cost of the UI grouping prepass per frame: one walk of a 4,000-node
// ordering table in guest RAM (3,000 empty entries, 800 nodes of world
// polygons spread over the ranks, 200 HUD sprites in the last entry, which
// the grouping then has to join), as the DMA runs it before each transfer.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "core/memory.h"
#include "gpu/gpu.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_gpu_stage.h"
#include "widescreen/ws_prepass.h"

namespace {

constexpr uint32_t kTable = 0x00100000u;
constexpr uint32_t kPackets = 0x00140000u;

uint32_t vtx(int x, int y) { return (static_cast<uint32_t>(y) & 0xFFFFu) << 16 | (static_cast<uint32_t>(x) & 0xFFFFu); }

// Entries are linked in order from kTable; world nodes hang off every
// fourth entry, the HUD off the last.
void build_table(int hud_items) {
    const int entries = 3000;
    uint32_t packet = kPackets;
    auto link = [&](uint32_t entry, uint32_t words, const uint32_t *w) {
        const uint32_t old = psx_read_word_raw(entry);
        psx_write_word_raw(packet, words << 24 | (old & 0xFFFFFFu));
        for (uint32_t k = 0; k < words; k++) psx_write_word_raw(packet + 4 + 4 * k, w[k]);
        psx_write_word_raw(entry, (old & 0xFF000000u) | packet);
        packet += 4 + 4 * words;
    };
    for (int i = 0; i < entries; i++)
        psx_write_word_raw(kTable + 4u * i, i + 1 == entries ? 0x00FFFFFFu : kTable + 4u * (i + 1));
    for (int i = 0; i < 800; i++) {
        const int x = (i * 37) % 300, y = (i * 23) % 220;
        const uint32_t quad[9] = {0x2C808080u, vtx(x, y), 0x7FC00000u, vtx(x + 15, y + 3), 0x00200000u,
                                  vtx(x + 2, y + 18), 0, vtx(x + 20, y + 19), 0};
        link(kTable + 4u * static_cast<uint32_t>((i * 3) % (entries - 1)), 9, quad);
    }
    for (int i = 0; i < hud_items; i++) {
        const uint32_t sprite[3] = {0x7C808080u, vtx(8 + (i % 16) * 19, 8 + (i / 16) * 18),
                                    static_cast<uint32_t>(0x7F00u + (i % 4) * 0x40u) << 16};
        link(kTable + 4u * (entries - 1), 3, sprite);
    }
}

void BM_UiPrepass(benchmark::State &state) {
    gpu_set_power_on_video_mode(0);
    gpu_init();
    gpu_write_gp1(0x08000001u);
    gpu_ws_set_full_2d(1);
    gpu_ws_configure(16, 9, 0, 0, 1);
    gpu_ws_set_auto_ui_squash(1);
    build_table(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        gpu_ws_prepass_linked_list(kTable);
        benchmark::DoNotOptimize(ws_ui_list()->count);
    }
    state.counters["nodes"] = ws_ui_list()->node_count;
    state.counters["items"] = ws_ui_list()->count;
}
BENCHMARK(BM_UiPrepass)->Arg(0)->Arg(200)->Unit(benchmark::kMicrosecond);

} // namespace

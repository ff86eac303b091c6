// A test plugin's texture bank on llvmpipe: the plugin defines a bank and
// a packet arena when its session starts; a shaded textured triangle sent
// through GP0 from the arena with the bank's number in its colour words
// samples the bank, and the same triangle from ordinary RAM samples VRAM.
// Read back from the backend's VRAM.
#include <cstring>

#include "core/memory.h"
#include "core/mod_memory.h"
#include "gl_fixture.h"
#include "gpu/gpu.h"
#include "mods/mod_runtime_state.h"
#include "mods/mod_texture_banks.h"

namespace {

using namespace QuorvalenV4;

constexpr uint16_t kVramTexel = 0x03E0; // green in VRAM's texture page
constexpr uint16_t kBankTexel = 0x001F; // red in the bank's
constexpr uint32_t kBank = 0x0205;
constexpr uint32_t kRamPacket = 0x00011000u;

uint32_t s_arena;
int s_defined;
std::vector<uint16_t> s_bank_image;

void activate_bank_plugin() {
    s_bank_image.assign(1024 * 512, kBankTexel);
    s_defined = psx_mod_define_texture_bank(kBank, 1024, 512, s_bank_image.data());
    s_arena = psx_mod_alloc_texture_packet_memory(64, 4);
}

const struct RegisterBankPlugin {
    RegisterBankPlugin() { psx_mod_register_activation_plugin("test.bank", activate_bank_plugin); }
} g_register_bank_plugin;

uint32_t vtx(int x, int y) { return static_cast<uint32_t>(y) << 16 | static_cast<uint32_t>(x); }

// A shaded textured triangle over (10,10)-(110,10)-(10,110) sampling the
// 15-bit page at x 512, neutral shading, the bank in words 3 and 6.
std::vector<uint32_t> triangle(uint32_t bank) {
    const uint32_t grey = 0x808080u, page = 8 | 2 << 7;
    return {0x34000000u | grey,         vtx(10, 10),  0,
            (bank & 0xFF) << 24 | grey, vtx(110, 10), page << 16 | 63,
            (bank >> 8) << 24 | grey,   vtx(10, 110), 63u << 8};
}

void send(uint32_t address, const std::vector<uint32_t> &words) {
    for (size_t i = 0; i < words.size(); i++) {
        const uint32_t at = address + 4 * static_cast<uint32_t>(i);
        gpu_set_gp0_source(at);
        gpu_write_gp0(words[i]);
    }
}

class ModTextureBankGl : public GlTest {
  protected:
    void TearDown() override {
        modrt::clear_function_entry_hooks();
        mod_texture_banks_reset_session();
        gr_set_backend(0);
        GlTest::TearDown();
    }
};

TEST_F(ModTextureBankGl, APluginsBankTriangleSamplesTheBankAndAnOrdinaryOneVram) {
    psx_env_reset_all();
    gpu_set_power_on_video_mode(0);
    gpu_init();
    ASSERT_EQ(start(1), 1);
    gr_set_backend(1);
    gr_init(gpu_get_vram());
    ASSERT_EQ(gl_renderer_texture_banks_supported(), 1);
    uint16_t *vram = gpu_get_vram();
    for (int y = 0; y < 64; y++)
        for (int x = 0; x < 64; x++) vram[y * 1024 + 512 + x] = kVramTexel;
    gl_renderer_restage_vram_after_savestate();

    // The plugin's session.
    modrt::RuntimeMods &m = modrt::state();
    m.initialised = true;
    m.committed = ModResolution();
    m.committed.ok = true;
    m.committed.fingerprint = "fp-bank";
    ModResolution::Plugin plugin;
    plugin.id = "test.bank";
    plugin.package = "pkg.test.bank";
    plugin.feature = "main";
    m.committed.plugins = {plugin};
    mod_runtime_activate_plugins();
    ASSERT_EQ(s_defined, 1);
    ASSERT_NE(s_arena, 0u);

    gpu_write_gp1(0x08000001u);
    gpu_write_gp1(0x03000000u);
    gpu_write_gp0(0xE3000000u);
    gpu_write_gp0(0xE4000000u | (239u << 10) | 319u);
    gpu_write_gp0(0xE5000000u);
    const std::vector<uint32_t> banked = triangle(kBank);
    std::memcpy(g_psx_bus.mod_gpu_dma_memory + ((s_arena & 0x1FFFFFFFu) - PSX_MOD_GPU_DMA_PHYS), banked.data(),
                banked.size() * 4);
    send(s_arena, banked);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[30 * 1024 + 30] & 0x7FFF, kBankTexel) << "the arena's triangle samples the bank";

    // The same words from RAM carry no bank: they sample VRAM.
    gpu_write_gp0(0xE5000000u | 200u); // drawn 200 pixels to the right
    for (size_t i = 0; i < banked.size(); i++) psx_write_word_raw(kRamPacket + 4 * static_cast<uint32_t>(i), banked[i]);
    send(kRamPacket, banked);
    gl_renderer_sync_cpu();
    EXPECT_EQ(vram[30 * 1024 + 230] & 0x7FFF, kVramTexel) << "outside an arena the triangle samples VRAM";
    EXPECT_EQ(vram[30 * 1024 + 30] & 0x7FFF, kBankTexel);
}

} // namespace

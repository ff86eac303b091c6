// A resident pack serving a guest loader: a test caller prepares a pack of
// a file on a fixture disc, and a plugin's entry hook on the loader's
// sector loop completes the drive's read from the pack at once. The guest
// takes no sector interrupt, the drive still answers Pause, and RAM holds
// the disc's bytes; without the hook the loop reads the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "exec/guest_device_fixture.h"
#include "mods/mod_guest_services.h"
#include "mods/mod_resident.h"
#include "mods/mod_runtime_state.h"
#include "support/cd_image.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4;

const PSXResidentPack *s_pack;
int s_served;

void serve_from_pack(CPUState *ctx, uint32_t) {
    const uint32_t dst = ctx->gpr[4], lba = ctx->gpr[5], count = ctx->gpr[6];
    uint32_t file = 0;
    const uint8_t *bytes = psx_resident_find_lba(s_pack, lba, count * 2048, &file);
    const int served = bytes && psx_mod_resident_cd_read(dst, bytes, lba, count);
    psx_resident_record("guest_read", static_cast<int32_t>(file), lba, count * 2048, served);
    if (!served) return;
    s_served++;
    psx_mod_finish_function(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ctx)));
}

class GuestResident : public GuestDeviceProgram {
protected:
    void SetUp() override {
        GuestDeviceProgram::SetUp();
        mod_runtime_reset_for_tests();
    }
    void TearDown() override {
        modrt::clear_function_entry_hooks();
        resident::reset_for_tests();
    }
    // The disc, the runtime on it and the pack of DATA.BIN.
    void prepare() {
        content.resize(7000);
        for (size_t i = 0; i < content.size(); i++) content[i] = static_cast<uint8_t>(i * 11 + i / 777);
        fs::create_directories(tmp.file("root"));
        tmp.write("root/AAA.TXT", std::vector<uint8_t>(3000, 'a'));
        tmp.write("root/DATA.BIN", content);
        // Raw Mode 2 sectors, as the drive checks resident data against.
        cooked = qvtest::cd::make_iso(tmp.file("root"), "QVRES", tmp.file("disc.iso"));
        tmp.write("disc.bin", qvtest::cd::raw_from_cooked(cooked, 0, false));
        const fs::path iso = tmp.file("disc.cue");
        std::ofstream(iso) << "FILE \"disc.bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n";
        ASSERT_TRUE(qv_guest_devices_mount(iso.c_str()));
        fs::create_directories(tmp.file("mods"));
        std::string error;
        ASSERT_TRUE(mod_runtime_initialize(tmp.file("mods"), "SLUS-00001", 0x80010000u, iso, &error)) << error;
        static const PSXResidentSpecFile files[] = {{"DATA.BIN", 7000, nullptr}};
        PSXResidentSpec spec{};
        spec.struct_size = sizeof spec;
        spec.title = "guest";
        spec.format = "files";
        spec.files = files;
        spec.file_count = 1;
        s_pack = psx_resident_prepare(&spec);
        ASSERT_NE(s_pack, nullptr);
        lba = psx_resident_file_lba(s_pack, 0);
    }
    // The loader's values after the run over DATA.BIN's four sectors.
    std::vector<uint32_t> load() { return run("dev_resident", lba | 4u << 24, 300); }

    std::vector<uint8_t> content, cooked;
    uint32_t lba = 0;
};

TEST_F(GuestResident, ALoaderIsServedFromThePackWithTheDiscsBytes) {
    // The loop's address first: plugins register before the runtime starts.
    const std::vector<uint32_t> probe = run("dev_resident", 0, 10);
    ASSERT_EQ(probe.size(), 1u);
    const uint32_t loop = probe[0];
    ASSERT_TRUE(mod_register_function_entry_plugin("test.resident", loop, serve_from_pack));
    ASSERT_NO_FATAL_FAILURE(prepare());

    const std::vector<uint32_t> plain = load();
    ASSERT_EQ(plain.size(), 5u + 4 * 512);
    EXPECT_EQ(plain[1], 4u) << "without the hook the loop takes every sector";

    modrt::RuntimeMods &m = modrt::state();
    m.committed = ModResolution();
    m.committed.ok = true;
    m.committed.fingerprint = "fp-resident";
    ModResolution::Plugin plugin;
    plugin.id = "test.resident";
    plugin.package = "pkg.test.resident";
    plugin.feature = "main";
    m.committed.plugins = {plugin};
    mod_runtime_activate_plugins();

    const std::vector<uint32_t> served = load();
    ASSERT_EQ(served.size(), 5u + 4 * 512);
    EXPECT_EQ(s_served, 1);
    EXPECT_EQ(served[1], 0u) << "the read was complete before the loop ran";
    EXPECT_EQ(served[2], 3u) << "Pause is acknowledged";
    EXPECT_EQ(served[3], 2u) << "and completes";
    std::vector<uint8_t> ram(4 * 2048);
    std::memcpy(ram.data(), served.data() + 5, ram.size());
    const std::vector<uint8_t> disc(cooked.begin() + static_cast<long>(lba) * 2048,
                                    cooked.begin() + static_cast<long>(lba + 4) * 2048);
    EXPECT_TRUE(ram == disc) << "RAM holds the disc's sectors";
    EXPECT_TRUE(std::equal(content.begin(), content.end(), ram.begin()));
    EXPECT_TRUE(std::equal(plain.begin() + 5, plain.end(), served.begin() + 5)) << "the same bytes as the drive's";

    char events[1024];
    ASSERT_EQ(psx_resident_events_json(events, sizeof events, 0, ~0ull, 1), 1);
    EXPECT_NE(std::string(events).find("\"op\":\"guest_read\",\"file\":0,\"lba\":" + std::to_string(lba) +
                                       ",\"bytes\":8192,\"served\":1}"),
              std::string::npos)
        << events;
}

} // namespace

// A mod's snapshot provider across real save states of a whole machine
// running the ss_machine guest program: the blob travels in the container
// and comes back to the provider on load; a container whose blob has one
// flipped byte is refused before anything is applied.
#include <gtest/gtest.h>

#include <memory>

#include "mods/mod_runtime_state.h"
#include "mods/mod_snapshot.h"
#include "savestate/savestate_fixture.h"

namespace {

using namespace qvss;
using namespace QuorvalenV4;

std::vector<uint8_t> g_state, g_restored;
int g_reads;

class ModSnapshotMachine : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        // A committed plan holding the provider's package.
        modrt::RuntimeMods &m = modrt::state();
        m.initialised = true;
        m.plan_committed = true;
        m.committed = ModResolution();
        m.committed.ok = true;
        auto package = std::make_shared<ModPackage>();
        package->id = "tovalin.snap";
        m.committed.packages.push_back(package);
        psx_mod_snapshot_clear_for_tests();
        static const PsxModSnapshotProvider provider = {
            7,
            [] { return static_cast<uint32_t>(g_state.size()); },
            [](void *dest, uint32_t size) {
                std::memcpy(dest, g_state.data(), size);
                return 1;
            },
            [](const void *, uint32_t size) { return size == 5 ? 1 : 0; },
            [](const void *data, uint32_t size) {
                const uint8_t *b = static_cast<const uint8_t *>(data);
                g_restored.assign(b, b + size);
                g_reads++;
            },
            nullptr};
        ASSERT_EQ(psx_mod_register_snapshot_provider("tovalin.snap", &provider), 1);
        g_state = {'s', 't', 'a', 't', 'e'};
        g_restored.clear();
        g_reads = 0;
    }
    void TearDown() override {
        psx_mod_snapshot_clear_for_tests();
        modrt::state() = modrt::RuntimeMods();
        Machine::TearDown();
    }
};

TEST_F(ModSnapshotMachine, TheProviderGetsItsBytesBackAndAFlippedBlobByteIsRefused) {
    run_frames(4);
    const std::vector<uint8_t> saved = save_raw();
    const uint64_t at_save = machine_hash(cpu);
    EXPECT_EQ(rd32(saved.data() + 4), 10u) << "a container with a mod blob";
    const std::vector<SectionView> sections = sections_of(saved);
    ASSERT_FALSE(sections.empty());
    ASSERT_EQ(sections.back().tag, 22u) << "the blob is the last section";

    // The machine moves on and the mod's state changes; the load brings
    // both back.
    run_frames(3);
    g_state = {'l', 'a', 't', 'e', 'r'};
    ASSERT_TRUE(boot_state_load_buffer(saved.data(), saved.size(), kBios, kEntry, &cpu));
    EXPECT_EQ(machine_hash(cpu), at_save);
    EXPECT_EQ(g_restored, (std::vector<uint8_t>{'s', 't', 'a', 't', 'e'}));
    EXPECT_EQ(g_reads, 1);

    // One byte of the record's name flipped: the blob no longer names the
    // provider, so nothing of the container is applied.
    run_frames(2);
    (void)save_raw(); // the devices caught up, as a load's rollback capture does
    const uint64_t before = machine_hash(cpu);
    std::vector<uint8_t> flipped = saved;
    const size_t name_at = sections.back().head + 16 + 16 + 12;
    flipped[name_at] ^= 0x01;
    g_reads = 0;
    EXPECT_FALSE(boot_state_load_buffer(flipped.data(), flipped.size(), kBios, kEntry, &cpu));
    EXPECT_EQ(machine_hash(cpu), before) << "RAM and the devices as they were";
    EXPECT_EQ(g_reads, 0) << "the provider saw nothing";
    EXPECT_EQ(boot_state_last_failed_section(), 0u);
}

} // namespace

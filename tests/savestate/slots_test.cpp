// Save-state slots and requests: names, refusals, the poll's save and
// load with their failures, thumbnails, the legacy migration, and a real
// guest program saved at a block boundary and loaded back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exec/guest_threads.h"
#include "gpu/gpu.h"
#include "savestate/savestate.h"
#include "savestate/savestate_sections.h"
#include "savestate/savestate_slots.h"
#include "savestate_fixture.h"

namespace {

using namespace qvss;
namespace fs = std::filesystem;

// Entries are plain strings so a test can compare a whole list at once. now is the clock the slots
// code reads, and it moves only when a test sets it.
struct HostLog {
    std::vector<std::string> refusals;
    std::vector<std::string> notes;
    std::vector<uint32_t> resumed;
    uint64_t now = 0;
};
// The hooks are lambdas without captures, so what they record has to live in a global.
HostLog g_host;

// Clears the log as well as building the hooks. Each SetUp calls it, so no case sees another's
// entries.
SavestateHostHooks test_hooks() {
    g_host = HostLog{};
    SavestateHostHooks h{};
    h.refused = [](int is_load, int slot, const char *text) {
        // Gives "is_load:slot:text": a refused save of slot 1 starts with "0:1:", a refused load
        // of slot 4 with "1:4:".
        g_host.refusals.push_back(std::to_string(is_load) + ":" + std::to_string(slot) + ":" + text);
    };
    h.notify = [](int is_load, int slot, int ok) {
        g_host.notes.push_back(std::string(is_load ? "load" : "save") + std::to_string(slot) + (ok ? " ok" : " failed"));
    };
    // Only notes the pc and returns, so control comes back to the test after a load instead of
    // going on in guest code.
    h.resume_at = [](uint32_t pc) { g_host.resumed.push_back(pc); };
    h.now_ms = [] { return g_host.now; };
    return h;
}

// Names in one folder, not its subfolders. They are sorted because directory_iterator promises no
// order and the lists are compared whole.
std::vector<std::string> files_in(const fs::path &dir) {
    std::vector<std::string> out;
    for (const auto &e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A booted machine with slots configured under the case's own temporary folder. Requests only
// queue work; nothing is saved or loaded until savestate_poll runs, which the tests call by hand
// or leave to the running guest.
class Slots : public Machine {
protected:
    void SetUp() override {
        Machine::SetUp();
        psx_hle_scheduler_set_default(1);
        // No earlier session's disc names these slots: the slots start
        // unconfigured, with no disc identity source.
        savestate_slots_reset();
        hooks = test_hooks();
        savestate_set_host_hooks(&hooks);
        root = tmp.file("states").string();
        // The BIOS name becomes a folder under root, and kEntry appears in file names as 80010000.
        // The last argument is matched against a word in old state files when they are migrated.
        savestate_configure(root.c_str(), kBios, kEntry, "openbios", 0x1234ABCDu);
        savestate_set_content_scope("");
        savestate_set_disc_scope(0);
        savestate_set_title_blocked(0);
    }
    void TearDown() override { savestate_set_host_hooks(nullptr); }
    std::string slot_path(int slot) {
        char buf[600];
        EXPECT_TRUE(savestate_slot_path(slot, buf, sizeof buf));
        return buf;
    }
    // A save at a block boundary of RAM code.
    bool save(int slot, uint32_t pc = 0x80010100u) {
        // A refused request returns here and never reaches the poll. An accepted one is served by
        // the single poll below.
        if (!savestate_request_save(slot)) return false;
        savestate_poll(&cpu, pc);
        // This looks only for a file in the slot, so it is also true when a new save failed over
        // an older file. A test of a failing save must compare the bytes too.
        return !savestate_pending() && savestate_slot_exists(slot);
    }
    SavestateHostHooks hooks{};
    std::string root;
};

// Name parts come in a fixed order: entry, disc, content digest, slot. Disc 0 and an empty digest
// add nothing, and the slot number has two digits.
TEST_F(Slots, SlotNamesCarryEntryDiscAndContentScope) {
    const std::string dir = root + "/openbios/";
    EXPECT_EQ(slot_path(0), dir + "state_80010000_slot00.pst");
    EXPECT_EQ(slot_path(11), dir + "state_80010000_slot11.pst");
    savestate_set_disc_scope(2);
    EXPECT_EQ(slot_path(3), dir + "state_80010000_disc2_slot03.pst");
    const std::string digest(64, 'a');
    EXPECT_TRUE(savestate_set_content_scope(digest.c_str()));
    EXPECT_EQ(slot_path(3), dir + "state_80010000_disc2_mods_" + digest + "_slot03.pst");
    savestate_set_disc_scope(0);
    EXPECT_TRUE(savestate_set_content_scope(""));
    EXPECT_EQ(slot_path(3), dir + "state_80010000_slot03.pst");

    // The buffer starts as "x" so that the empty string expected below proves a refused slot
    // clears it.
    char buf[600] = "x";
    // Valid slots are 0 to 11, so 12 is the first one past the end.
    for (int bad : {12, -1, 99}) {
        EXPECT_FALSE(savestate_slot_path(bad, buf, sizeof buf));
        EXPECT_STREQ(buf, "");
        EXPECT_FALSE(savestate_slot_exists(bad));
        EXPECT_FALSE(savestate_request_save(bad));
        EXPECT_FALSE(savestate_request_load(bad));
        EXPECT_FALSE(savestate_capture_thumb(bad));
        EXPECT_FALSE(savestate_write_slot(bad, reinterpret_cast<const uint8_t *>("x"), 1));
    }
    EXPECT_FALSE(savestate_slot_path(0, buf, 20)) << "a name that does not fit";

    // With an empty root the BIOS folder is dropped as well, leaving a bare file name relative to
    // the working directory.
    savestate_configure("", kBios, kEntry, "openbios", 0);
    EXPECT_EQ(slot_path(1), "state_80010000_slot01.pst");
}

TEST_F(Slots, RequestsAreRefusedOutsideAVerifiedPlanAndTitleMode) {
    // The length of 64 is right, but one capital letter is enough to refuse the digest. From then
    // on requests are refused until a valid scope is set.
    EXPECT_FALSE(savestate_set_content_scope(std::string(63, 'a').append("A").c_str()));
    EXPECT_FALSE(savestate_request_save(1));
    EXPECT_FALSE(savestate_request_load(2));
    EXPECT_EQ(g_host.refusals, (std::vector<std::string>{"0:1:Save states require a verified content plan",
                                                          "1:2:Save states require a verified content plan"}));
    EXPECT_FALSE(savestate_set_content_scope("invalid"));
    // Null counts as "no content scope", like the empty string, and lifts the refusal: the save
    // request that follows is accepted.
    EXPECT_TRUE(savestate_set_content_scope(nullptr));

    ASSERT_TRUE(savestate_request_save(4));
    savestate_set_title_blocked(1);
    EXPECT_EQ(savestate_pending(), 0) << "blocking cancels what was pending";
    // A cancelled request is reported as a failed one, so a caller waiting for the result still
    // gets an answer.
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_FALSE(savestate_request_load(4));
    EXPECT_EQ(g_host.refusals.back(), "1:4:Save states are unavailable in this game mode");
    savestate_set_title_blocked(0);

    // Slot 5 has no file, yet the request is taken: a missing state does not refuse a load at this
    // point.
    ASSERT_TRUE(savestate_request_load(5));
    EXPECT_TRUE(savestate_set_content_scope(std::string(64, '0').c_str()));
    EXPECT_EQ(savestate_pending(), 0) << "a scope change cancels";
    EXPECT_EQ(savestate_take_load_failed(), 1);
}

// A zeroed CPU and a poll pc of 0 together leave no address to resume at.
TEST_F(Slots, ASaveWithoutASafeResumePcIsRetriedThenFailsAfter2000Ms) {
    CPUState none{};
    ASSERT_TRUE(savestate_request_save(2));
    testing::internal::CaptureStdout();
    for (uint64_t t : {0ull, 500ull, 1999ull}) {
        // The request was made with the clock at 0 and is still pending at 2999, so the limit runs
        // from the first deferred poll at 1000. At 1999 ms it still waits; at 3000 exactly 2000 ms
        // have passed and it fails.
        g_host.now = 1000 + t;
        savestate_poll(&none, 0);
        EXPECT_EQ(savestate_pending(), 1) << t;
    }
    g_host.now = 3000;
    savestate_poll(&none, 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(savestate_pending(), 0);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(g_host.notes, (std::vector<std::string>{"save2 failed"}));
    // Three polls defer the save but the message may appear once only, or a waiting save would
    // fill the log at every poll.
    size_t lines = 0;
    for (size_t p = out.find("deferring slot 2"); p != std::string::npos; p = out.find("deferring slot 2", p + 1)) lines++;
    EXPECT_EQ(lines, 1u) << out;
    EXPECT_NE(out.find("SAVE FAILED slot 2 \u2014 no safe resume PC"), std::string::npos) << out;
    EXPECT_FALSE(savestate_slot_exists(2));
}

TEST_F(Slots, SaveThenLoadRestoresTheMachineAndResumesAtTheSavedPc) {
    run_frames(5);
    SavestateStatus st{};
    savestate_get_status(&st);
    // Taken before the save. The save and the load each add one, which gives the + 2 checked at
    // the end.
    const uint32_t generation = st.generation;
    ASSERT_TRUE(save(3, 0x80010120u));
    EXPECT_EQ(savestate_last_save_pc(), 0x80010120u);
    EXPECT_TRUE(fs::exists(root + "/openbios/state_80010000_slot03.thumb"));
    // The machine has not run since the save, so this copy is the RAM the slot holds.
    const std::vector<uint8_t> ram(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes());
    char reason[128];
    EXPECT_TRUE(savestate_slot_compatible(3, reason, sizeof reason)) << reason;
    savestate_get_status(&st);
    EXPECT_EQ(st.last_ok, 1);
    EXPECT_EQ(st.last_op_load, 0u);
    EXPECT_EQ(st.last_slot, 3);

    // Moves the machine away from the saved state, so the later RAM comparison can only hold if
    // the load really put it back.
    run_frames(3);
    ASSERT_TRUE(savestate_request_load(3));
    char json[256];
    savestate_status_json(json, sizeof json);
    // The operation and slot already name the waiting load, while polls is 0 because no poll has
    // come since the request.
    EXPECT_NE(std::string(json).find("\"pending\":1,\"last_ok\":1,\"last_op\":\"load\",\"last_slot\":3,\"polls\":0,"
                                     "\"wait\":\"boundary\""),
              std::string::npos)
        << json;
    savestate_poll(&cpu, 0x80010200u);
    // Execution goes on at the pc stored with the save, not at the 0x80010200 where the poll
    // happened to take the load.
    EXPECT_EQ(g_host.resumed, (std::vector<uint32_t>{0x80010120u}));
    EXPECT_EQ(savestate_take_load_completed(), 1);
    EXPECT_EQ(std::vector<uint8_t>(memory_get_ram_ptr(), memory_get_ram_ptr() + memory_get_ram_bytes()), ram);
    savestate_get_status(&st);
    EXPECT_EQ(st.generation, generation + 2);
    EXPECT_EQ(g_host.notes, (std::vector<std::string>{"save3 ok", "load3 ok"}));
}

TEST_F(Slots, AFailedSaveKeepsTheOldSlotAndLeavesNoTemporary) {
    run_frames(2);
    ASSERT_TRUE(save(1));
    const std::vector<uint8_t> old = qvtest::read_file(slot_path(1));
    const std::vector<std::string> before = files_in(root + "/openbios");
    run_frames(2);
    // Makes the next save fail while it is being written. Seams are global, so the limit is set
    // back to 0 before the next save.
    boot_state_test_seams()->sink_limit = 4096;
    // save() may return true here because the old file is still in the slot. The fault looked for
    // is true together with changed bytes.
    EXPECT_FALSE(save(1) && qvtest::read_file(slot_path(1)) != old);
    boot_state_test_seams()->sink_limit = 0;
    EXPECT_EQ(savestate_take_save_failed(), 1);
    EXPECT_EQ(qvtest::read_file(slot_path(1)), old);
    EXPECT_EQ(files_in(root + "/openbios"), before);

    // A slot name taken by a folder: publishing fails, nothing is left.
    fs::create_directories(slot_path(2));
    // The file keeps the folder from being empty, so it cannot simply be removed or replaced to
    // make room for the state.
    std::ofstream(slot_path(2) + "/keep").put('k');
    ASSERT_TRUE(savestate_request_save(2));
    savestate_poll(&cpu, 0x80010100u);
    EXPECT_EQ(savestate_take_save_failed(), 1);
    // The only new name is the folder made above: neither a temporary nor a thumbnail for slot 2
    // may stay behind.
    EXPECT_EQ(files_in(root + "/openbios"), [&] {
        std::vector<std::string> v = before;
        v.push_back("state_80010000_slot02.pst");
        std::sort(v.begin(), v.end());
        return v;
    }());
}

TEST_F(Slots, AFailedLoadLeavesTheMachineAsItWasAndTellsTheHost) {
    run_frames(2);
    ASSERT_TRUE(save(4));
    run_frames(3);
    (void)save_raw(); // the devices caught up, as the rollback capture does
    const uint64_t before = machine_hash(cpu);
    // Section 10 fails once, in the load itself. The rollback applies the same section again and
    // gets through, so the old machine comes back.
    boot_state_test_seams()->fail_apply_tag = 10;
    boot_state_test_seams()->fail_apply_count = 1;
    ASSERT_TRUE(savestate_request_load(4));
    savestate_poll(&cpu, 0x80010100u);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_TRUE(g_host.resumed.empty());
    EXPECT_EQ(g_host.notes.back(), "load4 failed");
    EXPECT_EQ(machine_hash(cpu), before);

    // A corrupt file is refused before anything changes.
    std::vector<uint8_t> bytes = qvtest::read_file(slot_path(4));
    // Half a file keeps a valid start but loses its end. savestate_write_slot stores it as given,
    // so the damage is met only by the load.
    bytes.resize(bytes.size() / 2);
    ASSERT_TRUE(savestate_write_slot(4, bytes.data(), bytes.size()));
    ASSERT_TRUE(savestate_request_load(4));
    savestate_poll(&cpu, 0x80010100u);
    EXPECT_EQ(savestate_take_load_failed(), 1);
    EXPECT_EQ(machine_hash(cpu), before);
}

TEST_F(Slots, AFailedRollbackStopsTheSessionNamingSlotAndSection) {
    run_frames(2);
    ASSERT_TRUE(save(6));
    boot_state_test_seams()->fail_apply_tag = 10;
    // Two failures hit the load and then its rollback. The machine is then neither the old nor the
    // saved one, so the session must stop rather than run on.
    boot_state_test_seams()->fail_apply_count = 2;
    ASSERT_TRUE(savestate_request_load(6));
    const auto stop = qvtest::catch_fatal([&] { savestate_poll(&cpu, 0x80010100u); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->message.find("slot 6"), std::string::npos) << stop->message;
    EXPECT_NE(stop->message.find("section 10"), std::string::npos) << stop->message;
}

TEST_F(Slots, ThumbnailsAreWholeAndBlackForADisabledDisplay) {
    // GP1 command 03h with bit 0 set turns the display off.
    gpu_write_gp1(0x03000001u);
    ASSERT_TRUE(savestate_capture_thumb(7));
    // Filled with 1 so that black pixels must have been written by the read and cannot be left
    // over.
    std::vector<uint32_t> px(128 * 96, 1);
    ASSERT_TRUE(savestate_read_thumb(7, px.data(), 128, 96));
    for (uint32_t p : px) ASSERT_EQ(p, 0xFF000000u);
    // The size asked for must be the stored one; the picture is not scaled.
    EXPECT_FALSE(savestate_read_thumb(7, px.data(), 64, 96));

    char name[600];
    savestate_slot_path(7, name, sizeof name);
    std::string thumb = name;
    // Swaps the ending "pst" for "thumb", since the thumbnail lies beside the state under the same
    // name.
    thumb.replace(thumb.size() - 3, 3, "thumb");
    std::vector<uint8_t> bytes = qvtest::read_file(thumb);
    // 12 bytes of head and 128 * 96 * 4 = 49152 bytes of pixels make 49164.
    ASSERT_EQ(bytes.size(), 12u + 128 * 96 * 4);
    // One byte short, one byte long, and a head without pixels: the length must match exactly, so
    // a file cut off or grown is never shown.
    for (size_t n : {bytes.size() - 1, bytes.size() + 1, size_t(12)}) {
        std::vector<uint8_t> b = bytes;
        b.resize(n, 0);
        tmp.write("t", b);
        fs::copy_file(tmp.file("t"), thumb, fs::copy_options::overwrite_existing);
        EXPECT_FALSE(savestate_read_thumb(7, px.data(), 128, 96)) << n << " bytes";
    }
}

TEST_F(Slots, LegacyStatesMoveUnderTheirBiosWithoutReplacingAnything) {
    const fs::path legacy = tmp.file("legacy");
    fs::create_directories(legacy / "openbios");
    std::vector<uint8_t> open_state(64, 0);
    wr32(&open_state[0], 0x50535842u);
    wr32(&open_state[4], 9);
    // This word equals the last argument given to savestate_configure below, which is what sends
    // the file to the openbios folder.
    wr32(&open_state[8], 0x1234ABCDu);
    tmp.write("legacy/state_80010000_slot00.pst", open_state);
    // All bytes are 7, so no word matches the BIOS and the file goes to the scph1001 folder
    // instead.
    tmp.write("legacy/state_1_slot01.pst", std::vector<uint8_t>(64, 7));
    tmp.write("legacy/state_80010000_slot02.pst", open_state);
    // Takes the target name of the slot 2 file in advance. The move must then be skipped, with
    // both files left as they are.
    tmp.write("legacy/openbios/state_80010000_slot02.pst", {1, 2, 3});
    // "xyz" is no hexadecimal entry, so the name is not taken for a state: it stays and is not
    // counted as skipped.
    tmp.write("legacy/state_xyz_slot00.pst", {9});
    // The doubled slash at the end checks that trailing separators are trimmed before the BIOS
    // folder is added.
    savestate_configure((legacy.string() + "//").c_str(), kBios, kEntry, "openbios", 0x1234ABCDu);
    EXPECT_EQ(std::string(savestate_dir()), legacy.string() + "/openbios");
    EXPECT_TRUE(fs::exists(legacy / "openbios/state_80010000_slot00.pst"));
    EXPECT_TRUE(fs::exists(legacy / "scph1001/state_1_slot01.pst"));
    EXPECT_EQ(qvtest::read_file(legacy / "openbios/state_80010000_slot02.pst"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(fs::exists(legacy / "state_80010000_slot02.pst")) << "skipped, not lost";
    EXPECT_TRUE(fs::exists(legacy / "state_xyz_slot00.pst"));
    const std::vector<uint8_t> marker = qvtest::read_file(legacy / ".pst_bios_isolated");
    // Moved are slot 0 and state_1; skipped is slot 2.
    EXPECT_EQ(std::string(marker.begin(), marker.end()), "quorvalen-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");
}

// The real road: the guest program runs; at a VBlank the host asks for a
// save to slot 3 and a load of it, which the interrupt check takes at a
// block boundary (a load boosts the CD-ROM's pending delays, so both runs
// start from a load). N frames on the machine is hashed and the slot
// loaded again; N frames after that the machine and the program's values
// must be the same.
struct RoundTrip {
    // Phases: 0 before the save, 1 save and load requested, 2 first load done, 3 first hash taken,
    // 4 second load done, 5 second hash taken, 6 third load done, 7 third hash taken. since counts
    // VBlanks after the latest load.
    int phase = 0, frame = 0, since = 0, saves = 0;
    uint64_t hash_a = 0, hash_b = 0, hash_c = 0;
    std::vector<uint32_t> values_a, values_b, values_c;
    CPUState *cpu = nullptr;
};
RoundTrip g_rt;
constexpr int kSaveFrame = 6, kFramesAfter = 12;

// Copies the values, because the guest goes on writing to the results while it runs.
std::vector<uint32_t> values_now() {
    const QvGuestResults *r = qv_guest_results();
    return std::vector<uint32_t>(r->values, r->values + 1024);
}

// Runs at each VBlank and moves the odd steps on; the notify hook makes the even ones when a load
// completes. since grows only in phases 2, 4 and 6, so frames spent waiting for a load are not
// counted.
void round_trip_vblank() {
    RoundTrip &t = g_rt;
    t.frame++;
    if (t.phase == 0 && t.frame == kSaveFrame) {
        // Both requests stand at once. The save has to be served first, as the load reads the file
        // it writes.
        savestate_request_save(3);
        savestate_request_load(3);
        t.phase = 1;
    } else if (t.phase == 6 && ++t.since == kFramesAfter) {
        t.hash_c = machine_hash(*t.cpu);
        t.values_c = values_now();
        t.phase = 7;
    } else if ((t.phase == 2 || t.phase == 4) && ++t.since == kFramesAfter) {
        (t.phase == 2 ? t.hash_a : t.hash_b) = machine_hash(*t.cpu);
        (t.phase == 2 ? t.values_a : t.values_b) = values_now();
        // The phase becomes 3 right after this, and counting stops until the load is reported.
        if (t.phase == 2) savestate_request_load(3);
        t.phase++;
    }
}

TEST_F(Slots, AGuestProgramSavedAndLoadedRunsOnIdentically) {
    g_rt = RoundTrip{};
    g_rt.cpu = &cpu;
    // The other hooks stay as they were. The clock stays at 0, so a save waiting for a boundary
    // cannot run out of time.
    SavestateHostHooks h = hooks;
    h.resume_at = nullptr; // the real scheduler resume
    h.notify = [](int is_load, int, int ok) {
        // A failure leaves the phase where it is, and the check for phase 5 after the run then
        // reports it.
        if (!ok) return;
        if (!is_load) {
            g_rt.saves++;
            return;
        }
        // Both runs count from their own load, which makes frame 12 the same guest moment in each.
        g_rt.since = 0;
        g_rt.phase = g_rt.phase == 1 ? 2 : 4;
    };
    savestate_set_host_hooks(&h);
    gpu_set_vblank_callback(round_trip_vblank);
    // 6 + 2 * 12 + 6 = 36 frames; the last 6 leave room for the waits between a request and its
    // load.
    run_frames(kSaveFrame + 2 * kFramesAfter + 6);
    gpu_set_vblank_callback(nullptr);
    // Must stop the test on failure: without the hashes the value vectors are empty and indexing
    // them below would be invalid.
    ASSERT_EQ(g_rt.phase, 5) << "the save, both loads and both hashes happened";
    EXPECT_EQ(g_rt.saves, 1);
    EXPECT_EQ(g_rt.hash_b, g_rt.hash_a);
    EXPECT_EQ(g_rt.values_b, g_rt.values_a);
    // Two runs of a program that did nothing would match as well, so some counted work is
    // required.
    EXPECT_GT(g_rt.values_a[0] + g_rt.values_a[3], 0u) << "the program made progress";

    // The public load alone, outside the run, then the same frames: the
    // load itself leaves the devices in step with the restored machine.
    ASSERT_TRUE(boot_state_load(slot_path(3).c_str(), kBios, kEntry, &cpu));
    // The slot road also shortens the drive's pending delays after a load:
    // a loading policy of the host, not part of the restored machine.
    cdrom_accelerate_after_savestate();
    // Set by hand, since this load did not go through a slot request and its notify hook.
    g_rt.phase = 6;
    g_rt.since = 0;
    gpu_set_vblank_callback(round_trip_vblank);
    run_frames(kFramesAfter + 2);
    gpu_set_vblank_callback(nullptr);
    ASSERT_EQ(g_rt.phase, 7);
    EXPECT_EQ(g_rt.hash_c, g_rt.hash_a);
    EXPECT_EQ(g_rt.values_c, g_rt.values_a);
}

} // namespace

// The machine-state container on a whole running machine: its layout, the
// round trip, the checker's reasons, and that every refused container
// changes nothing.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/psx_icache.h"
#include "diag/diag_exec_seam.h"
#include "gpu/gpu_vram_dirty.h"
#include "savestate/savestate.h"
#include "savestate/savestate_sections.h"
#include "savestate_fixture.h"

namespace {

using namespace qvss;
using Container = Machine;

// The tags in the order they are written, which is not numeric: 14 follows 16, and 20 comes last.
// Later tests rely on the positions, with tag 1 at index 0, tag 3 at index 2 and tag 18 at index
// 16.
const std::vector<uint32_t> kWriteOrder = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 14, 18, 21, 20};

TEST_F(Container, SaveLoadSaveIsByteIdenticalRawAndCompressed) {
    run_frames(12);
    const std::vector<uint8_t> raw = save_raw();
    const uint64_t h = machine_hash(cpu);
    // Moves the machine away from the saved state; without this a load that did nothing would
    // pass.
    run_frames(3);
    ASSERT_TRUE(boot_state_load_buffer(raw.data(), raw.size(), kBios, kEntry, &cpu));
    EXPECT_EQ(machine_hash(cpu), h);
    // Goes further than the hash: whatever the container holds must come back in a form that is
    // written out the same, byte for byte.
    EXPECT_EQ(save_raw(), raw);

    const std::vector<uint8_t> packed = save_compressed();
    run_frames(3);
    ASSERT_TRUE(boot_state_load_buffer(packed.data(), packed.size(), kBios, kEntry, &cpu));
    EXPECT_EQ(save_compressed(), packed);
    EXPECT_LT(packed.size(), raw.size());
}

TEST_F(Container, HeaderAndSectionsFollowTheFormat) {
    run_frames(4);
    const std::vector<uint8_t> raw = save_raw();
    // The words are little-endian, so 0x50535842 lies in the file as 42 58 53 50, which reads
    // BXSP.
    EXPECT_EQ(rd32(&raw[0]), 0x50535842u);
    EXPECT_EQ(std::string(raw.begin(), raw.begin() + 4), "BXSP");
    // Word 7 is the number of sections, 19, and matches the length of the write order above. The
    // ninth word, at byte 32, depends on the memory layout and is checked on its own.
    const uint32_t want_header[8] = {0x50535842u, 9, kBios, kEntry, 0xE060FA62u, 35, 18, 19};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(rd32(&raw[4 * i]), want_header[i]) << "header word " << i;
    EXPECT_EQ(rd32(&raw[32]), bs::layout_word());
    std::vector<uint32_t> tags;
    for (const SectionView &v : sections_of(raw)) {
        tags.push_back(v.tag);
        EXPECT_EQ(v.flag, 0u) << "raw sections are stored as they are, tag " << v.tag;
        if (v.tag == 8) {
            // The whole of VRAM: 1024 by 512 pixels of two bytes.
            EXPECT_EQ(v.len, 1048576u);
        }
        if (v.tag == 1) {
            EXPECT_EQ(v.len, 524u);
        }
        if (v.tag == 20) {
            EXPECT_EQ(v.len, 48u);
        }
    }
    EXPECT_EQ(tags, kWriteOrder);

    // Compressed: sections of 256 bytes and more carry the raw length and
    // a zlib stream; smaller ones stay as they are.
    const std::vector<uint8_t> packed = save_compressed();
    const std::vector<SectionView> rs = sections_of(raw), ps = sections_of(packed);
    ASSERT_EQ(ps.size(), rs.size());
    for (size_t i = 0; i < ps.size(); ++i) {
        // The limit applies to the raw length, so the section of the same index in the raw save
        // decides which flag is expected.
        EXPECT_EQ(ps[i].flag, rs[i].len >= 256 ? 1u : 0u) << "tag " << ps[i].tag << " of " << rs[i].len << " bytes";
        if (ps[i].flag == 1) {
            // A section's head takes 16 bytes, and the raw length is the first word of the payload
            // after it.
            EXPECT_EQ(rd32(&packed[ps[i].head + 16]), rs[i].len);
        }
    }
}

TEST_F(Container, TheSpuCdSectionIsCompressedFrom256Bytes) {
    // 62 frames make 252 bytes, 63 make 256.
    for (int frames : {62, 63}) {
        // Empties the ring, or the 63 frames of the second round would be added to the 62 of the
        // first.
        spu_cd_audio_reset();
        // A frame is a left and a right sample of 16 bits, 4 bytes in all. With one word ahead of
        // them, 62 frames come to 4 + 248 = 252 bytes and 63 to 4 + 252 = 256.
        std::vector<int16_t> pcm(2 * frames, 0x1234);
        spu_cd_audio_push(pcm.data(), frames);
        const std::vector<uint8_t> packed = save_compressed();
        for (const SectionView &v : sections_of(packed))
            if (v.tag == 21) {
                EXPECT_EQ(v.flag, frames == 63 ? 1u : 0u) << frames << " frames";
            }
    }
}

// The count covers the leading bits equal to the sign bit, ones as well as zeros: 0xF0000000
// starts with four ones and gives 4, 0x40000000 has a single zero before its first one and gives
// 1, and all bits alike give 32.
TEST_F(Container, GteRegister31IsWrittenAsTheLeadingBitCountOfRegister30) {
    struct Case {
        uint32_t r30, want;
    };
    for (const Case c : {Case{0, 32}, Case{0xFFFFFFFFu, 32}, Case{0x40000000u, 1}, Case{1, 31}, Case{0x80000000u, 1},
                         Case{0xF0000000u, 4}}) {
        cpu.gte_data[30] = c.r30;
        // A stale value that is no valid count, so the right number in the file can only have been
        // worked out from register 30 at the save.
        cpu.gte_data[31] = 0xDEADBEEFu;
        const std::vector<uint8_t> raw = save_raw();
        const SectionView cpu_sec = sections_of(raw)[0];
        // Data register 31 is word 35 + 32 + 31 = 98 of the CPU section, which is the first in the
        // container.
        EXPECT_EQ(rd32(&raw[cpu_sec.head + 16 + 4 * (35 + 32 + 31)]), c.want) << std::hex << c.r30;
    }
}

TEST_F(Container, RawSavesCopyOnlyDirtyVramRowsIntoTheMirror) {
    gpu_vram_dirty_set_tracking(1);
    (void)save_raw();
    // The first save finds no mirror it can build on and copies the whole of VRAM; only the saves
    // after it can be incremental.
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    const std::vector<uint8_t> second = save_raw();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 0u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    // Marks rows as dirty without changing a pixel, so the test sees the row count move while the
    // contents stay the same.
    gpu_vram_dirty_mark_rows(100, 3);
    const std::vector<uint8_t> third = save_raw();
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 3u);
    EXPECT_EQ(boot_state_last_vram_incremental(), 1);
    boot_state_vram_mirror_reset();
    // Once the mirror is dropped all 512 rows count as dirty, and the next save has to be a full
    // one again.
    EXPECT_EQ(boot_state_last_vram_dirty_rows(), 512u);
    const std::vector<uint8_t> fourth = save_raw();
    EXPECT_EQ(boot_state_last_vram_incremental(), 0);
    // Sets a full copy against an incremental one: both must hold the same VRAM, or the rows left
    // out of the second save were stale.
    EXPECT_EQ(fourth, second) << "the mirror always holds the whole of VRAM";
}

TEST_F(Container, CaptureRawReplacesTheCallersBufferOnlyOnSuccess) {
    // Starts at a value no call would leave there, to show that a failed capture sets the written
    // size to 0.
    size_t out = 99;
    uint8_t *data = nullptr;
    size_t len = 5;
    // A null buffer with a length of 5 contradicts itself and is refused, and the caller's length
    // stays at 5. With a length of 0 the same null pointer is accepted, and the call allocates.
    EXPECT_FALSE(boot_state_capture_raw(&cpu, kBios, kEntry, &data, &len, &out)) << "empty data with a length";
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(len, 5u);
    len = 0;
    ASSERT_TRUE(boot_state_capture_raw(&cpu, kBios, kEntry, &data, &len, &out));
    EXPECT_EQ(out, len);
    EXPECT_EQ(std::vector<uint8_t>(data, data + len), save_raw());
    uint8_t *first = data;
    // A null length pointer makes the call fail. The caller's buffer must be neither freed nor
    // replaced, so the single free below still fits.
    EXPECT_FALSE(boot_state_capture_raw(&cpu, kBios, kEntry, &data, nullptr, &out));
    EXPECT_EQ(data, first);
    std::free(data);
}

// Rewind keeps hundreds of raw saves and the load rollback takes one per
// load: a raw buffer is sized to its container, not to a guess.
TEST_F(Container, ARawSaveIsAllocatedToItsOwnSize) {
    run_frames(4);
    uint8_t *d = nullptr;
    size_t n = 0;
    ASSERT_TRUE(boot_state_save_buffer_raw(&cpu, kBios, kEntry, &d, &n));
    // Main RAM takes 2 MiB and VRAM 1 MiB, so a raw container is always above 3 MiB.
    EXPECT_GT(n, size_t(3u << 20));
    // The allocator may round a request up, so the usable size is allowed up to a page more than
    // the container.
    EXPECT_LT(malloc_usable_size(d), n + 4096);
    std::free(d);
}

TEST_F(Container, TheGameStartCaptureRunsOncePerArming) {
    const std::string path = tmp.file("start.pst").string();
    // Nothing is armed yet, so the trigger must leave no file.
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(std::filesystem::exists(path));
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    boot_state_trigger_capture(&cpu);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(boot_state_load(path.c_str(), kBios, kEntry, &cpu));
    // Removes the first capture, so that a second one would show as a new file.
    std::filesystem::remove(path);
    boot_state_trigger_capture(&cpu);
    EXPECT_FALSE(std::filesystem::exists(path));
}

// Guest execution takes the capture when the game starts, through the
// diagnostics' record it fills: an armed capture reaches the save states.
TEST_F(Container, TheGameStartCaptureIsTakenThroughGuestExecution) {
    const std::string path = tmp.file("start.pst").string();
    const PsxDiagExecSeam *x = g_psx_diag_exec;
    // The record and its entry are checked first, as the call below goes through the pointer.
    ASSERT_TRUE(x && x->boot_state_capture);
    boot_state_set_capture(path.c_str(), kBios, kEntry);
    x->boot_state_capture(&cpu);
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(boot_state_load(path.c_str(), kBios, kEntry, &cpu));
}

TEST_F(Container, TheCheckerNamesEveryMismatch) {
    const std::vector<uint8_t> good = save_raw();
    // The header word to overwrite and the reason expected for it. Word -1 leaves the container as
    // it is, and an empty reason means that it is accepted.
    struct Case {
        int word;
        uint32_t value;
        const char *reason;
    };
    // The layout rows flip bits of the build's own layout word instead of writing fixed values, so
    // the word is certain to differ from the one the checker wants.
    const Case cases[] = {
        {-1, 0, ""},
        {0, 0x11111111u, "magic=11111111(want 50535842)"},
        {1, 6, "version=6(want 7..10)"},
        {1, 11, "version=11(want 7..10)"},
        {2, 0x0B105EEEu, "bios=0B105EEE(want 0B105EED)"},
        {3, 0x80020000u, "entry=80020000(want 80010000)"},
        {4, 1, "codegen_hash=00000001(want E060FA62)"},
        {5, 34, "abi_tag=34(want 35)"},
        {6, 17, "codegen_ver=17(want 18)"},
        {8, bs::layout_word() ^ bs::kLayout8MiB, "main_ram=8MiB(want 2MiB)"},
        {8, bs::layout_word() ^ 0x100u, "enhancement_memory_layout_or_execution_profile_or_host_provider"},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> b = good;
        if (c.word >= 0) wr32(&b[4 * c.word], c.value);
        // Starts with a text, so an accepted container has to clear the buffer for the comparison
        // with an empty reason to hold.
        char reason[256] = "x";
        EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, reason, sizeof reason),
                  c.reason[0] == 0 ? 1 : 0)
            << c.reason;
        EXPECT_STREQ(reason, c.reason);
        // The verdict must not depend on whether the caller asks for the reason.
        EXPECT_EQ(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, nullptr, 0), c.reason[0] == 0 ? 1 : 0);
    }
    std::vector<uint8_t> b = good;
    // Two wrong words at once: the checker must not stop at the first, but join the reasons with a
    // comma in the order of the header.
    wr32(&b[0], 0);
    wr32(&b[8], 1);
    char reason[256];
    EXPECT_FALSE(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, reason, sizeof reason));
    EXPECT_STREQ(reason, "magic=00000000(want 50535842),bios=00000001(want 0B105EED)");
    // Room for seven characters and the closing zero, which is why magic=0 is all that is left.
    char tiny[8];
    EXPECT_FALSE(boot_state_check_buffer(b.data(), b.size(), kBios, kEntry, tiny, sizeof tiny));
    EXPECT_STREQ(tiny, "magic=0") << "a reason is cut to the buffer";
    // The header has nine words, 36 bytes, so 35 is one byte short of it.
    EXPECT_FALSE(boot_state_check_buffer(b.data(), 35, kBios, kEntry, reason, sizeof reason));
    EXPECT_STREQ(reason, "missing_or_truncated");
    // The length is one byte over 64 MiB while the buffer is far smaller, so the limit has to be
    // judged from the length alone, before any data at that distance is read.
    EXPECT_FALSE(boot_state_check_buffer(b.data(), (64u << 20) + 1, kBios, kEntry, reason, sizeof reason));
    EXPECT_STREQ(reason, "too_large");
}

// A refused load changes nothing: the machine hash, the CPU timing flag
// and no section's apply ran.
class Refusals : public Machine {
protected:
    // The hash is taken after both saves, because a save may bring the devices up to date and so
    // change what is hashed.
    void SetUp() override {
        Machine::SetUp();
        run_frames(6);
        raw = save_raw();
        packed = save_compressed();
        base = machine_hash(cpu);
    }
    // Clears the timing flag before the load, so that finding it set afterwards means the load
    // went on to restore something. A failed section of 0 means that the refusal came before the
    // first apply.
    void expect_refused(const std::vector<uint8_t> &c, const std::string &what) {
        psx_cycles_mark_timing_restored(0);
        EXPECT_FALSE(boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu)) << what;
        EXPECT_EQ(machine_hash(cpu), base) << what;
        EXPECT_EQ(psx_cycles_timing_restored(), 0) << what;
        EXPECT_EQ(boot_state_last_failed_section(), 0u) << what << ": nothing was applied";
    }
    std::vector<uint8_t> raw, packed;
    // The hash the machine must still have after a refusal. A test that runs frames or loads a
    // container has to take it again before it calls expect_refused.
    uint64_t base = 0;
};

TEST_F(Refusals, EveryTruncationOfARealContainerIsRefused) {
    std::vector<size_t> cuts;
    for (size_t n = 0; n < 200; ++n) cuts.push_back(n);
    // The cuts around each section's 16-byte head: just before it, after its first byte, one byte
    // short of it, right after it with no payload, and one payload byte later.
    for (const SectionView &v : sections_of(packed))
        for (size_t d : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17)}) cuts.push_back(v.head + d);
    for (size_t i = 1; i < 64; ++i) cuts.push_back(packed.size() * i / 64);
    cuts.push_back(packed.size() - 1);
    for (size_t n : cuts) {
        // A cut at or beyond the end would give the whole container, which loads.
        if (n >= packed.size()) continue;
        expect_refused(std::vector<uint8_t>(packed.begin(), packed.begin() + long(n)), "cut at " + std::to_string(n));
    }
}

TEST_F(Refusals, ASectionOfTheWrongSizeOrContentIsRefusedPerTag) {
    uint32_t header[9];
    const std::vector<Part> parts = parts_of(raw, header);
    // Sections whose size the format fixes (or, for the dirty-RAM bitmap
    // and the CD-audio ring, bounds); the devices' variable sections judge
    // their own lengths.
    struct Resize {
        // The two flags say which direction must be refused. Tags 4, 9 and 14 are only grown, as a
        // shorter section of these is not part of this check.
        uint32_t tag;
        bool grow, cut;
    };
    const Resize resizes[] = {{1, true, true},   {2, true, true},  {3, true, true},  {4, true, false},
                              {5, true, true},   {6, true, true},  {7, true, true},  {8, true, true},
                              {9, true, false},  {10, true, true}, {12, true, true}, {14, true, false},
                              {16, true, true},  {18, true, true}, {20, true, true}, {21, true, true}};
    for (const Resize &r : resizes) {
        for (int grow = 0; grow < 2; ++grow) {
            if (grow ? !r.grow : !r.cut) continue;
            std::vector<Part> bad = parts;
            // Changes one part by 4 bytes and builds the container again, unlike the truncation
            // test, which cuts the finished bytes.
            for (Part &q : bad)
                if (q.tag == r.tag) q.bytes.resize(grow ? q.bytes.size() + 4 : q.bytes.size() - 4);
            expect_refused(build(header, bad), "tag " + std::to_string(r.tag) + (grow ? " grown" : " cut") + " by 4");
        }
    }
    // Here the size stays right and a single byte is wrong, so only a check of the contents can
    // refuse the section.
    struct Poke {
        uint32_t tag;
        size_t offset;
        uint8_t value;
        const char *what;
    };
    // The last row sets the top byte of the frame count, which adds 0x40000000 frames. At 4 bytes
    // each that is 2^32 bytes, which 32-bit arithmetic would take for 0.
    for (const Poke &p : {Poke{18, 0, 2, "game-started 2"}, Poke{18, 1, 1, "game-started high byte"},
                          Poke{20, 41, 33, "credit index 33"}, Poke{20, 43, 33, "pending target 33"},
                          Poke{20, 42, 200, "previous target 200"}, Poke{21, 3, 0x40, "CD-audio frame count"}}) {
        std::vector<Part> bad = parts;
        for (Part &q : bad)
            if (q.tag == p.tag) q.bytes[p.offset] = p.value;
        expect_refused(build(header, bad), p.what);
    }
}

TEST_F(Refusals, TheVersionDecidesWhichSectionsAreRequired) {
    uint32_t header[9];
    const std::vector<Part> parts = parts_of(raw, header);
    auto without = [&](uint32_t tag) {
        std::vector<Part> out;
        for (const Part &p : parts)
            if (p.tag != tag) out.push_back(p);
        return out;
    };
    // Works on a copy of the header and sets word 7 to the real number of sections, so a refusal
    // comes from the version's rules and not from a wrong count.
    auto with_version = [&](uint32_t v, std::vector<Part> ps) {
        uint32_t h[9];
        std::copy(header, header + 9, h);
        h[1] = v;
        h[7] = static_cast<uint32_t>(ps.size());
        return build(h, ps);
    };
    const std::vector<uint8_t> v8 = with_version(8, without(18));
    EXPECT_TRUE(boot_state_load_buffer(v8.data(), v8.size(), kBios, kEntry, &cpu)) << "version 8 needs no section 18";
    // The load above succeeded and may have changed the machine, so the refusals that follow are
    // measured from here.
    base = machine_hash(cpu);
    expect_refused(with_version(9, without(18)), "version 9 without section 18");
    std::vector<Part> with22 = parts;
    with22.push_back({22, 0, {'M', 'S', 'N', 'P'}});
    expect_refused(with_version(9, with22), "section 22 in version 9");
    expect_refused(with_version(10, parts), "version 10 without section 22");
    std::vector<Part> two18 = parts;
    // Index 16 is tag 18 in the write order, as index 2 is tag 3 below. The copies are otherwise
    // valid; a tag that comes twice is the fault.
    two18.push_back(two18[16]);
    expect_refused(with_version(9, two18), "a second section 18");
    std::vector<Part> two3 = parts;
    two3.push_back(two3[2]);
    expect_refused(with_version(9, two3), "a second scratchpad");
    for (uint32_t tag : {1u, 2u, 8u, 12u, 15u, 16u})
        expect_refused(with_version(9, without(tag)), "without required tag " + std::to_string(tag));
}

// A refused load says why in words a user can act on: the file cut
// short, made on another machine set-up, or damaged (a compressed
// section whose checksum fails).
TEST_F(Refusals, ARefusedLoadSaysWhy) {
    // The last byte of the VRAM stream is its checksum's.
    std::vector<uint8_t> corrupt = packed;
    // Makes sure the loop found a compressed VRAM section; otherwise the copy would still be
    // intact and its row would test nothing.
    bool damaged = false;
    for (const SectionView &v : sections_of(packed))
        if (v.tag == 8 && v.flag == 1) {
            // A zlib stream ends with an Adler-32 checksum of the raw data. Changing its last byte
            // leaves the compressed data readable, so the load can notice the damage only by the
            // checksum.
            corrupt[v.head + 16 + v.len - 1] ^= 0x5A;
            damaged = true;
        }
    ASSERT_TRUE(damaged);
    struct Case {
        const char *what;
        std::vector<uint8_t> data;
        // The BIOS the caller asks for. The row for another BIOS changes this value and leaves the
        // file alone.
        uint32_t bios;
        const char *says;
    };
    const Case cases[] = {
        {"cut after the header", std::vector<uint8_t>(packed.begin(), packed.begin() + 36 + 8), kBios,
         "the file is truncated"},
        {"cut in the middle", std::vector<uint8_t>(packed.begin(), packed.begin() + packed.size() / 2), kBios,
         "the file is truncated"},
        {"shorter than a header", std::vector<uint8_t>(packed.begin(), packed.begin() + 20), kBios,
         "the file is truncated (20 bytes"},
        {"another BIOS", packed, kBios + 1, "it was saved on another machine (bios="},
        {"a damaged VRAM section", corrupt, kBios, "the file is damaged (section 8 fails its checksum)"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(boot_state_load_buffer(c.data.data(), c.data.size(), c.bios, kEntry, &cpu)) << c.what;
        // Searching backwards from position 0 can match only at the start, so this tests the
        // beginning of the message and lets details such as sizes follow.
        EXPECT_EQ(std::string(boot_state_last_load_error()).rfind(c.says, 0), 0u)
            << c.what << ": " << boot_state_last_load_error();
        EXPECT_EQ(machine_hash(cpu), base) << c.what;
    }
    ASSERT_TRUE(boot_state_load_buffer(packed.data(), packed.size(), kBios, kEntry, &cpu));
    // A load that succeeds must clear the text, or the reason of an earlier refusal would be shown
    // for it.
    EXPECT_STREQ(boot_state_last_load_error(), "");
}

TEST_F(Refusals, UnknownTagsAndTrailingBytesAreSkipped) {
    uint32_t header[9];
    std::vector<Part> parts = parts_of(raw, header);
    // Unknown sections are stepped over by their length, so the ones after them must still be
    // found.
    for (uint32_t tag : {0u, 23u, 31u, 99u}) parts.push_back({tag, 0, std::vector<uint8_t>(40, 0xAB)});
    parts.push_back({77, 1, {0xFF, 0xFF, 0xFF, 0x00, 1, 2, 3}}); // compressed and unknown: never inflated
    header[7] = static_cast<uint32_t>(parts.size());
    std::vector<uint8_t> c = build(header, parts);
    c.insert(c.end(), 100, 0x5A);
    EXPECT_TRUE(boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu));
    EXPECT_EQ(machine_hash(cpu), base);

    // The container is built again without the 100 trailing bytes, so the section that the count
    // promises would begin exactly at the end of the file.
    header[7] += 1;
    expect_refused(build(header, parts), "a count above the sections present");
}

TEST_F(Refusals, ACompressedSectionMustInflateToItsPrefixAndItsTagsSize) {
    const std::vector<SectionView> ps = sections_of(packed);
    for (const SectionView &v : ps) {
        if (v.flag != 1) continue;
        const uint32_t size = rd32(&packed[v.head + 16]);
        // One byte too many, one too few, and the 64 MiB limit itself: the claimed size must agree
        // both with what the stream yields and with what the tag allows.
        for (uint32_t claim : {size + 1, size - 1, 64u << 20}) {
            std::vector<uint8_t> b = packed;
            wr32(&b[v.head + 16], claim);
            expect_refused(b, "tag " + std::to_string(v.tag) + " claiming " + std::to_string(claim));
        }
        std::vector<uint8_t> b = packed;
        // The flag follows the tag at byte 4 of the head, and only 0 and 1 have a meaning.
        b[v.head + 4] = 2;
        expect_refused(b, "compressed flag 2");
    }
}

TEST_F(Refusals, ManySectionsClaimingTheLimitAreRefusedWithinAMemoryLimit) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "an address-space limit cannot hold under AddressSanitizer";
#else
    uint32_t header[9];
    parts_of(raw, header);
    header[7] = 256;
    std::vector<Part> parts;
    for (uint32_t i = 0; i < 256; ++i) {
        std::vector<uint8_t> payload(12, 0);
        // Each payload is 12 bytes but claims to inflate to 64 MiB. Over 256 sections that makes
        // 16 GiB, far above the 3 GiB the child may map, so a loader that reserved memory by the
        // claims would fail here.
        wr32(payload.data(), 64u << 20);
        parts.push_back({1 + i % 22, 1, payload});
    }
    const std::vector<uint8_t> c = build(header, parts);
    // The limit covers a whole process, so it is set in a child and the test program keeps its
    // own.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit lim{};
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = 3ull << 30;
        setrlimit(RLIMIT_AS, &lim);
        const int loaded = boot_state_load_buffer(c.data(), c.size(), kBios, kEntry, &cpu);
        // _exit leaves without running the exit handlers copied from the parent. The verdict
        // travels back as the exit status, 0 when the load was refused and the machine is
        // unchanged.
        _exit(loaded == 0 && machine_hash(cpu) == base ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // A child ended by a signal, for instance after an allocation that failed, has no exit status
    // and is caught here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
#endif
}

TEST_F(Refusals, APlainLoadRestoresItsOwnRollbackWhenASectionRefusesWhileApplying) {
    const std::vector<uint8_t> other = raw;
    run_frames(4);
    (void)save_raw(); // the devices caught up, as the rollback capture does
    base = machine_hash(cpu);
    boot_state_test_seams()->fail_apply_tag = 8;
    // The failure strikes once: the load stops at section 8, and the rollback, which applies a
    // section 8 of its own, goes through. A count of 2, as in the next test, makes the rollback
    // fail as well.
    boot_state_test_seams()->fail_apply_count = 1;
    EXPECT_FALSE(boot_state_load_buffer(other.data(), other.size(), kBios, kEntry, &cpu));
    EXPECT_EQ(boot_state_last_failed_section(), 8u);
    EXPECT_EQ(machine_hash(cpu), base) << "RAM was applied before VRAM refused; the rollback undid it";
}

TEST_F(Refusals, AFailedRollbackStopsTheSessionNamingTheSection) {
    boot_state_test_seams()->fail_apply_tag = 8;
    boot_state_test_seams()->fail_apply_count = 2;
    const auto stop = qvtest::catch_fatal([&] { boot_state_load_buffer(raw.data(), raw.size(), kBios, kEntry, &cpu); });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->message.find("section 8"), std::string::npos) << stop->message;
    EXPECT_EQ(stop->exit_code, 1);
}

TEST_F(Refusals, RestoreOrHaltPutsTheCallersRollbackBackOrStopsNamingBothSections) {
    // The rollback is the machine as it is now (raw); the machine then moves on.
    uint8_t *rollback = static_cast<uint8_t *>(std::malloc(raw.size()));
    std::memcpy(rollback, raw.data(), raw.size());
    run_frames(3);
    // If the three frames had changed nothing, getting the old hash back would prove nothing.
    ASSERT_NE(machine_hash(cpu), base);
    boot_state_restore_or_halt(rollback, raw.size(), kBios, kEntry, &cpu, 8, "test: load", "its rollback");
    EXPECT_EQ(machine_hash(cpu), base);

    rollback = static_cast<uint8_t *>(std::malloc(raw.size()));
    std::memcpy(rollback, raw.data(), raw.size());
    boot_state_test_seams()->fail_apply_tag = 8;
    boot_state_test_seams()->fail_apply_count = 1;
    const auto stop = qvtest::catch_fatal([&] {
        // The 3 is the section at which the caller's load is said to have stopped, and the 8 comes
        // from the rollback's own failure. The message must name both.
        boot_state_restore_or_halt(rollback, raw.size(), kBios, kEntry, &cpu, 3, "test: slot 2 load", "its rollback");
    });
    ASSERT_TRUE(stop.has_value());
    EXPECT_NE(stop->message.find("test: slot 2 load stopped at section 3 and its rollback failed at section 8; the "
                                 "machine state is lost"),
              std::string::npos)
        << stop->message;
}

TEST_F(Refusals, ACheckedLoadVetoesThePcBeforeAnythingChanges) {
    const std::vector<uint8_t> other = raw;
    run_frames(2);
    base = machine_hash(cpu);
    // Static, so the lambda can write to it without a capture and still convert to a plain
    // function pointer.
    static uint32_t seen;
    seen = 0;
    // Returning 0 refuses the load. The value it was given is kept, to show that the callback was
    // really asked.
    auto veto = [](uint32_t pc) {
        seen = pc;
        return 0;
    };
    EXPECT_FALSE(boot_state_load_buffer_checked(other.data(), other.size(), kBios, kEntry, &cpu, veto));
    // The PC lies 128 bytes into the CPU section, after 32 words of 4 bytes. The callback must see
    // the one from the container, not the one the machine holds now.
    EXPECT_EQ(seen, rd32(&other[sections_of(other)[0].head + 16 + 128]));
    EXPECT_EQ(machine_hash(cpu), base);
}

} // namespace

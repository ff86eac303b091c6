// GPU snapshot stream, render-pass checkpoint, state hash and
// co-simulation dump.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gpu/gpu_snapshot.h"
#include "gpu/psx_video_timing.h"
#include "prep_fixture.h"
#include "support/test_support.h"

namespace {

using gputest::calls_named;
using preptest::install;

// Every field of the stream, in the GPU state, with its width and the
// largest value the GPU itself can give it.
struct Ref {
    const char *name;
    void *ptr;
    // Size in bytes, 2 or 4. Signed and unsigned 32-bit members share width 4, and put() and get()
    // move them as raw bytes.
    int width;
    // The range is inclusive. For signed fields it covers only the values from zero up.
    uint32_t hi;
};

// Stands for a field without a limit. pattern() has to treat it apart, because hi + 1 would wrap
// to 0 and the remainder would divide by zero.
constexpr uint32_t kAny = 0xFFFFFFFFu;

// The order is that of the stream, and the tests address fields by their index here: 0 to 35 are
// the words up to gp0_state, 36 to 51 the command buffer, 52 to 77 the rest. A field added in the
// middle shifts the indices and offsets used below.
std::vector<Ref> all_fields() {
    GpuState &g = g_gpu;
    std::vector<Ref> r = {
        {"texpage_x", &g.texpage_x, 4, 15}, {"texpage_y", &g.texpage_y, 4, 1},
        {"semi_transparency", &g.semi_transparency, 4, 3}, {"texpage_colors", &g.texpage_colors, 4, 3},
        {"dither_enabled", &g.dither_enabled, 4, 1}, {"draw_to_display", &g.draw_to_display, 4, 1},
        {"texture_disable", &g.texture_disable, 4, 1}, {"texture_window_value", &g.texture_window_value, 4, 0xFFFFF},
        {"set_mask_bit", &g.set_mask_bit, 4, 1}, {"check_mask_bit", &g.check_mask_bit, 4, 1},
        {"interlace_field", &g.interlace_field, 4, 1}, {"reverse_flag", &g.reverse_flag, 4, 1},
        {"draw_area_left", &g.draw_area_left, 4, 1023}, {"draw_area_top", &g.draw_area_top, 4, 1023},
        {"draw_area_right", &g.draw_area_right, 4, 1023}, {"draw_area_bottom", &g.draw_area_bottom, 4, 1023},
        {"draw_offset_x", &g.draw_offset_x, 4, 1023}, {"draw_offset_y", &g.draw_offset_y, 4, 1023},
        {"hres1", &g.hres1, 4, 3}, {"hres2", &g.hres2, 4, 1}, {"vres", &g.vres, 4, 1},
        {"video_mode", &g.video_mode, 4, 1}, {"display_depth", &g.display_depth, 4, 1},
        {"vertical_interlace", &g.vertical_interlace, 4, 1}, {"display_disabled", &g.display_disabled, 4, 1},
        {"irq1_flag", &g.irq1_flag, 4, 1}, {"dma_direction", &g.dma_direction, 4, 3}, {"lcf", &g.lcf, 4, 1},
        {"display_area_x", &g.display_area_x, 4, 1023}, {"display_area_y", &g.display_area_y, 4, 511},
        {"h_display_x1", &g.h_display_x1, 4, 0xFFF}, {"h_display_x2", &g.h_display_x2, 4, 0xFFF},
        {"v_display_y1", &g.v_display_y1, 4, 0x3FF}, {"v_display_y2", &g.v_display_y2, 4, 0x3FF},
        {"gpuread_latch", &g.gpuread_latch, 4, kAny}, {"gp0_state", &g.gp0_state, 4, 4},
    };
    // All sixteen entries share one name, which is why failure messages also print the index.
    for (int i = 0; i < 16; i++) r.push_back({"gp0_cmd_buf", &g.gp0_cmd_buf[i], 4, kAny});
    // These names are also searched for in the reader's error message, so the two s_d24 entries
    // use the name printed there and not that of the member.
    const std::vector<Ref> rest = {
        {"gp0_words_collected", &g.gp0_words_collected, 4, 16}, {"gp0_words_needed", &g.gp0_words_needed, 4, 16},
        {"gp0_next_source_addr", &g.gp0_next_source_addr, 4, kAny},
        {"gp0_cmd_source_addr", &g.gp0_cmd_source_addr, 4, kAny},
        {"polyline_color", &g.polyline_color, 2, 0xFFFF}, {"polyline_prev_x", &g.polyline_prev_x, 4, kAny},
        {"polyline_prev_y", &g.polyline_prev_y, 4, kAny}, {"polyline_prev_c", &g.polyline_prev_c, 2, 0xFFFF},
        {"polyline_semi_trans", &g.polyline_semi_trans, 4, 1}, {"polyline_has_prev", &g.polyline_has_prev, 4, 3},
        {"vram_write_x", &g.vram_write_x, 2, 1023}, {"vram_write_y", &g.vram_write_y, 2, 511},
        {"vram_write_w", &g.vram_write_w, 2, 1024}, {"vram_write_h", &g.vram_write_h, 2, 512},
        {"vram_write_col", &g.vram_write_col, 2, 1024}, {"vram_write_row", &g.vram_write_row, 2, 512},
        {"vram_write_remaining", &g.vram_write_remaining, 4, 0x40000},
        {"vram_read_active", &g.vram_read_active, 4, 1}, {"vram_read_x", &g.vram_read_x, 2, 1023},
        {"vram_read_y", &g.vram_read_y, 2, 511}, {"vram_read_w", &g.vram_read_w, 2, 1024},
        {"vram_read_h", &g.vram_read_h, 2, 512}, {"vram_read_col", &g.vram_read_col, 2, 1024},
        {"vram_read_row", &g.vram_read_row, 2, 512}, {"s_d24_upload_x1", &g.d24_upload_x1, 4, 1024},
        {"s_d24_prev_disp_h", &g.d24_prev_disp_h, 4, 1023},
    };
    r.insert(r.end(), rest.begin(), rest.end());
    return r;
}

// A value for field i within its range, differing from field to field
// wherever the range allows.
uint32_t pattern(size_t i, uint32_t hi) {
    // The multiplier is odd, so different indices give different 32-bit values before they are
    // reduced to the range. Field 0 with hi = 15 gets 9, the low hexadecimal digit of the
    // multiplier.
    const uint32_t v = 0x9E3779B9u * static_cast<uint32_t>(i + 1);
    return hi == kAny ? v : v % (hi + 1);
}

// What fill_pattern gives field i.
uint32_t expected(size_t i) { return pattern(i, all_fields()[i].hi); }

void put(const Ref &r, uint32_t v) {
    // A 2-byte member must be written as such; four bytes would run over into the member behind
    // it.
    if (r.width == 2)
        *static_cast<uint16_t *>(r.ptr) = static_cast<uint16_t>(v);
    else
        std::memcpy(r.ptr, &v, 4);
}

uint32_t get(const Ref &r) {
    if (r.width == 2) return *static_cast<uint16_t *>(r.ptr);
    uint32_t v;
    std::memcpy(&v, r.ptr, 4);
    return v;
}

void fill_pattern() {
    const std::vector<Ref> f = all_fields();
    for (size_t i = 0; i < f.size(); i++) put(f[i], pattern(i, f[i].hi));
    // The pattern would give this field 0, as 22 times the multiplier is even. PAL is forced so
    // that a restored standard can be told from the default, and the read-back test therefore
    // skips index 21.
    g_gpu.video_mode = 1;
    // Hold and skip share one word of the stream and have no entry in the table, so they are
    // filled here.
    g_gpu.d24_present_hold = 0x5A;
    g_gpu.d24_present_skip = 1;
}

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> b(static_cast<size_t>(gpu_snapshot_bytes()));
    EXPECT_EQ(gpu_snapshot_write(b.data()), 1);
    return b;
}

uint32_t le32(const std::vector<uint8_t> &b, size_t at) {
    // The top byte is widened to unsigned before the shift, since a value of 80h or more would not
    // fit in a signed int after moving up 24 bits.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t le16(const std::vector<uint8_t> &b, size_t at) { return b[at] | b[at + 1] << 8; }

TEST(GpuSnapshot, StreamHas288BytesInTheFixedOrder) {
    install();
    EXPECT_EQ(gpu_snapshot_bytes(), 288);
    fill_pattern();
    const std::vector<uint8_t> b = snapshot();
    ASSERT_EQ(b.size(), 288u);
    // Offsets from the field table: 56 words, then the polyline and
    // transfer fields with their 16-bit members, then the 24-bit staging.
    EXPECT_EQ(le32(b, 0), expected(0));    // texpage_x
    // Index 21 times 4 bytes. This is compared with 1 and not with expected(21), because
    // fill_pattern overrides it.
    EXPECT_EQ(le32(b, 84), 1u);              // video_mode
    EXPECT_EQ(le32(b, 140), expected(35)); // gp0_state
    EXPECT_EQ(le32(b, 144), expected(36)); // gp0_cmd_buf[0]
    EXPECT_EQ(le32(b, 204), expected(51)); // gp0_cmd_buf[15]
    EXPECT_EQ(le32(b, 220), expected(55)); // gp0_cmd_source_addr
    EXPECT_EQ(le16(b, 224), expected(56)); // polyline_color
    // The 16-bit colour takes two bytes with no padding behind it, so the next word starts at 226
    // and is not aligned to 4.
    EXPECT_EQ(le32(b, 226), expected(57)); // polyline_prev_x
    EXPECT_EQ(le16(b, 234), expected(59)); // polyline_prev_c
    EXPECT_EQ(le16(b, 244), expected(62)); // vram_write_x
    EXPECT_EQ(le32(b, 256), expected(68)); // vram_write_remaining
    EXPECT_EQ(le16(b, 274), expected(75)); // vram_read_row
    EXPECT_EQ(le32(b, 276), expected(76)); // s_d24_upload_x1
    // 5Ah in the low byte, 100h for skip and 200h for the marker add up to 35Ah.
    EXPECT_EQ(le32(b, 280), 0x35Au);         // hold 5Ah, skip, marker
    EXPECT_EQ(le32(b, 284), expected(77)); // s_d24_prev_disp_h
}

TEST(GpuSnapshot, ReadBackRestoresEveryField) {
    install();
    fill_pattern();
    const std::vector<uint8_t> b = snapshot();
    // Starting again from a fresh GPU means that the values found below can only have come from
    // the stream.
    install();
    ASSERT_EQ(gpu_snapshot_read(b.data(), static_cast<uint32_t>(b.size())), 1);
    const std::vector<Ref> f = all_fields();
    for (size_t i = 0; i < f.size(); i++) {
        if (i == 21) continue; // video_mode, checked below
        EXPECT_EQ(get(f[i]), pattern(i, f[i].hi)) << f[i].name << " #" << i;
    }
    EXPECT_EQ(g_gpu.video_mode, 1);
    EXPECT_EQ(psx_video_timing_is_pal(), 1); // the timing follows the restored standard
    EXPECT_EQ(g_gpu.d24_present_hold, 0x5A);
    EXPECT_EQ(g_gpu.d24_present_skip, 1);
    // Writing the restored state once more must give the same bytes, which also covers the word
    // shared by hold and skip.
    EXPECT_EQ(snapshot(), b);
}

TEST(GpuSnapshot, RecordsOneByteShortOrLongAreRefusedUntouched) {
    install();
    fill_pattern();
    std::vector<uint8_t> b = snapshot();
    // One spare byte, so that the size of 289 passed below is really there in the buffer.
    b.push_back(0);
    install();
    const std::vector<uint8_t> before = snapshot();
    EXPECT_EQ(gpu_snapshot_read(b.data(), 287), 0);
    EXPECT_EQ(gpu_snapshot_read(b.data(), 289), 0);
    EXPECT_EQ(gpu_snapshot_read(nullptr, 288), 0);
    EXPECT_EQ(snapshot(), before);
    // A refused record must not reach the backend either, so the checks have to come before
    // anything is handed over.
    EXPECT_TRUE(gputest::calls().empty());
}

TEST(GpuSnapshot, ValuesTheGpuCannotReachAreRefusedUntouched) {
    struct Case {
        const char *field;
        uint32_t value;
    };
    // Each value is the first one past the field's limit or further out, such as width 1025 where
    // 1024 is the largest, or 400h where the offset ends at 1023.
    const Case cases[] = {
        {"gp0_state", 5},          {"gp0_words_collected", 17}, {"draw_area_right", 1024},
        {"draw_offset_x", 0x400u}, {"vram_write_w", 1025},      {"vram_read_y", 512},
        {"texpage_colors", 4},     {"s_d24_upload_x1", 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        install();
        const std::vector<Ref> f = all_fields();
        size_t at = 0;
        while (at < f.size() && std::string(f[at].name) != c.field) at++;
        ASSERT_LT(at, f.size()) << c.field;
        // Writes straight into the state, past the limit. The writer does not check ranges, so the
        // bad value reaches the stream and the reader has to catch it.
        put(f[at], c.value);
        const std::vector<uint8_t> bad = snapshot();
        install();
        // Makes the state differ from a freshly installed one, so a refusal that reset the GPU
        // instead of leaving it alone would be noticed.
        g_gpu.draw_area_right = 77;
        const std::vector<uint8_t> before = snapshot();
        qvtest::StderrCapture err;
        EXPECT_EQ(gpu_snapshot_read(bad.data(), 288), 0) << c.field;
        const std::string said = err.take();
        // The message has to name the field at fault, so a check that stopped at some other field
        // would not pass.
        EXPECT_NE(said.find(c.field), std::string::npos) << said;
        EXPECT_EQ(snapshot(), before) << c.field;
    }
    // The extremes the GPU does reach are taken.
    install();
    // The lowest value of the 11-bit signed offset, which the table cannot express because its
    // limits cover only the positive side.
    g_gpu.draw_offset_x = -1024;
    g_gpu.vram_write_w = 1024;
    const std::vector<uint8_t> edge = snapshot();
    install();
    EXPECT_EQ(gpu_snapshot_read(edge.data(), 288), 1);
    EXPECT_EQ(g_gpu.draw_offset_x, -1024);
}

TEST(GpuSnapshot, PresentWordRestoresHoldAndSkip) {
    struct Case {
        uint32_t word;
        int hold, skip;
    };
    // With the marker 200h set, the low byte is the hold and bit 8 the skip: 302h gives 2 and 1,
    // 202h gives 2 and 0. Without the marker a word other than zero sets skip, so 3 gives hold 3
    // and skip 1, and 100h gives hold 0 and skip 1.
    const Case cases[] = {
        {0x00000302u, 2, 1}, {0x00000202u, 2, 0}, {0x00000003u, 3, 1}, {0x00000200u, 0, 0},
        {0x00000100u, 0, 1}, {0x00000000u, 0, 0},
    };
    for (const Case &c : cases) {
        install();
        std::vector<uint8_t> b = snapshot();
        // Replaces bytes 280 to 283, the present word, lowest byte first.
        for (int k = 0; k < 4; k++) b[280 + k] = static_cast<uint8_t>(c.word >> (8 * k));
        ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
        EXPECT_EQ(g_gpu.d24_present_hold, c.hold) << std::hex << c.word;
        EXPECT_EQ(g_gpu.d24_present_skip, c.skip) << std::hex << c.word;
    }
}

TEST(GpuSnapshot, ReadHandsTheBackendAreaDitherAndUploadAndResetsFrameBookkeeping) {
    install();
    g_gpu.draw_area_left = 16;
    g_gpu.draw_area_top = 8;
    g_gpu.draw_area_right = 335;
    g_gpu.draw_area_bottom = 247;
    g_gpu.dither_enabled = 1;
    // State 2 is the one that makes the read report an open upload to the backend.
    g_gpu.gp0_state = 2;
    const std::vector<uint8_t> b = snapshot();
    // This bookkeeping is not part of the stream. It is set after the snapshot so that the zeros
    // below show the read clearing it.
    ws_scene.bdx.active = 1;
    ws_scene.ovh_count = 5;
    gputest::calls().clear();
    ASSERT_EQ(gpu_snapshot_read(b.data(), 288), 1);
    EXPECT_EQ(calls_named("draw_area").back().args, (std::vector<int>{16, 8, 335, 247}));
    EXPECT_EQ(calls_named("dither").back().args, (std::vector<int>{1}));
    EXPECT_EQ(calls_named("upload_open").back().args, (std::vector<int>{1}));
    EXPECT_TRUE(calls_named("window").empty()); // left to the guest's next commands
    EXPECT_EQ(ws_scene.bdx.active, 0);
    EXPECT_EQ(ws_scene.ovh_count, 0);
}

TEST(GpuSnapshot, CheckpointRestoresOnce) {
    install();
    // With nothing saved yet, restore reports 0.
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);
    // The poll count and the widescreen tables below are not in the snapshot stream, so the
    // checkpoint has to keep them itself.
    g_gpu.gpustat_poll_count = 7;
    g_gpu.draw_area_right = 319;
    g_gpu.draw_offset_x = -5;
    g_gpu.texture_window_value = 0x1234;
    g_doff_cnt_this = 2;
    split_trace_this.left_seen = 1;
    ws_scene.ovh_count = 3;
    ws_scene.bdx.mask[5] = 0xF0;
    ws_primitive_role_table()[9].key = 0x1234;
    ASSERT_EQ(gpu_pass_checkpoint_save(), 1);

    // Everything saved above is now given a different value, so each check after the restore can
    // tell the two apart.
    g_gpu.gpustat_poll_count = 99;
    g_gpu.draw_area_right = 500;
    g_gpu.draw_offset_x = 40;
    g_gpu.texture_window_value = 0;
    g_doff_cnt_this = 9;
    split_trace_this.left_seen = 0;
    ws_scene.ovh_count = 8;
    ws_scene.bdx.mask[5] = 0;
    ws_primitive_role_table()[9].key = 0;
    gputest::calls().clear();
    ASSERT_EQ(gpu_pass_checkpoint_restore(), 1);
    EXPECT_EQ(g_gpu.gpustat_poll_count, 7);
    EXPECT_EQ(g_gpu.draw_area_right, 319);
    EXPECT_EQ(g_doff_cnt_this, 2);
    EXPECT_EQ(split_trace_this.left_seen, 1);
    EXPECT_EQ(ws_scene.ovh_count, 3);
    EXPECT_EQ(ws_scene.bdx.mask[5], 0xF0u);
    EXPECT_EQ(ws_primitive_role_table()[9].key, 0x1234u);
    // Unlike a snapshot read, the checkpoint also sends the texture window and the drawing offset
    // to the backend.
    EXPECT_EQ(calls_named("window").back().args, (std::vector<int>{0x1234}));
    EXPECT_EQ(calls_named("draw_area").back().args, (std::vector<int>{0, 0, 319, 0}));
    EXPECT_EQ(calls_named("offset").back().args, (std::vector<int>{-5, 0}));
    EXPECT_EQ(calls_named("mask").size(), 1u);

    g_gpu.draw_area_right = 500;
    // The first restore used the checkpoint up. A second one reports 0 and leaves the new right
    // edge of 500 alone.
    EXPECT_EQ(gpu_pass_checkpoint_restore(), 0);
    EXPECT_EQ(g_gpu.draw_area_right, 500);
}

// Works the hash out a second time from the public stream: each byte is XORed in, then the sum is
// multiplied. The poll count follows as one 32-bit unit, not as four bytes.
uint64_t fnv_of_state() {
    const std::vector<uint8_t> b = snapshot();
    uint64_t h = 0x14650FB0739D0383ull;
    for (uint8_t c : b) h = (h ^ c) * 0x100000001B3ull;
    // Going through uint32_t keeps a negative count from spreading its sign into the upper half of
    // the 64-bit hash.
    return (h ^ static_cast<uint32_t>(g_gpu.gpustat_poll_count)) * 0x100000001B3ull;
}

TEST(GpuSnapshot, HashCoversTheStreamAndThePollCount) {
    install();
    fill_pattern();
    g_gpu.gpustat_poll_count = 10;
    const uint64_t a = gpu_pass_state_hash();
    EXPECT_EQ(a, fnv_of_state());
    // Only the poll count changes, and the stream does not contain it, so the two hashes differ
    // while the snapshots are equal.
    g_gpu.gpustat_poll_count = 11;
    const uint64_t b = gpu_pass_state_hash();
    EXPECT_NE(a, b);
    EXPECT_EQ(b, fnv_of_state());
}

std::string dump(int size) {
    // The X bytes reach eight places past the limit, so text that is not ended within its size
    // comes out longer than expected.
    std::vector<char> b(static_cast<size_t>(size) + 8, 'X');
    gpu_cosim_dump(b.data(), size);
    return std::string(b.data());
}

TEST(GpuSnapshot, CosimDumpNamesEachFieldAndIsCutAtItsLimit) {
    install();
    g_gpu.draw_offset_x = -1;
    g_gpu.polyline_color = 0xFFFF;
    g_gpu.gp0_cmd_buf[3] = 0xAB;
    g_gpu.d24_upload_x1 = 77;
    const std::string full = dump(8192);
    // rfind with start position 0 can match only at the very beginning, so this tests how the dump
    // starts.
    EXPECT_EQ(full.rfind(" texpage_x 0 texpage_y 0 semi_transparency 0", 0), 0u);
    // A signed -1 is widened to 64 bits before it is printed in hexadecimal, hence sixteen digits.
    // The command buffer words are padded to eight digits, and the 16-bit colour stays at four.
    EXPECT_NE(full.find(" draw_offset_x ffffffffffffffff draw_offset_y 0 "), std::string::npos);
    EXPECT_NE(full.find(" gp0_state 0 gp0_cmd_buf0 00000000 "), std::string::npos);
    EXPECT_NE(full.find(" gp0_cmd_buf3 000000ab "), std::string::npos);
    EXPECT_NE(full.find(" gp0_cmd_buf15 00000000 gp0_words_collected 0 "), std::string::npos);
    EXPECT_NE(full.find(" gp0_cmd_source_addr ffffffffffffffff "), std::string::npos);
    EXPECT_NE(full.find(" polyline_color ffff "), std::string::npos);
    // The 24-bit fields belong to the snapshot but not to this dump, even when one of them is set.
    EXPECT_EQ(full.find("d24"), std::string::npos);
    // Guards the next line, where size() - 17 would wrap round on a shorter text.
    ASSERT_GE(full.size(), 17u);
    EXPECT_EQ(full.substr(full.size() - 17), " vram_read_row 0\n");

    // The limit counts the closing zero, so 16 leaves room for 15 characters.
    EXPECT_EQ(dump(16), full.substr(0, 15));
    // A limit equal to the length loses just the final newline; one more byte gives the whole
    // text.
    EXPECT_EQ(dump(static_cast<int>(full.size())), full.substr(0, full.size() - 1));
    EXPECT_EQ(dump(static_cast<int>(full.size()) + 1), full);
    EXPECT_EQ(dump(1), "");
    char untouched[4] = {'a', 'b', 'c', '\0'};
    // With size 0 not even the closing zero may be written, while size 1 above gives an empty
    // string.
    gpu_cosim_dump(untouched, 0);
    EXPECT_STREQ(untouched, "abc");
    gpu_cosim_dump(nullptr, 16);
}

TEST(GpuSnapshot, CosimStreamIsTheSnapshotStream) {
    install();
    fill_pattern();
    ASSERT_EQ(gpu_cosim_snapshot_bytes(), 288);
    std::vector<uint8_t> b(288);
    ASSERT_EQ(gpu_cosim_snapshot_write(b.data()), 1);
    // Both writers run on the same filled state, so the co-simulation stream must match the
    // snapshot byte for byte and not just in length.
    EXPECT_EQ(b, snapshot());
}

} // namespace

// The captures file, its history, the preserve path on DMA over executed
// code and the load records.
#include <sys/stat.h>
#include <zlib.h>

#include <nlohmann/json.hpp>

#include "capture_fixture.h"
#include "core/dirty_ram.h"

namespace {

using qvtest::CaptureBus;
using qvtest::ExpectedWindow;
using qvtest::file_text;
using qvtest::mark_dispatched;
using qvtest::mark_executed;
using qvtest::word_bit;

class CaptureStore : public CaptureBus {
protected:
    // Three ranges meet here: page 15 lies in the kernel range and page 16
    // starts the overlay range (floor 0x10000), so runs over 15..17 split;
    // the last page of RAM has no room for a guard word.
    void plant_state() {
        mark_executed(0x0F000u);
        mark_executed(0x10004u);
        mark_executed(0x11000u);
        mark_dispatched(0x10004u, 1);
        mark_dispatched(0x11000u, 0);
        mark_dispatched(0x11000u, 2);
        mark_executed(0x1FFFFCu);
        // Dispatched without being executed: its page holds no window.
        mark_dispatched(0x40000u, 1);
    }
    std::vector<ExpectedWindow> planted_windows() const {
        return {{0x0F000u, 1, {0x8000F000u}, {}, {}, {}, {}},
                {0x10000u, 2, {0x80010004u, 0x80011000u}, {0x80010004u, 0x80011000u}, {0x00011000u}, {0x80010004u},
                 {0xA0011000u}},
                {0x1FF000u, 1, {0x801FFFFCu}, {}, {}, {}, {}}};
    }
    std::string planted_file() const {
        return qvtest::expected_file(memory_get_ram_ptr(), g_psx_ram_size, planted_windows());
    }
};

TEST_F(CaptureStore, AnExplicitWriteProducesTheCapturesFileByteForByte) {
    arm();
    plant_state();
    overlay_capture_write_json();
    std::string want = planted_file();
    EXPECT_EQ(file_text(latest), want);
    EXPECT_EQ(file_text(history_dir() / (qvtest::hex16(qvtest::fnv_sig(want)) + ".json")), want);
    // The live bitmaps stay as they were.
    EXPECT_TRUE(word_bit(g_dirty_ram_exec_pc_bitmap, 0x10004u));
}

TEST_F(CaptureStore, NothingIsWrittenBeforeCaptureIsArmed) {
    plant_state();
    static const uint8_t bytes[4] = {9, 9, 9, 9};
    overlay_capture_on_dma(0x30000u, 4, bytes); // the game has not started
    EXPECT_EQ(overlay_capture_armed(), 0);
    overlay_capture_write_json();
    overlay_capture_before_dma(0x10000u, 64);
    overlay_capture_wait_pending();
    EXPECT_FALSE(std::filesystem::exists(latest));
    EXPECT_TRUE(word_bit(g_dirty_ram_exec_pc_bitmap, 0x10004u));
}

TEST_F(CaptureStore, AFileWithoutWindowsIsAnEmptyArray) {
    arm();
    overlay_capture_write_json();
    EXPECT_EQ(file_text(latest), "[\n\n]\n");
}

TEST_F(CaptureStore, HistoryIsContentAddressedAndASignatureClashTakesASuffix) {
    arm();
    plant_state();
    overlay_capture_write_json();
    overlay_capture_write_json();
    std::string first = planted_file();
    std::string first_name = qvtest::hex16(qvtest::fnv_sig(first)) + ".json";
    EXPECT_EQ(history_files(), std::vector<std::string>{first_name});

    // Another content whose name is already taken by different bytes.
    memory_get_ram_ptr()[0x10010] ^= 0xFF;
    std::string second = planted_file();
    std::string sig = qvtest::hex16(qvtest::fnv_sig(second));
    tmp.write("overlay_captures.json.d/" + sig + ".json", {'x'});
    overlay_capture_write_json();
    EXPECT_EQ(file_text(history_dir() / (sig + "-1.json")), second);
    EXPECT_EQ(file_text(history_dir() / (sig + ".json")), "x");
    EXPECT_EQ(file_text(latest), second);
    // The same content again finds its byte-identical copy.
    overlay_capture_write_json();
    EXPECT_EQ(history_files().size(), 3u);
}

TEST_F(CaptureStore, AnOlderSnapshotKeepsItsHistoryButNotTheLatestFile) {
    arm();
    plant_state();
    overlay_capture_snapshot *older = capture_snapshot_create(0, g_psx_ram_size);
    std::string older_text = planted_file();
    memory_get_ram_ptr()[0x10010] ^= 0xFF;
    overlay_capture_snapshot *newer = capture_snapshot_create(0, g_psx_ram_size);
    std::string newer_text = planted_file();
    ASSERT_TRUE(older && newer);
    ASSERT_LT(older->seq, newer->seq);
    EXPECT_EQ(write_and_commit_snapshot(newer, "autocap", newer->seq), qvtest::fnv_sig(newer_text));
    EXPECT_EQ(write_and_commit_snapshot(older, "autocap", older->seq), qvtest::fnv_sig(older_text));
    EXPECT_EQ(file_text(latest), newer_text);
    EXPECT_EQ(file_text(history_dir() / (qvtest::hex16(qvtest::fnv_sig(older_text)) + ".json")), older_text);
    capture_snapshot_free(older);
    capture_snapshot_free(newer);
}

std::vector<nlohmann::json> addendum_lines(const std::filesystem::path &p) {
    std::vector<nlohmann::json> lines;
    std::string text = file_text(p), line;
    for (char c : text) {
        if (c != '\n') {
            line += c;
            continue;
        }
        lines.push_back(nlohmann::json::parse(line));
        line.clear();
    }
    EXPECT_TRUE(line.empty()) << "the addendum ends with a newline";
    return lines;
}

TEST_F(CaptureStore, DurableHistoryAppendsEachNewContentOnce) {
    std::filesystem::path addendum = tmp.file("overlay_captures.addendum.jsonl");
    {
        testing::internal::CaptureStdout();
        overlay_capture_configure_history(1, nullptr, "SLUS-123.45");
        std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said, "quorvalen: durable overlay capture history enabled (" + addendum.string() + ")\n");
    }
    // A line torn by an earlier crash is closed before the new one.
    tmp.write("overlay_captures.addendum.jsonl", {'{', '"', 'x'});
    arm();
    plant_state();
    overlay_capture_write_json();
    overlay_capture_write_json();
    memory_get_ram_ptr()[0x10010] ^= 0xFF;
    overlay_capture_write_json();
    std::string text = file_text(addendum);
    ASSERT_EQ(text.substr(0, 4), "{\"x\n");
    std::vector<nlohmann::json> lines;
    {
        qvtest::TempDir rest;
        lines = addendum_lines(rest.write("a", std::vector<uint8_t>(text.begin() + 4, text.end())));
    }
    ASSERT_EQ(lines.size(), 2u);
    std::string latest_text = file_text(latest);
    for (size_t i = 0; i < 2; i++) {
        EXPECT_EQ(lines[i]["schema"], "quorvalen overlay capture addendum v1");
        EXPECT_EQ(lines[i]["game"], "SLUS-123_45");
        EXPECT_EQ(lines[i]["sequence"], i + 1);
        EXPECT_EQ(lines[i]["reason"], "shutdown-or-manual");
    }
    EXPECT_EQ(lines[1]["fnv64"], qvtest::hex16(qvtest::fnv_sig(latest_text)));
    EXPECT_EQ(lines[1]["captures"], nlohmann::json::parse(latest_text));
    // Whitespace outside strings is gone; the strings keep theirs.
    EXPECT_NE(text.find("\"captures\":[{\"schema\":\"quorvalen overlay capture v3\",\"load_addr\""), std::string::npos);
}

TEST_F(CaptureStore, ASnapshotDirectoryGetsAnImmutableCopyAndAVersion2Line) {
    std::filesystem::path dir = tmp.file("immutable");
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, dir.c_str(), nullptr);
    testing::internal::GetCapturedStdout();
    arm();
    plant_state();
    overlay_capture_write_json();
    std::vector<nlohmann::json> lines = addendum_lines(tmp.file("overlay_captures.addendum.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["schema"], "quorvalen overlay capture addendum v2");
    EXPECT_EQ(lines[0]["game"], "UNKNOWN");
    std::string snap = lines[0]["snapshot"];
    std::string session = lines[0]["session"];
    std::string sig = qvtest::hex16(qvtest::fnv_sig(planted_file()));
    EXPECT_EQ(snap, (dir / ("UNKNOWN_" + session + "_0001_" + sig + ".json")).string());
    EXPECT_EQ(file_text(snap), planted_file());
}

TEST_F(CaptureStore, WithHistoryDisabledNoAddendumIsWritten) {
    overlay_capture_configure_history(0, tmp.file("immutable").c_str(), "G");
    arm();
    plant_state();
    overlay_capture_write_json();
    EXPECT_TRUE(std::filesystem::exists(latest));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("overlay_captures.addendum.jsonl")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("immutable")));
}

TEST_F(CaptureStore, DmaOverExecutedCodePreservesItWithAPageOfMarginAndForgetsIt) {
    testing::internal::CaptureStdout();
    overlay_capture_configure_history(1, nullptr, "G");
    testing::internal::GetCapturedStdout();
    arm();
    mark_executed(0x2F800u);
    mark_executed(0x30100u);
    mark_dispatched(0x30100u, 1);
    mark_executed(0x31FFCu);
    mark_executed(0x60000u); // far from the transfer: not part of the evidence
    std::vector<uint8_t> before(memory_get_ram_ptr(), memory_get_ram_ptr() + g_psx_ram_size);
    std::string want = qvtest::expected_file(before.data(), g_psx_ram_size,
                                             {{0x2F000u, 3, {0x8002F800u, 0x80030100u, 0x80031FFCu}, {0x80030100u}, {},
                                               {0x80030100u}, {}}});
    overlay_capture_before_dma(0x80030200u, 16);
    // The transfer lands at once; the evidence was copied before it.
    std::memset(memory_get_ram_ptr() + 0x30200, 0xEE, 16);
    overlay_capture_wait_pending();
    EXPECT_EQ(file_text(latest), want);
    std::vector<nlohmann::json> lines = addendum_lines(tmp.file("overlay_captures.addendum.jsonl"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["reason"], "preserve-outgoing");
    EXPECT_FALSE(word_bit(g_dirty_ram_exec_pc_bitmap, 0x30100u));
    EXPECT_FALSE(word_bit(g_dirty_ram_dispatch_pc_bitmap, 0x30100u));
    EXPECT_FALSE(word_bit(g_dirty_ram_dispatch_seg_bitmap[1], 0x30100u));
    EXPECT_EQ(g_dirty_ram.exec_page_bitmap[0] & (1u << 0x30 % 32), 0u);
    EXPECT_TRUE(word_bit(g_dirty_ram_exec_pc_bitmap, 0x2F800u));
    EXPECT_TRUE(word_bit(g_dirty_ram_exec_pc_bitmap, 0x31FFCu));
}

TEST_F(CaptureStore, OutgoingEvidenceThatCannotBeStoredGetsFiveTriesAtShutdown) {
    arm();
    mark_executed(0x30100u);
    // The history folder cannot be made: a plain file stands in its way.
    tmp.write("overlay_captures.json.d", {'x'});
    qvtest::StderrCapture err;
    overlay_capture_before_dma(0x30000u, 4);
    overlay_capture_wait_pending();
    std::string said = err.take();
    size_t failures = 0;
    for (size_t at = said.find("additive capture history write failed"); at != std::string::npos;
         at = said.find("additive capture history write failed", at + 1))
        failures++;
    EXPECT_EQ(failures, 5u);
    EXPECT_NE(said.find("quorvalen: ERROR: outgoing overlay snapshot could not be retained after shutdown retries\n"),
              std::string::npos);
}

TEST_F(CaptureStore, DmaOverPagesWithoutExecutedCodeWritesAndClearsNothing) {
    arm();
    mark_executed(0x30100u);
    mark_dispatched(0x52000u, 1);
    overlay_capture_before_dma(0x50000u, 0x3000u);
    overlay_capture_wait_pending();
    EXPECT_FALSE(std::filesystem::exists(latest));
    EXPECT_TRUE(word_bit(g_dirty_ram_exec_pc_bitmap, 0x30100u));
    EXPECT_TRUE(word_bit(g_dirty_ram_dispatch_pc_bitmap, 0x52000u));
}

TEST_F(CaptureStore, LoadRecordsKeepOnePerOffsetUpToTheCap) {
    arm(); // one record at 0x1F0000
    std::vector<uint8_t> a(8, 0x11), b(4, 0x22);
    overlay_capture_on_dma(0x1000u, 8, a.data());
    overlay_capture_on_dma(0x1000u, 8, a.data());
    overlay_capture_on_dma(0x1000u, 4, b.data()); // replaces the copy
    EXPECT_EQ(overlay_capture_count(), 2u);
    std::vector<uint8_t> region(16, 0);
    std::memcpy(region.data(), b.data(), 4);
    EXPECT_EQ(overlay_capture_get_region_crc(0x1000u, 16), crc32(0, region.data(), 16));
    for (uint32_t i = 0; i < 5000u; i++) overlay_capture_on_dma(0x100000u + i * 4u, 4, b.data());
    EXPECT_EQ(overlay_capture_count(), 4096u);
}

TEST_F(CaptureStore, ATooLongPathIsRefused) {
    std::string longer(800, 'a');
    qvtest::StderrCapture err;
    EXPECT_EQ(overlay_capture_set_path(longer.c_str()), 0);
    EXPECT_EQ(err.take(), "quorvalen: overlay capture path is too long (800 bytes)\n");
}

} // namespace

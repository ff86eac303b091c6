// The CD-ROM controller's trace ring and its command and sector histories:
// what each event writes, the state captured with it, sequence numbering
// and wrap-around, and the DMA word trace switch.
#include <string>
#include <vector>

#include "cdrom/cdrom.h"
#include "cdrom/cdrom_trace.h"
#include "cdrom_discs.h"
#include "cdrom_drive.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace {

using namespace cdtest;

// Copies the records numbered after+1 up to the newest, oldest first. Record s lives in slot s %
// CDROM_TRACE_SIZE while the count itself keeps growing, so the seq check fails if a later record
// has overwritten the slot. Callers must therefore ask for no more than one ring's worth. The
// result is empty when nothing was recorded since after.
std::vector<CdromTraceRecord> trace_since(uint64_t after) {
    const CdromTraceRecord *ring = nullptr;
    const uint64_t seq = cdrom_debug_get_trace(&ring);
    std::vector<CdromTraceRecord> out;
    for (uint64_t s = after + 1; s <= seq; s++) {
        const CdromTraceRecord &r = ring[s % CDROM_TRACE_SIZE];
        EXPECT_EQ(r.seq, s);
        out.push_back(r);
    }
    return out;
}

// Joins the kind letters in record order, so one string comparison checks which events happened
// and in what order.
std::string kinds(const std::vector<CdromTraceRecord> &records) {
    std::string s;
    for (const auto &r : records) s += static_cast<char>(r.kind);
    return s;
}

// The reference points into the live ring and does not follow the newest record, so call this
// again after each command or acknowledge. At least one command must have been recorded, as a
// count of 0 would pick slot 0.
const CdromCommandRecord &last_command() {
    const CdromCommandRecord *ring = nullptr;
    const uint64_t seq = cdrom_debug_get_command_history(&ring);
    return ring[seq % CDROM_COMMAND_HISTORY_SIZE];
}

TEST(CdromTrace, InitClearsTheRingsAndRecordsTheMount) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    command(0x01);
    next_irq();
    // Proves there is history to lose; without it the zero counts after the second fresh_drive
    // could pass with nothing cleared.
    ASSERT_GT(cdrom_debug_get_command_history(nullptr), 0u);
    fresh_drive(disc.c_str());
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
    EXPECT_EQ(cdrom_debug_get_sector_history(nullptr), 0u);
    // Counting from 0 takes in everything since the mount, so a size of 1 also shows that no
    // record of the earlier command survived.
    auto t = trace_since(0);
    ASSERT_EQ(t.size(), 1u);
    EXPECT_EQ(t[0].kind, 'N');
    EXPECT_EQ(t[0].value, 1u);
    EXPECT_EQ(t[0].stat_reg, 0x02);
    fresh_drive(nullptr);
    // With no disc the mount record is still written, with value 0 in place of 1.
    EXPECT_EQ(trace_since(0).at(0).value, 0u);
}

// The rings record only while the recorders run: a plain run's commands
// write none of their pages, and recorders started in the middle of a run
// see what comes after.
TEST(CdromTrace, TheRingsRecordOnlyWhileTheRecordersRun) {
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    command(0x01);
    wait_irq();
    const CdromTraceRecord *ring = nullptr;
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
    // Numbering starts at 1, so slot 1 is where a first record would have gone. The ring pointer
    // is handed out even while the count is 0.
    EXPECT_EQ(ring[1].kind, 0) << "no record was written";
    qvtest::RecordersOn recorders;
    command(0x01);
    wait_irq();
    // The first command left no gap in the numbering: record 1 is the second command's bank select
    // and record 2 its write to port 1.
    const auto t = trace_since(0);
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(kinds(t).substr(0, 2), "WW");
    EXPECT_EQ(t[1].address, kPort1);
    EXPECT_EQ(t[1].value, 0x01u);
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 1u);
}

TEST(CdromTrace, ACommandLeavesItsTrailOfRecords) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    // Taken after the mount, so the trail starts at the command's own first write.
    const uint64_t start = cdrom_debug_get_trace(nullptr);
    command(0x01);
    wait_irq();
    auto t = trace_since(start);
    // Bank select, command write, executed, posted, raised; then the
    // guest's flag read (bank select, read, bank back) and response reads.
    EXPECT_EQ(kinds(t).substr(0, 5), "WWCIF");
    EXPECT_EQ(t[0].address, kIndex);
    EXPECT_EQ(t[1].address, kPort1);
    EXPECT_EQ(t[1].value, 0x01u);
    EXPECT_EQ(t[1].width, 1);
    EXPECT_EQ(t[2].value, 0x01u);
    EXPECT_EQ(t[3].value, 3u);
    // The posted record captures the state after posting: the flag already reads 3 and the status
    // byte is already in the response FIFO, although the interrupt line is raised later.
    EXPECT_EQ(t[3].irq_flag, 3);
    EXPECT_EQ(t[3].response_count, 1);
    EXPECT_EQ(t[4].value, 3u);
    EXPECT_EQ(t[4].i_stat & 0x04u, 0x04u);
    // Records 0 to 4 are the command's trail and 5 is the switch to bank 1, which makes 6 the flag
    // read. Its value 0xE3 is the pending type 3 with the upper three bits set.
    const auto &read = t[6];
    EXPECT_EQ(read.kind, 'R');
    EXPECT_EQ(read.address, kPort3);
    EXPECT_EQ(read.value, 0xE3u);
    EXPECT_EQ(read.index_reg, 1);
}

TEST(CdromTrace, MaskedResponsesAndCancelledSecondsAreTraced) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    command(0x1A);
    next_irq();
    uint64_t start = cdrom_debug_get_trace(nullptr);
    // Command 0x1A has had its first answer taken but still owes a second. The new command drops
    // that one, and the X record names the command that lost it. The trail is read before the
    // interrupt is raised, so it has no F yet.
    command(0x01);
    auto t = trace_since(start);
    EXPECT_EQ(kinds(t), "WWCXI");
    EXPECT_EQ(t[3].value, 0x1Au);
    next_irq();

    // Port 2 in bank 1 is the interrupt enable register. With it at 0 the response is still
    // posted, but f takes the place of F. The start mark comes after these writes to keep them out
    // of the trail.
    select_bank(1);
    cdrom_write(kPort2, 0);
    start = cdrom_debug_get_trace(nullptr);
    command(0x01);
    t = trace_since(start);
    EXPECT_EQ(kinds(t), "WWCIf");
}

TEST(CdromTrace, CommandHistoryHoldsParametersStateAndResponse) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    // An arbitrary clock value set just before the command; the record must carry exactly this
    // cycle.
    g_psx_clock.cycle_count = 123456789;
    command(0x02, {0x00, 0x02, 0x10});
    {
        const auto &r = last_command();
        EXPECT_EQ(r.seq, 1u);
        EXPECT_EQ(r.kind, 'C');
        EXPECT_EQ(r.command, 0x02);
        EXPECT_EQ(r.cycle, 123456789u);
        EXPECT_EQ(r.param_count, 3);
        EXPECT_EQ(hex({r.params[0], r.params[1], r.params[2], r.params[3]}), "00 02 10 00");
        // The parameters are kept as written, in BCD, while the seek fields hold decoded numbers:
        // 0x10 becomes 10, not 16.
        EXPECT_EQ(r.seek_sec, 2);
        EXPECT_EQ(r.seek_sect, 10);
        EXPECT_EQ(r.irq_flag, 3);
        EXPECT_EQ(r.response_count, 1);
        EXPECT_EQ(r.response[0], 0x02);
        EXPECT_EQ(r.queued, 0);
    }
    wait_irq(); // not acknowledged: the next command queues
    command(0x19, {0x20});
    {
        const auto &r = last_command();
        EXPECT_EQ(r.seq, 2u);
        EXPECT_EQ(r.kind, 'Q');
        EXPECT_EQ(r.command, 0x19);
        EXPECT_EQ(r.param_count, 1);
        EXPECT_EQ(r.params[0], 0x20);
        EXPECT_EQ(r.queued_cmd, 0x19);
        EXPECT_EQ(r.queued, 1);
        EXPECT_EQ(r.response_count, 1); // the Setloc answer still standing
    }
    // Acknowledging INT3 lets the queued command run, which adds a second record for it, this time
    // of kind C with its four response bytes.
    acknowledge();
    {
        const auto &r = last_command();
        EXPECT_EQ(r.kind, 'C');
        EXPECT_EQ(r.command, 0x19);
        EXPECT_EQ(r.response_count, 4);
        EXPECT_EQ(hex({r.response[0], r.response[1], r.response[2], r.response[3]}), "94 09 19 C0");
    }
}

TEST(CdromTrace, SectorHistoryDescribesEachSectorRead) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto disc = make_two_track_disc(tmp);
    fresh_drive(disc.c_str());
    // BCD 00:02:20 is 2 * 75 + 20 = 170 sectors, less the 150 of the first two seconds.
    command(0x02, {0x00, 0x02, 0x20}); // LBA 20
    next_irq();
    command(0x06);
    next_irq();
    // Marked after the read command's INT3, so the first record that follows is the sector's
    // arrival.
    const uint64_t start = cdrom_debug_get_trace(nullptr);
    ASSERT_EQ(next_irq().type, 1);
    const CdromSectorRecord *ring = nullptr;
    ASSERT_EQ(cdrom_debug_get_sector_history(&ring), 1u);
    const auto &s = ring[1];
    EXPECT_EQ(s.seq, 1u);
    EXPECT_EQ(s.lba, 20);
    EXPECT_EQ(s.length, 2048);
    EXPECT_EQ(s.have_raw, 1);
    EXPECT_EQ(s.header_mode, 2);
    EXPECT_EQ(s.submode, 0x08);
    EXPECT_EQ(s.stored, 1);
    EXPECT_EQ(s.audio, 0);
    // The record keeps the first 128 bytes of the 2048, hence the shortened comparison below. They
    // are user data, without the raw sector's header.
    EXPECT_EQ(s.bytes_copied, 128);
    const auto user = qvtest::cd::cooked_pattern(20, kDataTag);
    EXPECT_TRUE(std::vector<uint8_t>(s.data, s.data + 128) == std::vector<uint8_t>(user.begin(), user.begin() + 128));
    auto t = trace_since(start);
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t[0].kind, 'S');
    EXPECT_EQ(t[0].value, 20u);
}

TEST(CdromTrace, DmaWordsAreTracedOnlyWhenAskedFor) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    qvtest::TempDir tmp;
    const auto path = make_cooked_image(tmp, 20, 4);
    for (const char *value : {static_cast<const char *>(nullptr), "0", "1"}) {
        SCOPED_TRACE(value ? value : "unset");
        // Set before the drive is started afresh, so the whole run, start-up included, sees the
        // same setting.
        qvtest::ScopedEnv env("PSX_CD_DMA_TRACE", value);
        fresh_drive(path.c_str());
        command(0x02, {0x00, 0x02, 0x05});
        next_irq();
        command(0x06);
        next_irq();
        ASSERT_EQ(wait_irq().type, 1);
        select_bank(0);
        // Loads the sector into the data FIFO; without the request the DMA reads would give zeros.
        // The start mark follows, so this write is not counted.
        cdrom_write(kPort3, 0x80);
        const uint64_t start = cdrom_debug_get_trace(nullptr);
        const uint32_t w0 = cdrom_dma_read();
        cdrom_dma_read();
        auto t = trace_since(start);
        if (value && value[0] == '1') {
            ASSERT_EQ(kinds(t), "DD");
            EXPECT_EQ(t[0].value, w0);
            EXPECT_NE(w0, 0u);
            EXPECT_EQ(t[0].width, 4);
            // The position is captured after the word is taken: two words of 4 bytes make 8.
            EXPECT_EQ(t[1].data_fifo_pos, 8u);
        } else {
            EXPECT_EQ(kinds(t), "");
        }
    }
}

TEST(CdromTrace, RingsWrapAndClear) {
    qvtest::RecordersOn recorders; // the traces record while the recorders run
    fresh_drive(nullptr);
    const uint64_t base = cdrom_debug_get_trace(nullptr);
    // Each status read adds one record, so this goes ten past a full ring and overwrites the
    // oldest slots.
    for (uint32_t i = 0; i < CDROM_TRACE_SIZE + 10; i++) cdrom_read(kIndex);
    const CdromTraceRecord *ring = nullptr;
    const uint64_t seq = cdrom_debug_get_trace(&ring);
    EXPECT_EQ(seq, base + CDROM_TRACE_SIZE + 10);
    EXPECT_EQ(ring[seq % CDROM_TRACE_SIZE].seq, seq);
    // The slot of the record one ring back now holds the newer one.
    EXPECT_EQ(ring[(seq - CDROM_TRACE_SIZE) % CDROM_TRACE_SIZE].seq, seq);
    cdrom_debug_clear_trace();
    EXPECT_EQ(cdrom_debug_get_trace(&ring), 0u);
    // The old seq still finds the slot last written, which shows that clearing wipes the records
    // as well as the count.
    EXPECT_EQ(ring[seq % CDROM_TRACE_SIZE].seq, 0u);
    // Gives the command history a record to clear.
    command(0x01);
    cdrom_debug_clear_command_history();
    EXPECT_EQ(cdrom_debug_get_command_history(nullptr), 0u);
}

} // namespace

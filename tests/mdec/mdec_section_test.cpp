// MDEC save-state section: layout, round trips of half-received commands
// and unread output, the colour-decode age, refusals that change nothing,
// and the diagnostic copy and event ring.
#include <cstring>

#include "core/psx_cycles.h"
#include "mdec/mdec_streams.h"
#include "support/test_support.h"

namespace {

using namespace mdectest;

// Checks that a saved section is enough to resume the decoder: tests save, initialise the decoder
// afresh, load, and compare the later output or a second save with the first. A section is 340
// fixed bytes followed by the buffered parameters and output, and the tests address its fields by
// literal offsets, so a change of layout must be repeated here. Damaged sections are offered too,
// and a refusal must leave the live decoder as it was. Decoder and clock are global, so the
// fixture resets both before each test.
class MdecSection : public ::testing::Test {
protected:
    void SetUp() override {
        g_psx_clock.cycle_count = 0;
        mdec_init();
    }
};

// Saving does not consume anything: tests go on reading the same decoder afterwards and use that
// output as the reference.
std::vector<uint8_t> save() {
    std::vector<uint8_t> s(mdec_snapshot_bytes());
    mdec_snapshot_write(s.data());
    return s;
}

// Copies bytes because a field need not be aligned for its type: the 64-bit age sits at 332, which
// is not a multiple of 8. The caller must keep the whole field inside the vector.
uint32_t get32(const std::vector<uint8_t> &s, size_t at) {
    uint32_t v;
    std::memcpy(&v, &s[at], 4);
    return v;
}
void put32(std::vector<uint8_t> &s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); }
uint64_t get64(const std::vector<uint8_t> &s, size_t at) {
    uint64_t v;
    std::memcpy(&v, &s[at], 8);
    return v;
}
void put64(std::vector<uint8_t> &s, size_t at, uint64_t v) { std::memcpy(&s[at], &v, 8); }

// Gives 1 when the section was taken and 0 when it was refused.
int load(const std::vector<uint8_t> &s) { return mdec_snapshot_read(s.data(), static_cast<uint32_t>(s.size())); }

// A decode command for a few macroblocks with real content.
std::vector<uint32_t> movie_frame(int macroblocks = 2) {
    std::vector<uint16_t> hw;
    // Each block is four halfwords: a DC word with scale 2, the value 30 after one zero, the value
    // -16 after three more zeros, and an end code. The DC value changes with block and macroblock,
    // so misplaced output would show. A macroblock takes 24 halfwords, or 12 words.
    for (int mb = 0; mb < macroblocks; mb++)
        for (int b = 0; b < 6; b++)
            hw.insert(hw.end(), {static_cast<uint16_t>(0x0800 | (40 * b + 9 * mb)), static_cast<uint16_t>(0x0400 | 30),
                                 static_cast<uint16_t>(0x0C00 | 0x3F0), 0xFE00});
    return decode_command({2, false, false}, hw);
}

// Start-up leaves the scale table zero, and decodes would then be uniform grey whatever their
// parameters. With real tables, a comparison of outputs also shows whether the tables were
// restored.
void load_tables() {
    send(scale_command(standard_matrix()));
    std::vector<uint8_t> q(64, 3);
    send(quant_command(q, &q));
}

TEST_F(MdecSection, AnIdleDecoderGivesTheFixedPartOnly) {
    auto s = save();
    ASSERT_EQ(s.size(), 340u);
    EXPECT_EQ(get32(s, 0), 3u);
    EXPECT_EQ(get64(s, 332), ~uint64_t(0)) << "no colour decode yet";
    EXPECT_EQ(s[62], 3) << "output depth";
    EXPECT_EQ(s[63], 4) << "current block";
    EXPECT_EQ(s[68], 1) << "start-up quantisation";
    EXPECT_EQ(get32(s, 52), 0u);
    EXPECT_EQ(get32(s, 56), 0u);
}

TEST_F(MdecSection, AHalfReceivedDecodeCompletesAfterLoading) {
    load_tables();
    // More parameters than the input buffer's first 256 halfwords.
    auto frame = movie_frame(12);
    send(frame);
    // Draining here gives the reference bytes and also leaves the output empty for the second run
    // of the same frame.
    const auto whole = read_output();

    // Save in the middle of the parameters, start a fresh decoder and load.
    send(std::vector<uint32_t>(frame.begin(), frame.begin() + 9));
    auto s = save();
    EXPECT_EQ(s.size(), 340u + 2 * 16);
    // Wipes the tables as well, so the matching output below depends on the section bringing them
    // back.
    mdec_init();
    ASSERT_EQ(load(s), 1);
    MdecDebugState st;
    mdec_debug_get_state(&st);
    EXPECT_EQ(st.busy, 1u);
    // Twelve macroblocks are 144 data words after the command, so 288 halfwords are expected.
    EXPECT_EQ(st.expected_halfwords, 2 * (frame.size() - 1));
    EXPECT_EQ(st.input_count, 16u);

    // The rest goes in by DMA, which must find room for every parameter
    // still to come even though the section carried only 16; the output
    // is read whenever the input queue holds the channel back.
    std::vector<uint32_t> rest(frame.begin() + 9, frame.end());
    std::vector<uint8_t> got;
    // The mover may take only part of what is offered, or nothing while output waits, so each
    // round continues from its count and then drains. The limit on rounds makes a stuck channel
    // fail the comparison instead of hanging the test.
    for (size_t at = 0, rounds = 0; at < rest.size() && rounds < 1000; rounds++) {
        at += mdec_dma_write_words(rest.data() + at, static_cast<uint32_t>(rest.size() - at));
        auto part = read_output();
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, whole);
}

TEST_F(MdecSection, UnreadOutputResumesAtTheSameWord) {
    load_tables();
    g_psx_clock.cycle_count = 500000;
    send(movie_frame());
    // Stops inside the first macroblock's 192 words. The second is still undecoded parameters
    // then, so the section has to carry both kinds of data.
    for (int i = 0; i < 100; i++) mdec_read(DATA);
    auto s = save();
    const auto rest = read_output();

    mdec_init();
    // A different clock from the one at saving, to show that resuming the output does not depend
    // on it.
    g_psx_clock.cycle_count = 900000;
    ASSERT_EQ(load(s), 1);
    EXPECT_EQ(read_output(), rest);
    EXPECT_EQ(save().size(), 340u) << "drained";
}

TEST_F(MdecSection, TheAgeCarriesTheColourStampAcrossClocks) {
    g_psx_clock.cycle_count = 1000000;
    send(movie_frame());
    g_psx_clock.cycle_count = 1000000 + 4321;
    auto s = save();
    // The section stores the distance from the last colour decode to the clock at saving, not the
    // stamp itself, so it can be loaded under another clock.
    EXPECT_EQ(get64(s, 332), 4321u);

    // Loading sets the stamp to the clock less the age: 10000 - 4321 = 5679. At clock 4000 the
    // result would be negative, so the stamp becomes the no-decode value, as it does for an age of
    // all ones.
    struct Case {
        const char *what;
        uint32_t version;
        uint64_t age, now;
        uint64_t stamp;
    } cases[] = {
        {"age kept on a later clock", 3, 4321, 50000000, 50000000 - 4321},
        {"age kept on an earlier clock", 3, 4321, 10000, 10000 - 4321},
        {"age beyond the clock", 3, 4321, 4000, MDEC_NO_COLOR_DECODE},
        {"no decode", 3, ~uint64_t(0), 50000000, MDEC_NO_COLOR_DECODE},
        {"1000 is an age like any other", 3, 1000, 50000000, 50000000 - 1000},
    };
    for (const Case &c : cases) {
        put32(s, 0, c.version);
        put64(s, 332, c.age);
        g_psx_clock.cycle_count = c.now;
        ASSERT_EQ(load(s), 1) << c.what;
        EXPECT_EQ(mdec_last_color_decode(), c.stamp) << c.what;
        EXPECT_EQ(mdec_recently_active(30), c.stamp != MDEC_NO_COLOR_DECODE) << c.what;
    }
}

TEST_F(MdecSection, SaveLoadSaveIsTheSameSection) {
    load_tables();
    g_psx_clock.cycle_count = 777;
    send(movie_frame());
    for (int i = 0; i < 7; i++) mdec_read(DATA);
    // Bit 30 without bit 31 enables input DMA and keeps the pending output, so the section has a
    // control setting to carry as well.
    mdec_write(CTRL, 0x40000000u);
    auto frame = movie_frame();
    // Output pending, so the CPU port takes the next command and its
    // first parameters.
    send(std::vector<uint32_t>(frame.begin(), frame.begin() + 3));
    mdec_debug_dma_in_end(0x80100000u, 42);
    auto first = save();
    mdec_init();
    g_psx_clock.cycle_count = 777;
    ASSERT_EQ(load(first), 1);
    // The comparison covers the whole section, so a field that is saved but not restored, or
    // restored differently, fails here.
    EXPECT_EQ(save(), first);
}

TEST_F(MdecSection, BadSectionsAreRefusedAndChangeNothing) {
    load_tables();
    send(movie_frame());
    for (int i = 0; i < 5; i++) mdec_read(DATA);
    const auto good = save();
    auto frame = movie_frame();
    // Makes the live state differ from the good section, so a refused load that had already copied
    // something would show in the next save.
    send(std::vector<uint32_t>(frame.begin(), frame.begin() + 4)); // a different live state
    const auto live = save();
    const uint32_t out_size = get32(good, 328);

    // Each case spoils a fresh copy of the good section. The case with too many input halfwords
    // also inserts four bytes, so the buffer is not too short for the count it declares. The count
    // of 66 is refused because a scale table takes exactly 64 halfwords.
    struct Case {
        const char *what;
        std::function<void(std::vector<uint8_t> &)> spoil;
    } cases[] = {
        {"version 0", [](auto &s) { put32(s, 0, 0); }},
        {"version 1, decoded only once complete", [](auto &s) { put32(s, 0, 1); }},
        {"version 2, decoded only once complete", [](auto &s) { put32(s, 0, 2); }},
        {"version 4", [](auto &s) { put32(s, 0, 4); }},
        {"one byte short", [](auto &s) { s.pop_back(); }},
        {"shorter than the header", [](auto &s) { s.resize(339); }},
        {"position beyond the output", [&](auto &s) { put32(s, 48, out_size + 1); }},
        {"output beyond 8 MiB", [](auto &s) { put32(s, 328, 0x800001); }},
        {"input beyond 4 Mi halfwords", [](auto &s) { put32(s, 324, 0x400001); }},
        {"input count larger than expected", [](auto &s) { put32(s, 324, 2); put32(s, 8, 0); s.insert(s.begin() + 340, 4, 0); }},
        {"expected count the command cannot ask", [](auto &s) { put32(s, 4, 0x60000000u); put32(s, 8, 66); }},
        {"output depth 4", [](auto &s) { s[62] = 4; }},
        {"current block 8", [](auto &s) { s[63] = 8; }},
        {"busy 2", [](auto &s) { s[64] = 2; }},
        {"output signed 2", [](auto &s) { s[61] = 2; }},
    };
    for (const Case &c : cases) {
        auto bad = good;
        c.spoil(bad);
        EXPECT_EQ(mdec_snapshot_validate(bad.data(), static_cast<uint32_t>(bad.size())), 0) << c.what;
        // Capturing starts after the validation call, so the text checked below comes from the
        // load alone. It must be one line with the expected prefix.
        qvtest::StderrCapture err;
        EXPECT_EQ(load(bad), 0) << c.what;
        std::string msg = err.take();
        EXPECT_EQ(msg.rfind("quorvalen: MDEC section refused: ", 0), 0u) << c.what << ": " << msg;
        EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), 1) << msg;
        EXPECT_EQ(save(), live) << c.what;
    }
    // The decoder's place in the decode under way must lie within what
    // arrived.
    auto beyond = live;
    // The place is counted in halfwords. One past the input count is refused, while a place equal
    // to the count is valid: all that arrived has been used.
    put32(beyond, 28, get32(live, 324) + 1);
    EXPECT_EQ(mdec_snapshot_validate(beyond.data(), static_cast<uint32_t>(beyond.size())), 0);
    put32(beyond, 28, get32(live, 324));
    EXPECT_EQ(mdec_snapshot_validate(beyond.data(), static_cast<uint32_t>(beyond.size())), 1);

    // The length of 400 exceeds the fixed part, so the null pointer is the reason for the refusal.
    EXPECT_EQ(mdec_snapshot_validate(nullptr, 400), 0);
    EXPECT_EQ(mdec_snapshot_read(nullptr, 400), 0);
    EXPECT_EQ(mdec_snapshot_validate(good.data(), static_cast<uint32_t>(good.size())), 1);

    // A longer buffer is fine: the section takes what it declares.
    auto longer = good;
    longer.resize(good.size() + 10, 0xAA);
    EXPECT_EQ(load(longer), 1);
    // The ten extra bytes leave no trace, and the load has replaced the different live state.
    EXPECT_EQ(save(), good);
}

TEST_F(MdecSection, DebugCopyAndEventRing) {
    EXPECT_EQ(mdec_debug_get_state(nullptr), nullptr);
    mdec_write(DATA, 0x30000000u | 1u << 26 | 3); // decode of 3 words, signed, depth 2
    mdec_write(DATA, 0x12345678u);
    mdec_write(CTRL, 0x60000000u);
    mdec_debug_dma_in_start(0x80010000u);
    mdec_debug_dma_in_end(0x80010000u, 100);
    // Two transfers end, and their lengths add up to the 128 expected below.
    mdec_debug_dma_in_end(0x80010000u, 28);
    mdec_debug_dma_out_start(0x80020000u);
    mdec_debug_dma_out_end(0x80020000u, 5);
    mdec_read(CTRL);
    MdecDebugState st;
    ASSERT_EQ(mdec_debug_get_state(&st), &st);
    // Three data words are 6 halfwords, of which one word brought 2. Two words are still due, so
    // the low half of the status reads 1. The values follow the field order of the struct, and the
    // comparison below covers all of its bytes.
    const MdecDebugState want = {0x34000003u, 6, 2, 0, 0, 2, 1, 0, 1, 0, 1, 1,
                                 0x80000000u | 1u << 29 | 1u << 28 | 2u << 25 | 1u << 24 | 4u << 16 | 1,
                                 0, 0, 0, 0, 0, 128, 0, 0};
    EXPECT_EQ(std::memcmp(&st, &want, sizeof st), 0);

    // No path records events in this build; the ring's readers stay sound.
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    MdecTraceEvent ev[4];
    EXPECT_EQ(mdec_debug_copy_events(0, 100, ev, 4), 0u);
    EXPECT_EQ(mdec_debug_copy_events(0, 100, nullptr, 4), 0u);

    // Readers over a ring that wrapped: only the newest 4096 are held.
    for (uint64_t s = 0; s < 5000; s++) {
        // The event is blank, so the sequence numbers checked below are given by the recorder,
        // counting from 0.
        const MdecTraceEvent e{};
        mdec_debug_record(&e);
    }
    EXPECT_EQ(mdec_debug_copy_events(0, 10000, ev, 4), 4u);
    // After 5000 events the oldest one held is 904. A range that starts earlier begins there, and
    // the third argument's four slots limit the copy to 904 to 907.
    EXPECT_EQ(ev[0].seq, 5000u - 4096);
    EXPECT_EQ(ev[3].seq, 5000u - 4096 + 3);
    // The start of the range is included: 4998 and 4999 are the two events left.
    EXPECT_EQ(mdec_debug_copy_events(4998, 10000, ev, 4), 2u);
    EXPECT_EQ(ev[1].seq, 4999u);
    // A range whose end lies before its start gives nothing.
    EXPECT_EQ(mdec_debug_copy_events(10, 5, ev, 4), 0u);
    mdec_debug_clear();
    EXPECT_EQ(mdec_debug_get_event_total(), 0u);
    EXPECT_EQ(mdec_debug_copy_events(0, 100, ev, 4), 0u) << "the ring is empty again";
}

} // namespace

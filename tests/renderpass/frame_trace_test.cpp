// The frame trace: its switches, records, counters and the three text
// outputs read back by independent readers (nlohmann-json, a strict
// RFC 4180 CSV reader).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "renderpass/frame_trace.h"
#include "support/test_support.h"

namespace {

// Drives the process-wide frame trace through its C calls and checks what comes back, as records
// or as text. A case first builds a switches object, which sets the environment and on destruction
// restores both it and the trace. It then opens a record, fills it, commits it, and reads it back.
// The environment, the trace and the fake clock's time are shared by the cases, so each case
// starts by putting them in a known state.
uint64_t s_now = 1000;
uint64_t fake_clock() { return s_now; }

// The trace's switches as a case sets them; afterwards the variables are
// as the case found them, the trace is configured from them again at the
// default capacity, its ring is empty and it reads no clock.
class TraceSwitches {
public:
    // Sets the variables but does not configure the trace, so the caller must call
    // psx_frame_trace_configure_from_env() before the values count.
    TraceSwitches(const char *on, const char *cap) : on_(std::in_place, "PSX_FRAME_TRACE", on), cap_(std::in_place, "PSX_FRAME_TRACE_CAP", cap) {}
    // Configures twice because an empty or refused capacity leaves the previous one in force. The
    // first pass brings the capacity to 2048, and the second applies whatever the case found in
    // the environment. Without the first, a case that ended at 64 could hand 64 on to the next
    // one.
    ~TraceSwitches() {
        {
            // The inner block ends this override before cap_ is reset. Nested overrides have to
            // unwind in reverse order, or this one would put the case's own value back last.
            const qvtest::ScopedEnv fallback("PSX_FRAME_TRACE_CAP", "2048");
            psx_frame_trace_configure_from_env();
        }
        // Resetting the optionals restores the variables here, inside the destructor body. Left to
        // the members' own destruction, that would happen after the last configure call, which
        // would then still read the case's values.
        cap_.reset();
        on_.reset();
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_clock(nullptr);
        psx_frame_trace_reset();
    }
    // A copy would restore the environment and reset the trace a second time, possibly in the
    // middle of another case.
    TraceSwitches(const TraceSwitches &) = delete;
    TraceSwitches &operator=(const TraceSwitches &) = delete;

private:
    std::optional<qvtest::ScopedEnv> on_, cap_;
};

// The trace on with its capacity, an empty ring and the fake clock.
struct Fresh : TraceSwitches {
    // The base constructor has already set the variables when this body configures from them. The
    // reset comes last, so a case begins with no records and its first commit gets sequence number
    // 1.
    explicit Fresh(const char *cap = "2048") : TraceSwitches("1", cap) {
        psx_frame_trace_configure_from_env();
        s_now = 1000; // the fake clock as the first case found it
        psx_frame_trace_set_clock(fake_clock);
        psx_frame_trace_reset();
    }
};

// Works in two passes: a null buffer measures the text, then a buffer of n + 1 bytes takes it with
// its terminator, which the final resize drops. Both passes must report the same length, so
// nothing may commit in between. A max of 0 asks for every record held.
std::string text_of(int (*out)(char *, int, unsigned), unsigned max = 0) {
    const int n = out(nullptr, 0, max);
    std::string s(size_t(n) + 1, '\0');
    EXPECT_EQ(out(s.data(), n + 1, max), n);
    s.resize(size_t(n));
    return s;
}

// A strict RFC 4180 reader: fields either plain (no quote, comma or line
// break) or quoted with every inner quote doubled; rows end with LF.
bool read_csv(const std::string &text, std::vector<std::vector<std::string>> *rows) {
    std::vector<std::string> row;
    std::string field;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '"') {
            i++;
            for (;;) {
                if (i >= text.size()) return false;
                if (text[i] == '"') {
                    // Looks one character ahead: two quotes stand for one in the value, while a
                    // single quote closes the field. Thus "x""y" in the text reads as x"y.
                    if (i + 1 < text.size() && text[i + 1] == '"') {
                        field += '"';
                        i += 2;
                        continue;
                    }
                    i++;
                    break;
                }
                field += text[i++];
            }
            // A closed quoted field must be followed by a separator or the end of the text, so
            // "a"b is refused.
            if (i < text.size() && text[i] != ',' && text[i] != '\n') return false;
        } else {
            while (i < text.size() && text[i] != ',' && text[i] != '\n') {
                // A bare carriage return is refused too, so rows ending in CRLF fail. Inside
                // quotes both characters are ordinary data.
                if (text[i] == '"' || text[i] == '\r') return false;
                field += text[i++];
            }
        }
        // The field is stored before its separator is examined, so empty fields count: a comma
        // directly followed by a line break yields one more, empty, field.
        row.push_back(field);
        field.clear();
        if (i < text.size() && text[i] == '\n') {
            rows->push_back(row);
            row.clear();
        } else if (i >= text.size()) {
            return false; // every row ends with its line break
        }
        i++;
    }
    // Catches text that stops right after a comma, where the loop ends with a row still pending.
    // Empty text passes with no rows.
    return row.empty();
}

// Commits one complete record. A null failure makes it a published pair, any other text a failed
// one. With both stage times zero the record also counts as missing its telemetry. The two eyes
// get different numbers so that a swap would show. The ASSERT leaves this helper alone, not the
// calling case.
void one_record(const char *note, const char *failure, uint32_t stage0, uint32_t stage3) {
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_ids(77, 123456789);
    psx_frame_trace_attempt(5, 0, 0);
    psx_frame_trace_add(0, stage0);
    psx_frame_trace_add(3, stage3);
    psx_frame_trace_draw(0, 10, 4);
    psx_frame_trace_draw(1, 12, 6);
    psx_frame_trace_eye_cycles(1, 999);
    psx_frame_trace_gpu(4096, 2);
    psx_frame_trace_note(note);
    // The -5 tests normalisation: a negative eye index reads back as -1.
    psx_frame_trace_result(failure == nullptr, 42, failure ? 1 : -5, failure);
    psx_frame_trace_commit();
}

TEST(FrameTraceSwitches, CapacityAndOnOffFromTheEnvironment) {
    const TraceSwitches switches(nullptr, "2048");
    psx_frame_trace_configure_from_env();
    // The rows depend on their order, since a refused or empty value keeps the capacity of the row
    // before: "63" leaves the 64 set by "0100", and "2048x" leaves 1024. Accepted values round up
    // to a power of two, so 100 gives 128. Hexadecimal and octal are understood, which makes
    // "0100" 64, and a trailing space is tolerated.
    struct Case {
        const char *value;
        unsigned cap;
        bool refused;
    } cases[] = {{"100", 128, false}, {"64", 64, false},       {"0x200", 512, false}, {"4096", 4096, false},
                 {"0100", 64, false}, {"63", 64, true},        {"abc", 64, true},     {"100000", 64, true},
                 {"", 64, false},     {"1000 ", 1024, false}, {"2048x", 1024, true}};
    for (const Case &k : cases) {
        setenv("PSX_FRAME_TRACE_CAP", k.value, 1);
        testing::internal::CaptureStderr();
        psx_frame_trace_configure_from_env();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(psx_frame_trace_capacity(), k.cap) << k.value;
        EXPECT_EQ(err.find("PSX_FRAME_TRACE_CAP") != std::string::npos, k.refused) << k.value << ": " << err;
    }
    for (const char *off : {"0", "", "off", "000"}) {
        setenv("PSX_FRAME_TRACE", off, 1);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_enabled(), 0) << off;
        EXPECT_EQ(psx_frame_trace_open(), 0) << off;
    }
    setenv("PSX_FRAME_TRACE", "yes", 1);
    psx_frame_trace_configure_from_env();
    EXPECT_EQ(psx_frame_trace_enabled(), 1);
    // The call returns the new state, not the earlier one, which was 1.
    EXPECT_EQ(psx_frame_trace_set_enabled(0), 0);
    EXPECT_EQ(psx_frame_trace_open(), 0);
}

TEST(FrameTraceRecords, CountersFlagsAndSaturation) {
    const Fresh trace;
    // Writers do nothing without an open record.
    psx_frame_trace_add(0, 5);
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);

    ASSERT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0) << "one record open at a time";
    // The sum would be 0x100000010 and wrap to 0x10 in 32 bits; the counter must stop at
    // 0xFFFFFFFF instead. The leak counter below gets the same pair of values.
    psx_frame_trace_add(7, 0xFFFFFFF0u);
    psx_frame_trace_add(7, 0x20u);
    // Stage 29 is one past the last, game_select at 28, so this probes the upper bound of the
    // index.
    psx_frame_trace_add(29, 5);
    psx_frame_trace_gpu(0, 0xFFFFFFF0u);
    psx_frame_trace_gpu(0, 0x20u);
    psx_frame_trace_result(0, 3, -9, "a failure text of thirty chars");
    psx_frame_trace_source(4);
    psx_frame_trace_xr_cadence(250, 0);
    psx_frame_trace_commit();
    s_now = 990; // a clock that steps back
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_commit(); // no stage time, not shed
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_attempt(9, 3, 40);
    psx_frame_trace_commit(); // shed: not missing
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_result(1, 4, -1, nullptr);
    psx_frame_trace_io("disc read");
    psx_frame_trace_commit();

    FrameTraceRecord r[8];
    ASSERT_EQ(psx_frame_trace_read(r, 8), 4u);
    EXPECT_EQ(r[0].seq, 1u);
    EXPECT_EQ(r[0].stages_us[7], 0xFFFFFFFFu);
    EXPECT_EQ(r[0].vram_leaks, 0xFFFFFFFFu);
    // Thirty characters are cut to 23.
    EXPECT_STREQ(r[0].failure, "a failure text of thirt");
    EXPECT_EQ(r[0].eye_failed, -1);
    EXPECT_EQ(r[0].source, 4);
    EXPECT_EQ(r[0].flags, PSX_FRAME_TRACE_STALE | PSX_FRAME_TRACE_FAILED | PSX_FRAME_TRACE_XR_REPEAT);
    EXPECT_EQ(r[1].open_ms, 1000u) << "open times never go back";
    EXPECT_EQ(r[1].flags, PSX_FRAME_TRACE_NO_TELEMETRY);
    EXPECT_EQ(r[2].flags, PSX_FRAME_TRACE_SHED);
    EXPECT_EQ(r[2].shed_ms, 40u);
    EXPECT_EQ(r[3].flags, PSX_FRAME_TRACE_PUBLISHED | PSX_FRAME_TRACE_IO | PSX_FRAME_TRACE_NO_TELEMETRY);
    EXPECT_EQ(r[3].source, 1);
    EXPECT_STREQ(r[3].note, "disc read");
    // The second and fourth records count. The third has no stage time either, but being shed
    // excuses it.
    EXPECT_EQ(psx_frame_trace_missing(), 2u);
    char names[96];
    EXPECT_STREQ(psx_frame_trace_flag_names(r[0].flags, names, sizeof names), "stale|failed|xr_repeat");
    // Twelve bytes hold eleven characters and the terminator, so the second name is cut after its
    // first letter.
    EXPECT_STREQ(psx_frame_trace_flag_names(0x3FF, names, 12), "published|s");
    EXPECT_STREQ(psx_frame_trace_flag_names(1, nullptr, 5), "");
    EXPECT_STREQ(psx_frame_trace_stage_name(28), "game_select");
    EXPECT_STREQ(psx_frame_trace_stage_name(29), "?");
    EXPECT_EQ(psx_frame_trace_read(nullptr, 8), 0u);
    EXPECT_EQ(psx_frame_trace_read(r, 0), 0u);
    ASSERT_EQ(psx_frame_trace_read(r, 2), 2u);
    EXPECT_EQ(r[0].seq, 3u) << "the newest, oldest first";
    // A publish then a stale pair: its age counts from the publish.
    s_now = 1500;
    one_record("x", "late", 1, 1);
    ASSERT_EQ(psx_frame_trace_read(r, 1), 1u);
    // The last publish was opened while the clock read 990 but was held at 1000, so the age is
    // 1500 - 1000 = 500, not 510.
    EXPECT_EQ(r[0].pair_age_ms, 500u);
}

TEST(FrameTraceRecords, TheRingKeepsTheNewestCapacityRecords) {
    const Fresh trace;
    for (int i = 0; i < 2100; i++) one_record("n", nullptr, 1, 0);
    // 2100 commits into 2048 slots lose the oldest 52, so the first record kept is number 53. The
    // count below still covers all 2100.
    EXPECT_EQ(psx_frame_trace_dropped(), 52u);
    const nlohmann::json j = nlohmann::json::parse(text_of(psx_frame_trace_to_json));
    EXPECT_EQ(j["count"], 2100);
    EXPECT_EQ(j["dropped"], 52);
    ASSERT_EQ(j["records"].size(), 2048u);
    EXPECT_EQ(j["records"][0]["seq"], 53);
    EXPECT_EQ(j["records"][2047]["seq"], 2100);
    const nlohmann::json last = nlohmann::json::parse(text_of(psx_frame_trace_to_json, 3));
    ASSERT_EQ(last["records"].size(), 3u);
    EXPECT_EQ(last["records"][0]["seq"], 2098);
}

// Mixes the characters that need escaping in JSON with the quote and line break that force quoting
// in CSV.
const char kNote[] = "say \"hi\"\n\t\x01\\";

TEST(FrameTraceText, JsonParsesBackWithEscapedNotes) {
    const Fresh trace;
    psx_frame_trace_session("gl \"wide\"\n", 16667);
    one_record(kNote, nullptr, 5, 7);
    // This is 22 + 2 + 1 = 25 bytes. A plain cut at 23 would split the two-byte character and
    // leave invalid UTF-8, which the JSON parser rejects, so the whole character has to go.
    const std::string long_note = std::string(22, 'a') + "\xC3\xA9z";
    one_record(long_note.c_str(), "eye \"0\"", 0, 0);
    const nlohmann::json j = nlohmann::json::parse(text_of(psx_frame_trace_to_json));
    EXPECT_EQ(j["enabled"], 1);
    EXPECT_EQ(j["capacity"], 2048);
    EXPECT_EQ(j["missing"], 1);
    EXPECT_EQ(j["runtime"], "gl \"wide\"\n");
    EXPECT_EQ(j["target_period_us"], 16667);
    const auto &r = j["records"][0];
    EXPECT_EQ(r["note"], kNote);
    EXPECT_EQ(r["guest_frame"], 77);
    EXPECT_EQ(r["guest_cycle"], 123456789);
    EXPECT_EQ(r["prims"], 12);
    EXPECT_EQ(r["prims_l"], 10);
    EXPECT_EQ(r["tex_prims_r"], 6);
    EXPECT_EQ(r["cycles_r"], 999);
    EXPECT_EQ(r["tex_bytes"], 4096);
    EXPECT_EQ(r["eye_failed"], -1);
    EXPECT_EQ(r["flags"], PSX_FRAME_TRACE_PUBLISHED);
    ASSERT_EQ(r["stages_us"].size(), 29u);
    EXPECT_EQ(r["stages_us"]["guest_sim"], 5);
    EXPECT_EQ(r["stages_us"]["eye_guest_l"], 7);
    const auto &f = j["records"][1];
    EXPECT_EQ(f["failure"], "eye \"0\"");
    EXPECT_EQ(f["eye_failed"], 1);
    // 23 bytes at most, cut where a character ends.
    EXPECT_EQ(f["note"], std::string(22, 'a'));
}

TEST(FrameTraceText, CsvReadsBackUnderRfc4180) {
    const Fresh trace;
    one_record(kNote, nullptr, 5, 7);
    one_record("a,b", "x\"y", 0, 0);
    std::vector<std::vector<std::string>> rows;
    ASSERT_TRUE(read_csv(text_of(psx_frame_trace_to_csv), &rows));
    ASSERT_EQ(rows.size(), 3u);
    const std::vector<std::string> &head = rows[0];
    // 24 fixed columns, 29 stages, then failure and note. Stage k therefore sits in column 24 + k,
    // which puts stage 3 at 27.
    ASSERT_EQ(head.size(), 24u + 29u + 2u);
    EXPECT_EQ(head[9], "flags");
    EXPECT_EQ(head[11], "streak_ms");
    EXPECT_EQ(head[24], "guest_sim");
    EXPECT_EQ(head.back(), "note");
    for (size_t i = 1; i < rows.size(); i++) ASSERT_EQ(rows[i].size(), head.size()) << i;
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][9], "published");
    EXPECT_EQ(rows[1][24], "5");
    EXPECT_EQ(rows[1][27], "7");
    EXPECT_EQ(rows[1].back(), kNote);
    EXPECT_EQ(rows[2][9], "stale|failed|no_telemetry");
    EXPECT_EQ(rows[2][rows[2].size() - 2], "x\"y");
    EXPECT_EQ(rows[2].back(), "a,b");
}

TEST(FrameTraceText, ChromeEventsLayStagesEndToEnd) {
    const Fresh trace;
    s_now = 2000;
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_add(0, 5);
    psx_frame_trace_add(3, 7);
    psx_frame_trace_commit();
    const nlohmann::json j = nlohmann::json::parse(text_of(psx_frame_trace_to_chrome_json));
    const auto &ev = j["traceEvents"];
    // Two of the 29 stages have time, and stages at zero produce no event.
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[0]["name"], "guest_sim");
    EXPECT_EQ(ev[0]["ts"], 2000u * 1000u);
    EXPECT_EQ(ev[0]["dur"], 5);
    EXPECT_EQ(ev[1]["name"], "eye_guest_l");
    // Times are in microseconds: the open time of 2000 ms is scaled by 1000, and the second stage
    // starts where the first one's 5 us end.
    EXPECT_EQ(ev[1]["ts"], 2000u * 1000u + 5u);
    EXPECT_EQ(ev[1]["dur"], 7);
    EXPECT_EQ(ev[1]["ph"], "X");
    EXPECT_EQ(ev[1]["args"]["seq"], 1);
    EXPECT_EQ(ev[1]["args"]["flags"], "");
}

TEST(FrameTraceText, EveryOutputReturnsTheFullLengthAsSnprintfDoes) {
    const Fresh trace;
    one_record(kNote, "bad", 5, 7);
    one_record("n", nullptr, 1, 0);
    for (auto out : {psx_frame_trace_to_json, psx_frame_trace_to_csv, psx_frame_trace_to_chrome_json}) {
        const int n = out(nullptr, 0, 0);
        ASSERT_GT(n, 10);
        EXPECT_EQ(out(nullptr, 12345, 0), n) << "a null buffer measures";
        const std::string whole = text_of(out);
        // With n bytes for n characters, the last one must give way to the terminator. The filler
        // makes a missing terminator visible.
        std::vector<char> buf(size_t(n), '#');
        EXPECT_EQ(out(buf.data(), n, 0), n) << "one byte short";
        EXPECT_EQ(buf[size_t(n) - 1], '\0');
        EXPECT_EQ(std::string(buf.data()), whole.substr(0, size_t(n) - 1));
        char one = '#';
        EXPECT_EQ(out(&one, 1, 0), n);
        EXPECT_EQ(one, '\0');
        char untouched = '#';
        // A real buffer with a size of zero or less returns 0 and stays unwritten. Measuring needs
        // the null buffer.
        EXPECT_EQ(out(&untouched, 0, 0), 0);
        EXPECT_EQ(untouched, '#');
        EXPECT_EQ(out(&untouched, -1, 0), 0);
        EXPECT_EQ(untouched, '#');
    }
}

} // namespace

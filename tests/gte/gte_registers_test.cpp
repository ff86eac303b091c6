// GTE register transfers: the canonical backing words, what each MFC2/CFC2
// returns, the FIFOs, derived registers, out-of-range numbers, the
// working-copy transfers, the projection hook and undefined commands.
#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "gte_fixture.h"
#include "gte/gte.h"
#include "gte/gte_commands.h"
#include "gte_reference.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

// One row is a single write followed by a single read: value goes to reg, then read_reg must
// return expected. The two numbers differ where a write has to show up in another register, such
// as IRGB (28) in IR1 (9). The data table and the control table share the struct; the loop of each
// test picks the accessors.
struct DataCase {
    const char *what;
    uint32_t reg;
    uint32_t value;
    uint32_t read_reg;
    uint32_t expected;
};

// Each case starts from the GTE modules' start state.
class GteRegisters : public gtetest::Fresh {};
class GteExecution : public gtetest::Fresh {};

// The IRGB rows write 0x7FFF, three 5-bit fields of 31, and each field lands in its IR register
// times 128: 31 * 0x80 = 0xF80. Reading 28 or 29 packs the IR registers again, so 0xFFFF8421 comes
// back as 0x0421 once bit 15 and everything above it is gone.
TEST_F(GteRegisters, DataWritesAndReadsTable) {
    const DataCase cases[] = {
        {"IR1 keeps the sign-extended half", 9, 0x00018000u, 9, 0xFFFF8000u},
        {"negative IR1 packs as 0", 9, 0x00018000u, 28, 0},
        {"VZ0 sign-extends", 1, 0x1234FFFEu, 1, 0xFFFFFFFEu},
        {"VZ2 sign-extends", 5, 0x00007FFFu, 5, 0x7FFFu},
        {"IR0 sign-extends", 8, 0xABCD8001u, 8, 0xFFFF8001u},
        {"OTZ zero-extends", 7, 0xFFFF8001u, 7, 0x8001u},
        {"SZ3 zero-extends", 19, 0x1234FFFFu, 19, 0xFFFFu},
        {"VXY0 is raw", 0, 0xDEADBEEFu, 0, 0xDEADBEEFu},
        {"RGBC is raw", 6, 0x12345678u, 6, 0x12345678u},
        {"MAC0 is raw", 24, 0x80000000u, 24, 0x80000000u},
        {"RES1 is raw", 23, 0xCAFEF00Du, 23, 0xCAFEF00Du},
        {"IRGB sets IR1", 28, 0x7FFF, 9, 0xF80},
        {"IRGB sets IR2", 28, 0x7FFF, 10, 0xF80},
        {"IRGB sets IR3", 28, 0x7FFF, 11, 0xF80},
        {"IRGB reads back", 28, 0x7FFF, 28, 0x7FFF},
        {"ORGB mirrors IRGB", 28, 0xFFFF8421u, 29, 0x0421},
        {"IRGB drops bits above 14", 28, 0xFFFF8421u, 28, 0x0421},
        {"IRGB unpacks each field", 28, (3u << 10) | (2u << 5) | 1u, 10, 2u << 7},
        {"ORGB write is dropped", 29, 0x7FFF, 29, 0},
        {"ORGB write leaves IR1", 29, 0x7FFF, 9, 0},
        {"LZCS of 0", 30, 0, 31, 32},
        {"LZCS of -1", 30, 0xFFFFFFFFu, 31, 32},
        {"LZCS of 0x10000", 30, 0x00010000u, 31, 15},
        {"LZCS of 0xFFFF0000", 30, 0xFFFF0000u, 31, 16},
        {"LZCS of 1", 30, 1, 31, 31},
        {"LZCS of 0x80000000", 30, 0x80000000u, 31, 1},
        {"LZCR write is dropped", 31, 5, 31, 32},
        {"SXY2 mirrors into SXYP", 14, 0x00100020u, 15, 0x00100020u},
        {"only the low 8 bits pick the register", 0x109, 0x00018000u, 9, 0xFFFF8000u},
        {"register 40 reads 0", 0, 0x1234, 40, 0},
        {"register 255 reads 0", 0, 0x1234, 255, 0},
    };
    for (const DataCase &c : cases) {
        // A zeroed register file for each row keeps rows independent, and some expectations rest
        // on it: the dropped LZCR write reads 32 because LZCS is still 0.
        CPUState cpu{};
        gte_write_data(&cpu, c.reg, c.value);
        EXPECT_EQ(gte_read_data(&cpu, c.read_reg), c.expected) << c.what;
    }
}

// The FLAG rows pin bit 31 as derived on read. Bit 18 alone reads back as 0x80040000, bits 12 and
// 22 alone leave bit 31 clear, and writing only bit 31 reads 0 because no error bit stands behind
// it.
TEST_F(GteRegisters, ControlWritesAndReadsTable) {
    const DataCase cases[] = {
        {"H reads back sign-extended", 26, 0x8000, 26, 0xFFFF8000u},
        {"RT33 sign-extends", 4, 0x0001FFFFu, 4, 0xFFFFFFFFu},
        {"L33 sign-extends", 12, 0x8000, 12, 0xFFFF8000u},
        {"LB3 sign-extends", 20, 0x8000, 20, 0xFFFF8000u},
        {"DQA sign-extends", 27, 0xFFFF7FFFu, 27, 0x7FFFu},
        {"ZSF3 sign-extends", 29, 0x8000, 29, 0xFFFF8000u},
        {"ZSF4 sign-extends", 30, 0x8000, 30, 0xFFFF8000u},
        {"TRX is raw", 5, 0x80000001u, 5, 0x80000001u},
        {"DQB is raw", 28, 0x12345678u, 28, 0x12345678u},
        {"packed matrix words are raw", 1, 0x80017FFFu, 1, 0x80017FFFu},
        {"FLAG drops bits 0-11", 31, 0xFFFFFFFFu, 31, 0xFFFFF000u},
        {"FLAG bit 12 alone has no summary", 31, 0x1000, 31, 0x1000},
        {"FLAG bit 22 alone has no summary", 31, 1u << 22, 31, 1u << 22},
        {"FLAG bit 18 sets the summary", 31, 1u << 18, 31, 0x80040000u},
        {"FLAG summary is computed, not stored", 31, 0x80000000u, 31, 0},
        {"register 32 reads 0", 26, 0x8000, 32, 0},
    };
    for (const DataCase &c : cases) {
        CPUState cpu{};
        gte_write_ctrl(&cpu, c.reg, c.value);
        EXPECT_EQ(gte_read_ctrl(&cpu, c.read_reg), c.expected) << c.what;
    }
}

TEST_F(GteRegisters, SxypWritesPushTheScreenFifo) {
    CPUState cpu{};
    gte_write_data(&cpu, 15, 0x11111111u);
    gte_write_data(&cpu, 15, 0x22222222u);
    gte_write_data(&cpu, 15, 0x33333333u);
    EXPECT_EQ(gte_read_data(&cpu, 12), 0x11111111u);
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x22222222u);
    EXPECT_EQ(gte_read_data(&cpu, 14), 0x33333333u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x33333333u);
    // SXY2 itself does not push.
    gte_write_data(&cpu, 14, 0x44444444u);
    // A push would have moved 0x33333333 down into SXY1; the old 0x22222222 shows that writing
    // register 14 replaced the newest entry in place.
    EXPECT_EQ(gte_read_data(&cpu, 13), 0x22222222u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x44444444u);
}

TEST_F(GteRegisters, ReadsComputeFromTheBackingWhateverItHolds) {
    // A context restored from elsewhere may hold words outside the
    // canonical form; a read still answers as the hardware would.
    CPUState cpu{};
    // The words go straight into the arrays because gte_write_data would bring them into canonical
    // form and leave the read path nothing to correct.
    cpu.gte_data[9] = 0x00018000u;
    cpu.gte_data[10] = 0x00000FFFu;
    cpu.gte_data[17] = 0xABCD0001u;
    cpu.gte_data[28] = 0x12345678u;
    cpu.gte_data[30] = 0x00010000u;
    cpu.gte_data[31] = 0;
    cpu.gte_data[14] = 0x55;
    cpu.gte_data[15] = 0x66;
    cpu.gte_ctrl[26] = 0x00008000u;
    EXPECT_EQ(gte_read_data(&cpu, 9), 0xFFFF8000u);
    EXPECT_EQ(gte_read_data(&cpu, 17), 1u);
    // IR1 is read as -32768 and packs as 0, IR2 = 0xFFF gives 0xFFF >> 7 = 31 in bits 5-9, and IR3
    // is 0. The word poked into slot 28 plays no part.
    EXPECT_EQ(gte_read_data(&cpu, 28), 31u << 5);
    EXPECT_EQ(gte_read_data(&cpu, 29), 31u << 5);
    // Counted from LZCS = 0x00010000, which has 15 leading zeros; the 0 stored in slot 31 is
    // ignored.
    EXPECT_EQ(gte_read_data(&cpu, 31), 15u);
    EXPECT_EQ(gte_read_data(&cpu, 15), 0x55u);
    EXPECT_EQ(gte_read_ctrl(&cpu, 26), 0xFFFF8000u);
}

// Non-canonical backing words and the form every write brings them into.
void poke_non_canonical(CPUState &cpu) {
    cpu.gte_data[1] = 0x00018000u;
    cpu.gte_data[7] = 0xFFFF0001u;
    cpu.gte_data[9] = 0x0001FFFFu;
    // SXYP gets a different word from SXY2 so that expect_canonical can tell which one wins: slot
    // 15 must end up with the value of slot 14.
    cpu.gte_data[15] = 0x77777777u;
    cpu.gte_data[14] = 0x12345678u;
    cpu.gte_data[19] = 0x80000002u;
    cpu.gte_data[28] = 0xFFFFFFFFu;
    cpu.gte_data[29] = 0xFFFFFFFFu;
    cpu.gte_data[30] = 0xFFFF0000u;
    cpu.gte_data[31] = 0;
    cpu.gte_ctrl[26] = 0x00008000u;
    cpu.gte_ctrl[29] = 0x0000FFFFu;
}

// Valid only if the step under test writes none of the registers listed here itself, since the
// expected words derive from poke_non_canonical alone. The 16 in slot 31 is the run of leading
// ones in LZCS = 0xFFFF0000.
void expect_canonical(const CPUState &cpu, const char *after) {
    EXPECT_EQ(cpu.gte_data[1], 0xFFFF8000u) << after;
    EXPECT_EQ(cpu.gte_data[7], 1u) << after;
    EXPECT_EQ(cpu.gte_data[9], 0xFFFFFFFFu) << after;
    EXPECT_EQ(cpu.gte_data[15], 0x12345678u) << after;
    EXPECT_EQ(cpu.gte_data[19], 2u) << after;
    EXPECT_EQ(cpu.gte_data[28], 0u) << after; // IR1 = -1, IR2 = IR3 = 0
    EXPECT_EQ(cpu.gte_data[29], 0u) << after;
    EXPECT_EQ(cpu.gte_data[31], 16u) << after;
    EXPECT_EQ(cpu.gte_ctrl[26], 0xFFFF8000u) << after;
    EXPECT_EQ(cpu.gte_ctrl[29], 0xFFFFFFFFu) << after;
}

TEST_F(GteRegisters, AnyWriteAndTheLoadHookBringTheBackingIntoCanonicalForm) {
    CPUState a{};
    poke_non_canonical(a);
    // TRX here and RES1 below are not among the registers expect_canonical looks at, so what it
    // finds changed comes from the canonicalising and not from the written value.
    gte_write_ctrl(&a, 5, 0);
    expect_canonical(a, "CTC2");

    CPUState b{};
    poke_non_canonical(b);
    gte_write_data(&b, 23, 0);
    expect_canonical(b, "MTC2");

    CPUState c{};
    poke_non_canonical(c);
    gte_canonicalize_cpu_state(&c);
    expect_canonical(c, "state load");
}

TEST_F(GteRegisters, OutOfRangeWritesChangeNothingAtAll) {
    CPUState cpu{};
    poke_non_canonical(cpu);
    // The snapshot is taken while the words are still non-canonical. Comparing the whole arrays
    // therefore also shows that an out-of-range write skips the canonicalising that a valid write
    // performs.
    CPUState before = cpu;
    gte_write_data(&cpu, 32, 0xFFFFFFFFu);
    gte_write_data(&cpu, 0xFF, 0xFFFFFFFFu);
    gte_write_ctrl(&cpu, 32, 0xFFFFFFFFu);
    gte_write_ctrl(&cpu, 200, 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0);
    EXPECT_EQ(std::memcmp(cpu.gte_ctrl, before.gte_ctrl, sizeof cpu.gte_ctrl), 0);
}

TEST_F(GteRegisters, CommandsLeaveTheRegisterFileCanonical) {
    // A command on a non-canonical file sees the low halves and writes
    // everything back in canonical form.
    CPUState cpu{};
    poke_non_canonical(cpu);
    // FLAG and MAC0 start non-zero so that the zeros expected at the end have to be written by the
    // command.
    cpu.gte_ctrl[31] = 0xFFFFFFFFu;
    cpu.gte_data[24] = 0x1234;
    gte_execute(&cpu, 0x06); // NCLIP: touches only MAC0 and FLAG
    expect_canonical(cpu, "NCLIP");
    EXPECT_EQ(cpu.gte_data[24], 0u); // SXY0 = SXY1 = 0: no area
    EXPECT_EQ(cpu.gte_ctrl[31], 0u);
}

TEST_F(GteRegisters, WorkingCopyTransfersFollowTheRegisterFileRules) {
    using namespace Quorvalen::GTE;
    std::mt19937 rng(99);
    for (int round = 0; round < 50; ++round) {
        const gteref::Regs g = gteref::random_regs(rng, false);
        // Runs two past the last register, so writes to 32 and 33 must be ignored alike by both
        // implementations; the read loop likewise includes 32.
        for (uint32_t reg = 0; reg < 34; ++reg) {
            const uint32_t value = static_cast<uint32_t>(rng());
            for (bool ctrl : {false, true}) {
                // Both sides are rebuilt from the same random registers for each single write, so
                // a mismatch belongs to the register named in the message and not to an earlier
                // write.
                CPUState cpu;
                gteref::load(cpu, g);
                GTEState s;
                gte_state_from_registers(s, cpu.gte_data, cpu.gte_ctrl);
                // Sets FLAG explicitly so that both sides start with the same word; control read
                // 31 compares it even when the write went to another register.
                s.FLAG = cpu.gte_ctrl[31];
                if (ctrl) {
                    gte_write_ctrl(&cpu, reg, value);
                    gte_ctc2(s, reg, value);
                } else {
                    gte_write_data(&cpu, reg, value);
                    gte_mtc2(s, reg, value);
                }
                for (uint32_t r = 0; r < 33; ++r) {
                    ASSERT_EQ(gte_mfc2(s, r), gte_read_data(&cpu, r))
                        << (ctrl ? "CTC2 " : "MTC2 ") << reg << ", data read " << r;
                    ASSERT_EQ(gte_cfc2(s, r), gte_read_ctrl(&cpu, r))
                        << (ctrl ? "CTC2 " : "MTC2 ") << reg << ", control read " << r;
                }
            }
        }
    }
}

// The hook is a plain function without a context argument, so its call record and its answer live
// at file scope. HookScope resets the count and sets the answer; s_hook_op keeps its last value.
int s_hook_calls;
uint32_t s_hook_op;
int s_hook_result;

// Writes the backing word directly and returns the answer chosen by the test. The two cases below
// pin what that means: after 1 the old TRX comes back, after 0 the new one stays.
int pose_hook(CPUState *cpu, uint32_t op) {
    ++s_hook_calls;
    s_hook_op = op;
    cpu->gte_ctrl[5] = 0x100; // TRX for this command only
    return s_hook_result;
}

// Ties the hook to a block, so it is removed however the test body is left and cannot reach later
// cases. Scopes must not be nested: the destructor installs no hook at all, not the previous one.
struct HookScope {
    explicit HookScope(int result) {
        s_hook_calls = 0;
        s_hook_result = result;
        gte_set_projection_command(pose_hook);
    }
    ~HookScope() { gte_set_projection_command(nullptr); }
};

TEST_F(GteExecution, ProjectionHookPosesOneCommandAndIsUndone) {
    for (uint32_t op : {0x01u | gteref::kSf, 0x30u | gteref::kSf}) {
        // Constructed inside the loop so that the call count starts from 0 for each command.
        HookScope scope(1);
        CPUState cpu{};
        gte_write_ctrl(&cpu, 0, 0x1000);
        gte_write_ctrl(&cpu, 5, 7);
        gte_execute(&cpu, op);
        EXPECT_EQ(s_hook_calls, 1);
        EXPECT_EQ(s_hook_op, op);
        // Register 25 is MAC1. The vertex is all zero, so the rotation adds nothing and MAC1 is
        // the translation alone: 0x100 from the hook, where the unposed TRX would give 7.
        EXPECT_EQ(gte_read_data(&cpu, 25), 0x100u) << "the command used the posed TRX";
        EXPECT_EQ(gte_read_ctrl(&cpu, 5), 7u) << "TRX is back afterwards";
    }
}

TEST_F(GteExecution, ProjectionHookThatAnswersZeroKeepsItsChange) {
    HookScope scope(0);
    CPUState cpu{};
    gte_write_ctrl(&cpu, 5, 7);
    gte_execute(&cpu, 0x01 | gteref::kSf);
    EXPECT_EQ(gte_read_ctrl(&cpu, 5), 0x100u);
    // Other commands never reach the hook.
    gte_execute(&cpu, 0x12 | gteref::kSf);
    gte_execute(&cpu, 0x06);
    EXPECT_EQ(s_hook_calls, 1);
}

TEST_F(GteExecution, HleEntryRunsTheSameCommand) {
    std::mt19937 rng(5);
    const gteref::Regs g = gteref::random_regs(rng, true);
    // Neither state is zeroed before the load, so the comparison stays on the two GTE arrays and
    // leaves out the other members.
    CPUState a, b;
    gteref::load(a, g);
    gteref::load(b, g);
    gte_execute(&a, 0x30 | gteref::kSf);
    psx_hle_gte_execute(&b, 0x30 | gteref::kSf);
    EXPECT_EQ(std::memcmp(a.gte_data, b.gte_data, sizeof a.gte_data), 0);
    EXPECT_EQ(std::memcmp(a.gte_ctrl, b.gte_ctrl, sizeof a.gte_ctrl), 0);
}

TEST_F(GteExecution, IgnoredCommandWordBitsDoNotChangeTheResult) {
    std::mt19937 rng(6);
    const gteref::Regs g = gteref::random_regs(rng, true);
    // Bits 6-9, 11-12 and 20-31 carry no meaning for any command.
    const uint32_t noise = 0xFFF01BC0u;
    for (uint32_t n : {0x01u, 0x12u, 0x13u, 0x30u, 0x3Fu}) {
        CPUState a, b;
        gteref::load(a, g);
        gteref::load(b, g);
        gte_execute(&a, n | gteref::kSf);
        // The noise leaves bits 0-5, 10 and 13-19 alone, so the command number and the bits that
        // select its variant are the same in both words.
        gte_execute(&b, n | gteref::kSf | noise);
        EXPECT_EQ(std::memcmp(a.gte_data, b.gte_data, sizeof a.gte_data), 0) << n;
        EXPECT_EQ(std::memcmp(a.gte_ctrl, b.gte_ctrl, sizeof a.gte_ctrl), 0) << n;
    }
}

TEST_F(GteExecution, UndefinedCommandsAreCountedLoggedOnceAndDoNothing) {
    const uint32_t undefined[] = {0x00, 0x02, 0x05, 0x07, 0x0B, 0x0D, 0x0F, 0x15, 0x17, 0x1A, 0x1D,
                                  0x1F, 0x21, 0x27, 0x2B, 0x2C, 0x2F, 0x31, 0x3C};
    std::mt19937 rng(8);
    const gteref::Regs g = gteref::random_regs(rng, false);
    CPUState cpu;
    gteref::load(cpu, g);
    // With the upper FLAG bits set, a command that cleared FLAG on entry, as NCLIP does, would be
    // caught by the comparison below.
    cpu.gte_ctrl[31] = 0xFFFFF000u;
    const CPUState before = cpu;
    // The count is checked as a difference, so whatever it held before does not matter.
    const uint32_t count0 = gte_undefined_command_count();

    qvtest::StderrCapture err;
    for (uint32_t n : undefined)
        gte_execute(&cpu, n | gteref::kSf);
    const std::string text = err.take();

    EXPECT_EQ(gte_undefined_command_count() - count0, sizeof undefined / sizeof undefined[0]);
    EXPECT_EQ(std::memcmp(cpu.gte_data, before.gte_data, sizeof cpu.gte_data), 0);
    EXPECT_EQ(std::memcmp(cpu.gte_ctrl, before.gte_ctrl, sizeof cpu.gte_ctrl), 0);
    // 0x00 is first in the list, so it is the one command that gets logged; the other 18 only
    // raise the count.
    EXPECT_NE(text.find("quorvalen: undefined GTE command 0x00"), std::string::npos) << text;
    // The search starts at index 1 to step over the message at the very beginning of the text; any
    // further hit would be a second message.
    EXPECT_EQ(text.find("quorvalen:", 1), std::string::npos) << "logged more than once: " << text;
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;

    // The process goes on and defined commands still run.
    gte_execute(&cpu, 0x2D);
    EXPECT_EQ(gte_undefined_command_count() - count0, sizeof undefined / sizeof undefined[0]);
}

} // namespace

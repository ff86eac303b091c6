// The cull evaluators at 16:9 (margin 53 on a 320-wide display) and at
// 4:3, where every one must give what the instruction itself yields; the
// site forms, the screen-XY fold, the split-screen viewport width, and the
// backdrop values with their ring.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/memory.h"
#include "gte/gte.h"
#include "gte/pgxp.h"
#include "psx_cpu.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

using wstest::install;

// Turns a signed coordinate into the register value an evaluator takes: -40 becomes 0xFFFFFFD8.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// The R3000's own results, for the 4:3 column.
uint32_t slti(uint32_t v, uint32_t imm) { return static_cast<int32_t>(v) < static_cast<int16_t>(imm) ? 1 : 0; }
// SLTIU sign-extends its 16-bit immediate first and compares unsigned afterwards, so an immediate
// of 0xFFF0 becomes 0xFFFFFFF0, not 65520. A negative x is a huge unsigned value, so one compare
// against 320 rejects both sides of the screen.
uint32_t sltiu(uint32_t v, uint32_t imm) {
    return v < static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(imm))) ? 1 : 0;
}

// One evaluator call with its two expected answers. The call is held as a function, not as a
// value, because the test runs it again under each configuration.
struct EvalCase {
    const char *what;
    std::function<uint32_t()> eval;
    uint32_t wide;   // at 16:9, M = 53
    uint32_t native; // what the instruction yields
};

// Upper bounds move out by M and lower bounds by -M: 340 passes because 340 < 373, and -40 is no
// longer below the lower edge, which is now -53. A bound of 0 stays 0 in the lui_hi and
// screen_x_bound rows, whereas clip_edge_x takes 0 as the left edge and gives -53. player_x_bound
// adds the margin twice, 320 + 106 = 426. The band form reaches four margins to the left, to -212,
// so -100 passes and -220 does not.
std::vector<EvalCase> eval_cases() {
    // In the vxrange row 0xFFF0 is -16 as a halfword without sign extension, so the instruction
    // itself sees 65520 and culls it. In the fold rows the low half is x: 0xFFD8 is -40, within
    // the margin, so its sign bit is cleared to give 0x7FD8, while 0xFFC0 is -64 and keeps the bit
    // that marks it as off screen. Aspect scaling uses 4:3 over 16:9, which is 3/4: depth 300
    // becomes 400 and plane component 4096 becomes 3072.
    return {
        {"slti 340 < 320 + M", [] { return psx_ws_cull_slti(340, 320); }, 1, slti(340, 320)},
        {"slti 380 stays culled", [] { return psx_ws_cull_slti(380, 320); }, 0, slti(380, 320)},
        {"slti_lower -40 >= 0 - M", [] { return psx_ws_cull_slti_lower(u(-40), 0); }, 0, slti(u(-40), 0)},
        {"sltiu x -16 is in -M..W+M", [] { return psx_ws_cull_sltiu(u(-16), 320); }, 1, sltiu(u(-16), 320)},
        {"sltiu x 360", [] { return psx_ws_cull_sltiu(360, 320); }, 1, sltiu(360, 320)},
        {"sltiu x 380", [] { return psx_ws_cull_sltiu(380, 320); }, 0, sltiu(380, 320)},
        {"vxrange 16-bit -16", [] { return psx_ws_cull_vxrange(0xFFF0u, 320); }, 1, sltiu(0xFFF0u, 320)},
        {"bltz -40 is inside the margin", [] { return psx_ws_cull_bltz(u(-40)); }, 0, 1},
        {"bltz -60", [] { return psx_ws_cull_bltz(u(-60)); }, 1, 1},
        {"bgez -40", [] { return psx_ws_cull_bgez(u(-40)); }, 1, 0},
        {"bltz_hi -40 in the high half", [] { return psx_ws_cull_bltz_hi(u(-40 * 65536)); }, 0, 1},
        {"lui_hi 320", [] { return psx_ws_cull_lui_hi(320); }, 373u << 16, 320u << 16},
        {"lui_hi -16", [] { return psx_ws_cull_lui_hi(0xFFF0u); }, u(-69) << 16, 0xFFF0u << 16},
        {"lui_hi 0 stays 0", [] { return psx_ws_cull_lui_hi(0); }, 0, 0},
        {"sltu_band x -100", [] { return psx_ws_cull_sltu_band(u(-100), 320); }, 1, u(-100) < 320u},
        {"sltu_band x -220 is past -4M", [] { return psx_ws_cull_sltu_band(u(-220), 320); }, 0, 0},
        {"screen_x_bound 320", [] { return psx_ws_screen_x_bound(320); }, 373, 320},
        {"screen_x_bound -16", [] { return psx_ws_screen_x_bound(u(-16)); }, u(-69), u(-16)},
        {"screen_x_bound 0", [] { return psx_ws_screen_x_bound(0); }, 0, 0},
        {"player_x_bound 320 << 16", [] { return psx_ws_player_x_bound(320u << 16); }, 426u << 16, 320u << 16},
        {"activation margin", [] { return u(psx_ws_activation_margin()); }, 53, 0},
        {"depth bound by 16:9 over 4:3", [] { return psx_ws_depth_bound(300); }, 400, 300},
        {"plane nx by 4:3 over 16:9", [] { return psx_ws_plane_nx(4096); }, 3072, 4096},
        {"plane nx negative", [] { return psx_ws_plane_nx(u(-1000)); }, u(-750), u(-1000)},
        {"xclip bound", [] { return psx_ws_xclip_bound(100); }, 0x7FFFFFFFu, 100},
        {"clip edge 0", [] { return psx_ws_clip_edge_x(0, 320); }, u(-53), 0},
        {"clip edge width", [] { return psx_ws_clip_edge_x(320, 320); }, 373, 320},
        {"clip edge 100", [] { return psx_ws_clip_edge_x(100, 320); }, 100, 100},
        {"keep result", [] { return psx_ws_cull_keep_result(1, 0); }, 0, 1},
        {"masked reject", [] { return psx_ws_masked_reject(0x10, 0x1); }, 0, 1},
        {"scale 200 over half extent 160", [] { return psx_ws_cull_scale(200, 160); }, 266, 200},
        {"sxy fold of a vertex inside the left margin", [] { return psx_ws_cull_sxy_and(0xFFFFFFFFu, 0xFFD8u); },
         0x7FD8u, 0xFFD8u},
        {"sxy fold of a vertex past it", [] { return psx_ws_cull_sxy_and(0xFFFFFFFFu, 0xFFC0u); }, 0xFFC0u,
         0xFFC0u},
    };
}

// Runs each row three times: widened, at 4:3 with the mode on, and at 16:9 with the mode off. The
// last two must agree, since either the aspect or the mode alone is enough to bring back the
// native result.
TEST(WsEval, EveryEvaluatorWidensAt169AndGivesTheInstructionsOwnResultAt43) {
    for (const EvalCase &c : eval_cases()) {
        // Set up again for each row, because the previous row ended with widescreen off.
        install();
        wstest::wide(1);
        // The wide column is worked out for this margin, so a different one stops the test here
        // instead of failing row after row.
        ASSERT_EQ(psx_ws_x_margin(), 53);
        EXPECT_EQ(c.eval(), c.wide) << c.what << " at 16:9";
        gpu_ws_configure(4, 3, 0, 0, 1);
        EXPECT_EQ(c.eval(), c.native) << c.what << " at 4:3";
        gpu_ws_configure(16, 9, 0, 0, 0);
        EXPECT_EQ(c.eval(), c.native) << c.what << " with widescreen off";
    }
}

// The override replaces the computed margin, so it widens even at 4:3 and with the mode at 0.
TEST(WsEval, AForcedMarginAppliesWhateverTheModeAndZeroIsTheNativeCompare) {
    install();
    for (int mode : {0, 1, 2}) {
        gpu_ws_configure(4, 3, 0, 0, mode);
        gpu_ws_set_margin_override(40);
        // The bound becomes 320 + 40 = 360, so 350 passes. On the next line it becomes 310 + 40 =
        // 350, and 350 < 350 is false: the widened bound is still exclusive.
        EXPECT_EQ(psx_ws_cull_slti(350, 320), 1u) << mode;
        EXPECT_EQ(psx_ws_cull_slti(350, 310), 0u) << mode;
        // Zero is a forced margin of no pixels.
        gpu_ws_set_margin_override(0);
        // -1 is the telling value, since a margin of a single pixel would already turn its answer
        // to 1.
        for (int32_t v : {-1, 0, 1}) EXPECT_EQ(psx_ws_cull_bgez(u(v)), v >= 0 ? 1u : 0u) << mode << " " << v;
    }
}

constexpr uint32_t kPc = 0x80012000u;

// A site form answers only when both the address and the instruction word match its table. The
// packed, scale and keep forms return whether they answered and put the result in out; the masked
// form returns the branch decision itself. All four kinds are registered at the same address
// without disturbing each other, as the repeat at 4:3 shows.
TEST(WsEval, SiteFormsAnswerOnlyTheirOwnInstruction) {
    install();
    wstest::wide(1);
    const uint32_t sltu = 0x00A4102Bu, slt = 0x00A4102Au, bne = 0x14400003u;
    gpu_ws_set_packed_x_sites(&kPc, &sltu, 1);
    // Neither 0 nor 1, so the first check of out can pass only if the call wrote it.
    uint32_t out = 99;
    // Both operands carry their number in the high half: 0xFFF0 is -16 and 0x0140 is 320. With the
    // margin, x may run from -53 up to 373.
    EXPECT_EQ(psx_ws_cull_packed_x_site(kPc, sltu, 0xFFF00000u, 0x01400000u, &out), 1);
    EXPECT_EQ(out, 1u) << "x -16 of a 320-wide screen is kept";
    EXPECT_EQ(psx_ws_cull_packed_x_site(kPc, sltu, 0xFFC40000u, 0x01400000u, &out), 1);
    EXPECT_EQ(out, 0u) << "x -60 is culled";
    // x 16 would lie inside a margin of 53, but a width of zero is not widened, so nothing passes.
    EXPECT_EQ(psx_ws_cull_packed_x_site(kPc, sltu, 0x00100000u, 0, &out), 1);
    EXPECT_EQ(out, 0u) << "a zero width";
    // With a low half set the operands are not a packed pair, so the whole words are compared:
    // 0x00100001 is below 0x01400000.
    EXPECT_EQ(psx_ws_cull_packed_x_site(kPc, sltu, 0x00100001u, 0x01400000u, &out), 1);
    EXPECT_EQ(out, 1u) << "low halves set: the plain unsigned compare";
    EXPECT_EQ(psx_ws_cull_packed_x_site(kPc, sltu + 1, 0, 0, &out), 0) << "another word";

    // The flag goes with widening the second operand, here the half extent: 160 + 53 = 213. So 200
    // passes and 214 does not.
    const int32_t rt_flag = 1, half = 160;
    gpu_ws_set_cull_scale_sites(&kPc, &slt, &rt_flag, &half, 1);
    ASSERT_EQ(psx_ws_cull_scale_site(kPc, slt, 200, 160, &out), 1);
    EXPECT_EQ(out, 1u) << "rt 160 became 213";
    ASSERT_EQ(psx_ws_cull_scale_site(kPc, slt, 214, 160, &out), 1);
    EXPECT_EQ(out, 0u);
    // Compared unsigned, -5 would be 0xFFFFFFFB and fail.
    ASSERT_EQ(psx_ws_cull_scale_site(kPc, slt, u(-5), 160, &out), 1);
    EXPECT_EQ(out, 1u) << "SLT compares signed";

    // The value the site answers while widening, whatever the instruction gave: a result of 1
    // comes back as 0.
    const int32_t keep = 0;
    gpu_ws_set_cull_keep_sites(&kPc, &slt, &keep, 1);
    ASSERT_EQ(psx_ws_cull_keep_site(kPc, slt, 1, &out), 1);
    EXPECT_EQ(out, 0u);
    EXPECT_EQ(psx_ws_cull_keep_site(kPc + 4, slt, 1, &out), 0);

    // Only bits in this mask still reject. 0x3 shares none with 0x4, so the branch is not taken
    // although the decision passed in is 1; 0x4 does, so it is taken although that decision is 0.
    const uint32_t mask = 0x4;
    gpu_ws_set_masked_reject_sites(&kPc, &bne, &mask, 1);
    EXPECT_EQ(psx_ws_masked_reject_site(kPc, bne, 0x3, 1), 0u) << "none of the reject bits";
    EXPECT_EQ(psx_ws_masked_reject_site(kPc, bne, 0x4, 0), 1u);
    EXPECT_EQ(psx_ws_masked_reject_site(kPc + 4, bne, 0x3, 1), 1u) << "not a site: the decision given";

    // At 4:3 the sites still answer, but with the instruction's own result. For the packed form
    // that is 0, as 0xFFF00000 is above 0x01400000 unsigned.
    gpu_ws_configure(4, 3, 0, 0, 1);
    ASSERT_EQ(psx_ws_cull_scale_site(kPc, slt, 200, 160, &out), 1);
    EXPECT_EQ(out, 0u) << "4:3: 200 < 160";
    ASSERT_EQ(psx_ws_cull_keep_site(kPc, slt, 1, &out), 1);
    EXPECT_EQ(out, 1u);
    EXPECT_EQ(psx_ws_masked_reject_site(kPc, bne, 0x3, 1), 1u);
    ASSERT_EQ(psx_ws_cull_packed_x_site(kPc, sltu, 0xFFF00000u, 0x01400000u, &out), 1);
    EXPECT_EQ(out, 0u);
}

// A fold is recognised by its own word and by the rest of its sequence, read back from memory
// through the reader passed in. The answer is the number of the register holding the vertex, or 0
// for no fold.
TEST(WsEval, AnSxyFoldAnswersOnlyWhileItsWholeSequenceIsInMemory) {
    install();
    wstest::wide(1);
    // and $2, $8, $9 / and $2, $2, $10 / and $2, $2, $11 / beq $2, $0
    const uint32_t a = 0x80013000u, words[4] = {0x01091024u, 0x004A1024u, 0x004B1024u, 0x10400004u};
    // Raw writes take a physical address, so the segment bits are masked off.
    for (uint32_t k = 0; k < 4; k++) psx_write_word_raw((a & 0x1FFFFFFFu) + 4 * k, words[k]);
    // Three folds fill the first three slots and the fourth stays zero. The consumer is the branch
    // that tests the folded value, one word after the last fold.
    const uint32_t kind = 3, folds[4] = {a, a + 4, a + 8, 0}, expected[4] = {words[0], words[1], words[2], 0};
    const uint32_t regs[4] = {9, 10, 11, 0}, consumer = a + 12, consumer_word = words[3];
    gpu_ws_set_sxy_cull_sites(&kind, folds, expected, regs, &consumer, &consumer_word, 1);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(a + 4, words[1], psx_read_word), 10u);
    // The same physical word seen through the uncached segment, 0xA0013000, still matches.
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(a | 0xA0000000u, words[0], psx_read_word), 9u);
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(a + 4, words[2], psx_read_word), 0u) << "another word";
    // Only the branch changes. The fold asked about next still has its expected word, so the 0
    // shows that the consumer is checked too.
    psx_write_word_raw((a & 0x1FFFFFFFu) + 12, 0x14400004u); // bne: other code there
    EXPECT_EQ(psx_ws_sxy_cull_vertex_reg(a + 4, words[1], psx_read_word), 0u);
}

// Needs a local viewport, a split seen lately on both sides, and a widening aspect; each check
// takes one of these away or passes a width that does not qualify.
TEST(WsEval, AHalfDisplayViewportWidensOnlyInALiveSplit) {
    install();
    wstest::wide(1);
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_recent_left_age = split_recent_right_age = 0;
    // 160 x 4 / 3 is 213.3, rounded up so that the view is not cut short.
    EXPECT_EQ(psx_ws_local_viewport_width(160), 214u) << "ceil(160 x 4 / 3)";
    EXPECT_EQ(psx_ws_local_viewport_width(150), 150u) << "not half the display";
    // Only the left side goes stale. The right one is still at 0, so one old side is enough to end
    // the split.
    split_recent_left_age = 9;
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u) << "split not seen lately";
    split_recent_left_age = 0;
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(psx_ws_local_viewport_width(160), 160u);
}

TEST(WsEval, NativeWideSplitScreenTakesTheCullHalfWidthFromOneViewport) {
    install();
    wstest::wide(2);
    // Without a 640-pixel display the expected half widths, 160 in a split and 320 outside it,
    // would not follow.
    gpu_write_gp1(0x08000003u); // 640 pixels
    gpu_write_gp1(0x03000000u); // display on
    gpu_ws_set_netplay_local_viewport(1, 0);
    split_recent_left_age = split_recent_right_age = 0;
    // Each half is 320 wide, the 16:9 display 853: the half width is that of
    // one 320-wide viewport.
    EXPECT_EQ(ws_cull_half_width(), 160);
    // With the split gone the whole display counts again, so the half width is 640 / 2.
    split_recent_left_age = 9;
    EXPECT_EQ(ws_cull_half_width(), 320);
}

// Widening alone leaves it off, and at 4:3 it goes off although the setting is still 1: both
// conditions are read at the time of the query.
TEST(WsEval, PreciseNclipAppliesOnlyWhileConfiguredAndWidening) {
    install();
    wstest::wide(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
    gpu_ws_set_precise_nclip(1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 1);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(gpu_ws_precise_nclip_enabled(), 0);
    gpu_ws_set_precise_nclip(0);
}

// NCLIP over three projected vertices at depth 1000: native (x, y) and
// precise 16.16 positions, as RTPT leaves them. Returns MAC0.
int32_t nclip(CPUState &cpu, const int nx[3], const int ny[3], const int32_t px[3], const int32_t py[3]) {
    for (int k = 0; k < 3; ++k) {
        // x goes in the low half and y in the high half. Without the mask a negative x would
        // spread its sign bits over y.
        const uint32_t w = (static_cast<uint32_t>(nx[k]) & 0xFFFFu) | (static_cast<uint32_t>(ny[k]) << 16);
        // The precise position is pushed along with the packed native word it belongs to, oldest
        // vertex first, matching the order of the registers written below.
        pgxp_gte_push_sxy(px[k], py[k], 1000, w);
        // Data registers 12 to 14 are the screen XY entries and 17 to 19 the depths of the same
        // vertices. They are written directly, so nothing shifts.
        cpu.gte_data[12 + k] = w;
        cpu.gte_data[17 + k] = 1000;
    }
    // Register 15 mirrors the newest screen XY entry.
    cpu.gte_data[15] = cpu.gte_data[14];
    gte_execute(&cpu, 0x06);
    return static_cast<int32_t>(cpu.gte_data[24]);
}

// A branch site passes the MAC0 value it tests and the decision the game would take. The value has
// to match a recorded NCLIP before the precise sign replaces that decision; otherwise the decision
// comes back unchanged.
TEST(WsEval, NativeWideNclipSitesBranchOnThePreciseSignAndCountRescues) {
    install();
    wstest::wide(1);
    pgxp_set_enabled(1);
    gpu_ws_set_precise_nclip(1);
    static CPUState cpu;
    gte_write_ctrl(&cpu, 26, 200);
    const uint32_t blez = 0x18800003u, bgtz = 0x1C800003u, bltz = 0x04800003u, bgez = 0x04810003u;
    const uint32_t addr[4] = {0x80010000u, 0x80010004u, 0x80010008u, 0x8001000Cu}, words[4] = {blez, bgtz, bltz, bgez};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(addr, words, 4), 1);
    // Saturated at the right edge, precisely of sign -1; each site is given
    // the opposite decision, so each answer is a rescue.
    const int sx[3] = {0x3FF, 0, 0}, sy[3] = {0, 0, 50};
    const int32_t spx[3] = {1030 * 65536 + 32768, 0, 0}, spy[3] = {0, 0, 50 << 16};
    const uint32_t v = static_cast<uint32_t>(nclip(cpu, sx, sy, spx, spy));
    struct Case {
        uint32_t pc, word, vanilla, taken;
    };
    // With a negative sign BLEZ and BLTZ branch, BGTZ and BGEZ do not.
    const Case cases[] = {{addr[0], blez, 0, 1}, {addr[1], bgtz, 1, 0}, {addr[2], bltz, 0, 1}, {addr[3], bgez, 1, 0}};
    for (const Case &c : cases) EXPECT_EQ(psx_ws_nclip_branch(c.pc, c.word, v, c.vanilla), c.taken) << c.word;
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), 4u);
    // One more than the recorded MAC0 matches no NCLIP, so the decision given is returned.
    EXPECT_EQ(psx_ws_nclip_branch(addr[1], bgtz, v + 1, 1), 1u) << "another NCLIP's value";
    EXPECT_EQ(psx_ws_nclip_branch(addr[1] + 16, bgtz, v, 1), 1u) << "not a site";
    // The next NCLIP moves it to the previous slot, which a marked site reads.
    const int qx[3] = {0, 10, 20}, qy[3] = {0, 0, 10};
    const int32_t qpx[3] = {0, 10 << 16, 20 << 16}, qpy[3] = {0, 0, 10 << 16};
    nclip(cpu, qx, qy, qpx, qpy);
    EXPECT_EQ(psx_ws_nclip_branch(addr[1], bgtz, v, 1), 1u);
    // After this the site looks up v among the previous results, finds the negative sign, and BGTZ
    // no longer branches.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_previous_site(addr[1], bgtz), 1);
    EXPECT_EQ(psx_ws_nclip_branch(addr[1], bgtz, v, 1), 0u);

    // A zero site: a native 0 that is precisely front-facing does not branch.
    const uint32_t zero_addr = 0x80010100u;
    ASSERT_EQ(psx_mod_set_native_wide_nclip_zero_sites(&zero_addr, &blez, 1), 1);
    // Natively the three points lie on one line and give 0, for which BLEZ branches. Precisely the
    // last y is 0x4000, a quarter of a pixel, so the product is 10 x 0.25 = 2.5, which is
    // positive.
    const int zx[3] = {0, 10, 20}, zy[3] = {0, 0, 0};
    const int32_t zpx[3] = {0, 10 << 16, 20 << 16}, zpy[3] = {0, 0, 0x4000};
    ASSERT_EQ(nclip(cpu, zx, zy, zpx, zpy), 0);
    // The counter keeps running, so the rescue is measured as a difference.
    const uint64_t before = gpu_ws_native_wide_nclip_rescues();
    EXPECT_EQ(psx_ws_nclip_branch(zero_addr, blez, 0, 1), 0u);
    EXPECT_EQ(gpu_ws_native_wide_nclip_rescues(), before + 1);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(psx_ws_nclip_branch(zero_addr, blez, 0, 1), 1u) << "4:3";
    // Both switches are global and outlive the test, so they are turned off again.
    gpu_ws_set_precise_nclip(0);
    pgxp_set_enabled(0);
}

TEST(WsBackdrop, AdaptiveValuesStayInRangeAndTheRingKeepsWhatWasAnswered) {
    char json[4096];
    // Read before anything is set up: the ring must still be empty, so the sequence numbers below
    // rely on no earlier recorded answer in the process.
    psx_ws_backdrop_ring_json(json, sizeof json);
    EXPECT_STREQ(json, "\"seq\":0,\"n\":0,\"ents\":[]");
    install();
    wstest::wide(2);
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 320), 100u) << "auto backdrop off";
    gpu_ws_set_auto_hooks(0, 1);
    gpu_ws_set_adaptive_backdrop_preload(1);
    ASSERT_EQ(psx_ws_backdrop_preload(), 1);
    // d = ceil(320 x 53 / 320) = 53.
    struct Case {
        uint32_t v, upper, magnitude, result;
    };
    // The second field picks the direction: 100 + 53 = 153 for the upper bound, 100 - 53 = 47 for
    // the lower. The sign of the magnitude does not matter, and a magnitude of 0 moves nothing.
    // Results are held between 0 and 0x7FFF: 10 - 53 becomes 0, and 0x7FF0 + 53 becomes 0x7FFF.
    // 0x12345 is clamped as a whole value, not cut to its low half first.
    const Case cases[] = {
        {100, 1, 320, 153}, {100, 0, u(-320), 47}, {10, 0, 320, 0}, {0x7FF0, 1, 320, 0x7FFF}, {100, 1, 0, 100},
        {u(-5), 0, 320, 0}, {0x12345, 1, 320, 0x7FFF},
    };
    for (const Case &c : cases) EXPECT_EQ(psx_ws_backdrop_value(c.v, c.upper, c.magnitude), c.result) << c.v;
    // The mark applies to one value only; the call that follows uses it up.
    psx_ws_backdrop_value_from_interp();
    EXPECT_EQ(psx_ws_backdrop_value(100, 1, 320), 153u);
    EXPECT_EQ(psx_ws_backdrop_value_pending_interp(), 0) << "read and cleared";
    psx_ws_backdrop_ring_note(0x80014000u, 2, 7, u(-3), 5, 1, 2, 3, 0x80015000u, 0x80016000u);
    const int len = psx_ws_backdrop_ring_json(json, sizeof json);
    const std::string s(json, static_cast<size_t>(len));
    // rfind from position 0 tests for a prefix. The first entry is the first table row, so the
    // call made while the hook was off left no record. An upper bound is stored as kind 2, a lower
    // one as kind 1.
    EXPECT_EQ(s.rfind("\"seq\":8,\"n\":8,\"ents\":[{\"f\":100,\"pc\":\"00000000\",\"k\":2,\"wc\":320,\"o\":100,"
                      "\"fin\":153,\"ext\":0,\"cam\":0,\"cnt\":0,\"base\":\"00000000\",\"dl\":\"00000000\"},",
                      0),
              0u)
        << s;
    EXPECT_NE(s.find(",{\"f\":100,\"pc\":\"00000000\",\"k\":1,\"wc\":320,\"o\":-5,\"fin\":0,"), std::string::npos)
        << "o and fin as signed halfwords: " << s;
    // The closing bracket in the pattern also proves that the noted record comes last, in order of
    // arrival.
    EXPECT_NE(s.find("{\"f\":100,\"pc\":\"80014000\",\"k\":2,\"wc\":7,\"o\":-3,\"fin\":5,\"ext\":1,\"cam\":2,\"cnt\":3,"
                     "\"base\":\"80015000\",\"dl\":\"80016000\"}]"),
              std::string::npos)
        << s;
    // A small buffer stops before a record would not fit.
    char small[260];
    // The list must still be closed when records are left out, and the length stays below the
    // buffer size, which leaves room for the terminator.
    const int n = psx_ws_backdrop_ring_json(small, sizeof small);
    EXPECT_EQ(std::string(small, static_cast<size_t>(n)).back(), ']');
    EXPECT_LT(n, static_cast<int>(sizeof small));
    gpu_ws_set_auto_hooks(0, 0);
    gpu_ws_set_adaptive_backdrop_preload(0);
}

// Native wide spreads x away from 160 by 426/320: 0 becomes 160 - 213 = -53. Screen mode draws it
// closer by 3/4: -16 becomes 160 - 132 = 28.
TEST(WsBackdrop, ABackdropXMovesAboutTheViewCentre) {
    struct Case {
        int mode;
        int32_t x, moved;
    };
    // Native wide: 320 into 426 about 160; screen: squeezed by 3/4 about 160.
    const Case cases[] = {{2, 0, -53}, {2, 320, 373}, {2, 160, 160}, {1, 0, 40}, {1, 320, 280}, {1, -16, 28}};
    for (const Case &c : cases) {
        install();
        wstest::wide(c.mode);
        // Only the low halfword is compared, read as signed, so that -53 can be expected directly.
        EXPECT_EQ(static_cast<int16_t>(psx_ws_backdrop_x(u(c.x))), c.moved) << c.mode << " " << c.x;
        gpu_ws_configure(4, 3, 0, 0, c.mode);
        EXPECT_EQ(static_cast<int16_t>(psx_ws_backdrop_x(u(c.x))), c.x) << "4:3";
    }
}

} // namespace

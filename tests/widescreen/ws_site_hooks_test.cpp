// The interpreter's consultation of the widescreen sites: the order in
// which the kinds answer one instruction (first that answers wins), what
// the executor itself computes (negsub), the automatic detection's cache,
// when the hooks are installed at all, and that the overlay callback table
// of generated code reaches the same evaluators.
#include <gtest/gtest.h>

#include <functional>

#include "core/memory.h"
#include "exec/fallback_interp.h"
#include "overlay/overlay_module.h"
#include "psx_cpu.h"
#include "widescreen/ws_cull.h"
#include "widescreen/ws_site_hooks.h"
#include "widescreen/ws_sites.h"
#include "ws_fixture.h"

namespace {

// One address serves both the site tables and the queries. Tests that need a place without a site
// ask at kPc + 4.
constexpr uint32_t kPc = 0x80012000u;

// Turns a signed number into the register pattern the guest would hold, so u(-40) is 0xFFFFFFD8.
uint32_t u(int32_t v) { return static_cast<uint32_t>(v); }

// The site tables outlive a single test, so each case starts by emptying them. A list left over at
// kPc could otherwise answer in place of the kind under test.
void clear_sites() {
    gpu_ws_set_cull_screen_x_sites(nullptr, 0);
    gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_bias_lower_cull_sites(nullptr, 0);
    gpu_ws_set_slti_lower_cull_sites(nullptr, 0);
    gpu_ws_set_negsub_cull_sites(nullptr, 0);
    gpu_ws_set_vxrange_cull_sites(nullptr, 0);
    gpu_ws_set_depth_cull_sites(nullptr, 0);
    gpu_ws_set_plane_nx_sites(nullptr, 0);
    gpu_ws_set_xclip_load_sites(nullptr, 0);
    gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, nullptr, 0);
    gpu_ws_set_clip_edge_x_load_sites(nullptr, 0, 320);
    gpu_ws_set_masked_reject_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_cull_keep_sites(nullptr, nullptr, nullptr, 0);
    gpu_ws_set_angle_sites(nullptr, nullptr, 0);
    gpu_ws_set_signed_x_bound_sites(nullptr, nullptr, 0);
    psx_ws_set_backdrop_sites(nullptr, 0);
    gpu_ws_set_auto_hooks(0, 0);
}

const uint32_t kPcList[1] = {kPc};
void screen_x() { gpu_ws_set_cull_screen_x_sites(kPcList, 1); }
// The setter takes the bias, slti and range lists together, and this call passes the other two as
// empty. Two of these three helpers in a row therefore leave only the last one's site.
void slti_site() { gpu_ws_set_explicit_cull_sites(nullptr, 0, kPcList, 1, nullptr, 0); }
void bias() { gpu_ws_set_explicit_cull_sites(kPcList, 1, nullptr, 0, nullptr, 0); }
void range() { gpu_ws_set_explicit_cull_sites(nullptr, 0, nullptr, 0, kPcList, 1); }
void keep(uint32_t word, int32_t result) { gpu_ws_set_cull_keep_sites(kPcList, &word, &result, 1); }
void signed_bound(uint32_t word) { gpu_ws_set_signed_x_bound_sites(kPcList, &word, 1); }
void angle(uint32_t word) { gpu_ws_set_angle_sites(kPcList, &word, 1); }
// The same holds here: the bltz, bgez and keep lists travel in one call, so a case that needs two
// of them calls the setter directly.
void bltz_site() { gpu_ws_set_branch_cull_sites(kPcList, 1, nullptr, 0, nullptr, 0); }
void bgez_site() { gpu_ws_set_branch_cull_sites(nullptr, 0, kPcList, 1, nullptr, 0); }
void branch_keep() { gpu_ws_set_branch_cull_sites(nullptr, 0, nullptr, 0, kPcList, 1); }
void masked(uint32_t word, uint32_t mask) { gpu_ws_set_masked_reject_sites(kPcList, &word, &mask, 1); }

// Instruction words (rs = $4 holds 'v', rt = $5 holds 'other').
constexpr uint32_t kSlti320 = 0x28820140u, kSlti0 = 0x28820000u, kSltiu320 = 0x2C820140u;
// ADDIU $2,$4,5 adds to a live register, while the two with rs = $0 just load a constant, which is
// the form that signed-bound sites and angle sites are tested with.
constexpr uint32_t kAddiu5 = 0x24820005u, kAddiuZero320 = 0x24020140u, kAddiuZero512 = 0x24020200u;
// ORI and LUI also build 320 from $zero, LUI in the upper half. SUBU $2,$0,$5 negates the register
// that holds 'other'.
constexpr uint32_t kOriZero320 = 0x34020140u, kLui320 = 0x3C020140u, kSubuNeg = 0x00051023u;
// SLTU and BEQ compare $4 with $5. BLTZ and BGEZ share one opcode and differ only in the rt field,
// 0 or 1.
constexpr uint32_t kSltu = 0x0085102Bu, kBltz = 0x04800003u, kBgez = 0x04810003u, kBeq = 0x10850003u;
constexpr uint32_t kBne = 0x14800003u;

struct AluCase {
    const char *what;
    std::function<void()> sites;
    uint32_t word, v, other;
    // 0 means that no site took the instruction and the executor has to compute it itself. The
    // value is then not checked.
    int answered;
    uint32_t value; // at 16:9 (M = 53)
};

TEST(WsSiteHooks, EachInstructionAsksTheSiteKindsInOrderAndTheFirstAnswerWins) {
    // Where two kinds share the address, their values differ and so show which one answered. For
    // ADDIU 512 the bias would give 0 + 512 + 53 = 565 and the angle gives 604. For LUI the signed
    // bound gives 320 + 2 * 53 = 426 and the screen-x site 320 + 53 = 373. SLTI 340 is false
    // against 320 but true against 373, unless a keep site forces 0.
    const AluCase cases[] = {
        {"SLTI at an slti site", slti_site, kSlti320, 340, 0, 1, 1},
        {"SLTI: a keep site comes first", [] { slti_site(), keep(kSlti320, 0); }, kSlti320, 340, 0, 1, 0},
        {"SLTI 0 at a screen-x site is a high-half BLTZ", screen_x, kSlti0, u(-40 * 65536), 0, 1, 0},
        {"SLTI 320 at a screen-x site alone is no site", screen_x, kSlti320, 340, 0, 0, 0},
        {"SLTIU at a range site", range, kSltiu320, 420, 0, 1, 1},
        {"SLTIU at a screen-x site", screen_x, kSltiu320, u(-16), 0, 1, 1},
        {"ADDIU from $zero at a signed bound", [] { signed_bound(kAddiuZero320); }, kAddiuZero320, 0, 0, 1, 373},
        {"ADDIU at a bias site", bias, kAddiu5, 10, 0, 1, 68},
        {"ADDIU: the angle site comes first", [] { bias(), angle(kAddiuZero512); }, kAddiuZero512, 0, 0, 1, 604},
        {"ORI from $zero at a signed bound", [] { signed_bound(kOriZero320); }, kOriZero320, 0, 0, 1, 373},
        {"LUI at a signed bound", [] { signed_bound(kLui320), screen_x(); }, kLui320, 0, 0, 1, 426u << 16},
        {"LUI at a screen-x site", screen_x, kLui320, 0, 0, 1, 373u << 16},
        {"SUBU from $zero at a negsub site", [] { gpu_ws_set_negsub_cull_sites(kPcList, 1); }, kSubuNeg, 0, 10, 1,
         u(-63)},
        {"SLTU at a screen-x site", screen_x, kSltu, u(-100), 320, 1, 1},
        {"no site", [] {}, kSlti320, 340, 0, 0, 0},
    };
    for (const AluCase &c : cases) {
        wstest::install();
        wstest::wide(1);
        // Clearing has to come before c.sites(), which adds only the tables of its own case.
        clear_sites();
        c.sites();
        // Zeroed, so register 0 reads as 0 for the instructions that use $zero as a source.
        CPUState cpu{};
        cpu.gpr[4] = c.v;
        cpu.gpr[5] = c.other;
        uint32_t value = 0;
        EXPECT_EQ(ws_site_alu(&cpu, kPc, c.word, &value), c.answered) << c.what;
        if (c.answered) {
            EXPECT_EQ(value, c.value) << c.what;
        }
    }
}

// 'native' is the outcome the guest's own compare gives, 1 for taken. It is passed to the hook and
// has to come back unchanged at 4:3, while 'wide' is the outcome at 16:9.
struct BranchCase {
    const char *what;
    std::function<void()> sites;
    uint32_t word, v, other;
    int native, wide;
};

TEST(WsSiteHooks, BranchesAskTheirSitesBeforeKeepMaskedRejectAndNclip) {
    // A margin of 53 decides the sign tests: -40 + 53 = 13 is no longer negative, so BLTZ is not
    // taken, while -60 + 53 = -7 still is. The -60 case thus stays 1 through its own site, where
    // branch keep would have made it 0. At the masked-reject sites the values 3 and -8 both have
    // bit 4 clear, and the branch is not taken.
    const BranchCase cases[] = {
        {"BLTZ at a bltz site", bltz_site, kBltz, u(-40), 0, 1, 0},
        {"BLTZ at a screen-x site", screen_x, kBltz, u(-40 * 65536), 0, 1, 0},
        {"BLTZ: its own site before branch keep", [] { gpu_ws_set_branch_cull_sites(kPcList, 1, nullptr, 0, kPcList, 1); },
         kBltz, u(-60), 0, 1, 1},
        {"BGEZ at a bgez site", bgez_site, kBgez, u(-40), 0, 0, 1},
        {"BLTZ at a branch-keep site", branch_keep, kBltz, u(-400), 0, 1, 0},
        {"BEQ at a branch-keep site", branch_keep, kBeq, 7, 7, 1, 0},
        {"BNE at a masked-reject site", [] { masked(kBne, 4); }, kBne, 3, 0, 1, 0},
        {"BLTZ at a masked-reject site", [] { masked(kBltz, 4); }, kBltz, u(-8), 0, 1, 0},
        {"BEQ elsewhere", [] {}, kBeq, 7, 7, 1, 1},
    };
    for (const BranchCase &c : cases) {
        wstest::install();
        wstest::wide(1);
        clear_sites();
        c.sites();
        EXPECT_EQ(ws_site_branch(kPc, c.word, c.v, c.other, c.native), c.wide) << c.what;
        // Changes only the aspect and leaves the tables loaded, so the second check proves that a
        // site alone does not alter a branch.
        gpu_ws_configure(4, 3, 0, 0, 1);
        EXPECT_EQ(ws_site_branch(kPc, c.word, c.v, c.other, c.native), c.native) << c.what << " at 4:3";
    }
}

TEST(WsSiteHooks, LoadsAndStoresAtTheirSites) {
    wstest::install();
    wstest::wide(1);
    clear_sites();
    gpu_ws_set_clip_edge_x_load_sites(kPcList, 1, 320);
    EXPECT_EQ(ws_site_load_word(kPc, 0, 0), u(-53));
    // The word after the site has no entry, so the loaded value passes through as it is.
    EXPECT_EQ(ws_site_load_word(kPc + 4, 0, 0), 0u);
    // The clip-edge list stays in place, which puts kPc in both tables and lets the next check
    // show their order.
    gpu_ws_set_xclip_load_sites(kPcList, 1);
    EXPECT_EQ(ws_site_load_word(kPc, 0, 0), 0x7FFFFFFFu) << "xclip comes before clip edge";
    // Stores have a hook of their own, so the load sites still set at kPc do not matter. Squeezed
    // by 3:4, x = 0 becomes 160 - 160 * 3 / 4 = 40.
    psx_ws_set_backdrop_sites(kPcList, 1);
    EXPECT_EQ(ws_site_store_half(kPc, 0, 0), 40u) << "x 0 squeezed about 160";
    EXPECT_EQ(ws_site_store_half(kPc + 4, 0, 0), 0u);
}

TEST(WsSiteHooks, TheInterpreterAsksOnlyWhileASiteIsConfiguredAndTheAspectCanWiden) {
    wstest::install();
    clear_sites();
    wstest::wide(1);
    // A null result means that the interpreter has nothing to ask. Each step below changes one
    // condition, so the order of the calls matters.
    EXPECT_EQ(interp_site_hooks(), nullptr) << "no sites";
    slti_site();
    EXPECT_NE(interp_site_hooks(), nullptr);
    gpu_ws_configure(4, 3, 0, 0, 1);
    EXPECT_EQ(interp_site_hooks(), nullptr) << "4:3";
    // The aspect is still 4:3 here, so only the forced margin can bring the hooks back.
    gpu_ws_set_margin_override(40);
    EXPECT_NE(interp_site_hooks(), nullptr) << "a forced margin";
    // -1 removes the forced margin. Left in place, it could be what satisfies the native-wide
    // check that follows.
    gpu_ws_set_margin_override(-1);
    gpu_ws_configure(16, 9, 0, 0, 2);
    EXPECT_NE(interp_site_hooks(), nullptr) << "native wide";
    clear_sites();
    EXPECT_EQ(interp_site_hooks(), nullptr);
    // Detection needs the hooks even with all lists empty, because its sites are found by scanning
    // code and not by configuration.
    gpu_ws_set_auto_hooks(1, 0);
    EXPECT_NE(interp_site_hooks(), nullptr) << "automatic detection";
    gpu_ws_set_auto_hooks(0, 0);
}

// A function with the width and the height compare, at 0x80020000.
void write_words(uint32_t at, const std::vector<uint32_t> &words) {
    // The mask strips the segment bits, so 0x80020000 is written at physical 0x00020000.
    for (size_t i = 0; i < words.size(); i++) psx_write_word_raw((at & 0x1FFFFFFFu) + 4 * static_cast<uint32_t>(i), words[i]);
}

TEST(WsSiteHooks, AutomaticDetectionScansAroundThePcOnceUntilTheCodeChanges) {
    wstest::install();
    wstest::wide(1);
    clear_sites();
    gpu_ws_set_auto_hooks(1, 0);
    const uint32_t f = 0x80020000u;
    // slti $2,$4,320 / slti $3,$5,224 / bltz $6 with slti $2,$4,320 after it.
    write_words(f, {kSlti320, 0x28A300E0u, 0x04C00003u, kSlti320});
    EXPECT_EQ(ws_cull_site(f), 1);
    CPUState cpu{};
    cpu.gpr[4] = 340;
    uint32_t value = 0;
    // A fatal check, since 'value' means something only when the hook has answered. 340 is below
    // the widened bound of 373, hence 1.
    ASSERT_EQ(ws_site_alu(&cpu, f, kSlti320, &value), 1);
    EXPECT_EQ(value, 1u);
    EXPECT_EQ(ws_site_branch(f + 8, 0x04C00003u, u(-40), 0, 1), 0) << "a cull BLTZ, widened";
    // The height compare goes; the cached answer holds until the code changes.
    psx_write_word_raw((f + 4) & 0x1FFFFFFFu, 0);
    EXPECT_EQ(ws_cull_site(f), 1);
    // Drops the cached answer. The next scan finds a width compare without a height compare, which
    // does not count as a cull.
    interp_blocks_code_changed();
    EXPECT_EQ(ws_cull_site(f), 0);
    EXPECT_EQ(ws_site_alu(&cpu, f, kSlti320, &value), 0);
    gpu_ws_set_auto_hooks(0, 0);
}

TEST(WsSiteHooks, GeneratedCodesCallbacksReachTheSameEvaluators) {
    wstest::install();
    wstest::wide(1);
    // The table holds untyped pointers, so each slot must be cast to the exact signature of its
    // function. A wrong cast would still compile and then call with the wrong arguments.
    void *const *t = overlay_loader_callbacks();
    using Unary = uint32_t (*)(uint32_t);
    using Binary = uint32_t (*)(uint32_t, uint32_t);
    EXPECT_EQ(reinterpret_cast<Unary>(t[OVERLAY_CB_WS_SCREEN_X_BOUND])(320), 373u);
    EXPECT_EQ(reinterpret_cast<Unary>(t[OVERLAY_CB_WS_XCLIP_BOUND])(5), 0x7FFFFFFFu);
    // Depth is scaled and not shifted: 300 * 4 / 3 = 400. The bound of 373, the backdrop x of 40
    // and the angle of 604 match what the interpreter's hooks return above.
    EXPECT_EQ(reinterpret_cast<Unary>(t[OVERLAY_CB_WS_DEPTH_BOUND])(300), 400u);
    EXPECT_EQ(reinterpret_cast<Binary>(t[OVERLAY_CB_WS_CULL_KEEP_RESULT])(1, 0), 0u);
    EXPECT_EQ(reinterpret_cast<Binary>(t[OVERLAY_CB_WS_MASKED_REJECT])(0x10, 1), 0u);
    EXPECT_EQ(reinterpret_cast<Unary>(t[OVERLAY_CB_WS_BACKDROP_X])(0), 40u);
    EXPECT_EQ(reinterpret_cast<Unary>(t[OVERLAY_CB_WS_ANGLE_WIDEN])(512), 604u);
    using XMargin = int32_t (*)(void);
    // This slot takes no argument and returns a signed margin, so it needs a type of its own.
    EXPECT_EQ(reinterpret_cast<XMargin>(t[OVERLAY_CB_WS_X_MARGIN])(), 53);
}

} // namespace

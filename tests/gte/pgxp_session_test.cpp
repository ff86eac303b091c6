// Arming precise geometry for a session: settings, the four environment
// switches through the shared on/off parser, a mod's request, mods-only
// and netplay; and the intro ordering-table hooks.
#include <gtest/gtest.h>

#include <cstdint>

#include "gte_fixture.h"
#include "gpu/gpu_precise_tri.h"
#include "gte/gte_precision.h"
#include "gte/pgxp.h"
#include "gte/pgxp_session.h"
#include "gte/vq_intro_ot.h"
#include "support/test_support.h"

namespace {

// Runs session arming over a table of requests, environment values and mod requests, then checks
// the returned result, the report and the state left in the GTE and GPU modules. The environment
// and any mod request are set up before the arm call, which resolves them together and uses up the
// request. A second case arms twice to show which tuning values wait for a set flag. The last case
// feeds the ordering-table hooks one fixed sequence, so each check there depends on the notes
// before it.
struct Env {
    const char *g, *p, *c, *k; // null = unset
};

// Each case starts from the GTE modules' start state.
class PgxpSession : public gtetest::Fresh {};
class IntroOrderingTables : public gtetest::Fresh {};

TEST_F(PgxpSession, ArmingResolvesSettingsSwitchesAndModRequests) {
    struct Case {
        const char *what;
        PGXPSessionRequest req;
        Env env;
        int mod; // -1 none, else cpu|cull bits
        PGXPSessionResult want;
    };
    const PGXPSessionRequest all_on{1, 1, 1, 0.5f, 1, 0, 0, 0, 0, 0};
    // Differs from all_on only in its ninth value, and netplay only in its tenth, so a different
    // outcome comes from that field alone. The initializers are positional: a field inserted in
    // the struct shifts them all.
    const PGXPSessionRequest mods_only{1, 1, 1, 0.5f, 1, 0, 0, 0, 1, 0};
    const PGXPSessionRequest netplay{1, 1, 1, 0.5f, 1, 0, 0, 0, 0, 1};
    const PGXPSessionRequest none{};
    // The wanted values run geometry, texture, CPU mode, culling. In the last row mod bits 3 ask
    // for CPU mode and culling, but the "0" switch turns geometry correction off and culling falls
    // with it, giving {0, 1, 1, 0}.
    const Case cases[] = {
        {"settings, switches unset", all_on, {nullptr, nullptr, nullptr, nullptr}, -1, {1, 1, 1, 0}},
        {"switches off", all_on, {"off", "0", "no", "false"}, -1, {0, 0, 0, 0}},
        {"switches on", none, {"1", "yes", "on", "1"}, -1, {1, 1, 1, 1}},
        {"an empty switch reads off", all_on, {"", nullptr, nullptr, nullptr}, -1, {0, 1, 1, 0}},
        {"culling on with correction off", none, {nullptr, nullptr, nullptr, "1"}, -1, {0, 0, 0, 0}},
        {"netplay never culls", netplay, {nullptr, nullptr, nullptr, "1"}, -1, {1, 1, 1, 0}},
        {"mods only without a request", mods_only, {nullptr, nullptr, nullptr, nullptr}, -1, {0, 0, 0, 0}},
        {"mods only with a request", mods_only, {nullptr, nullptr, nullptr, nullptr}, 3, {1, 1, 1, 1}},
        {"a request without cpu or culling", none, {nullptr, nullptr, nullptr, nullptr}, 0, {1, 1, 0, 0}},
        {"switches win over a request", none, {"0", nullptr, nullptr, nullptr}, 3, {0, 1, 1, 0}},
    };
    for (const Case &c : cases) {
        // All four variables are set or unset in each row, and the guards live to the end of the
        // loop body, so no row inherits a switch.
        qvtest::ScopedEnv g("PSX_GEOMETRY_CORRECTION", c.env.g), p("PSX_PERSPECTIVE_TEXTURING", c.env.p);
        qvtest::ScopedEnv cm("PSX_PGXP_CPU_MODE", c.env.c), k("PSX_PGXP_CULLING", c.env.k);
        // The fixture resets once per test, not per row, so settings from the previous row must be
        // dropped here.
        psx_pgxp_session_reset();
        // Mod 0 is a real request that asks for neither option, unlike -1. With mod 3 the culling
        // argument is 2, so it counts as a flag by being nonzero.
        if (c.mod >= 0)
            pgxp_mod_request(1, c.mod & 1, c.mod & 2);
        PGXPSessionReport rep{};
        const PGXPSessionResult r = psx_pgxp_session_arm(&c.req, &rep);
        EXPECT_EQ(r.geometry_correction, c.want.geometry_correction) << c.what;
        EXPECT_EQ(r.texture_correction, c.want.texture_correction) << c.what;
        EXPECT_EQ(r.cpu_mode, c.want.cpu_mode) << c.what;
        EXPECT_EQ(r.culling, c.want.culling) << c.what;
        // Applied, and the request consumed.
        EXPECT_EQ(gte_geometry_correction_enabled(), r.geometry_correction) << c.what;
        EXPECT_EQ(gpu_texture_correction_enabled(), r.texture_correction) << c.what;
        EXPECT_EQ(static_cast<int>(pgxp_cpu_mode()), r.cpu_mode) << c.what;
        EXPECT_EQ(pgxp_culling(), r.culling) << c.what;
        EXPECT_EQ(pgxp_mod_requested(nullptr, nullptr), 0) << c.what;
        // The report keeps the parsed switch: -1 unset, 0 off, 1 on. An empty string fails the
        // first-character test and gives 0, not -1.
        EXPECT_EQ(rep.env_geometry_correction, c.env.g ? (c.env.g[0] && c.env.g[0] != '0' &&
                                                                  std::string(c.env.g) != "off" &&
                                                                  std::string(c.env.g) != "no" &&
                                                                  std::string(c.env.g) != "false")
                                                       : -1)
            << c.what;
        EXPECT_EQ(rep.mod_request, c.mod >= 0 ? 1 : 0) << c.what;
        EXPECT_EQ(rep.netplay, c.req.netplay) << c.what;
    }
}

TEST_F(PgxpSession, TuningValuesApplyOnlyWhenPresent) {
    PGXPSessionRequest req{};
    req.tolerance = 2.0f;
    req.position_fallback = 0;
    req.preserve_projection = 1;
    // Without their set flags the tolerance and fallback keep 0.5 and 1, while preserve_projection
    // has no flag here and applies at once.
    psx_pgxp_session_arm(&req, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 0.5f);
    EXPECT_EQ(pgxp_position_fallback(), 1);
    EXPECT_EQ(pgxp_preserve_projection(), 1);
    req.tolerance_set = 1;
    req.position_fallback_set = 1;
    psx_pgxp_session_arm(&req, nullptr);
    EXPECT_FLOAT_EQ(pgxp_tolerance(), 2.0f);
    EXPECT_EQ(pgxp_position_fallback(), 0);
}

TEST_F(IntroOrderingTables, AcceptedAddressesAndTagsAnswerInTheirOrder) {
    EXPECT_EQ(psx_vq_wood_batch_ot(), 0u);
    // Refused in turn: one word past 0x800F7FFC, an address that is not word aligned, and one word
    // below 0x800F0000.
    psx_vq_note_wood_batch_ot(0x800F8000u);
    psx_vq_note_wood_batch_ot(0x800F0002u);
    psx_vq_note_sibling_ot_hint(0x800EFFFCu);
    EXPECT_EQ(psx_vq_wood_batch_ot(), 0u);
    EXPECT_EQ(psx_vq_sibling_ot_hint(), 0u);
    psx_vq_note_wood_batch_ot(0x800F0000u);
    EXPECT_EQ(psx_vq_wood_batch_ot(), 0x800F0000u);
    psx_vq_note_wood_batch_ot_tagged(0x800F0100u, 0x5F584F42u); // "BOX_"
    psx_vq_note_wood_batch_ot_tagged(0x800F0200u, 0x574F4C47u); // "GLOW"
    EXPECT_EQ(psx_vq_wood_batch_ot(), 0x800F0200u);
    // Neither an untagged note nor an unknown tag displaces a tagged table, even when it arrives
    // later.
    psx_vq_note_wood_batch_ot(0x800F0300u);
    psx_vq_note_wood_batch_ot_tagged(0x800F0400u, 0x12345678u); // unknown tag
    EXPECT_EQ(psx_vq_wood_batch_ot(), 0x800F0200u);
    psx_vq_note_wood_batch_ot_tagged(0x800F7FFCu, 0x45444F43u); // "CODE" wins
    EXPECT_EQ(psx_vq_wood_batch_ot(), 0x800F7FFCu);
    psx_vq_note_sibling_ot_hint(0x800F0010u);
    EXPECT_EQ(psx_vq_sibling_ot_hint(), 0x800F0010u);
}

} // namespace

// The GTE guest program run by the interpreter with precise geometry on:
// at each SWC2 of a screen register after RTPT the precise shadow of that
// register is taken and compared with a double-precision model of the
// projection. Vertices the precise path refuses (no sf shift, behind the
// eye, divide overflow, saturation without preserve projection) must carry
// the GTE's own 16.16 position instead.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "gte_fixture.h"
#include "cases_gte.h"
#include "exec/guest_device_fixture.h"
#include "gte/pgxp.h"
#include "gte/pgxp_diag.h"
#include "pgxp_reference.h"

extern "C" uint32_t g_debug_last_store_pc;

namespace {

struct Capture {
    uint32_t reg;
    uint32_t value;
    int32_t x, y;
    uint8_t valid;
};

std::vector<Capture> s_captures;
psx_write_fn s_write_word = nullptr;
psx_read_fn s_read_word = nullptr;

// Every word store of the guest passes here; SWC2 stores of SXY0-SXY2
// record the register's shadow at that moment.
void observe_store(uint32_t address, uint32_t value) {
    const uint32_t insn = s_read_word(g_debug_last_store_pc);
    const uint32_t rt = (insn >> 16) & 31;
    if ((insn >> 26) == 58 && rt >= 12 && rt <= 14) {
        Capture c{rt, 0, 0, 0, 0};
        int16_t z;
        pgxp_test_get_gte_sxy(rt - 12, &c.value, &c.x, &c.y, &z, &c.valid);
        s_captures.push_back(c);
    }
    s_write_word(address, value);
}

// Whether the precise projection applies to this vertex, and whether as a
// saturated one (2) or a plain one (1): the layer's rules.
int precise_path(const pgxpref::Vertex &v, uint16_t h, bool sf, bool preserve) {
    if (!sf || v.sum[2] < 4096)
        return 0;
    int64_t sz = v.sum[2] >> 12;
    int result = 1;
    if (!(v.ir1 == (v.sum[0] >> 12) && v.ir2 == (v.sum[1] >> 12) && v.sum[2] < 0x10000000)) {
        const int64_t lim = int64_t{1} << 43;
        auto in43 = [&](int64_t s) { return s >= -lim && s < lim; };
        auto clamp_ir = [](int64_t s) { return pgxpref::clamp(s >> 12, -0x8000, 0x7FFF); };
        if (!preserve || !in43(v.sum[0]) || !in43(v.sum[1]) || !in43(v.sum[2]) || v.ir1 != clamp_ir(v.sum[0]) ||
            v.ir2 != clamp_ir(v.sum[1]))
            return 0;
        if (v.sum[2] > 0xFFFFFFF)
            sz = 0xFFFF;
        result = 2;
    }
    if (v.sz3 != sz || !(h < 2 * (v.sum[2] >> 12)))
        return 0;
    return result;
}

// Each case starts from the precise-geometry layer's start state.
class PgxpDevGte : public GuestDeviceProgram {
protected:
    void SetUp() override {
        gtetest::reset();
        GuestDeviceProgram::SetUp();
    }
    // The layer switched on here would reach later cases' machines.
    void TearDown() override {
        GuestDeviceProgram::TearDown();
        gtetest::reset();
    }
};

TEST_F(PgxpDevGte, PreciseScreenShadowsFollowTheDoublePrecisionProjection) {
    for (int preserve : {1, 0}) {
        SCOPED_TRACE(preserve ? "preserve projection on" : "preserve projection off");
        TearDown();
        SetUp();
        pgxp_set_enabled(1);
        pgxp_set_preserve_projection(preserve);
        s_captures.clear();
        s_write_word = cpu.write_word;
        s_read_word = cpu.read_word;
        cpu.write_word = observe_store;
        run("dev_gte");
        cpu.write_word = s_write_word;
        ASSERT_EQ(s_captures.size(), 3 * QV_GTE_CASES);

        int precise_checked = 0, fallback_checked = 0;
        for (size_t i = 0; i < QV_GTE_CASES; ++i) {
            const QvGteCase &c = qv_gte_cases[i];
            const bool sf = (qv_gte_mode_bits[c.mode] & QV_GTE_SF) != 0;
            const bool lm = (qv_gte_mode_bits[c.mode] & QV_GTE_LM) != 0;
            for (int k = 0; k < 3; ++k) {
                SCOPED_TRACE(testing::Message() << "case " << i << " vertex " << k);
                const pgxpref::Vertex v = pgxpref::project(c.rt, c.tr, c.v[k], c.ofx, c.ofy, c.h, sf, lm);
                const Capture &got = s_captures[3 * i + k];
                ASSERT_EQ(got.reg, 12u + k);
                EXPECT_EQ(got.valid, 1);
                const uint32_t word = (static_cast<uint32_t>(v.sx) & 0xFFFFu) | (static_cast<uint32_t>(v.sy) << 16);
                EXPECT_EQ(got.value, word);
                const int path = precise_path(v, c.h, sf, preserve != 0);
                if (path == 0) {
                    EXPECT_EQ(got.x, v.native_x);
                    EXPECT_EQ(got.y, v.native_y);
                    fallback_checked++;
                    continue;
                }
                // Within the layer's tolerance of half a pixel, inside the
                // 16.16 range a precise position is kept in (+-4096 pixels).
                auto kept = [](double px) { return std::fmax(-4096.0, std::fmin(px, 4096.0 - 1.0 / 65536)); };
                EXPECT_NEAR(got.x / 65536.0, kept(v.x), 0.5);
                EXPECT_NEAR(got.y / 65536.0, kept(v.y), 0.5);
                precise_checked++;
            }
        }
        if (preserve) {
            EXPECT_GE(precise_checked, 6);
        }
        EXPECT_GE(fallback_checked, 6);
    }
}

} // namespace

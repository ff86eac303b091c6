// The GTE guest program: RTPS, RTPT and NCLIP issued as COP2 instructions
// by interpreted code, with register moves by MTC2/CTC2/LWC2 and results
// read back by MFC2/CFC2/SWC2. The expected values come from a model of
// the GTE's arithmetic written here from the hardware's rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "cases_gte.h"
#include "guest_device_fixture.h"

namespace {

// The GTE state the three commands touch.
struct GteModel {
    // Index 0 of mac and ir takes the scalar results (depth cue, winding), 1 to 3 the transformed
    // vector. sxy and sz are FIFOs with the newest entry at the highest index. flag gathers raw
    // bits; bit 31 is added only by final_flag.
    int32_t mac[4] = {};
    int32_t ir[4] = {};
    uint32_t sxy[3] = {};
    uint32_t sz[4] = {};
    uint32_t flag = 0;
};

// Bounds of a signed 44-bit sum, 2^43 - 1 and -2^43.
constexpr int64_t kMax44 = 0x7FFFFFFFFFFll;
constexpr int64_t kMin44 = -0x80000000000ll;

// The reciprocal table of the projection divide, from its closed form.
uint32_t div_table(uint32_t i) {
    // Entry 0 is 0x401 / 2 - 0x101 = 0xFF. Entry 256 comes out as -1, which is why the result is
    // clamped to 0.
    const int32_t v = int32_t((0x40000u / (i + 0x100u) + 1u) / 2u) - 0x101;
    return uint32_t(std::max(v, 0));
}

uint32_t divide(uint32_t h, uint32_t sz3, uint32_t *flag) {
    // A zero sz3 always lands here, so the code below never normalises or divides by zero.
    if (h >= 2u * sz3) {
        *flag |= 1u << 17;
        return 0x1FFFF;
    }
    // Shifting sz3 until bit 15 is set puts d in 0x8000..0xFFFF, which keeps the table index
    // within 0..256. The next lines refine the table's estimate of 1/d, and n carries the same
    // shift so that it cancels. With h = sz3 = 1, zc is 15, u is 0x200, d becomes 0x10000 and then
    // 0x20000, and the quotient is 0x10000, or 1.0 with 16 fraction bits.
    uint32_t zc = 0;
    while (zc < 16 && !((sz3 << zc) & 0x8000u)) zc++;
    const uint64_t n = uint64_t(h) << zc;
    uint64_t d = uint64_t(sz3) << zc;
    const uint64_t u = div_table(uint32_t((d - 0x7FC0u) >> 7)) + 0x101u;
    d = (0x2000080u - d * u) >> 8;
    d = (0x80u + d * u) >> 8;
    return uint32_t(std::min<uint64_t>(0x1FFFFu, (n * d + 0x8000u) >> 16));
}

// Rows 1 to 3 map to bits 30 to 28 for overflow and 27 to 25 for underflow. The sum is returned
// unchanged; wrapping is left to the caller.
int64_t sum_check(int64_t s, int row, uint32_t *flag) {
    if (s > kMax44) *flag |= 1u << (31 - row);
    if (s < kMin44) *flag |= 1u << (28 - row);
    return s;
}

// Keeps the low 44 bits and sign-extends them: 2^43 becomes -2^43.
int64_t wrap44(int64_t s) { return int64_t(uint64_t(s) << 20) >> 20; }

int32_t saturate(int64_t v, int32_t lower, int32_t upper, int bit, uint32_t *flag) {
    if (v < lower || v > upper) *flag |= 1u << bit;
    return int32_t(std::clamp<int64_t>(v, lower, upper));
}

// Projects one vertex and pushes it on the SZ and SXY FIFOs. Flags are only ever added, so the
// three vertices of an RTPT share one FLAG.
void rtps_vertex(GteModel &g, const QvGteCase &c, const int16_t *v, bool last, uint32_t bits) {
    const int sh = (bits & QV_GTE_SF) ? 12 : 0;
    const int32_t lower = (bits & QV_GTE_LM) ? 0 : -0x8000;
    int64_t s[3];
    for (int i = 0; i < 3; i++) {
        int64_t t = int64_t(c.tr[i]) * 4096 + int64_t(c.rt[3 * i]) * v[0];
        t = wrap44(sum_check(t, i + 1, &g.flag));
        t = wrap44(sum_check(t + int64_t(c.rt[3 * i + 1]) * v[1], i + 1, &g.flag));
        // The last sum is checked but not wrapped, so the IR3 flag test below sees its full value.
        s[i] = sum_check(t + int64_t(c.rt[3 * i + 2]) * v[2], i + 1, &g.flag);
        g.mac[i + 1] = int32_t(uint32_t(uint64_t(s[i] >> sh)));
    }
    g.ir[1] = saturate(g.mac[1], lower, 0x7FFF, 24, &g.flag);
    g.ir[2] = saturate(g.mac[2], lower, 0x7FFF, 23, &g.flag);
    // IR3 saturates silently here. Its flag is judged from the sum shifted by 12, whatever sf and
    // lm say.
    g.ir[3] = std::clamp<int32_t>(g.mac[3], lower, 0x7FFF);
    if ((s[2] >> 12) < -0x8000 || (s[2] >> 12) > 0x7FFF) g.flag |= 1u << 22;
    g.sz[0] = g.sz[1];
    g.sz[1] = g.sz[2];
    g.sz[2] = g.sz[3];
    // SZ3 is MAC3 as the 32-bit register holds it (shifted by 12 when sf
    // did not), and the screen coordinates and IR0 are read from MAC0's 32
    // bits, while their flags judge the whole sums.
    g.sz[3] = uint32_t(saturate(sh ? int64_t(g.mac[3]) : int64_t(g.mac[3]) >> 12, 0, 0xFFFF, 18, &g.flag));
    const uint32_t q = divide(c.h, g.sz[3], &g.flag);
    const int64_t x = int64_t(g.ir[1]) * q + c.ofx, y = int64_t(g.ir[2]) * q + c.ofy;
    for (int64_t m : {x, y}) {
        if (m > 0x7FFFFFFFll) g.flag |= 1u << 16;
        if (m < -0x80000000ll) g.flag |= 1u << 15;
    }
    // Flag and value can disagree on direction: m = 0x80000000 is flagged as too large, yet its
    // low 32 bits are negative and clamp to -0x400.
    auto coordinate = [&](int64_t m, int bit) {
        if ((m >> 16) < -0x400 || (m >> 16) > 0x3FF) g.flag |= 1u << bit;
        return std::clamp(int32_t(uint32_t(uint64_t(m))) >> 16, -0x400, 0x3FF);
    };
    const int32_t sx = coordinate(x, 14);
    const int32_t sy = coordinate(y, 13);
    g.sxy[0] = g.sxy[1];
    g.sxy[1] = g.sxy[2];
    // Without the mask, a negative x would set all the bits of y.
    g.sxy[2] = (uint32_t(sx) & 0xFFFFu) | uint32_t(sy) << 16;
    // Depth cueing uses the quotient of the final vertex only; earlier ones leave MAC0 and IR0
    // alone.
    if (!last) return;
    const int64_t m = int64_t(c.dqb) + int64_t(c.dqa) * q;
    g.mac[0] = int32_t(uint32_t(uint64_t(m)));
    if (m > 0x7FFFFFFFll) g.flag |= 1u << 16;
    if (m < -0x80000000ll) g.flag |= 1u << 15;
    if ((m >> 12) < 0 || (m >> 12) > 0x1000) g.flag |= 1u << 12;
    g.ir[0] = std::clamp(g.mac[0] >> 12, 0, 0x1000);
}

// The sign of MAC0 gives the winding: (0,0), (1,0), (0,1) yields 1, and swapping the last two
// points yields -1.
void nclip(GteModel &g) {
    auto sx = [&](int k) { return int64_t(int16_t(g.sxy[k])); };
    auto sy = [&](int k) { return int64_t(int16_t(g.sxy[k] >> 16)); };
    const int64_t m = sx(0) * (sy(1) - sy(2)) + sx(1) * (sy(2) - sy(0)) + sx(2) * (sy(0) - sy(1));
    if (m > 0x7FFFFFFFll) g.flag |= 1u << 16;
    if (m < -0x80000000ll) g.flag |= 1u << 15;
    g.mac[0] = int32_t(uint32_t(uint64_t(m)));
}

// The mask covers bits 30 to 23 and 18 to 13, so saturation of IR3 (bit 22) or IR0 (bit 12) alone
// does not raise bit 31.
uint32_t final_flag(uint32_t f) { return (f & 0x7F87E000u) ? f | 0x80000000u : f; }

// The machine state the program starts each command from: empty FIFOs,
// MAC0 and IR0 zero, and FLAG cleared by the command itself.
GteModel fresh() { return GteModel{}; }

// Clears only FLAG, so the SXY entries left by the preceding step are the triangle measured.
void push_nclip(GteModel &g, std::vector<uint32_t> &out) {
    g.flag = 0;
    nclip(g);
    out.push_back(uint32_t(g.mac[0]));
    out.push_back(final_flag(g.flag));
}

// The push order here has to match both the guest program's output and the names table in the
// test.
std::vector<uint32_t> expected_values() {
    std::vector<uint32_t> out;
    for (const QvGteCase &c : qv_gte_cases) {
        const uint32_t bits = qv_gte_mode_bits[c.mode];
        GteModel g = fresh();
        rtps_vertex(g, c, c.v[0], true, bits);
        for (uint32_t v : {g.sxy[2], g.sz[3], uint32_t(g.mac[0]), uint32_t(g.ir[0]), uint32_t(g.mac[1]),
                           uint32_t(g.mac[2]), uint32_t(g.mac[3]), uint32_t(g.ir[1]), uint32_t(g.ir[2]),
                           uint32_t(g.ir[3]), final_flag(g.flag)})
            out.push_back(v);

        // Starting from empty FIFOs, three pushes leave SZ0 at zero.
        g = fresh();
        for (int k = 0; k < 3; k++) rtps_vertex(g, c, c.v[k], k == 2, bits);
        for (uint32_t v : {g.sxy[0], g.sxy[1], g.sxy[2], g.sz[0], g.sz[1], g.sz[2], g.sz[3], uint32_t(g.mac[0]),
                           uint32_t(g.ir[0]), uint32_t(g.ir[1]), uint32_t(g.ir[2]), uint32_t(g.ir[3]),
                           final_flag(g.flag)})
            out.push_back(v);
        push_nclip(g, out);
    }
    for (const QvGteTri &t : qv_gte_tris) {
        GteModel g = fresh();
        for (int k = 0; k < 3; k++) g.sxy[k] = uint32_t(uint16_t(t.x[k])) | uint32_t(uint16_t(t.y[k])) << 16;
        push_nclip(g, out);
    }
    return out;
}

using GuestGte = GuestDeviceProgram;

TEST_F(GuestGte, ProjectionAndWindingFollowTheGteArithmetic) {
    const std::vector<uint32_t> expected = expected_values();
    const std::vector<uint32_t> got = run("dev_gte");
    // Both size checks must stop the test, since the loop indexes the two vectors together.
    ASSERT_EQ(got.size(), expected.size());
    const uint32_t per_case = QV_GTE_RTPS_VALUES + QV_GTE_RTPT_VALUES + QV_GTE_NCLIP_VALUES;
    ASSERT_EQ(expected.size(), QV_GTE_CASES * per_case + QV_GTE_TRIS * QV_GTE_NCLIP_VALUES);
    static const char *const names[] = {
        "RTPS SXY2", "RTPS SZ3", "RTPS MAC0", "RTPS IR0", "RTPS MAC1", "RTPS MAC2", "RTPS MAC3", "RTPS IR1",
        "RTPS IR2", "RTPS IR3", "RTPS FLAG", "RTPT SXY0", "RTPT SXY1", "RTPT SXY2", "RTPT SZ0", "RTPT SZ1",
        "RTPT SZ2", "RTPT SZ3", "RTPT MAC0", "RTPT IR0", "RTPT IR1", "RTPT IR2", "RTPT IR3", "RTPT FLAG",
        "NCLIP MAC0", "NCLIP FLAG"};
    for (size_t i = 0; i < got.size(); i++) {
        // Past the cases, values come in MAC0 and FLAG pairs: offset 5 is the FLAG of triangle 2.
        const size_t in_cases = QV_GTE_CASES * per_case;
        if (i < in_cases)
            EXPECT_EQ(got[i], expected[i]) << std::hex << "case " << i / per_case << " " << names[i % per_case];
        else
            EXPECT_EQ(got[i], expected[i]) << std::hex << "triangle " << (i - in_cases) / 2
                                           << ((i - in_cases) % 2 ? " FLAG" : " MAC0");
    }
}

} // namespace

// Macroblock decoding: pictures encoded by the test come back within the
// rounding of the integer transform, the output matches a plain integer
// decoder bit for bit, the stop reasons, the wrap and clamp of overshoots,
// and the start-up self-check with its fallback.
#include <cmath>
#include <cstring>
#include <random>

#include "core/psx_cycles.h"
#include "mdec/mdec_streams.h"
#include "support/test_support.h"

namespace {

using namespace mdectest;

class MdecDecode : public ::testing::Test {
protected:
    void SetUp() override {
        g_psx_clock.cycle_count = 0;
        mdec_init();
    }
    // Loads the tables into both the decoder and the test's decoder.
    void load(const std::vector<int16_t> &matrix, const std::vector<uint8_t> &qy, const std::vector<uint8_t> &qc) {
        send(scale_command(matrix));
        send(quant_command(qy, &qc));
        ref.matrix = matrix;
        ref.qy = qy;
        ref.qc = qc;
    }
    std::vector<uint8_t> run(const Format &f, const std::vector<uint16_t> &hw) {
        send(decode_command(f, hw));
        return read_output();
    }
    // The same command through DMA channel 0 in runs of `chunk` words,
    // the output read after each run as channel 1 would: the decoder
    // works through the command while it arrives.
    std::vector<uint8_t> run_paced(const Format &f, const std::vector<uint16_t> &hw, uint32_t chunk) {
        const std::vector<uint32_t> words = decode_command(f, hw);
        std::vector<uint8_t> out;
        size_t at = 0;
        for (size_t rounds = 0; at < words.size() && rounds < 100000; rounds++) {
            const uint32_t n = static_cast<uint32_t>(std::min<size_t>(chunk, words.size() - at));
            at += mdec_dma_write_words(words.data() + at, n);
            auto part = read_output();
            out.insert(out.end(), part.begin(), part.end());
        }
        EXPECT_EQ(at, words.size()) << "the channel was held back for good";
        return out;
    }
    Decoder ref;
};

const std::vector<uint8_t> kFlatQuant(64, 2);

// A picture with different structure along x and y and per quadrant, so a
// transposed block, swapped blocks or misplaced chroma show up.
std::vector<Rgb> test_picture(int variant) {
    std::vector<Rgb> pic(256);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 16; x++) {
            double q = (x >= 8) + 2 * (y >= 8) + variant;
            pic[16 * y + x] = {110 + 50 * std::sin(x / 3.0 + q) + 2 * y, 120 + 6 * x - 4 * y + 10 * q,
                               140 - 5 * y + 30 * std::cos(y / 2.5 + x / 7.0)};
        }
    return pic;
}

TEST_F(MdecDecode, EncodedPicturesDecodeBackToThePicture) {
    load(standard_matrix(), kFlatQuant, kFlatQuant);
    std::vector<uint16_t> stream;
    std::vector<Planes> planes;
    for (int mb = 0; mb < 3; mb++) {
        auto pic = test_picture(mb);
        planes.push_back(to_planes(pic.data()));
        auto hw = encode_macroblock(planes.back(), kFlatQuant.data(), kFlatQuant.data(), 2);
        stream.insert(stream.end(), hw.begin(), hw.end());
    }
    auto out = run({2, false, false}, stream);
    ASSERT_EQ(out.size(), 3u * 768);
    // Against the picture as its subsampled planes describe it: each plane
    // comes back within about 2 levels (quantiser steps of half a level
    // on the coefficients plus the integer rounding), and the colour
    // matrix scales chroma errors by up to 1.77. A transposed, swapped or
    // misplaced block would be off by tens of levels.
    for (int mb = 0; mb < 3; mb++) {
        double worst = 0;
        for (int i = 0; i < 256; i++) {
            const uint8_t *px = &out[768 * mb + 3 * i];
            Rgb want = planes_pixel(planes[mb], i % 16, i / 16);
            worst = std::max({worst, std::abs(px[0] - want.r), std::abs(px[1] - want.g), std::abs(px[2] - want.b)});
        }
        EXPECT_LE(worst, 6.0) << "macroblock " << mb;
    }
}

TEST_F(MdecDecode, SamplesStayWithinTheIntegerRoundingOfTheTrueTransform) {
    load(standard_matrix(), kFlatQuant, kFlatQuant);
    std::vector<uint16_t> stream;
    for (int mb = 0; mb < 4; mb++) {
        auto pic = test_picture(mb);
        // A coarser quantiser scale for later macroblocks gives larger
        // coefficient steps and so other rounding.
        auto hw = encode_macroblock(to_planes(pic.data()), kFlatQuant.data(), kFlatQuant.data(), 1 + 3 * mb);
        stream.insert(stream.end(), hw.begin(), hw.end());
    }
    stream = padded(stream);
    Decoded expect = ref.decode({1, false, false}, stream);
    auto mono = run({1, false, false}, stream);
    ASSERT_EQ(mono.size(), expect.coefs.size() * 64);

    double worst_margin = 1e9;
    for (size_t blk = 0; blk < expect.coefs.size(); blk++) {
        Oracle o = oracle_block(expect.coefs[blk], ref.matrix);
        for (int i = 0; i < 64; i++) {
            double real = std::clamp(o.value[i], -128.0, 127.0);
            ASSERT_LT(std::abs(o.value[i]), 250.0) << "the test picture must not reach the 9-bit wrap";
            double got = mono[64 * blk + i] - 128.0;
            ASSERT_LE(std::abs(got - real), o.bound[i]) << "block " << blk << " sample " << i;
            worst_margin = std::min(worst_margin, o.bound[i] - std::abs(got - real));
        }
    }
    EXPECT_GE(worst_margin, 0.0);

    // The 24-bit pixels follow from those samples with the fixed-point
    // colour matrix: each term rounds once, and G drops up to 31/256 and
    // 7/256 of its products first.
    auto rgb = run({2, false, false}, stream);
    ASSERT_EQ(rgb.size(), 4u * 768);
    for (size_t mb = 0; mb < 4; mb++) {
        Oracle blk[6];
        for (int i = 0; i < 6; i++) blk[i] = oracle_block(expect.coefs[6 * mb + i], ref.matrix);
        for (int y = 0; y < 16; y++)
            for (int x = 0; x < 16; x++) {
                const Oracle &yb = blk[2 + (y >= 8) * 2 + (x >= 8)];
                int li = 8 * (y % 8) + x % 8, ci = 8 * (y / 2) + x / 2;
                auto clamped = [](double v) { return std::clamp(v, -128.0, 127.0); };
                double l = clamped(yb.value[li]), cr = clamped(blk[0].value[ci]), cb = clamped(blk[1].value[ci]);
                double el = yb.bound[li], ecr = blk[0].bound[ci], ecb = blk[1].bound[ci];
                double want[3] = {l + 359 / 256.0 * cr, l - 88 / 256.0 * cb - 183 / 256.0 * cr, l + 454 / 256.0 * cb};
                double tol[3] = {el + 359 / 256.0 * ecr + 0.5, el + (88 * ecb + 183 * ecr + 38) / 256.0 + 0.5,
                                 el + 454 / 256.0 * ecb + 0.5};
                for (int c = 0; c < 3; c++) {
                    double got = rgb[768 * mb + 3 * (16 * y + x) + c] - 128.0;
                    EXPECT_LE(std::abs(got - std::clamp(want[c], -128.0, 127.0)), tol[c])
                        << "macroblock " << mb << " pixel " << x << "," << y << " component " << c;
                }
            }
    }
}

// Random tables and random halfwords (end codes, long runs, extreme
// values and matrices that overshoot) through every output format.
TEST_F(MdecDecode, OutputMatchesThePlainIntegerDecoderBitForBit) {
    std::mt19937 rng(20261231);
    const Format formats[] = {{0, false, false}, {1, false, false}, {1, true, false}, {2, false, false},
                              {2, true, false},  {3, false, false}, {3, false, true}, {3, true, true}};
    const std::vector<int16_t> standard = standard_matrix();
    for (int round = 0; round < 24; round++) {
        std::vector<int16_t> m(64);
        std::vector<uint8_t> qy(64), qc(64);
        for (size_t i = 0; i < 64; i++) m[i] = round % 3 == 0 ? standard[i] : static_cast<int16_t>(rng());
        for (auto &v : qy) v = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
        for (auto &v : qc) v = static_cast<uint8_t>(rng() % 8);
        load(m, qy, qc);

        std::vector<uint16_t> hw(1 + rng() % 900);
        for (auto &v : hw) {
            uint32_t r = rng() % 10;
            v = r == 0 ? 0xFE00 : r < 4 ? static_cast<uint16_t>(rng()) : static_cast<uint16_t>((rng() % 4) << 10 | (rng() & 0x3FF));
        }
        std::vector<uint16_t> padded = hw; // as the decode command sends it
        if (padded.size() % 2) padded.push_back(0xFE00);
        for (const Format &f : formats) {
            Decoded want = ref.decode(f, padded);
            auto got = run(f, hw);
            ASSERT_EQ(got, want.bytes) << "round " << round << " depth " << f.depth << " signed " << f.is_signed;
            MdecDebugState st;
            mdec_debug_get_state(&st);
            EXPECT_EQ(st.decode_macroblocks, want.units);
            EXPECT_EQ(st.decode_blocks, want.blocks);
            EXPECT_EQ(st.decode_stop_reason, want.stop);
            EXPECT_EQ(st.decode_input_pos, want.pos);
            for (uint32_t chunk : {1u, 3u, 40u}) {
                ASSERT_EQ(run_paced(f, hw, chunk), want.bytes) << "round " << round << " depth " << f.depth
                                                               << " in runs of " << chunk << " words";
                mdec_debug_get_state(&st);
                EXPECT_EQ(st.busy, 0u);
                EXPECT_EQ(st.decode_stop_reason, want.stop);
            }
        }
    }
}

TEST_F(MdecDecode, TheZeroScaleTableAfterStartUpGivesMidGreyEverywhere) {
    struct Case {
        Format f;
        uint16_t pixel; // 15-bit pixel, or the byte repeated at 24 bits
    } cases[] = {
        {{2, false, false}, 0x80}, {{2, true, false}, 0x00},  {{3, false, false}, 0x4210},
        {{3, false, true}, 0xC210}, {{3, true, false}, 0x0000}, {{3, true, true}, 0x8000},
    };
    std::vector<uint16_t> mb;
    for (int i = 0; i < 6; i++) mb.insert(mb.end(), {static_cast<uint16_t>(0x0800 | 0x155), 0x0C22, 0xFE00});
    for (const Case &c : cases) {
        auto out = run(c.f, mb);
        ASSERT_EQ(out.size(), c.f.depth == 2 ? 768u : 512u);
        for (size_t i = 0; i < out.size(); i += c.f.depth == 2 ? 1 : 2) {
            uint16_t v = c.f.depth == 2 ? out[i] : static_cast<uint16_t>(out[i] | out[i + 1] << 8);
            ASSERT_EQ(v, c.pixel) << "depth " << c.f.depth << " byte " << i;
        }
    }
}

TEST_F(MdecDecode, IncompleteMacroblocksEndTheCommandWithTheirStopReason) {
    load(standard_matrix(), kFlatQuant, kFlatQuant);
    const std::vector<uint16_t> block = {0x0810, 0x0405, 0x0C02, 0xFE00};
    auto blocks = [&](int n, int filler) {
        std::vector<uint16_t> hw;
        for (int i = 0; i < n; i++) hw.insert(hw.end(), block.begin(), block.end());
        hw.insert(hw.end(), filler, 0xFE00);
        return hw;
    };
    struct Case {
        const char *what;
        int blocks, filler;
        uint32_t reason, macroblocks;
    } cases[] = {
        {"two whole macroblocks", 12, 0, 1, 2},
        {"filler after the last macroblock", 12, 5, 3, 2},
        {"ends after Cr", 7, 0, 3, 1},
        {"ends after Cb", 8, 0, 4, 1},
        {"ends after Y1", 9, 0, 5, 1},
        {"ends after Y2", 10, 0, 6, 1},
        {"ends after Y3", 11, 0, 7, 1},
    };
    for (const Case &c : cases) {
        auto out = run({2, false, false}, blocks(c.blocks, c.filler));
        MdecDebugState st;
        mdec_debug_get_state(&st);
        EXPECT_EQ(st.decode_stop_reason, c.reason) << c.what;
        EXPECT_EQ(st.decode_macroblocks, c.macroblocks) << c.what;
        EXPECT_EQ(out.size(), 768u * c.macroblocks) << c.what;
    }
}

TEST_F(MdecDecode, AnOvershootWrapsAtNineBitsBeforeItIsClamped) {
    // Matrix rows 0 and 1 at full scale: one DC and one AC coefficient
    // that sum to a first-pass value of 2401, which the second pass turns
    // into 300 for every sample: wrapped to -212, clamped to -128.
    std::vector<int16_t> m(64, 0);
    for (int x = 0; x < 8; x++) m[x] = m[8 + x] = 32767;
    load(m, std::vector<uint8_t>(64, 2), kFlatQuant);
    const uint16_t dc = 8 << 10 | 300, ac = 1 << 10 | 301; // k = 2 is index 1
    auto out = run({1, false, false}, {dc, ac});
    ASSERT_EQ(out.size(), 64u);
    for (uint8_t b : out) ASSERT_EQ(b, 0) << "sample must clamp to -128";

    // One AC step less stays below the wrap and clamps high instead.
    out = run({1, false, false}, {dc, static_cast<uint16_t>(1 << 10 | 200)});
    for (uint8_t b : out) ASSERT_EQ(b, 255);
}

TEST_F(MdecDecode, ARunPastTheLastCoefficientIsConsumedAndStoresNothing) {
    load(standard_matrix(), kFlatQuant, kFlatQuant);
    const uint16_t dc = 0x0840;
    auto past = run({1, false, false}, {dc, static_cast<uint16_t>(63 << 10 | 0x1FF), 0x0820, 0xFE00});
    auto plain = run({1, false, false}, {dc, 0xFE00, 0x0820, 0xFE00});
    EXPECT_EQ(past, plain);
    EXPECT_EQ(past.size(), 128u);
}

// Monochrome streams written block by block, each block ending in one of
// the ways a stream can end one. Every block is checked on its own against
// the double-precision transform of its coefficients (taken from the block
// alone, so how blocks follow one another cannot hide in the expectation):
// depth 1 within the integer rounding, depth 0 as the top four bits of that
// range, two samples a byte with the first in the low nibble.
enum class BlockEnd {
    Code,    // 0xFE00
    RunPast, // a word whose run carries k past 63
    Data,    // nothing: the data ends
};

struct MonoBlock {
    std::vector<uint16_t> words; // DC word, then AC words
    BlockEnd end;
};

std::vector<uint16_t> glyph_block() {
    const char *rows[8] = {"..####..", ".##..##.", "##....##", "##....##",
                           "########", "##....##", "##....##", "........"};
    double pix[64];
    for (int i = 0; i < 64; i++) pix[i] = rows[i / 8][i % 8] == '#' ? 100 : -100;
    auto hw = encode_block(pix, kFlatQuant.data(), 4);
    hw.pop_back(); // the case decides how the block ends
    return hw;
}

constexpr uint16_t dc_word(int scale, int v) { return static_cast<uint16_t>(scale << 10 | (v & 0x3FF)); }
constexpr uint16_t ac_word(int run, int v) { return static_cast<uint16_t>(run << 10 | (v & 0x3FF)); }

// Quantiser scale 0: no quantisation and no zigzag. Each expectation is the
// double-precision transform of the coefficient the rule places, so the
// place and the value are both checked.
TEST_F(MdecDecode, ZeroScaleStoresPlainOrderAndDoublesEveryValue) {
    std::vector<uint8_t> q(64, 2);
    q[0] = 9;
    load(standard_matrix(), q, kFlatQuant);
    auto expect_block = [&](const char *what, const std::vector<uint16_t> &words, int index,
                            int32_t c) -> std::vector<uint8_t> {
        std::vector<int32_t> b(64, 0);
        b[index] = c;
        const Oracle o = oracle_block(b, ref.matrix);
        // Whole words: an end code only where one would otherwise pad the
        // stream into one more block.
        std::vector<uint16_t> stream = words;
        if (stream.size() % 2) stream.push_back(0xFE00);
        std::vector<uint8_t> out = run({1, false, false}, stream);
        EXPECT_EQ(out.size(), 64u) << what;
        out.resize(64);
        for (int i = 0; i < 64; i++) {
            const double got = out[i] - 128.0;
            EXPECT_LE(std::abs(got - o.value[i]), o.bound[i] + 0.5) << what << " sample " << i << ": " << got;
        }
        return out;
    };
    // One coefficient at k = 2. Scale 0: plain index 2 is row 0, column 2,
    // a cosine of frequency 2 along x (index 8 x 2 + 0 of the transposed
    // block), value 100 x 2 (x 16 as coefficients are kept).
    const auto plain = expect_block("scale 0", {dc_word(0, 0), ac_word(1, 100)}, 16, 100 * 32);
    // Scale 1: zigzag position 2 is row 1, column 0, frequency 1 along y,
    // value ((100 x q[2] x 1) >> 3) x 16 - 8.
    const auto zigzag = expect_block("scale 1", {dc_word(1, 0), ac_word(1, 100)}, 1, ((100 * 2) >> 3) * 16 - 8);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            EXPECT_EQ(plain[8 * y + x], plain[x]) << "scale 0 varies along x only";
            EXPECT_EQ(zigzag[8 * y + x], zigzag[8 * y]) << "scale 1 varies along y only";
        }
    EXPECT_GT(plain[0], plain[3]); // cos(2 x pi / 16) > 0 > cos(14 x pi / 16)
    EXPECT_LT(plain[3], 128);
    EXPECT_GT(plain[7], 128);

    // A DC value alone at scale 0 is v x 2 whatever q[0] holds: 64 x 32
    // weighs 2048 / 16 on the orthonormal basis, a level of 16 everywhere.
    for (uint8_t q0 : {uint8_t{9}, uint8_t{1}, uint8_t{0}}) {
        q[0] = q0;
        load(standard_matrix(), q, kFlatQuant);
        const auto dc = expect_block("DC at scale 0", {dc_word(0, 64)}, 0, 64 * 32);
        for (uint8_t b : dc) EXPECT_EQ(b, 128 + 16) << "q[0] " << int(q0);
    }
    // Saturation as usual: 511 x 32 stays below the limit, the most
    // negative value reaches it exactly.
    expect_block("saturated", {dc_word(0, -512)}, 0, -16384);
}

TEST_F(MdecDecode, MonochromeStreamsAtFourAndEightBitsMatchTheTrueTransform) {
    load(standard_matrix(), kFlatQuant, kFlatQuant);
    const MonoBlock dc_alone{{dc_word(1, -160)}, BlockEnd::Code}; // every sample -40: byte 0x58, nibble 5
    const std::vector<uint16_t> glyph = glyph_block();
    struct Case {
        const char *name;
        std::vector<MonoBlock> blocks;
    };
    const Case cases[] = {
        {"a DC value alone", {dc_alone}},
        {"a glyph with long runs, then a DC block", {{glyph, BlockEnd::Code}, dc_alone}},
        {"a glyph ended by a run past 63", {{glyph, BlockEnd::RunPast}, dc_alone}},
        {"a run to k = 63, then the end code", {{{dc_word(2, 30), ac_word(62, 200)}, BlockEnd::Code}, dc_alone}},
        {"a run to k = 63, then a word carrying k to 64",
         {{{dc_word(2, 30), ac_word(62, 200)}, BlockEnd::RunPast}, dc_alone, dc_alone}},
        {"coefficients up to 63, then the next block at once after its end word",
         {{{dc_word(3, -20), ac_word(0, 50), ac_word(30, -90), ac_word(30, 120)}, BlockEnd::RunPast},
          {{dc_word(1, 40), ac_word(2, 60)}, BlockEnd::Code}}},
        {"two coefficients, then a run past 63", {{{dc_word(1, 10), ac_word(4, 300)}, BlockEnd::RunPast}, dc_alone}},
        {"two coefficients, the data ending without an end code",
         {dc_alone, {{dc_word(1, 10), ac_word(4, 300), ac_word(0, -70)}, BlockEnd::Data}}},
    };
    for (const Case &c : cases) {
        std::vector<uint16_t> stream;
        std::vector<Oracle> want;
        for (const MonoBlock &b : c.blocks) {
            stream.insert(stream.end(), b.words.begin(), b.words.end());
            int k = 0;
            for (size_t i = 1; i < b.words.size(); i++) k += (b.words[i] >> 10) + 1;
            if (b.end == BlockEnd::Code) stream.push_back(0xFE00);
            if (b.end == BlockEnd::RunPast) stream.push_back(ac_word(63 - k, 0x55)); // k becomes 64
            std::vector<uint16_t> alone = b.words;
            alone.push_back(0xFE00);
            size_t p = 0;
            want.push_back(oracle_block(ref.coefficients(alone, p, ref.qy), ref.matrix));
        }
        // Whole words, without touching how the last block ends: filler in
        // front of the first block.
        if (stream.size() % 2) stream.insert(stream.begin(), 0xFE00);
        for (uint32_t depth : {1u, 0u}) {
            auto out = run({depth, false, false}, stream);
            const size_t per_block = depth ? 64 : 32;
            ASSERT_EQ(out.size(), per_block * want.size()) << c.name << " at depth " << depth;
            for (size_t blk = 0; blk < want.size(); blk++)
                for (int i = 0; i < 64; i++) {
                    const Oracle &o = want[blk];
                    auto level = [&](double d) { return static_cast<int>(std::floor(std::clamp(d, -128.0, 127.0))) + 128; };
                    const int lo = level(o.value[i] - o.bound[i]), hi = level(o.value[i] + o.bound[i]);
                    const uint8_t byte = out[per_block * blk + (depth ? i : i / 2)];
                    const int got = depth ? byte : (i % 2 ? byte >> 4 : byte & 15);
                    const int glo = depth ? lo : lo >> 4, ghi = depth ? hi : hi >> 4;
                    ASSERT_TRUE(got >= glo && got <= ghi) << c.name << " at depth " << depth << ", block " << blk
                                                          << " sample " << i << ": " << got << " outside " << glo
                                                          << ".." << ghi;
                }
        }
    }
}

TEST_F(MdecDecode, DecodeCountsAndTheColourStamp) {
    const uint32_t before = mdec_get_decode_count();
    g_psx_clock.cycle_count = 5000;
    run({1, false, false}, {0x0800, 0xFE00});
    EXPECT_EQ(mdec_get_decode_count(), before + 1);
    EXPECT_EQ(mdec_last_color_decode(), MDEC_NO_COLOR_DECODE) << "monochrome is no movie frame";
    send({0x20000000u}); // zero-length decode
    EXPECT_EQ(mdec_get_decode_count(), before + 1);

    g_psx_clock.cycle_count = 7000;
    run({3, false, false}, {0x0800}); // ends after Cr: still a colour decode
    EXPECT_EQ(mdec_get_decode_count(), before + 2);
    EXPECT_EQ(mdec_last_color_decode(), 7000u);
}

// ---------------------------------------------------------------------------
// Self-check.

void broken_transform(int16_t *blk) {
    for (int i = 0; i < 64; i++) blk[i] = 0;
}

void broken_row24(uint8_t *out, const int16_t *, const int16_t *, const int16_t *, uint8_t) { std::memset(out, 0x11, 24); }

TEST_F(MdecDecode, StartUpSelfCheckPassesSilentlyAndLeavesTheInitialTables) {
    qvtest::StderrCapture err;
    mdec_init();
    EXPECT_EQ(err.take(), "");
    EXPECT_EQ(mdec_self_check(nullptr, nullptr), 0);
    EXPECT_EQ(mdec_read(CTRL), 0x86040000u | 0xFFFFu) << "depth 3 and block 4 after the check";
    std::vector<uint16_t> mb;
    for (int i = 0; i < 6; i++) mb.insert(mb.end(), {0x0801, 0xFE00});
    auto out = run({3, false, false}, mb); // zero scale table
    ASSERT_EQ(out.size(), 512u);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i] | out[i + 1] << 8, 0x4210);
}

TEST_F(MdecDecode, AFailedSelfCheckNamesItsCheckAndDecodesWithThePlainCode) {
    std::vector<uint16_t> stream;
    for (int mb = 0; mb < 2; mb++) {
        auto pic = test_picture(mb);
        auto hw = encode_macroblock(to_planes(pic.data()), kFlatQuant.data(), kFlatQuant.data(), 3);
        stream.insert(stream.end(), hw.begin(), hw.end());
    }
    struct Case {
        MdecTransformFn transform;
        MdecRow24Fn row24;
        int failed;
        const char *names;
    } cases[] = {
        {broken_transform, nullptr, 1, "inverse transform"},
        {nullptr, broken_row24, 2, "24-bit row converter"},
        {broken_transform, broken_row24, 3, "inverse transform"},
    };
    for (const Case &c : cases) {
        qvtest::StderrCapture err;
        EXPECT_EQ(mdec_self_check(c.transform, c.row24), c.failed);
        std::string msg = err.take();
        EXPECT_EQ(msg.rfind("quorvalen: MDEC self-check: ", 0), 0u) << msg;
        EXPECT_NE(msg.find(c.names), std::string::npos) << msg;
        EXPECT_EQ(std::count(msg.begin(), msg.end(), '\n'), c.failed == 3 ? 2 : 1) << msg;

        load(standard_matrix(), kFlatQuant, kFlatQuant);
        for (Format f : {Format{2, false, false}, Format{2, true, false}, Format{1, false, false}})
            EXPECT_EQ(run(f, stream), ref.decode(f, padded(stream)).bytes) << c.names << " depth " << f.depth;
    }
}

} // namespace

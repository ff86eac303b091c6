// HD FMV replacement without a window: the pack's list and index rules,
// matching a picture against signatures written by the fixture generator
// (exact and vertically shifted), the sector gate of version 3 movies, the
// sub-frame timing, the worker threads across shutdown and re-init (this
// file also runs under ThreadSanitizer), and their stop at the session's
// end.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>

#include "fmvhd/fmv_hd.h"
#include "fmvhd/fmv_hd_fixture.h"
#include "support/hostile_images.h"
#ifndef QV_FMVHD_ALONE
#include "host/host_main.h"
#endif

namespace {

namespace fs = std::filesystem;
using fmvfix::Picture;

// The standard layout: 320 x 240 pictures, a 320 x 224 crop centred
// vertically (8 rows above it), a 16 x 12 grid.
constexpr int kW = 320, kH = 240, kCropTop = 8, kCropH = 224, kGW = 16, kGH = 12;

// The crop starts at row 8 and spans 224 of the 240 rows, so 8 rows stay free below it as well: 8
// + 224 + 8 = 240. That margin makes 8 rows the largest vertical shift this layout can take.
std::vector<uint8_t> standard_grid(const Picture &p) { return fmvfix::grid(p, 0, kCropTop, kW, kCropH, kGW, kGH); }

// Takes one signature from each unshifted picture, in order, so signature frame i belongs to
// frames[i]. The reference and crop sizes are set to those standard_grid() sampled with; if the
// two disagreed, a lookup would compare different parts of the picture.
fmvfix::Index standard_index(const std::vector<Picture> &frames) {
    std::vector<std::vector<uint8_t>> sigs;
    for (const Picture &p : frames) sigs.push_back(standard_grid(p));
    fmvfix::Index ix = fmvfix::index_of(sigs, kGW, kGH);
    ix.ref_w = kW;
    ix.ref_h = kH;
    ix.crop_w = kW;
    ix.crop_h = kCropH;
    return ix;
}

// Sector timing that puts the delivered sector in signature frame j's window.
FmvHdTiming at_frame(int j, uint64_t cycle = 1000, uint32_t serial = 1) {
    // Fields not named here stay zero. The delivered sector lies 3 past 100 + 10 * j, so frame 1
    // gives 113, while the stream sector stays at 100 for every frame.
    FmvHdTiming t{};
    t.guest_cycle = cycle;
    t.counter = cycle;
    t.stream_generation = 1;
    t.stream_sector = 100;
    t.delivered_sector = 100 + 10 * j + 3;
    t.decode_serial = serial;
    return t;
}

struct Colour {
    uint8_t r, g, b;
};
// HD frame i is painted in colour i % 4, so a pixel tells which frame came back. Two different
// entries are 170 apart in at least one channel, far beyond the 8 that near() forgives. Frame 4
// looks like frame 0 again.
const Colour kHd[] = {{200, 30, 30}, {30, 200, 30}, {30, 30, 200}, {200, 200, 30}};

// Frames are written as lossy JPEG by default, so a flat colour may come back slightly changed; up
// to 8 per channel is accepted. Pixels are read with red first, unlike the BGRA of the game's
// picture.
bool near(const uint8_t *px, Colour c) {
    return std::abs(px[0] - c.r) <= 8 && std::abs(px[1] - c.g) <= 8 && std::abs(px[2] - c.b) <= 8;
}

class FmvHd : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp() writes the final name over the X's, so the template has to be a writable array
        // and not a string literal.
        char tmpl[] = "/tmp/qv_fmvhd_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
        unsetenv("PSX_FMV_HD_LEGACY");
        // The pack is set up by a lookup after a shutdown. Shutting down here, once the
        // environment is set, makes the test's first lookup read the new root and not keep the
        // state of an earlier test.
        gpu_fmv_hd_shutdown();
    }
    void TearDown() override {
        // Stops the workers before the folder goes, since they may still be reading frames from
        // it.
        gpu_fmv_hd_shutdown();
        unsetenv("PSX_FMV_HD_DIR");
        unsetenv("PSX_FMV_HD_LEGACY");
        std::error_code ec;
        // The error_code overload reports a failed removal through ec and does not throw out of
        // the teardown.
        fs::remove_all(root, ec);
    }
    // A movie folder with the index and one HD frame per colour given.
    void movie(const std::string &name, const fmvfix::Index &ix, int hd_frames, fs::path under = {}) {
        // An empty `under` means the test's own root. A failed ASSERT_TRUE below ends only this
        // helper, and the calling test goes on with fewer frames.
        const fs::path dir = (under.empty() ? root : under) / name;
        fmvfix::write_file(dir / "index.bin", fmvfix::index_bytes(ix));
        for (int i = 0; i < hd_frames; i++) {
            const Colour c = kHd[i % 4];
            ASSERT_TRUE(fmvfix::write_frame(dir, i, 64, 36, c.r, c.g, c.b));
        }
    }
    // Looks the picture up until an HD frame comes back (the workers decode
    // meanwhile) or two seconds pass.
    int wait_frame(const Picture &p, FmvHdTiming t, FmvHdFrame *out) {
        // 400 polls of 5 ms make the two seconds. A test that expects 0 always waits them out,
        // once per case. The timing is the same in every poll, so the movie clock stands still
        // however long decoding takes. `out` may be null when only the result matters.
        for (int i = 0; i < 400; i++) {
            if (gpu_fmv_hd_lookup(p.bgra.data(), p.w, p.h, 0, &t, out)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    // While the wanted frame decodes, the nearest earlier ready one stands
    // in for it: poll until the wanted picture (by its colour) is out.
    int wait_colour(const Picture &p, FmvHdTiming t, Colour c, FmvHdFrame *out) {
        for (int i = 0; i < 400; i++) {
            // The pixels are looked at only after a successful lookup, because && stops at a 0.
            // Here `out` must not be null.
            if (gpu_fmv_hd_lookup(p.bgra.data(), p.w, p.h, 0, &t, out) && near(out->pixels, c)) return 1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return 0;
    }
    std::string json() {
        char buf[1024];
        // A report that could not be written becomes an empty string, so a search for an expected
        // part fails and does not read an unset buffer.
        return gpu_fmv_hd_debug_json(buf, sizeof buf) ? std::string(buf) : std::string();
    }
    fs::path root;
};

TEST(FmvHdList, NamesThatCouldLeaveTheRootAndCommentsAreDropped) {
    // A carriage return ends a name with or without a line feed, and empty lines give no name. In
    // the fifth case a slash, a backslash and a colon each cost their line, which leaves only
    // "ok".
    const struct {
        const char *text;
        std::vector<std::string> names;
    } cases[] = {
        {"intro\r\nending\n", {"intro", "ending"}},
        {"intro\rending", {"intro", "ending"}},
        {"# a comment\n\nintro\n\n", {"intro"}},
        {"..\n.\nintro\n", {"intro"}},
        {"../outside\nsub/dir\nback\\slash\nc:drive\nok\n", {"ok"}},
        {"", {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fmvhd::parse_list(c.text, std::strlen(c.text)), c.names) << c.text;
}

TEST(FmvHdIndex, EveryLimitRefusesTheIndex) {
    // Two frames are the fewest that show a timeline out of order. They also set N for the K x N
    // case: 0x3FFFFFFF x 2 = 0x7FFFFFFE, which still fits a signed 32-bit integer but lies above
    // the limit.
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 1), fmvfix::blocky(kW, kH, 2)};
    const fmvfix::Index good = standard_index(frames);
    const struct {
        const char *what;
        void (*change)(fmvfix::Index &);
        bool legacy, accepted;
    } cases[] = {
        {"the standard index", [](fmvfix::Index &) {}, false, true},
        {"grid width 65", [](fmvfix::Index &ix) { ix.grid_w = 65; }, false, false},
        {"grid height 0", [](fmvfix::Index &ix) { ix.grid_h = 0; }, false, false},
        {"a timeline that repeats a sector", [](fmvfix::Index &ix) { ix.timeline = {100, 100}; }, false, false},
        {"a timeline that goes back", [](fmvfix::Index &ix) { ix.timeline = {100, 90}; }, false, false},
        {"a timeline sector above 0x40000000",
         [](fmvfix::Index &ix) { ix.timeline = {100, 0x40000001u}; }, false, false},
        {"no HD frames per signature frame", [](fmvfix::Index &ix) { ix.hd_per_frame = 0; }, false, false},
        {"K x N past 0x7FFFFFDF", [](fmvfix::Index &ix) { ix.hd_per_frame = 0x3FFFFFFFu; }, false, false},
        {"a crop x of -2", [](fmvfix::Index &ix) { ix.crop_x = -2; }, false, false},
        {"a reference width above 8192", [](fmvfix::Index &ix) { ix.ref_w = 8193; }, false, false},
        {"a last sector before the first",
         [](fmvfix::Index &ix) {
             // The range is inverted by just one sector, the smallest step that makes it invalid.
             ix.first_sector = 10;
             ix.last_sector = 9;
         },
         false, false},
        {"version 2 without the legacy switch", [](fmvfix::Index &ix) { ix.version = 2; }, false, false},
        {"version 2 with the legacy switch", [](fmvfix::Index &ix) { ix.version = 2; }, true, true},
    };
    for (const auto &c : cases) {
        // Every case changes its own copy of the good index, so a refusal can come only from that
        // one change. The unchanged first case shows that the base is accepted.
        fmvfix::Index ix = good;
        c.change(ix);
        const std::vector<uint8_t> bytes = fmvfix::index_bytes(ix);
        fmvhd::Index out;
        std::string why;
        EXPECT_EQ(fmvhd::parse_index(bytes.data(), bytes.size(), c.legacy, out, why), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_EQ(out.frames, 2u) << c.what;
            // The parsed signatures are one flat block, frame 0 followed directly by frame 1, in
            // file order.
            EXPECT_EQ(out.signatures, [&] {
                std::vector<uint8_t> all = ix.signatures[0];
                all.insert(all.end(), ix.signatures[1].begin(), ix.signatures[1].end());
                return all;
            }()) << c.what;
        } else {
            // `why` is new for every case, so text found here comes from this refusal and not from
            // an earlier one.
            EXPECT_FALSE(why.empty()) << c.what;
        }
    }
}

TEST(FmvHdIndex, AFileShorterThanItsBlocksOrThanAVersion3HeaderIsRefused) {
    fmvfix::Index ix = standard_index({fmvfix::blocky(kW, kH, 1)});
    std::vector<uint8_t> bytes = fmvfix::index_bytes(ix);
    fmvhd::Index out;
    std::string why;
    // The buffer is still whole and only the length passed is one byte short, so the parser has to
    // go by the length it is given.
    EXPECT_FALSE(fmvhd::parse_index(bytes.data(), bytes.size() - 1, false, out, why)) << "timeline cut short";
    // A 57-byte version 2 file (one 1 x 1 signature) is read as version 2 only.
    fmvfix::Index tiny;
    tiny.version = 2;
    tiny.grid_w = tiny.grid_h = 1;
    tiny.signatures = {{7}};
    bytes = fmvfix::index_bytes(tiny);
    ASSERT_EQ(bytes.size(), 57u);
    EXPECT_TRUE(fmvhd::parse_index(bytes.data(), bytes.size(), true, out, why)) << why;
    EXPECT_EQ(out.version, 2);
    // Only the eight-byte mark at the start changes, so the same 57 bytes now claim to be version
    // 3. The legacy switch stays on, which rules it out as the cause of the refusal.
    std::memcpy(bytes.data(), "FMVHD003", 8);
    EXPECT_FALSE(fmvhd::parse_index(bytes.data(), bytes.size(), true, out, why));
}

// The expected values follow cycles / 33868800 x r / d x k, rounded down and held at k - 1. In the
// fourth row, 1200000 cycles are 0.0354 s, times 15 x 2 gives 1.06, so sub-frame 1.
TEST(FmvHdTimingRule, SubFrameFollowsGuestTimeAndStaysWithinTheSignatureFrame) {
    const struct {
        uint32_t k, r, d;
        uint64_t cycles;
        uint32_t sub;
    } cases[] = {
        {2, 15, 1, 3386880, 1},  // 0.1 s gives 3, clamped to K - 1
        {2, 15, 1, 0, 0},
        {2, 15, 1, 1000000, 0},  // 0.89 of an HD frame
        {2, 15, 1, 1200000, 1},  // 1.06
        {4, 15, 2, 2000000, 1},  // 0.059 s x 7.5 x 4 = 1.77
        {1, 15, 1, 3386880, 0},  // one HD frame per signature frame
        {2, 0, 1, 3386880, 0},   // no timing between matches
        {2, 15, 0, 1000000, 0},  // a denominator of 0 counts as 1
    };
    for (const auto &c : cases) {
        fmvhd::Index ix;
        ix.hd_per_frame = c.k;
        ix.rate_num = c.r;
        ix.rate_den = c.d ? c.d : 1;
        EXPECT_EQ(fmvhd::sub_frame(ix, c.cycles), c.sub) << c.k << " " << c.r << "/" << c.d << " " << c.cycles;
    }
}

TEST_F(FmvHd, APictureMatchesItsSignatureExactlyAndEightRowsShifted) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 11), fmvfix::blocky(kW, kH, 12),
                                         fmvfix::blocky(kW, kH, 13)};
    fmvfix::write_list(root, "movie\n");
    movie("movie", standard_index(frames), 3);
    for (int dy : {0, -8, 8}) {
        // A fresh start for every shift: the movie remembers the shift it last matched at, and
        // without this the search for 8 would begin from the result of -8.
        gpu_fmv_hd_shutdown();
        FmvHdFrame f{};
        ASSERT_EQ(wait_frame(fmvfix::shifted(frames[1], dy), at_frame(1), &f), 1) << "shift " << dy;
        ASSERT_EQ(f.width, 64);
        ASSERT_EQ(f.height, 36);
        // Byte offset (18 x 64 + 32) x 4 = 4736 is the pixel at column 32, row 18, the middle of
        // the 64 x 36 frame.
        EXPECT_TRUE(near(f.pixels + (18 * 64 + 32) * 4, kHd[1])) << "shift " << dy << ": HD frame 1";
        EXPECT_NE(json().find("\"dy\":" + std::to_string(dy)), std::string::npos) << json();
    }
}

TEST_F(FmvHd, AMovieAcceptedAndThenBeatenStillRemembersItsShift) {
    // A 208-row crop leaves room for shifts up to 16 rows. Movie "a" holds
    // the picture's signature a little off, "b" exactly but only for
    // sectors up to 150. The picture 8 rows down is accepted from "a"
    // first and then taken by "b"; "a" keeps shift 8. 16 rows down, with
    // the stream past "b", the search of "a" starts at 8 and finds 16;
    // started at 0 it would give up at once, that far off.
    const Picture pic = fmvfix::blocky(kW, kH, 91);
    // The crop begins at row 16, as (240 - 208) / 2 = 16. The offset added to each cell sets how
    // far the signature is from the picture: 3 for "a", 0 for "b".
    auto index = [&](int offset, int32_t last_sector) {
        std::vector<uint8_t> sig = fmvfix::grid(pic, 0, 16, kW, 208, kGW, kGH);
        // The sum is capped before it is narrowed to a byte. A cell of 254 plus 3 becomes 255;
        // without the cap it would wrap to 1 and land far from the picture.
        for (uint8_t &v : sig) v = (uint8_t)std::min(255, v + offset);
        fmvfix::Index ix = fmvfix::index_of({sig}, kGW, kGH);
        ix.ref_w = kW;
        ix.ref_h = kH;
        ix.crop_w = kW;
        ix.crop_h = 208;
        ix.last_sector = last_sector;
        return ix;
    };
    // The list order gives the movie numbers that the report shows as cur_src: 0 for "a", 1 for
    // "b".
    fmvfix::write_list(root, "a\nb\n");
    fmvfix::write_file(root / "a" / "index.bin", fmvfix::index_bytes(index(3, 0x7FFFFFFF)));
    fmvfix::write_file(root / "b" / "index.bin", fmvfix::index_bytes(index(0, 150)));
    ASSERT_TRUE(fmvfix::write_frame(root / "a", 0, 16, 16, 10, 220, 10));
    ASSERT_TRUE(fmvfix::write_frame(root / "b", 0, 16, 16, 220, 10, 220));
    FmvHdFrame f{};
    ASSERT_EQ(wait_frame(fmvfix::shifted(pic, 8), at_frame(0), &f), 1) << json();
    EXPECT_TRUE(near(f.pixels, Colour{220, 10, 220})) << "movie b";
    // The comma after the 8 is part of the search, so a longer number such as 80 cannot pass for
    // it.
    EXPECT_NE(json().find("\"cur_src\":1,\"dy\":8,"), std::string::npos) << json();
    // Only the stream sector moves past the end of "b" at 150. The delivered sector stays at 103,
    // so frame 0 of "a" still passes its own sector gate.
    FmvHdTiming past_b = at_frame(0, 2000);
    past_b.stream_sector = 160;
    ASSERT_EQ(wait_frame(fmvfix::shifted(pic, 16), past_b, &f), 1) << json();
    EXPECT_TRUE(near(f.pixels, Colour{10, 220, 10})) << "movie a";
    EXPECT_NE(json().find("\"cur_src\":0,\"dy\":16,"), std::string::npos) << json();
}

TEST_F(FmvHd, AnotherPictureOrASectorOutsideTheMovieMisses) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 21), fmvfix::blocky(kW, kH, 22)};
    fmvfix::Index ix = standard_index(frames);
    // at_frame() streams from sector 100, exactly the first sector allowed, so the 99 used below
    // is the nearest sector outside.
    ix.first_sector = 100;
    ix.last_sector = 200;
    fmvfix::write_list(root, "movie\n");
    movie("movie", ix, 2);
    const Picture other = fmvfix::blocky(kW, kH, 99);
    FmvHdTiming outside = at_frame(0);
    outside.stream_sector = 99;
    const struct {
        const char *what;
        // A reference, so the table does not copy whole pictures. Both pictures are locals
        // declared before the table and outlive it.
        const Picture &pic;
        FmvHdTiming timing;
    } cases[] = {
        {"a picture of no movie", other, at_frame(0)},
        {"the stream before the movie's sectors", frames[0], outside},
        {"the delivered sector in another frame's window", frames[0], at_frame(1)},
    };
    for (const auto &c : cases) {
        uint64_t hd0 = 0, q0 = 0, m0 = 0, hd1 = 0, q1 = 0, m1 = 0;
        // The counters are compared as differences around each case, so what earlier lookups added
        // does not matter.
        gpu_fmv_hd_stats(&hd0, &q0, &m0);
        FmvHdFrame f{};
        EXPECT_EQ(wait_frame(c.pic, c.timing, &f), 0) << c.what;
        gpu_fmv_hd_stats(&hd1, &q1, &m1);
        EXPECT_EQ(hd1, hd0) << c.what;
        EXPECT_EQ(m1 - m0, q1 - q0) << c.what << ": every query missed";
    }
}

TEST_F(FmvHd, TheMovieClockPicksTheSubFrameAndANewDecodeRestartsIt) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 31)};
    fmvfix::Index ix = standard_index(frames);
    ix.hd_per_frame = 2;
    ix.rate_num = 15;
    fmvfix::write_list(root, "movie\n");
    movie("movie", ix, 2);
    FmvHdFrame f{};
    ASSERT_EQ(wait_colour(frames[0], at_frame(0, 1000, 1), kHd[0], &f), 1) << "at the match: sub-frame 0";
    ASSERT_EQ(wait_colour(frames[0], at_frame(0, 1000 + 3386880, 1), kHd[1], &f), 1)
        << "0.1 s later, same decode: sub-frame 1";
    // This is the serial of the picture handed out, not the decode serial passed in. It goes up by
    // one when the picture changes, however many polls that takes.
    const uint32_t serial = f.serial;
    ASSERT_EQ(wait_colour(frames[0], at_frame(0, 2000 + 3386880, 2), kHd[0], &f), 1)
        << "a new decode restarts the clock";
    EXPECT_EQ(f.serial, serial + 1);
    ASSERT_EQ(wait_frame(frames[0], at_frame(0, 2000 + 3386880, 2), &f), 1);
    EXPECT_EQ(f.serial, serial + 1) << "the same frame again keeps its serial";
}

TEST_F(FmvHd, APngFrameStandsInForAMissingJpegAndABrokenFrameShowsTheGamePicture) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 41), fmvfix::blocky(kW, kH, 42)};
    fmvfix::write_list(root, "movie\n");
    const fs::path dir = root / "movie";
    fmvfix::write_file(dir / "index.bin", fmvfix::index_bytes(standard_index(frames)));
    ASSERT_TRUE(fmvfix::write_frame(dir, 0, 32, 16, 10, 220, 10, true));
    // The file is there but holds 300 bytes of 0xFF, so decoding fails, which is a different case
    // from a missing file.
    fmvfix::write_file(dir / "frames" / "000001.jpg", std::vector<uint8_t>(300, 0xFF));
    FmvHdFrame f{};
    // Frame 1 has to be asked for first. Once frame 0 has been decoded it can stand in for frame
    // 1, and this lookup would succeed.
    EXPECT_EQ(wait_frame(frames[1], at_frame(1), &f), 0) << "frame 1 cannot decode and nothing ready stands in";
    ASSERT_EQ(wait_frame(frames[0], at_frame(0), &f), 1);
    EXPECT_EQ(f.width, 32);
    EXPECT_TRUE(near(f.pixels, Colour{10, 220, 10}));
    // Frame 0 lies less than 2 x K frames before frame 1: it stands in.
    ASSERT_EQ(wait_frame(frames[1], at_frame(1), &f), 1);
    // A width of 32 identifies frame 0, the one frame in this movie that can be decoded.
    EXPECT_EQ(f.width, 32);
}

// Frames holding what would overrun the decoder, or ask it for gigabytes,
// under either name: none is decoded and the game's picture stays.
TEST_F(FmvHd, HostileFrameFilesAreRefusedBeforeTheDecoder) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 41)};
    for (const qvtest::HostileImage &bad : qvtest::hostile_images()) {
        // Each image is tried under both extensions, so the refusal cannot depend on the name
        // agreeing with the contents.
        for (const char *name : {"000000.jpg", "000000.png"}) {
            SCOPED_TRACE(std::string(bad.what) + " as " + name);
            // The workers stop before their files are deleted, and the next lookup loads the
            // rewritten pack. Otherwise the result for one image could carry over to the next.
            gpu_fmv_hd_shutdown();
            fs::remove_all(root);
            fmvfix::write_list(root, "movie\n");
            const fs::path dir = root / "movie";
            fmvfix::write_file(dir / "index.bin", fmvfix::index_bytes(standard_index(frames)));
            fmvfix::write_file(dir / "frames" / name, bad.bytes);
            FmvHdFrame f{};
            EXPECT_EQ(wait_frame(frames[0], at_frame(0), &f), 0);
        }
    }
}

TEST_F(FmvHd, QueriesOfImpossibleSizesReturnNothingAndCountNothing) {
    // Only 16 pixels stand behind the pointer, far fewer than a width of 16385 claims, so a size
    // has to be refused before any pixel is read.
    const std::vector<uint32_t> px(16, 0);
    const FmvHdTiming t = at_frame(0);
    uint64_t before = 1;
    // Counters that are not wanted may be passed as null.
    gpu_fmv_hd_stats(nullptr, &before, nullptr);
    for (const auto &wh : {std::pair<int, int>{0, 240}, {16385, 1}, {320, 0}, {1, 16385}}) {
        FmvHdFrame f{};
        EXPECT_EQ(gpu_fmv_hd_lookup(px.data(), wh.first, wh.second, 0, &t, &f), 0);
    }
    uint64_t queries = 1;
    gpu_fmv_hd_stats(nullptr, &queries, nullptr);
    EXPECT_EQ(queries, before);
}

TEST_F(FmvHd, UnsafeListNamesLoadNothingOutsideTheRoot) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 51)};
    // A valid movie one folder above the root, and one inside it.
    movie("outside", standard_index(frames), 1, root.parent_path() / (root.filename().string() + "_up"));
    movie("inside", standard_index(frames), 1);
    // The first name does lead from the root to a valid movie, so if it were accepted the count
    // below would be 2 and not 1.
    fmvfix::write_list(root, std::string("../") + root.filename().string() + "_up/outside\n#inside\n..\ninside\n");
    FmvHdFrame f{};
    ASSERT_EQ(wait_frame(frames[0], at_frame(0), &f), 1);
    EXPECT_NE(json().find("\"movies\":1,"), std::string::npos) << json();
    std::error_code ec;
    // This folder lies beside the root, where TearDown() does not reach.
    fs::remove_all(root.parent_path() / (root.filename().string() + "_up"), ec);
}

TEST_F(FmvHd, DebugJsonReportsTheMatchAndTheLastQuery) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 61), fmvfix::blocky(kW, kH, 62)};
    fmvfix::write_list(root, "movie\n");
    movie("movie", standard_index(frames), 2);
    FmvHdFrame f{};
    FmvHdTiming t = at_frame(1, 5000);
    t.epoch = 3;
    ASSERT_EQ(wait_frame(frames[1], t, &f), 1);
    const std::string j = json();
    // The report is checked in parts, so fields between them may change freely, while the order
    // inside each part is fixed. The distance is 0 because the signature was made from this very
    // picture.
    for (const char *part : {"\"init\":1,\"enabled\":1,\"movies\":1,", "\"last_src\":[320,240]",
                             "\"last_best_dist\":0,\"last_best_frame\":1,\"cur_src\":0,\"dy\":0,",
                             "\"guest_cycle\":5000,\"epoch\":3,\"stream_generation\":1,\"stream_lba\":100,"
                             "\"delivered_lba\":113,\"decode_serial\":1"})
        EXPECT_NE(j.find(part), std::string::npos) << part << " in " << j;
}

TEST_F(FmvHd, ShutdownWhileWorkersDecodeAndReinitFollowsTheRootAndItsSwitch) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 71)};
    fmvfix::Index ix = standard_index(frames);
    ix.hd_per_frame = 40; // 28 frames requested at once: six workers busy
    fmvfix::write_list(root, "movie\n");
    movie("movie", ix, 40);
    // Each round starts the decoding and shuts down at once without waiting, so the shutdown meets
    // frames still queued or being decoded. The lookup's result is ignored, as either answer is
    // valid that early.
    for (int round = 0; round < 5; round++) {
        FmvHdFrame f{};
        const FmvHdTiming t = at_frame(0);
        gpu_fmv_hd_lookup(frames[0].bgra.data(), kW, kH, 0, &t, &f);
        gpu_fmv_hd_shutdown();
    }
    ASSERT_EQ(wait_frame(frames[0], at_frame(0), nullptr), 1) << "a pack after repeated shutdowns";
    gpu_fmv_hd_shutdown();
    // Set between a shutdown and the next lookup, since the variable is read when the pack is set
    // up again.
    setenv("PSX_FMV_HD_DIR", "0", 1);
    EXPECT_EQ(wait_frame(frames[0], at_frame(0), nullptr), 0) << "\"0\" turns replacement off";
    // init is 1 although replacement is off: the setup has run and found nothing to enable.
    EXPECT_NE(json().find("\"init\":1,\"enabled\":0,\"movies\":0"), std::string::npos) << json();
    gpu_fmv_hd_shutdown();
    setenv("PSX_FMV_HD_DIR", root.c_str(), 1);
    FmvHdFrame f{};
    ASSERT_EQ(wait_frame(frames[0], at_frame(0), &f), 1);
    EXPECT_TRUE(near(f.pixels, kHd[0]));
}

#ifndef QV_FMVHD_ALONE
// Here the host's own shutdown has to stop the workers, with no direct call to
// gpu_fmv_hd_shutdown() in the test body. TearDown() shuts down once more, so a second shutdown
// has to be harmless.
TEST_F(FmvHd, TheSessionsEndStopsTheDecodersAndFreesThePack) {
    const std::vector<Picture> frames = {fmvfix::blocky(kW, kH, 81)};
    fmvfix::Index ix = standard_index(frames);
    ix.hd_per_frame = 40; // the workers decode ahead of the frame handed out
    fmvfix::write_list(root, "movie\n");
    movie("movie", ix, 40);
    ASSERT_EQ(wait_frame(frames[0], at_frame(0), nullptr), 1);
    // Shows that the pack was loaded, so the zeros after the shutdown are a real change.
    ASSERT_NE(json().find("\"init\":1,\"enabled\":1,\"movies\":1"), std::string::npos) << json();
    shutdown_runtime();
    // Asking for the report does not set the pack up again, otherwise init would read 1 here.
    EXPECT_NE(json().find("\"init\":0,\"enabled\":0,\"movies\":0"), std::string::npos) << json();
}
#endif

} // namespace

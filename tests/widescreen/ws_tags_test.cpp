// Primitive tags: lifetime by frame, the content hash that ignores a
// reused address with new contents, the acceptance rules of the mod calls,
// role tags, sprite tags and the GTE screen marks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "widescreen/widescreen_diag.h"
#include "ws_fixture.h"

namespace {

using wstest::install;
using wstest::place_packet;
using wstest::set_frame;

// Address of the packet's link word. The command words start 4 bytes later, which is why the word
// reader is given kLink + 4 while the tag calls take kLink.
constexpr uint32_t kLink = 0x00020000u;
// An opaque flat quad (28h) with corners at 16 and 48 on both axes. Vertex words hold Y in the
// upper half and X in the lower.
const std::vector<uint32_t> kQuad = {0x2800FF00u, 0x00100010u, 0x00100030u, 0x00300010u, 0x00300030u};
// An opaque textured rectangle (64h): colour, position, texture coordinates with palette, then a
// size of 16 x 16.
const std::vector<uint32_t> kRect = {0x6480FF00u, 0x00200020u, 0x7FC00000u, 0x00100010u};

// FNV-1a 64 over the words' bytes from the seed, folded with the count.
uint64_t reference_hash(const std::vector<uint32_t> &words) {
    uint64_t h = 0x14650fb0739d0383ull;
    // Each word goes in low byte first, the order in which it lies in the console's little-endian
    // memory.
    for (uint32_t w : words)
        for (int b = 0; b < 4; b++) h = (h ^ ((w >> (8 * b)) & 0xFF)) * 0x100000001b3ull;
    return (words.size() ^ h) * 0x100000001b3ull;
}

// Checks the hash against a separate implementation, and the word reader against the packets as
// placed. The reader's count has to match the packet length, since the hash covers exactly that
// many words.
TEST(WsTags, TheContentHashIsFnv1aOverTheCommandWords) {
    for (const auto &words : {kQuad, kRect, std::vector<uint32_t>{0x60000000u, 0, 0}}) {
        EXPECT_EQ(ws_content_hash(words.data(), static_cast<uint32_t>(words.size())), reference_hash(words));
        place_packet(kLink, words);
        uint32_t out[12];
        EXPECT_EQ(ws_hud_command_words(kLink + 4, out), static_cast<int>(words.size()));
        EXPECT_EQ(std::vector<uint32_t>(out, out + words.size()), words);
    }
    uint32_t out[12];
    // Drawing commands start at 20h, so 1Fh has no vertex or size words to collect and the length
    // is 0.
    psx_write_word_raw(kLink + 4, 0x1F000000u);
    EXPECT_EQ(ws_hud_command_words(kLink + 4, out), 0) << "no drawing command";
    // This is the last word of the 2 MiB RAM. A 60h rectangle needs three words, so the other two
    // would lie beyond it and the reader has to refuse the packet.
    psx_write_word_raw(0x001FFFFCu, 0x60000000u);
    EXPECT_EQ(ws_hud_command_words(0x001FFFFCu, out), 0) << "runs past the end of RAM";
}

// The tag is made at frame 100, so it is live for ages 0, 1 and 2, and 103 is the first frame
// without it. Going back to 99 puts the tag in the future, as after a state load, and it must not
// match then either.
TEST(WsTags, ATagIsFoundTwoFramesLaterAndGoneOnTheThird) {
    install();
    wstest::wide(1);
    // The packet is in RAM before it is tagged, because the tag records a hash of the contents it
    // finds there.
    place_packet(kLink, kQuad);
    gpu_ws_tag_screen_prim(kLink, 160);
    for (uint64_t f : {100u, 101u, 102u}) {
        set_frame(f);
        // An ASSERT, since the next line reads through the pointer.
        ASSERT_NE(ws_screen_tag(), nullptr) << f;
        EXPECT_EQ(ws_screen_tag()->anchor_x, 160);
        EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    }
    set_frame(103);
    EXPECT_EQ(ws_screen_tag(), nullptr);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    set_frame(99);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "a tag from a later frame is not live";
}

// Games build new packets at addresses used before, so an address alone does not identify a
// primitive. Only the colour word differs here, with the same command and corners, and that is
// enough to break the match.
TEST(WsTags, AHashCheckedTagStopsMatchingWhenTheColourIsRewritten) {
    install();
    wstest::wide(1);
    place_packet(kLink, kQuad);
    gpu_ws_tag_screen_prim(kLink, 0);
    ASSERT_EQ(psx_ws_prim_is_tagged(), 1);
    std::vector<uint32_t> recoloured = kQuad;
    recoloured[0] = 0x28FF0000u;
    place_packet(kLink, recoloured);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    EXPECT_EQ(ws_screen_tag(), nullptr);
    // A sprite tag carries no contents: it matches whatever is there.
    wstest::sprite_tag(kLink, -7);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    int anchor = 0;
    EXPECT_EQ(ws_tagged_anchor(&anchor), 1);
    EXPECT_EQ(anchor, -7);
    EXPECT_EQ(ws_screen_tag(), nullptr) << "the screen tag answers only hash-checked entries";
}

// In mode 2 the tag call is made on a valid packet, yet the lookup does not match it. The second
// half uses another address, so nothing left from the first tag can affect the result.
TEST(WsTags, HashCheckedTagsMatchOnlyInScreenMode) {
    install();
    wstest::wide(2);
    place_packet(kLink, kQuad);
    gpu_ws_tag_screen_prim(kLink, 0);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    gpu_ws_configure(4, 3, 0, 0, 0);
    gpu_ws_tag_screen_prim(kLink + 0x100, 0);
    place_packet(kLink + 0x100, kQuad);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "mode 0 stores nothing and finds nothing";
}

// A HUD tag needs a widescreen mode and an aspect wider than 4:3; either one alone is refused.
// Each case makes two calls, the second with an address that is no multiple of 4, so the refusals
// are 1 for an accepted case and 2 otherwise. The last statistic is the frame of the latest
// accepted tag, 100 here.
TEST(WsTags, AHudTagIn43IsRefusedAndCounted) {
    struct Case {
        int mode, num, den;
        bool accepted;
    };
    const Case cases[] = {{2, 4, 3, false}, {1, 4, 3, false}, {0, 16, 9, false}, {2, 16, 9, true}, {1, 16, 9, true}};
    for (const Case &c : cases) {
        install();
        wstest::wide(c.mode, c.num, c.den);
        place_packet(kLink, kRect);
        gpu_ws_tag_hud_prim(kLink, 1);
        gpu_ws_tag_hud_prim(kLink + 2, 1); // unaligned: always refused
        uint64_t hud[6], bg[6];
        gpu_ws_get_tag_stats(hud, bg);
        EXPECT_EQ(hud[0], 2u);
        EXPECT_EQ(hud[1], c.accepted ? 1u : 2u) << c.mode << " " << c.num << ":" << c.den;
        EXPECT_EQ(hud[5], c.accepted ? 100u : 0u);
        // Both outputs start at 9, a value the lookup does not return here, so an output left
        // unwritten fails the checks on accepted cases.
        int anchor = 9, projected = 9;
        EXPECT_EQ(ws_explicit_hud_anchor_ex(&anchor, &projected), c.accepted ? 1 : 0);
        if (c.accepted) {
            EXPECT_EQ(anchor, 1);
        }
        if (c.accepted) {
            EXPECT_EQ(projected, 0);
        }
    }
}

// Each case pairs a tag call with its own lookup. Shape and parameter limits are checked in mode
// 2, where tags can be stored, and then the same packet and call are repeated in mode 1, where
// even the accepted ones must find nothing.
TEST(WsTags, TheMaskAndRectangleTagsTakeOnlyTheirShapes) {
    struct Case {
        const char *what;
        std::vector<uint32_t> words;
        // Plain function pointers, so the table can mix library functions with lambdas. Only
        // lambdas without captures convert to them.
        void (*tag)(uint32_t);
        int (*found)();
        bool accepted;
    };
    // Static, so that the lookup lambdas can use it without a capture.
    static float radius;
    const std::vector<uint32_t> shaded_quad = {0x3800FF00u, 0, 0, 0, 0, 0, 0, 0};
    const std::vector<uint32_t> sprite16 = {0x7C000000u, 0, 0};
    const Case cases[] = {
        {"reveal: textured rectangle", kRect, gpu_ws_tag_black_reveal_rect, ws_reveal_clear_tagged, true},
        {"reveal: flat quad", kQuad, gpu_ws_tag_black_reveal_rect, ws_reveal_clear_tagged, false},
        {"mask: flat quad", kQuad, gpu_ws_tag_screen_mask_quad, ws_screen_mask_tagged, true},
        {"mask: shaded quad", shaded_quad, gpu_ws_tag_screen_mask_quad, ws_screen_mask_tagged, false},
        {"feedback: 16x16 sprite is no 64h-67h", sprite16, gpu_ws_tag_feedback_rect, ws_feedback_rect_tagged, false},
        {"feedback: textured rectangle", kRect, gpu_ws_tag_feedback_rect, ws_feedback_rect_tagged, true},
        {"radial 64: shaded quad",
         shaded_quad,
         [](uint32_t p) { gpu_ws_tag_radial_screen_mask_quad(p, 64.0f); },
         [] { return ws_radial_screen_mask_tagged(&radius); },
         true},
        {"radial 0.5",
         kQuad,
         [](uint32_t p) { gpu_ws_tag_radial_screen_mask_quad(p, 0.5f); },
         [] { return ws_radial_screen_mask_tagged(&radius); },
         false},
        {"radial infinity",
         kQuad,
         [](uint32_t p) { gpu_ws_tag_radial_screen_mask_quad(p, std::numeric_limits<float>::infinity()); },
         [] { return ws_radial_screen_mask_tagged(&radius); },
         false},
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(2);
        place_packet(kLink, c.words);
        c.tag(kLink);
        EXPECT_EQ(c.found(), c.accepted ? 1 : 0) << c.what;
        // Native-wide tags need native-wide mode.
        install();
        wstest::wide(1);
        place_packet(kLink, c.words);
        c.tag(kLink);
        EXPECT_EQ(c.found(), 0) << c.what << " in screen mode";
    }
}

// A strip needs a width from 1 to 256, no wider than its period, and a period up to 4096. Cases
// sit on both sides of the limits: 4096 with 256 is stored, while 257 wide or a period of 4097 is
// refused. A width of 16 in a period of 8 fails because the copies would overlap.
TEST(WsTags, StripAndRepeatTagsRefuseOutOfRangeParameters) {
    struct Strip {
        int period, width;
        bool stored;
    };
    for (const Strip &c : {Strip{16, 0, false}, Strip{300, 257, false}, Strip{4097, 8, false}, Strip{8, 16, false},
                           Strip{4096, 256, true}, Strip{16, 1, true}}) {
        install();
        wstest::wide(1);
        place_packet(kLink, kRect);
        gpu_ws_tag_tiled_strip(kLink, 10, c.period, c.width);
        const WsScreenTag *t = ws_screen_tag();
        EXPECT_EQ(t != nullptr, c.stored) << c.period << " " << c.width;
        if (t) {
            EXPECT_EQ((std::vector<int>{t->anchor_x, t->repeat_period, t->repeat_width}),
                      (std::vector<int>{10, c.period, c.width}));
        }
    }
    // Size words hold the height in the upper half and the width in the lower. 0x001000C0 is 192 x
    // 16, and 0x01FF0100 is 256 x 511, the largest accepted here; a height of 512 is refused. The
    // repeat count may run from 1 to 4096.
    struct Repeat {
        uint32_t uv, size;
        int count;
        bool stored;
    };
    // u 0x40 + width 0xC0 ends at 256 exactly; one more pixel does not fit.
    for (const Repeat &c : {Repeat{0x40, 0x001000C0u, 4, true}, Repeat{0x41, 0x001000C0u, 4, false},
                            Repeat{0, 0x00100010u, 0, false}, Repeat{0, 0x00100010u, 4097, false},
                            Repeat{0, 0x02000010u, 1, false}, Repeat{0, 0x01FF0100u, 4096, true}}) {
        install();
        wstest::wide(2);
        place_packet(kLink, {0x64808080u, 0, c.uv, c.size});
        gpu_ws_tag_repeat_rect(kLink, c.count);
        int count = 0;
        EXPECT_EQ(ws_repeat_rect_tagged(&count), c.stored ? 1 : 0) << std::hex << c.uv << " " << c.size;
        if (c.stored) {
            EXPECT_EQ(count, c.count);
        }
    }
}

// Semi-transparency is bit 1 of the command byte, so 2Ah and 66h are the refused twins of 28h and
// 64h. The kind tells accepted shapes apart: 0 for a polygon and 1 for a rectangle. Refused calls
// still count in the first statistic, with the second counting the refusals.
TEST(WsTags, BackgroundTagsTakeOpaquePolygonsAndTexturedRectangles) {
    struct Case {
        std::vector<uint32_t> words;
        bool accepted;
        int kind;
    };
    const Case cases[] = {
        {kQuad, true, 0},
        {{0x2A00FF00u, 0, 0, 0, 0}, false, 0}, // semi-transparent
        {kRect, true, 1},
        {{0x6600FF00u, 0, 0, 0}, false, 0},    // semi-transparent rectangle
    };
    for (const Case &c : cases) {
        install();
        wstest::wide(2);
        place_packet(kLink, c.words);
        gpu_ws_tag_background_prim(kLink);
        int kind = -1;
        EXPECT_EQ(ws_background_tagged(&kind), c.accepted ? 1 : 0) << std::hex << c.words[0];
        if (c.accepted) {
            EXPECT_EQ(kind, c.kind);
        }
        uint64_t hud[6], bg[6];
        gpu_ws_get_tag_stats(hud, bg);
        EXPECT_EQ(bg[0], 1u);
        EXPECT_EQ(bg[1], c.accepted ? 0u : 1u);
    }
}

// One packet has one slot holding both a HUD side and a world role. Writing one role keeps the
// other if the slot was written in the same frame, and clears it if the slot is older, since the
// packet memory may by then hold something else.
TEST(WsTags, RoleTagsKeepTheOtherRoleOnlyWithinTheFrame) {
    install();
    wstest::wide(2);
    place_packet(kLink, kRect);
    // A side of -1 returns -1, the same value that the end marker returns as a refusal at the
    // bottom. The role is therefore read back to show that this tag was stored.
    EXPECT_EQ(gpu_ws_tag_hud_primitive(kLink, -1), -1);
    int hud = 0, world = 0;
    ASSERT_EQ(ws_primitive_role(&hud, &world), 1);
    EXPECT_EQ(hud, -1) << "a negative side is stored as the left one";
    const int r = gpu_ws_tag_world_primitive(kLink, 1);
    // The low byte of the result is the side and the bits above it identify the slot, which is how
    // the later check can tell that the slot was reused.
    EXPECT_EQ(r & 0xFF, 1);
    ws_primitive_role(&hud, &world);
    EXPECT_EQ(hud, -1) << "same frame: the HUD side stays";
    EXPECT_EQ(world, 1);
    set_frame(101);
    const int h = gpu_ws_tag_hud_primitive(kLink, 1);
    EXPECT_EQ(h & 0xFF, 1);
    EXPECT_EQ(h & ~0xFF, r & ~0xFF) << "the same slot";
    ws_primitive_role(&hud, &world);
    EXPECT_EQ(hud, 1);
    EXPECT_EQ(world, 0) << "written in an earlier frame: cleared";
    EXPECT_EQ(gpu_ws_tag_hud_primitive(0xFFFFFFFCu, 1), -1) << "the end marker is no packet";
}

TEST(WsTags, InsertsReuseStaleSlotsAndTheHomeSlotWhenAllAreFresh) {
    install();
    wstest::wide(1);
    // Nine packets whose keys share one home slot (4096 slots of 4 bytes).
    std::vector<uint32_t> links;
    // A step of 0x4000 is 4096 slots times 4 bytes, so every key comes back to the same home slot
    // and the packets have to compete for its neighbours.
    for (uint32_t i = 0; i < 9; i++) links.push_back(0x00030000u + i * 0x4000u);
    // Eight packets fill the slots an insert may try, all in the same frame, so none is stale when
    // the ninth arrives.
    for (size_t i = 0; i < 8; i++) {
        place_packet(links[i], kQuad);
        gpu_ws_tag_screen_prim(links[i], static_cast<int32_t>(i));
    }
    place_packet(links[8], kQuad);
    gpu_ws_tag_screen_prim(links[8], 8); // all fresh: the home slot goes
    // Placing a packet again also makes it the one the lookup asks about. The contents are the
    // same each time, so the hash cannot be what fails here.
    place_packet(links[0], kQuad);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0) << "the home slot's packet was overwritten";
    place_packet(links[8], kQuad);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
    // A neighbour of the home slot has to survive, which shows that the ninth insert evicted just
    // one entry.
    place_packet(links[1], kQuad);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 1);
}

// A mark made at frame 100 is recent up to and including 108. Marks are dropped while tracking is
// off, so the same position is noted again once it is on. Any non-zero switch value is taken as 1.
TEST(WsTags, GteScreenMarksAreRecentFor8Frames) {
    install();
    wstest::wide(1);
    gpu_ws_note_gte_sxy(10, 20);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(10, 20), 0) << "tracking off";
    EXPECT_EQ(gpu_ws_set_gte_sxy_tracking(7), 1);
    gpu_ws_note_gte_sxy(10, 20);
    // Positions are kept modulo 1024 and 512, so -512 becomes 512 and -256 becomes 256. Negative
    // screen coordinates need no range check, but share a mark with the position they wrap to.
    gpu_ws_note_gte_sxy(-512, -256);
    set_frame(108);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(10, 20), 1);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(512, 256), 1) << "positions wrap to the 1024 x 512 grid";
    EXPECT_EQ(gpu_ws_gte_sxy_recent(11, 20), 0);
    set_frame(109);
    EXPECT_EQ(gpu_ws_gte_sxy_recent(10, 20), 0);
}

// The state is saved before the tag exists, so loading it must make the tag disappear. A pass that
// is rolled back then leaves no tags behind.
TEST(WsTags, ARenderPassRollbackRestoresTheTagsAndAResetClearsThem) {
    install();
    wstest::wide(1);
    place_packet(kLink, kQuad);
    // The size is asked for at run time, because the caller owns the buffer and the save writes
    // that many bytes.
    std::vector<unsigned char> saved(ws_presentation_state_bytes());
    ws_presentation_state_save(saved.data());
    gpu_ws_tag_screen_prim(kLink, 3);
    ASSERT_EQ(psx_ws_prim_is_tagged(), 1);
    ws_presentation_state_load(saved.data());
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
    // Tagged a second time so that the reset has something to clear; the load above had already
    // removed the first tag.
    gpu_ws_tag_screen_prim(kLink, 3);
    gpu_reset_state(0);
    // The packet is placed again after the reset, so the 0 below comes from the missing tag and
    // not from missing packet contents.
    place_packet(kLink, kQuad);
    EXPECT_EQ(psx_ws_prim_is_tagged(), 0);
}

} // namespace

// Guest-code site tables: physical addresses, sorted lists with their cap
// and message, record lists matched by address and instruction word, the
// small lists and immediates, and the refusals that keep the old tables.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "config/startup_config.h"
#include "host/session_apply.h"
#include "support/test_support.h"
#include "widescreen/widescreen.h"
#include "widescreen/ws_sites.h"

namespace {

namespace fs = std::filesystem;

// Loads game.toml text and pushes it as the host does at start; a
// refused file returns the loader's code and pushes nothing.
int load_game_toml(const std::string &extra) {
    qvtest::TempDir tmp;
    std::ofstream(tmp.path() / ".gitignore") << "";
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the loader opens it. The extra text comes last and may open tables of its
    // own.
    std::ofstream(tmp.path() / "game.toml")
        << "[game]\nname = \"Tovalin\"\nid = \"SLUS_000.01\"\nexe = \"GAME.EXE\"\nload_address = \"80010000\"\n"
           "entry_pc = \"80010000\"\ntext_size = \"30000\"\nstack_base = \"801FFF00\"\n"
           "[recompiler]\nseeds = \"seeds.txt\"\n"
        << extra;
    QuorvalenV4::HostRuntimeConfig cfg;
    cfg.exe_dir = tmp.path();
    QuorvalenV4::LaunchOptions args;
    // The path is given outright, so the loader takes this file and has no need to search for one.
    args.has_game_path = true;
    args.game_path = (tmp.path() / "game.toml").string();
    const int code = QuorvalenV4::find_and_load_game_config(args, {}, cfg);
    // -1 means that the file was accepted and start-up goes on. With another code both calls below
    // are skipped, so no setter runs and the tables stay as they were.
    if (code == -1) {
        // The callback returns null for whatever name it is asked, so nothing from the machine
        // running the test gets in through it.
        QuorvalenV4::resolve_game_config(cfg, [](const char *) -> const char * { return nullptr; });
        QuorvalenV4::apply_game_config(cfg);
    }
    return code;
}

// A fatal check needs a function returning void, which is why this wraps the loader. On failure it
// ends only this helper, and the calling test goes on.
void push_game_toml(const std::string &extra) { ASSERT_EQ(load_game_toml(extra), -1); }

TEST(WsSites, AGameTomlSiteIsFoundInEverySegmentView) {
    // The lists mix forms on purpose: the screen-x addresses are not in ascending order, one is
    // not word-aligned, and the bltz site is written with an A0 address.
    push_game_toml("[widescreen.cull]\nscreen_x_sites = [\"80012345\", \"80012300\"]\n"
                   "bltz_sites = [\"A0020000\"]\nclip_edge_x_load_sites = [\"80030000\"]\n"
                   "[[widescreen.cull.keep]]\naddress = \"80040000\"\nexpected = \"28420140\"\nresult = 1\n"
                   "[[widescreen.signed_x_bound]]\naddress = \"80050000\"\nexpected = \"24040140\"\n"
                   "[widescreen.backdrop]\nx_sites = [\"80060000\"]\n");
    // The three prefixes are views of the same physical memory, so a site written in one of them
    // has to be found through all three.
    for (uint32_t seg : {0x00000000u, 0x80000000u, 0xA0000000u}) {
        EXPECT_EQ(psx_ws_is_cull_screen_x_site(seg | 0x00012345u), 1) << std::hex << seg;
        EXPECT_EQ(psx_ws_is_cull_bltz_site(seg | 0x00020000u), 1);
        EXPECT_EQ(psx_ws_is_backdrop_site(seg | 0x00060000u), 1);
        EXPECT_EQ(psx_ws_is_signed_x_bound_site(seg | 0x00050000u, 0x24040140u), 1);
        ASSERT_NE(ws_cull_keep_find(seg | 0x00040000u, 0x28420140u), nullptr);
    }
    // The match is exact: an address one byte below or above a listed site is no site.
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80012344u), 0);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80012301u), 0);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320) << "no width given";
    const uint32_t addr = 0x80040010u, word = 0x28420140u;
    // Goes through the setter directly, which reduces the result to 0 or 1. This call also
    // replaces the keep list loaded from the file.
    const int32_t five = 5;
    gpu_ws_set_cull_keep_sites(&addr, &word, &five, 1);
    EXPECT_EQ(ws_cull_keep_find(addr, word)->result, 1u) << "a result of 5 is stored as 1";
}

TEST(WsSites, ARecordSiteMatchesOnlyItsInstructionWord) {
    // SLTU $2,$4,$5 and SLTU $2,$4,$6 at one address, as when different code is loaded there at
    // different times. A lookup has to go on past the first record whose address fits.
    const uint32_t addr[2] = {0x80070000u, 0x80070000u}, word[2] = {0x0085102Bu, 0x0086102Bu};
    gpu_ws_set_packed_x_sites(addr, word, 2);
    EXPECT_EQ(ws_packed_x_find(0x00070000u, 0x0085102Bu), ws_packed_x_find(0x80070000u, 0x0085102Bu));
    ASSERT_NE(ws_packed_x_find(0x80070000u, 0x0086102Bu), nullptr) << "the second record of the address";
    EXPECT_EQ(ws_packed_x_find(0x80070000u, 0x0087102Bu), nullptr) << "other code loaded there";
    // The immediate is part of the word, so a load of 321 does not match a record made for 320.
    EXPECT_EQ(psx_ws_is_signed_x_bound_site(0x80050000u, 0x24040141u), 0);
    const int32_t flags[1] = {7}, halves[1] = {160};
    gpu_ws_set_cull_scale_sites(addr, word, flags, halves, 1);
    ASSERT_NE(ws_cull_scale_find(0x80070000u, 0x0085102Bu), nullptr);
    // The flag of 7 is stored as 1, so a reader may compare it with 1.
    EXPECT_EQ(ws_cull_scale_find(0x80070000u, 0x0085102Bu)->operand_rt, 1u);
}

TEST(WsSites, ASortedListKeepsTheFirst256GivenAndSaysSoOnce) {
    std::vector<uint32_t> sites;
    // Descending input tells apart cutting before sorting and cutting after it. Entries 0 to 255
    // are the addresses with offsets 4 * 299 down to 4 * 44. Sorting first would have kept the
    // lowest ones instead.
    for (uint32_t i = 0; i < 300; i++) sites.push_back(0x80100000u + 4 * (299 - i)); // descending
    qvtest::StderrCapture err;
    // The setter returns how many sites it stored, not how many it was given.
    EXPECT_EQ(gpu_ws_set_cull_screen_x_sites(sites.data(), 300), 256);
    const std::string msg = err.take();
    // Compares the whole output, so a second copy of the message would fail here as well.
    EXPECT_EQ(msg, "[widescreen] screen_x_sites: 300 sites exceed the interpreter cap of 256; sites past the cap "
                   "stay vanilla in interpreted code\n");
    // The first 256 given are the highest addresses.
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80100000u + 4 * 299), 1);
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80100000u + 4 * 44), 1);
    // Offset 4 * 43 belongs to the 257th entry given, the first one past the cap.
    EXPECT_EQ(psx_ws_is_cull_screen_x_site(0x80100000u + 4 * 43), 0);
    // Duplicates are stored once; the bias-lower kind drops silently.
    const uint32_t dup[4] = {0x80000010u, 0xA0000010u, 0x00000010u, 0x80000008u};
    // Three of the four addresses are views of physical 0x10, so only 0x10 and 0x08 remain.
    EXPECT_EQ(gpu_ws_set_depth_cull_sites(dup, 4), 2);
    // A null list counts as empty whatever its count says, and it still replaces the two sites
    // stored just before.
    EXPECT_EQ(gpu_ws_set_depth_cull_sites(nullptr, 4), 0);
    EXPECT_EQ(psx_ws_is_cull_depth_site(0x10u), 0) << "a setter replaces its list";
    qvtest::StderrCapture quiet;
    EXPECT_EQ(gpu_ws_set_bias_lower_cull_sites(sites.data(), 300), 256);
    EXPECT_EQ(quiet.take(), "");
    // The result adds up the three lists: 2 after removing duplicates, 1, and 0 for the null list
    // with a count of -1.
    EXPECT_EQ(gpu_ws_set_explicit_cull_sites(dup, 4, dup, 1, nullptr, -1), 3);
}

TEST(WsSites, TooManyMaskedRejectSitesAndABadNclipCallLeaveTheProcessRunning) {
    const uint32_t good_addr[1] = {0x80080000u}, good_word[1] = {0x04400003u};
    ASSERT_EQ(psx_mod_set_native_wide_nclip_sites(good_addr, good_word, 1), 1);
    // Marks a site that is already in the table. The loop below checks that this mark outlives a
    // refused call too.
    ASSERT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80080000u, 0x04400003u), 1);
    struct Case {
        const char *what;
        std::vector<uint32_t> addr, words;
        int count;
    };
    // One bad record refuses the whole call: the first case opens with a valid BLTZ, and even that
    // one is not installed. The count of 257 comes with vectors of one element, so it has to be
    // refused before the lists are read.
    const Case cases[] = {
        {"an ADDIU is no branch", {0x80090000u, 0x80090004u}, {0x04400003u, 0x24420001u}, 2},
        {"BLEZ with rt set", {0x80090000u}, {0x18A10003u}, 1},
        {"count past 256", {0x80090000u}, {0x04400003u}, 257},
        {"negative count", {0x80090000u}, {0x04400003u}, -1},
    };
    for (const Case &c : cases) {
        qvtest::StderrCapture err;
        EXPECT_EQ(psx_mod_set_native_wide_nclip_sites(c.addr.data(), c.words.data(), c.count), 0) << c.what;
        // rfind with position 0 tests whether the text starts with this prefix.
        EXPECT_EQ(err.take().rfind("[widescreen] invalid native-wide NCLIP site ", 0), 0u) << c.what;
        // Starts at 0 so that the 1 expected below can only come from the lookup.
        int previous = 0;
        ASSERT_NE(ws_nclip_find(0x00080000u, 0x04400003u, &previous), nullptr) << c.what << ": old table kept";
        EXPECT_EQ(previous, 1);
        EXPECT_EQ(ws_nclip_find(0x00090000u, 0x04400003u, nullptr), nullptr) << c.what;
    }
    // The word is a well-formed BLEZ $5, so the address, 2 bytes off a word boundary, is the only
    // reason to refuse it.
    const uint32_t zero_addr[1] = {0x80090002u}, zero_word[1] = {0x18A00003u};
    qvtest::StderrCapture err;
    EXPECT_EQ(psx_mod_set_native_wide_nclip_zero_sites(zero_addr, zero_word, 1), 0) << "unaligned";
    // The word was accepted above at another address, but this address is not in the table, and
    // marking does not add a site.
    EXPECT_EQ(psx_mod_set_native_wide_nclip_previous_site(0x80090000u, 0x04400003u), 0) << "no such site";

    // Unlike the NCLIP setter, this one does not refuse a list that is too long: it keeps the
    // first 256 records, so index 255 is found and index 256 is not.
    std::vector<uint32_t> addr(257), expected(257, 0x14400002u), masks(257, 4);
    for (uint32_t i = 0; i < 257; i++) addr[i] = 0x800A0000u + 4 * i;
    gpu_ws_set_masked_reject_sites(addr.data(), expected.data(), masks.data(), 257);
    // The capture has been running since the NCLIP calls, so the text is searched for and not
    // compared as a whole.
    EXPECT_NE(err.take().find("masked_reject: 257 sites exceed the interpreter cap of 256"), std::string::npos);
    EXPECT_NE(ws_masked_reject_find(0x800A0000u + 4 * 255, 0x14400002u), nullptr);
    EXPECT_EQ(ws_masked_reject_find(0x800A0000u + 4 * 256, 0x14400002u), nullptr) << "past the cap: vanilla";
    // A negative count empties the table, even though the lists passed with it are valid.
    gpu_ws_set_masked_reject_sites(addr.data(), expected.data(), masks.data(), -3);
    EXPECT_EQ(ws_masked_reject_find(0x800A0000u, 0x14400002u), nullptr);
}

TEST(WsSites, AGameTomlWithTooManyMaskedRejectSitesIsRefusedNamingItAndTheOldTableStays) {
    const std::string one = "[[widescreen.cull.masked_reject]]\naddress = \"80030010\"\nexpected = \"14400002\"\n"
                            "reject_mask = \"4\"\n";
    // Installs one site through the same route, so that there is an old table for the refused file
    // to leave alone.
    push_game_toml(one);
    ASSERT_NE(ws_masked_reject_find(0x80030010u, 0x14400002u), nullptr);
    std::string many;
    // 257 records are one more than the limit. The addresses start at 0x80040000 and so stay clear
    // of the site already loaded.
    for (int i = 0; i < 257; i++) {
        char addr[16];
        std::snprintf(addr, sizeof addr, "%08X", 0x80040000u + 4u * static_cast<uint32_t>(i));
        many += std::string("[[widescreen.cull.masked_reject]]\naddress = \"") + addr +
                "\"\nexpected = \"14400002\"\nreject_mask = \"4\"\n";
    }
    qvtest::StderrCapture err;
    // The loader refuses the whole file where the setter would cut the list short, so not even the
    // first 256 records arrive.
    EXPECT_EQ(load_game_toml(many), 1);
    const std::string msg = err.take();
    EXPECT_NE(msg.find("game.toml: [[widescreen.cull.masked_reject]] lists 257 sites; at most 256 are supported"),
              std::string::npos)
        << msg;
    EXPECT_NE(ws_masked_reject_find(0x80030010u, 0x14400002u), nullptr) << "the old table stays";
    // The first address of the refused list would be present if the records had been applied one
    // by one until the limit.
    EXPECT_EQ(ws_masked_reject_find(0x80040000u, 0x14400002u), nullptr);
}

TEST(WsSites, SmallListsImmediatesAndScalarsKeepTheirBounds) {
    const uint32_t kinds[3] = {5, 3, 4};
    // Each site takes four entries from the fold and register lists, so 12 entries serve three
    // sites.
    const uint32_t folds[12] = {1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10, 11};
    const uint32_t regs[12] = {40, 9, 10, 11, 12, 45, 14, 0, 1, 2, 3, 4};
    const uint32_t consumers[3] = {0x80000100u, 0x80000200u, 0x80000300u};
    gpu_ws_set_sxy_cull_sites(kinds, folds, folds, regs, consumers, consumers, 3);
    int n = 0;
    const WsSxyCullSite *sxy = ws_sxy_cull_sites(&n);
    // The lists are still read by the position given, not by the position stored. The first kept
    // site was second in the input, so its registers start at entry 4, and entry 5 holds 45,
    // masked to 45 & 31 = 13.
    ASSERT_EQ(n, 2) << "a kind of 5 is skipped";
    EXPECT_EQ(sxy[0].kind, 3u);
    EXPECT_EQ(sxy[0].vertex_reg[1], 13u) << "registers masked to 0..31";

    // A null list leaves the widths alone despite its count of 2, unlike the site setters, where
    // null empties the table.
    gpu_ws_set_cull_imms(nullptr, 2, nullptr, 0);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 1) << "the defaults stay";
    EXPECT_EQ(psx_ws_is_cull_w_imm(321), 1);
    const uint32_t many[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // A real list replaces the defaults, which is why 320 is gone afterwards. Ten values are given
    // and eight are kept.
    gpu_ws_set_cull_imms(many, 10, nullptr, 0);
    EXPECT_EQ(ws_site_settings()->cull_w_n, 8);
    EXPECT_EQ(psx_ws_is_cull_w_imm(320), 0);

    std::vector<uint32_t> sites(20);
    // Twenty ascending sites, of which the entries 0 to 15 fit.
    for (uint32_t i = 0; i < 20; i++) sites[i] = 0x80001000u + 4 * i;
    gpu_ws_set_local_viewport_width_sites(sites.data(), 20);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80001000u + 4 * 15), 1);
    EXPECT_EQ(psx_ws_is_local_viewport_width_site(0x80001000u + 4 * 16), 0) << "16 kept";

    // Guard pixels are clamped and not refused: 400 becomes 256, and -5 becomes 0.
    gpu_ws_set_cull_guard_pixels(400);
    EXPECT_EQ(ws_site_settings()->cull_guard_pixels, 256);
    gpu_ws_set_activation_guard_pixels(-5);
    EXPECT_EQ(ws_site_settings()->activation_guard_pixels, 0);
    // A minimum above the maximum returns 0, yet both numbers are stored as given. The stored
    // bounds therefore do not tell whether the override was accepted.
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 100, 50), 0);
    EXPECT_EQ(ws_site_settings()->view_bounds_min, 100);
    EXPECT_EQ(ws_site_settings()->view_bounds_max, 50);
    EXPECT_EQ(gpu_ws_set_view_bounds_override(1, 50, 100), 1);
    // The 1 returned counts the stored site. A width of 0 is replaced by the default of 320.
    EXPECT_EQ(gpu_ws_set_clip_edge_x_load_sites(sites.data(), 1, 0), 1);
    EXPECT_EQ(psx_ws_clip_edge_width(), 320);
    gpu_ws_set_adaptive_backdrop_preload(1);
    EXPECT_EQ(ws_site_settings()->backdrop_margin, -2);
}

// SLTI $2, $3, imm; ADDU $5, $6, $7; SUBU $8, $6, $7; BLTZ $5.
uint32_t slti(uint32_t imm) { return 0x28620000u | imm; }
// ADDU and SUBU share the operands $6 and $7, and BLTZ tests the sum in $5. The detection relies
// on that link to recognise the pattern.
constexpr uint32_t kAddu = 0x00C72821u, kSubu = 0x00C74023u, kBltz5 = 0x04A00003u, kNop = 0;

TEST(WsSites, AutomaticDetectionNeedsAWidthAndAHeightCompare) {
    const uint32_t w[2] = {320, 321}, h[2] = {224, 241};
    // Sets both lists explicitly, since the compare constants are shared and another test may have
    // replaced the width list.
    gpu_ws_set_cull_imms(w, 2, h, 2);
    struct Case {
        std::vector<uint32_t> words;
        int has;
    };
    // Either order counts, and SLTIU counts like SLTI. Two width compares do not make up for a
    // missing height compare, and an ADDIU that carries 320 is no compare at all.
    const Case cases[] = {
        {{slti(320), kNop, slti(224)}, 1},
        {{slti(241), 0x2C620141u /* SLTIU 321 */}, 1},
        {{slti(320), slti(321)}, 0},
        {{slti(224)}, 0},
        {{0x24620140u /* ADDIU 320 */, slti(224)}, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(psx_ws_func_has_screen_cull(c.words.data(), static_cast<int>(c.words.size())), c.has);

    struct Bltz {
        std::vector<uint32_t> words;
        int index, is;
    };
    // With the branch at index 1, a difference at 3 followed by a compare at 4 is accepted, and a
    // compare at 6 is too far away. The last case asks for index 2 in a list of two words, which
    // answers 0.
    const Bltz bltz[] = {
        {{kBltz5, slti(320)}, 0, 1},                     // the compare in the delay slot
        {{kAddu, kBltz5, kNop, kSubu, slti(320)}, 1, 1}, // the sum, then difference and compare
        {{kAddu, kBltz5, kNop, slti(320), kSubu}, 1, 0}, // the compare before the difference
        {{kAddu, kBltz5, kNop, kNop, kNop, kSubu, slti(320)}, 1, 0}, // out of the four-word window
        {{kBltz5, kNop}, 0, 0},
        {{kBltz5, slti(320)}, 2, 0},
    };
    for (const Bltz &b : bltz)
        EXPECT_EQ(psx_ws_cull_bltz_at(b.words.data(), static_cast<int>(b.words.size()), b.index), b.is);
}

} // namespace

// The code-site tables of game.toml: every site kind's accept and refuse
// rules on instruction words, with the exact messages; the list limits; the
// aspect cone's rules; the screen-XY sequences' span limits and shared
// address set; the draw-distance clamps and the mod immediate sites. The
// words of the main shapes come from the cross assembler, so that a fault
// of a test-side encoder cannot hide one of the decoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "config/code_sites.h"
#include "config/game_config.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// Just a name for messages: parse() reads from memory and nothing is opened at this path.
// cull_error() and error_of() shorten it to "@" so that the expected messages stay readable.
const std::string kFile = "/port/config/game.toml";

// Assembles one instruction per line with the cross assembler (no
// reordering, no delay-slot filling) and returns the words in order.
std::vector<uint32_t> assemble(const std::vector<std::string> &lines) {
    qvtest::TempDir tmp;
    const fs::path s = tmp.path() / "shapes.s", o = tmp.path() / "shapes.o", b = tmp.path() / "shapes.bin";
    {
        // The inner block closes the stream before the assembler starts; otherwise part of the
        // source could still sit in the buffer.
        std::ofstream out(s);
        // noreorder stops the assembler from moving instructions or filling branch delay slots,
        // which would break the pairing of one line with one word. noat keeps $1 out of its macro
        // expansions.
        out << ".set noreorder\n.set noat\n";
        for (const std::string &l : lines) out << l << "\n";
    }
    // -EL selects little-endian output, and objcopy strips the object file down to the raw bytes
    // of .text. The && skips the copy when assembly fails, so the status checked below covers both
    // tools.
    const std::string cmd = "mipsel-linux-gnu-as -march=r3000 -EL -o '" + o.string() + "' '" + s.string() +
                            "' && mipsel-linux-gnu-objcopy -O binary -j .text '" + o.string() + "' '" + b.string() +
                            "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::ifstream in(b, std::ios::binary);
    // Starts as zeros, so after a failed tool or a short file the missing words are 0 and not
    // stray memory.
    std::vector<uint32_t> words(lines.size(), 0);
    // The little-endian bytes are read straight into uint32_t, which gives the right words on a
    // little-endian host. A file that is too short sets the fail bit and is reported below; extra
    // bytes at the end, such as section padding, are ignored.
    in.read(reinterpret_cast<char *>(words.data()), static_cast<std::streamsize>(words.size() * 4));
    EXPECT_TRUE(in) << "the assembler wrote " << lines.size() << " words";
    return words;
}

// The assembled shapes, by their text.
const std::map<std::string, uint32_t> &shapes() {
    // A function-local static, so the assembler runs once, at the first lookup, and later calls
    // share the map.
    static const std::map<std::string, uint32_t> m = [] {
        // Each line must assemble to exactly one word, since words are matched to lines by
        // position; a macro that expands to two would shift the entries after it. A branch to .+8
        // holds the offset 1, because MIPS counts in words from the delay slot: 4 + 1 * 4 = 8.
        const std::vector<std::string> lines = {
            "bne $2,$0,.+8",     "bltz $3,.+8",      "beq $2,$0,.+8",     "bgez $2,.+8",      "bne $2,$3,.+8",
            "sltu $4,$5,$6",     "sltu $4,$0,$6",    "slt $4,$5,$6",      "slti $2,$3,0x200", "sltiu $2,$3,5",
            "addiu $2,$3,5",     "addiu $2,$0,1",    "addiu $2,$0,1023",  "addiu $2,$0,1024", "addi $0,$0,1",
            "and $8,$4,$5",      "and $8,$8,$6",     "and $8,$8,$7",      "and $8,$8,$9",     "beq $8,$0,.+8",
            "bne $0,$8,.+8",     "bgtz $8,.+8",      "and $8,$4,$4",      "and $8,$4,$0",     "and $8,$4,$6",
            "and $0,$4,$5",      "or $8,$8,$6",      "and $9,$8,$6",      "lw $2,0($4)",      "sll $2,$4,2",
            "mult $4,$5",        "addiu $5,$4,1",    "slt $2,$3,$4",      "lui $2,0x8000",    "sw $2,4($3)",
            "addu $2,$3,$4",     "srav $2,$3,$4",    "mfhi $4",           "lh $5,2($6)",      "addiu $2,$0,0",
            "slti $2,$3,0"};
        const std::vector<uint32_t> words = assemble(lines);
        std::map<std::string, uint32_t> out;
        for (size_t i = 0; i < lines.size(); i++) out[lines[i]] = words[i];
        return out;
    }();
    return m;
}
// The text must match a line of shapes() to the character, spaces included. An unknown text
// records a failure and yields 0, so the test goes on without dereferencing end().
uint32_t W(const std::string &text) {
    const auto it = shapes().find(text);
    EXPECT_NE(it, shapes().end()) << text;
    return it == shapes().end() ? 0 : it->second;
}

// The quotes are part of the result because the tables take addresses and words as TOML strings.
// Where an expected message needs the bare digits, the tests strip the quotes with substr(1, 8).
std::string hex(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "\"%08X\"", v);
    return b;
}

toml::value parse(const std::string &text) {
    std::istringstream in(text);
    return toml::parse(in, kFile);
}

// The [widescreen.cull] table text read into a record; the message of the
// first refusal with the file written as "@", "" when accepted.
std::string cull_error(const std::string &text, GameConfig *out = nullptr) {
    // A fresh record for each call, so neither defaults nor earlier sites leak from one case to
    // the next.
    GameConfig c;
    try {
        // With the [cull] header already in place, a case can open with plain keys such as
        // guard_pixels and go on with [[cull.keep]] tables. The reader gets the table itself, and
        // its messages still say widescreen.cull.
        const toml::value doc = parse("[cull]\n" + text);
        read_widescreen_cull(doc.at("cull"), kFile, c);
    } catch (const std::exception &e) {
        std::string m = e.what();
        // Replaces each occurrence of the path. The loop ends because "@" does not contain the
        // path it searches for.
        for (size_t at; (at = m.find(kFile)) != std::string::npos;) m.replace(at, kFile.size(), "@");
        return m;
    }
    // Filled on acceptance alone; after a refusal the caller's record is as it was before.
    if (out) *out = c;
    return "";
}

// more must be whole lines, each ending in a newline. They then belong to this table, and a
// further entry can be appended directly.
std::string entry(const char *table, uint32_t address, uint32_t expected, const std::string &more = "") {
    return std::string("[[cull.") + table + "]]\naddress = " + hex(address) + "\nexpected = " + hex(expected) + "\n" +
           more;
}

struct Refusal {
    const char *what;
    std::string text;
    std::string message; // "" accepted
};
// Compares the whole message, so an accepted case must give exactly "" and a refusal must match in
// wording, address and punctuation.
void check(const std::vector<Refusal> &cases) {
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cull_error(c.text), c.message);
    }
}

TEST(CullSites, EachKindAcceptsOnlyTheInstructionShapeItsConsumerNeeds) {
    // Holds the address of most rows; a row that uses another address has to spell out its own
    // message.
    const std::string mr_msg = "@: [[widescreen.cull.masked_reject]] at 0x80012340 needs an aligned BNE reg,zero or "
                               "BLTZ reg and a nonzero reject_mask";
    const std::string px_msg = "packed_x needs aligned SLTU rd,rs,rt with nonzero registers";
    const std::string keep_msg = "@: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU";
    const std::string scale_msg = "@: [[widescreen.cull.scale]] expected must be SLT/SLTU";
    const std::string angle_msg = "@: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]";
    // A word-aligned KSEG0 address. Adding 1 or 2 makes it unaligned, and changing the top three
    // bits gives the same physical address through another segment.
    const uint32_t a = 0x80012340u;
    const std::string mask = "reject_mask = \"1\"\n";
    // 0x14000001 is a BNE of $zero against itself, written as a raw word because shapes() has no
    // such line. The rows with 1u << 6 and 3u << 6 set bits of the shift-amount field, which
    // packed_x refuses and keep accepts. Duplicates are found by physical address: 0x80012340 and
    // 0x00012340 clash, and the message names the second one as written. The two "RS" and extent
    // rows fix an order too: the operand is judged before a missing half_extent is noticed.
    check({
        {"masked_reject BNE reg,zero", entry("masked_reject", a, W("bne $2,$0,.+8"), mask), ""},
        {"masked_reject BLTZ", entry("masked_reject", a, W("bltz $3,.+8"), mask), ""},
        {"masked_reject BEQ", entry("masked_reject", a, W("beq $2,$0,.+8"), mask), mr_msg},
        {"masked_reject BGEZ", entry("masked_reject", a, W("bgez $2,.+8"), mask), mr_msg},
        {"masked_reject BNE against a register", entry("masked_reject", a, W("bne $2,$3,.+8"), mask), mr_msg},
        {"masked_reject BNE of $zero", entry("masked_reject", a, 0x14000001u, mask), mr_msg},
        {"masked_reject unaligned", entry("masked_reject", a + 2, W("bne $2,$0,.+8"), mask),
         "@: [[widescreen.cull.masked_reject]] at 0x80012342 needs an aligned BNE reg,zero or BLTZ reg and a nonzero "
         "reject_mask"},
        {"masked_reject zero mask", entry("masked_reject", a, W("bne $2,$0,.+8"), "reject_mask = \"0\"\n"), mr_msg},
        {"packed_x SLTU", entry("packed_x", a, W("sltu $4,$5,$6")), ""},
        {"packed_x SLTU from $zero", entry("packed_x", a, W("sltu $4,$0,$6")), px_msg},
        {"packed_x SLT", entry("packed_x", a, W("slt $4,$5,$6")), px_msg},
        {"packed_x SLTU with a shift amount", entry("packed_x", a, W("sltu $4,$5,$6") | (1u << 6)), px_msg},
        {"packed_x unaligned", entry("packed_x", a + 1, W("sltu $4,$5,$6")), px_msg},
        {"keep SLTI", entry("keep", a, W("slti $2,$3,0x200"), "result = 1\n"), ""},
        {"keep SLTIU", entry("keep", a, W("sltiu $2,$3,5"), "result = 0\n"), ""},
        {"keep SLT", entry("keep", a, W("slt $4,$5,$6"), "result = 0\n"), ""},
        {"keep SLT with shift-amount bits", entry("keep", a + 1, W("slt $4,$5,$6") | (3u << 6), "result = 0\n"), ""},
        {"keep ADDIU", entry("keep", a, W("addiu $2,$3,5"), "result = 0\n"), keep_msg},
        {"keep result 2", entry("keep", a, W("sltu $4,$5,$6"), "result = 2\n"),
         "@: [[widescreen.cull.keep]] result must be 0 or 1"},
        {"keep duplicate through another segment",
         entry("keep", a, W("slt $4,$5,$6"), "result = 0\n") +
             entry("keep", a & 0x1FFFFFFFu, W("slt $4,$5,$6"), "result = 1\n"),
         "@: duplicate [[widescreen.cull.keep]] address 0x00012340"},
        {"scale SLT", entry("scale", a, W("slt $4,$5,$6"), "operand = \"rt\"\nhalf_extent = 1024\n"), ""},
        {"scale SLTU, extent 1", entry("scale", a, W("sltu $4,$5,$6"), "operand = \"rs\"\nhalf_extent = 1\n"), ""},
        {"scale operand in capitals, before the missing extent", entry("scale", a, W("slt $4,$5,$6"), "operand = \"RS\"\n"),
         "@: [[widescreen.cull.scale]] operand must be rs or rt"},
        {"scale extent 0", entry("scale", a, W("slt $4,$5,$6"), "operand = \"rs\"\nhalf_extent = 0\n"),
         "@: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {"scale extent 1025", entry("scale", a, W("slt $4,$5,$6"), "operand = \"rs\"\nhalf_extent = 1025\n"),
         "@: [[widescreen.cull.scale]] half_extent must be 1..1024"},
        {"scale SLTI", entry("scale", a, W("slti $2,$3,0x200"), "operand = \"rs\"\nhalf_extent = 8\n"), scale_msg},
        {"keep and scale may share an address",
         entry("keep", a, W("slt $4,$5,$6"), "result = 0\n") +
             entry("scale", a, W("slt $4,$5,$6"), "operand = \"rs\"\nhalf_extent = 8\n"),
         ""},
        {"angle ADDIU 1", entry("angle", a, W("addiu $2,$0,1")), ""},
        {"angle ADDIU 1023", entry("angle", a, W("addiu $2,$0,1023")), ""},
        {"angle ADDI writing $zero", entry("angle", a, W("addi $0,$0,1")), ""},
        {"angle immediate 0", entry("angle", a, W("addiu $2,$0,0")), angle_msg},
        {"angle immediate 1024", entry("angle", a, W("addiu $2,$0,1024")), angle_msg},
        {"angle from a register", entry("angle", a, W("addiu $2,$3,5")), angle_msg},
        {"angle unaligned", entry("angle", a + 2, W("addiu $2,$0,1")),
         "@: cull-angle address 0x80012342 is not instruction-aligned"},
        {"angle duplicate", entry("angle", a, W("addiu $2,$0,1")) + entry("angle", a | 0xA0000000u, W("addiu $2,$0,1")),
         "@: duplicate cull-angle address 0xA0012340"},
    });
}

TEST(CullSites, RecordListsStopAtTheirLimitsAndPlainListsAndScalarsFollowTheirRules) {
    // Sites lie 4 bytes apart, so they are aligned and distinct, and the count is the one thing
    // that can be refused. With n = 257 the last one is at 0x80010000 + 4 * 256 = 0x80010400.
    auto many = [](const char *table, int n, uint32_t word, const std::string &more) {
        std::string t;
        for (int i = 0; i < n; i++) t += entry(table, 0x80010000u + 4u * static_cast<uint32_t>(i), word, more);
        return t;
    };
    const uint32_t bne = W("bne $2,$0,.+8"), sltu = W("sltu $4,$5,$6");
    // Each list is tried at 256 and at 257 to fix the limit from both sides. In the duplicate case
    // both calls to many() start at 0x80010000; the different masks do not make the sites
    // distinct.
    check({
        {"256 masked_reject", many("masked_reject", 256, bne, "reject_mask = \"4\"\n"), ""},
        {"257 masked_reject", many("masked_reject", 257, bne, "reject_mask = \"4\"\n"),
         "@: [[widescreen.cull.masked_reject]] lists 257 sites; at most 256 are supported"},
        {"256 packed_x", many("packed_x", 256, sltu, ""), ""},
        {"257 packed_x", many("packed_x", 257, sltu, ""), "packed_x supports at most 256 sites"},
        {"masked_reject duplicate", many("masked_reject", 1, bne, "reject_mask = \"4\"\n") +
                                        many("masked_reject", 1, bne, "reject_mask = \"8\"\n"),
         "@: [[widescreen.cull.masked_reject]] duplicate address 0x80010000"},
        {"clip_edge_width 0", "clip_edge_width = 0\n", "@: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"clip_edge_width 1025", "clip_edge_width = 1025\n", "@: [widescreen.cull] clip_edge_width must be 1..1024"},
        {"guard_pixels -1", "guard_pixels = -1\n", "@: [widescreen.cull] guard_pixels must be in [0, 256]"},
        {"activation_guard_pixels 257", "activation_guard_pixels = 257\n",
         "@: [widescreen.cull] activation_guard_pixels must be in [0, 256]"},
    });

    GameConfig c;
    // Loads lists that are repeated, short and empty, together with the highest guard_pixels
    // allowed, then reads the record back.
    ASSERT_EQ(cull_error("bias_sites = [\"80010000\", \"80010000\"]\nclip_edge_x_load_sites = [\"5\"]\n"
                         "screen_w_imms = []\nguard_pixels = 256\nauto_backdrop = true\n",
                         &c),
              "");
    EXPECT_EQ(c.bias_sites, (std::vector<uint32_t>{0x80010000u, 0x80010000u})) << "repeats are kept";
    EXPECT_EQ(c.clip_edge_x_load_sites, (std::vector<uint32_t>{5}));
    EXPECT_TRUE(c.screen_w_imms.empty()) << "an empty list replaces the defaults";
    // This key is absent from the text, so the defaults stay, unlike those of screen_w_imms, which
    // was given as an empty list.
    EXPECT_EQ(c.screen_h_imms, (std::vector<uint32_t>{0xE0, 0xF1}));
    // 0 is what a missing key leaves behind. Writing clip_edge_width = 0 is refused, as the case
    // above shows, so 0 can stand for "not given".
    EXPECT_EQ(c.clip_edge_width, 0);
    EXPECT_EQ(c.guard_pixels, 256u);
    EXPECT_TRUE(c.auto_backdrop);
}

// table_keys must come before sites: once a [[cull.aspect_cone.sites]] header appears, later keys
// belong to that site and no longer to the cone. The three count addresses call for three
// capacities and three masks.
std::string cone(const std::string &table_keys, const std::string &sites) {
    return "[cull.aspect_cone]\nforward_addr = \"800A0002\"\nobject_type_offset = 6\nobject_reg = 4\nx_reg = 5\n"
           "z_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"800B0000\", \"800B0002\", \"800B0004\"]\n" +
           table_keys + sites;
}
// Kept out of cone() so that a case can pass its own queue lists; giving a key twice would be a
// TOML error. The masks 1, 2 and 4 have no bit in common.
const std::string kQueues = "queue_capacities = [8, 16, 32]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n";
std::string cone_site(uint32_t address, uint32_t expected, const std::string &more = "") {
    return "[[cull.aspect_cone.sites]]\naddress = " + hex(address) + "\nexpected = " + hex(expected) + "\n" + more;
}

TEST(AspectCone, OffsetsQueuesAndSitesFollowTheirRules) {
    // The immediate 0x200 is the site's cosine threshold, 512, so this site needs no
    // cosine_threshold key.
    const std::string slti = cone_site(0x80020000u, W("slti $2,$3,0x200"));
    const std::string t = "@: [widescreen.cull.aspect_cone]";
    const std::string s = "@: [[widescreen.cull.aspect_cone.sites]]";
    // Several rows sit right on a limit. Masks 1, 2 and 3 overlap because 3 contains both other
    // bits. A reserve of 8 equals the smallest capacity and is refused, while 7 passes. The rows
    // that call replace() patch one value in a valid cone; the position comes from a second,
    // identical string, and the length passed is that of the text taken out. An SLT compares two
    // registers and has no immediate, so its threshold has to be given as a key.
    check({
        {"a plain cone", cone(kQueues, slti), ""},
        {"offsets 0, 2, 2", cone("forward_offsets = [0, 2, 2]\n" + kQueues, slti),
         t + " forward_offsets must be a permutation of [0, 2, 4] for X, Z, Y (Y is world vertical)"},
        {"two offsets", cone("forward_offsets = [0, 2]\n" + kQueues, slti),
         t + " forward_offsets must contain exactly three values"},
        {"overlapping masks", cone("queue_capacities = [8, 16, 32]\nqueue_type_masks = [\"1\", \"2\", \"3\"]\n", slti),
         t + " queue_type_masks must not overlap"},
        {"reserve equal to a capacity", cone("queue_reserve = 8\n" + kQueues, slti),
         t + " queue_reserve must be smaller than every queue capacity"},
        {"reserve below every capacity", cone("queue_reserve = 7\n" + kQueues, slti), ""},
        {"capacity 0", cone("queue_capacities = [8, 0, 32]\nqueue_type_masks = [\"1\", \"2\", \"4\"]\n", slti),
         t + " queue_capacities values must be in [1, 32767]"},
        {"odd count address",
         "[cull.aspect_cone]\nforward_addr = \"800A0002\"\nobject_type_offset = 6\nobject_reg = 4\nx_reg = 5\n"
         "z_reg = 6\ny_reg = 7\nqueue_count_addrs = [\"800B0001\", \"800B0002\", \"800B0004\"]\n" +
             kQueues + slti,
         t + " queue_count_addrs values must be halfword-aligned"},
        {"a register of 32", cone("", "").replace(cone("", "").find("y_reg = 7"), 9, "y_reg = 32") + kQueues + slti,
         t + " register indices must be in [0, 31]"},
        {"odd forward address", cone(kQueues, slti).replace(cone(kQueues, slti).find("800A0002"), 8, "800A0003"),
         t + " forward_addr must be halfword-aligned"},
        {"hysteresis 257", cone("hysteresis_pixels = 257\n" + kQueues, slti),
         t + " hysteresis_pixels and queue_reserve must be in [0, 256]"},
        {"no sites", cone(kQueues, ""), t + " requires at least one [[...sites]] entry"},
        {"an empty sites array", cone(kQueues + "sites = []\n", ""), t + " requires at least one [[...sites]] entry"},
        {"a SLTI of 0", cone(kQueues, cone_site(0x80020000u, W("slti $2,$3,0"))),
         s + " cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {"a SLT without threshold", cone(kQueues, cone_site(0x80020000u, W("slt $2,$3,$4"))),
         s + " cosine_threshold must be in [1, 1023] (and is required for SLT)"},
        {"a SLT with threshold", cone(kQueues, cone_site(0x80020000u, W("slt $2,$3,$4"), "cosine_threshold = 9\n")),
         ""},
        {"a SLTIU", cone(kQueues, cone_site(0x80020000u, W("sltiu $2,$3,5"))),
         s + " expected must be signed SLTI or SLT"},
        {"a site register of 40", cone(kQueues, cone_site(0x80020000u, W("slti $2,$3,0x200"), "x_reg = 40\n")),
         s + " x_reg must be in [0, 31]"},
        {"an unaligned site", cone(kQueues, cone_site(0x80020002u, W("slti $2,$3,0x200"))),
         "@: aspect-cone address 0x80020002 is not instruction-aligned"},
        {"a duplicate site", cone(kQueues, slti + cone_site(0x00020000u, W("slti $2,$3,0x200"))),
         "@: duplicate aspect-cone address 0x00020000"},
    });

    GameConfig c;
    // The offsets 4, 0, 2 are a valid permutation that differs from plain ascending order, so the
    // checks below can tell whether the order written is the order stored.
    ASSERT_EQ(cull_error(cone("forward_offsets = [4, 0, 2]\nhysteresis_pixels = \"x\"\n" + kQueues,
                              slti + cone_site(0x80020004u, W("slt $2,$3,$4"),
                                               "cosine_threshold = 700\nz_reg = 9\nqueue_guard = 0\n")),
                         &c),
              "");
    EXPECT_EQ(c.aspect_cone_forward_offsets[0], 4u);
    EXPECT_EQ(c.aspect_cone_forward_offsets[1], 0u);
    EXPECT_EQ(c.aspect_cone_forward_offsets[2], 2u);
    EXPECT_EQ(c.aspect_cone_hysteresis_pixels, 0u) << "a string takes the default";
    ASSERT_EQ(c.aspect_cone_sites.size(), 2u);
    EXPECT_EQ(c.aspect_cone_sites[0].cosine_threshold, 512u) << "the SLTI's immediate";
    // The first site names no z_reg and takes the 6 of the cone table; the second gives its own 9,
    // which replaces it for that site alone.
    EXPECT_EQ(c.aspect_cone_sites[0].z_reg, 6u);
    EXPECT_TRUE(c.aspect_cone_sites[0].queue_guard);
    EXPECT_EQ(c.aspect_cone_sites[1].cosine_threshold, 700u);
    EXPECT_EQ(c.aspect_cone_sites[1].z_reg, 9u);
    EXPECT_TRUE(c.aspect_cone_sites[1].queue_guard) << "an integer leaves the guard on";
    EXPECT_EQ(c.aspect_cone_queue_type_masks[2], 4u);
}

// A screen-XY entry: kind, registers, fold addresses and words, branch.
std::string sxy(const std::string &kind, const std::string &regs, const std::vector<uint32_t> &addrs,
                const std::vector<uint32_t> &words, uint32_t consumer, uint32_t branch) {
    // Joins the values into a TOML array of quoted hex strings. The address and word lists are
    // matched by position, so a test must keep both in the same order.
    auto list = [](const std::vector<uint32_t> &v) {
        std::string s = "[";
        for (size_t i = 0; i < v.size(); i++) s += (i ? ", " : "") + hex(v[i]);
        return s + "]";
    };
    return "[[cull.sxy]]\nkind = \"" + kind + "\"\nvertex_regs = " + regs + "\nfold_addresses = " + list(addrs) +
           "\nfold_expected = " + list(words) + "\nconsumer_address = " + hex(consumer) +
           "\nconsumer_expected = " + hex(branch) + "\n";
}

TEST(SxyCullSites, TheFoldAndItsBranchMustHaveTheShapeAndSpanTheEngineAnswers) {
    const uint32_t f = 0x80030000u;
    // A screen test as the game would code it: the first AND puts vertex $5 masked by $4 into $8,
    // and the next two fold in $6 and $7. What remains in $8 are the masked bits set in all three
    // vertices. The vertex_regs of a valid site are therefore 5, 6, 7, in the order the words read
    // them.
    const std::vector<uint32_t> folds = {W("and $8,$4,$5"), W("and $8,$8,$6"), W("and $8,$8,$7")};
    // Taken when $8 is zero, that is, when no masked bit is shared by every vertex.
    const uint32_t beq = W("beq $8,$0,.+8");
    const std::vector<uint32_t> at = {f, f + 4, f + 8};
    const std::string p = "@: [[widescreen.cull.sxy]] ";
    // The limits count instructions, not gaps. A fold from f to f + 60 covers 60 / 4 + 1 = 16
    // instructions and passes; f + 64 makes 17. The branch is measured from the last AND at f + 8:
    // f + 24 is 16 bytes or 4 instructions on, f + 28 is one too many. Used addresses are compared
    // without their segment, so 0xA0030008 clashes with the third AND of the first site at
    // 0x80030008. $zero may be either operand of the branch.
    check({
        {"a triangle", sxy("tri", "[5, 6, 7]", at, folds, f + 12, beq), ""},
        {"a quad", sxy("quad", "[5, 6, 7, 9]", {f, f + 4, f + 8, f + 12},
                       {folds[0], folds[1], folds[2], W("and $8,$8,$9")}, f + 16, beq),
         ""},
        {"bne of $zero against the fold", sxy("tri", "[5, 6, 7]", at, folds, f + 12, W("bne $0,$8,.+8")), ""},
        {"Tri", sxy("Tri", "[5, 6, 7]", at, folds, f + 12, beq), p + "kind must be \"tri\" or \"quad\""},
        {"a tri of four", sxy("tri", "[5, 6, 7, 9]", at, folds, f + 12, beq),
         p + "tri needs exactly 3 vertex_regs, fold_addresses and fold_expected"},
        {"register 0", sxy("tri", "[0, 5, 6]", at, folds, f + 12, beq), p + "vertex_regs: 0 is not a GPR 1..31"},
        {"a repeated register", sxy("tri", "[5, 5, 6]", at, folds, f + 12, beq), p + "vertex_regs must be distinct"},
        {"a fold stepping back", sxy("tri", "[5, 6, 7]", {f, f + 8, f + 4}, folds, f + 12, beq),
         p + "0x80030004 must follow 0x80030008"},
        {"a branch in KSEG1", sxy("tri", "[5, 6, 7]", at, folds, (f + 12) | 0x20000000u, beq),
         p + "0xA003000C must be word-aligned and in the segment of the first AND"},
        {"an unaligned fold", sxy("tri", "[5, 6, 7]", {f, f + 6, f + 8}, folds, f + 12, beq),
         p + "0x80030006 must be word-aligned and in the segment of the first AND"},
        {"a fold of 60 bytes", sxy("tri", "[5, 6, 7]", {f, f + 4, f + 60}, folds, f + 64, beq), ""},
        {"a fold of 64 bytes", sxy("tri", "[5, 6, 7]", {f, f + 4, f + 64}, folds, f + 68, beq),
         p + "the AND fold spans more than 16 instructions"},
        {"a branch 16 bytes on", sxy("tri", "[5, 6, 7]", at, folds, f + 24, beq), ""},
        {"a branch 20 bytes on", sxy("tri", "[5, 6, 7]", at, folds, f + 28, beq),
         p + "consumer_address must be within 4 instructions of the last AND"},
        {"a second site on a used address in another segment",
         sxy("tri", "[5, 6, 7]", at, folds, f + 12, beq) +
             sxy("tri", "[5, 6, 7]", {0xA0030008u, 0xA0030100u, 0xA0030104u}, folds, 0xA0030108u, beq),
         p + "address 0xA0030008 is already used by another sxy site"},
        {"a fold writing $zero", sxy("tri", "[5, 6, 7]", at, {W("and $0,$4,$5"), folds[1], folds[2]}, f + 12, beq),
         p + "the AND fold must not write $zero"},
        {"an OR in the fold", sxy("tri", "[5, 6, 7]", at, {folds[0], W("or $8,$8,$6"), folds[2]}, f + 12, beq),
         p + "fold_expected 0x" + hex(W("or $8,$8,$6")).substr(1, 8) +
             " must be `and r, ...` with the same destination as the first AND"},
        {"another destination", sxy("tri", "[5, 6, 7]", at, {folds[0], W("and $9,$8,$6"), folds[2]}, f + 12, beq),
         p + "fold_expected 0x" + hex(W("and $9,$8,$6")).substr(1, 8) +
             " must be `and r, ...` with the same destination as the first AND"},
        {"a vertex in the fold register", sxy("tri", "[8, 6, 7]", at, folds, f + 12, beq),
         p + "vertex register 8 is the fold register"},
        {"a fold not reading its vertex", sxy("tri", "[5, 9, 7]", at, folds, f + 12, beq),
         p + "fold_expected 0x" + hex(folds[1]).substr(1, 8) + " does not read vertex register 9"},
        {"a first AND of the vertex with itself",
         sxy("tri", "[4, 6, 7]", at, {W("and $8,$4,$4"), folds[1], folds[2]}, f + 12, beq),
         p + "first AND 0x" + hex(W("and $8,$4,$4")).substr(1, 8) +
             " must combine vertex register 4 with a separate mask register"},
        {"a first AND with $zero", sxy("tri", "[4, 6, 7]", at, {W("and $8,$4,$0"), folds[1], folds[2]}, f + 12, beq),
         p + "first AND 0x" + hex(W("and $8,$4,$0")).substr(1, 8) +
             " must combine vertex register 4 with a separate mask register"},
        {"a first AND with another vertex",
         sxy("tri", "[4, 6, 7]", at, {W("and $8,$4,$6"), folds[1], folds[2]}, f + 12, beq),
         p + "first AND 0x" + hex(W("and $8,$4,$6")).substr(1, 8) +
             " must combine vertex register 4 with a separate mask register"},
        {"a later AND without the fold", sxy("tri", "[5, 6, 7]", at, {folds[0], W("and $8,$4,$6"), folds[2]}, f + 12, beq),
         p + "fold_expected 0x" + hex(W("and $8,$4,$6")).substr(1, 8) +
             " must combine vertex register 6 with the fold register 8"},
        {"a BGTZ", sxy("tri", "[5, 6, 7]", at, folds, f + 12, W("bgtz $8,.+8")),
         p + "consumer_expected 0x" + hex(W("bgtz $8,.+8")).substr(1, 8) +
             " must be beq/bne of the fold register 8 against $zero"},
    });

    std::string many;
    // Sites are 0x100 bytes apart and each takes up 16, so no address is shared and the limit of
    // 64 is the one rule that the 65th breaks.
    for (uint32_t i = 0; i < 65; i++) {
        const uint32_t b = f + 0x100u * i;
        many += sxy("tri", "[5, 6, 7]", {b, b + 4, b + 8}, folds, b + 12, beq);
    }
    EXPECT_EQ(cull_error(many), "@: [[widescreen.cull.sxy]] supports at most 64 sites");
    GameConfig c;
    // Cuts the text at the last table header, which drops the 65th site and leaves exactly 64.
    ASSERT_EQ(cull_error(many.substr(0, many.rfind("[[cull.sxy]]")), &c), "");
    ASSERT_EQ(c.cull_sxy_sites.size(), 64u);
    // "tri" is stored as the number 3, its count of vertices.
    EXPECT_EQ(c.cull_sxy_sites[1].kind, 3u);
    // Index 1 is the second site, based at f + 0x100; its third AND lies 8 bytes further.
    EXPECT_EQ(c.cull_sxy_sites[1].fold_addresses[2], f + 0x108u);
    EXPECT_EQ(c.cull_sxy_sites[1].vertex_regs, (std::vector<uint32_t>{5, 6, 7}));
}

// The counterpart of cull_error() for readers that return a list. It takes any callable and drops
// what the call returns; "" means that nothing was thrown.
template <typename F> std::string error_of(F &&f) {
    try {
        f();
    } catch (const std::exception &e) {
        std::string m = e.what();
        for (size_t at; (at = m.find(kFile)) != std::string::npos;) m.replace(at, kFile.size(), "@");
        return m;
    }
    return "";
}

// reg and max are strings so that a case can give out-of-range numbers. They go into the text
// without quotes and are TOML integers there, while address and expected are quoted hex.
std::string clamp(uint32_t address, uint32_t expected, const std::string &reg, const std::string &max) {
    return "[[draw_distance.clamp]]\naddress = " + hex(address) + "\nexpected = " + hex(expected) + "\nreg = " + reg +
           "\nmax = " + max + "\n";
}

TEST(DrawDistanceClamps, SitesMustReadTheirRegisterThroughAnAluInstruction) {
    struct Case {
        const char *what;
        std::string text;
        std::string message;
    };
    const uint32_t a = 0x80040000u;
    const std::string r = "@: draw-distance clamp at 0x80040000: ";
    // The register must be a source, in rs or rt; being the destination does not count. LW and
    // MULT do read $4, but neither is accepted as an ALU instruction here. -2147483648 is the
    // lowest signed 32-bit value and passes, while 2147483648 is one above the highest. The last
    // row breaks two rules at once, a repeated physical address and reg 0, and fixes that the
    // duplicate is reported first.
    const Case cases[] = {
        {"no table", "", ""},
        {"a table without clamps", "[draw_distance]\n", ""},
        {"ADDIU reading the register", clamp(a, W("addiu $5,$4,1"), "4", "-2147483648"), ""},
        {"SLL reading through rt", clamp(a, W("sll $2,$4,2"), "4", "100"), ""},
        {"ADDIU writing the register only", clamp(a, W("addiu $5,$4,1"), "5", "100"),
         r + "expected 0x" + hex(W("addiu $5,$4,1")).substr(1, 8) + " must be an ALU instruction that reads reg 5"},
        {"LW with the register as base", clamp(a, W("lw $2,0($4)"), "4", "100"),
         r + "expected 0x" + hex(W("lw $2,0($4)")).substr(1, 8) + " must be an ALU instruction that reads reg 4"},
        {"MULT", clamp(a, W("mult $4,$5"), "4", "100"),
         r + "expected 0x" + hex(W("mult $4,$5")).substr(1, 8) + " must be an ALU instruction that reads reg 4"},
        {"reg 0", clamp(a, W("addiu $5,$4,1"), "0", "1"), r + "reg must be 1..31"},
        {"reg 32", clamp(a, W("addiu $5,$4,1"), "32", "1"), r + "reg must be 1..31"},
        {"max 2^31", clamp(a, W("addiu $5,$4,1"), "4", "2147483648"), r + "max is not a signed 32-bit value"},
        {"unaligned", clamp(a + 2, W("addiu $5,$4,1"), "4", "1"),
         "@: draw-distance clamp address 0x80040002 is not instruction-aligned"},
        {"a KUSEG alias, reported before its bad register",
         clamp(a, W("addiu $5,$4,1"), "4", "1") + clamp(0x00040000u, W("addiu $5,$4,1"), "0", "1"),
         "@: duplicate draw-distance clamp address 0x00040000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of([&] { parse_draw_distance_clamps(parse(c.text), kFile); }), c.message);
    }
    // The address is an integer in place of a string, so the error is the TOML library's own
    // type_error and not one of the reader's messages.
    EXPECT_THROW(parse_draw_distance_clamps(parse("[[draw_distance.clamp]]\naddress = 1\nexpected = \"0\"\nreg = 1\n"
                                                  "max = 1\n"),
                                            kFile),
                 toml::type_error);
    // The second clamp has the lower address, so a list sorted by address would come out in the
    // other order.
    const auto list = parse_draw_distance_clamps(
        parse(clamp(a, W("addiu $5,$4,1"), "4", "-7") + clamp(a - 4, W("sll $2,$4,2"), "4", "9")), kFile);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].address, a - 4) << "file order";
    EXPECT_EQ(list[0].max, -7);
    EXPECT_EQ(list[0].reg, 4u);

    // Tests the predicate directly, since the parser's message does not tell a wrong instruction
    // class from a register that is not read.
    struct Read {
        const char *insn;
        uint32_t reg;
        bool reads;
    };
    // True needs both an ALU instruction and the register as a source. SRAV reads its value and
    // its shift count, so $4 and $3 both count. LUI and MFHI have just a destination register. The
    // load, store, MULT and branch rows are false even though the instruction does read the
    // register asked about.
    const Read reads[] = {
        {"addiu $5,$4,1", 4, true}, {"addiu $5,$4,1", 5, false}, {"addiu $5,$4,1", 0, false},
        {"sll $2,$4,2", 4, true},   {"sll $2,$4,2", 2, false},   {"srav $2,$3,$4", 4, true},
        {"srav $2,$3,$4", 3, true}, {"addu $2,$3,$4", 3, true},  {"slt $2,$3,$4", 4, true},
        {"lui $2,0x8000", 2, false}, {"lw $2,0($4)", 4, false},  {"sw $2,4($3)", 2, false},
        {"mfhi $4", 4, false},      {"mult $4,$5", 5, false},    {"beq $8,$0,.+8", 8, false},
    };
    for (const Read &c : reads)
        EXPECT_EQ(draw_distance_clamp_reads(W(c.insn), c.reg), c.reads) << c.insn << " reg " << c.reg;
    // 0x00000021 is ADDU with $zero in every register field. A bare comparison of the fields with
    // 0 would match here, so register 0 needs a rule of its own.
    EXPECT_FALSE(draw_distance_clamp_reads(0x00000021u, 0)) << "register 0 is never read";
}

// group and values go in unquoted, as an integer and an array of integers, so a case can pass
// limits, an empty list or a value of the wrong type.
std::string immediate(uint32_t address, uint32_t expected, const std::string &group, const std::string &values) {
    return "[[mod_immediate.sites]]\naddress = " + hex(address) + "\nexpected = " + hex(expected) +
           "\ngroup = " + group + "\nvalues = " + values + "\n";
}

TEST(ModImmediateSites, SitesNeedAnImmediateInstructionInMainRamAndSixteenBitValues) {
    struct Case {
        const char *what;
        std::string text;
        std::string message;
    };
    const uint32_t a = 0x80050000u, addiu = W("addiu $2,$3,5");
    const std::string m = "@: mod_immediate site 0x80050000: ";
    // A value fits if it is a 16-bit number read either as signed or as unsigned, hence the range
    // -32768 to 65535. Main RAM is judged on the physical address: 0xA0050000 passes, 0x80800000
    // is the first byte past 8 MiB. Opcode 0x27 lies between LB (0x20) and SW (0x2B) but is still
    // refused, so a plain range check would not do. Sites are duplicates when physical address and
    // expected word both agree; one address with two different words is allowed, and a different
    // group does not separate two sites.
    const Case cases[] = {
        {"no table", "", ""},
        {"a table without sites", "[mod_immediate]\n", ""},
        {"65535 and -32768", immediate(a, addiu, "63", "[65535, -32768]"), ""},
        {"65536", immediate(a, addiu, "0", "[65536]"), m + "value 65536 does not fit 16 bits"},
        {"-32769", immediate(a, addiu, "0", "[-32769]"), m + "value -32769 does not fit 16 bits"},
        {"a value too big before a bad group", immediate(a, addiu, "99", "[70000]"), m + "value 70000 does not fit 16 bits"},
        {"KSEG2", immediate(0xC0000000u, addiu, "0", "[1]"),
         "@: mod_immediate site 0xC0000000: address is not main RAM"},
        {"past 8 MiB", immediate(0x80800000u, addiu, "0", "[1]"),
         "@: mod_immediate site 0x80800000: address is not main RAM"},
        {"KSEG1 main RAM", immediate(0xA0050000u, addiu, "0", "[1]"), ""},
        {"unaligned", immediate(a + 1, addiu, "0", "[1]"),
         "@: mod_immediate site 0x80050001: address is not instruction-aligned"},
        {"LUI", immediate(a, W("lui $2,0x8000"), "0", "[1]"), ""},
        {"LH", immediate(a, W("lh $5,2($6)"), "0", "[1]"), ""},
        {"SW", immediate(a, W("sw $2,4($3)"), "0", "[1]"), ""},
        {"opcode 0x27", immediate(a, 0x9C000000u, "0", "[1]"),
         m + "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"},
        {"SPECIAL", immediate(a, W("addu $2,$3,$4"), "0", "[1]"),
         m + "expected is not an I-type ALU/load/store instruction (ADDI..LUI or LB..SW)"},
        {"group -1", immediate(a, addiu, "-1", "[1]"), m + "group must be 0..63"},
        {"no values", immediate(a, addiu, "0", "[]"), m + "values must list at least one immediate"},
        {"sixteen values", immediate(a, addiu, "0", "[1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16]"),
         m + "at most 15 values"},
        {"one address, two words", immediate(a, addiu, "0", "[1]") + immediate(a, W("lui $2,0x8000"), "0", "[1]"), ""},
        {"one address and word through two segments",
         immediate(a, addiu, "0", "[1]") + immediate(0x00050000u, addiu, "1", "[2]"),
         "@: duplicate mod_immediate site 0x00050000"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(error_of([&] { parse_mod_immediate_sites(parse(c.text), kFile); }), c.message);
    }
    // A fraction is not rounded: the TOML library throws its type_error before the 16-bit check
    // could apply.
    EXPECT_THROW(parse_mod_immediate_sites(parse(immediate(a, addiu, "0", "[1.5]")), kFile), toml::type_error);
    const auto list = parse_mod_immediate_sites(parse(immediate(a, addiu, "7", "[65535, 3]")), kFile);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].group, 7);
    // 65535 is 0xFFFF, which reads as -1 in an int16_t. The bits written into the instruction are
    // the same either way.
    EXPECT_EQ(list[0].values, (std::vector<int16_t>{-1, 3})) << "stored as their low 16 bits";
}

// The loader reads the tables at their places in game.toml.
TEST(CodeSites, TheGameTomlLoaderReadsEveryTable) {
    // The cases above hand tables straight to their readers; here a real file goes through
    // load_game_config(), which has to find each table by its full name.
    qvtest::TempDir tmp;
    fs::create_directories(tmp.path() / "port" / "config");
    std::ofstream(tmp.path() / "port" / "CMakeLists.txt") << "";
    const fs::path file = tmp.path() / "port" / "config" / "game.toml";
    // entry() writes a header that starts with "[[cull.", 7 characters, and replace() turns it
    // into "[[widescreen.cull." to match the real file. The clamp and immediate tables are top
    // level and need no change. The stream is a temporary, so the file is complete before it is
    // loaded.
    std::ofstream(file) << "[game]\nname = \"T\"\nexe = \"G.EXE\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\n"
                           "text_size = \"1000\"\nstack_base = \"801FFF00\"\n[recompiler]\nseeds = \"s.txt\"\n"
                           "[widescreen]\n[widescreen.cull]\nbias_sites = [\"80010000\"]\n"
                        << entry("angle", 0x80010010u, W("addiu $2,$0,1")).replace(0, 7, "[[widescreen.cull.")
                        << clamp(0x80010020u, W("addiu $5,$4,1"), "4", "9")
                        << immediate(0x80010030u, W("addiu $2,$3,5"), "1", "[2]");
    const GameConfig c = load_game_config(file);
    // The counts are enough here: a table that the loader did not pass on would leave its list
    // empty, and the contents are checked in the tests above.
    EXPECT_EQ(c.bias_sites.size(), 1u);
    EXPECT_EQ(c.cull_angle_sites.size(), 1u);
    EXPECT_EQ(c.draw_distance_clamps.size(), 1u);
    EXPECT_EQ(c.mod_immediate_sites.size(), 1u);
}

} // namespace

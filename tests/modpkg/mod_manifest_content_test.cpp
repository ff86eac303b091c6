// Reading the content sections of manifest.toml over real package folders:
// guarded patches with their encodings and sparse fields, resources and
// verified media, file and resource overlays, plugins, derived discs, and
// the stripping of developer-channel features.
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "modpkg/manifest_fixture.h"

using namespace QuorvalenV4;

namespace {

using namespace modtest;

// These options name no feature, so they go to the implicit legacy one, like the patches that use
// them. The ranges matter to the tests: n fills a byte exactly, neg needs an addend of 1 to become
// unsigned, and stepped can only be 0, 5 or 10.
const char kLegacyOptions[] = R"(
[[option]]
id = "n"
label = "N"
type = "integer"
min = 0
max = 255
default = 0
[[option]]
id = "neg"
label = "Neg"
type = "integer"
min = -1
max = 10
default = 0
[[option]]
id = "stepped"
label = "Stepped"
type = "integer"
min = 0
max = 10
step = 5
default = 0
)";

// place holds the target and position lines, and form holds the replacement with any further keys.
// Since form comes last and is followed by a newline, a test can add keys such as order or
// when_integer to it.
std::string patch(const std::string &place, const std::string &expected, const std::string &form) {
    return "[[patch]]\n" + place + "\nexpected = \"" + expected + "\"\n" + form + "\n";
}
// The options always come along, so a patch can refer to them at any format version and a refusal
// is about the patch, not about a missing option.
std::string legacy_patches(int fv, const std::string &patches) {
    return manifest(fv, "", std::string(kLegacyOptions) + patches);
}

// Little-endian hex of one MIPS word.
std::string le_word(uint32_t w) {
    // Eight hex digits and the terminator make 9. The shift binds tighter than the mask, so w >> 8
    // & 255 picks the second byte; 0x3c021234 becomes 3412023c.
    char text[9];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x", w & 255, w >> 8 & 255, w >> 16 & 255, w >> 24);
    return text;
}
// The opcode 15 sits in the top six bits and rt in bits 16 to 20. lui(2, 0x1234) is the word
// 0x3c021234. imm is not masked, so it has to fit in 16 bits or it would spill into the register
// field.
std::string lui(uint32_t rt, uint32_t imm) { return le_word(15u << 26 | rt << 16 | imm); }
// ORI has opcode 13 and adds the source register in bits 21 to 25: ori(2, 2, 0x5678) is
// 0x34425678. It fills the low half of the register whose high half a LUI has set.
std::string ori(uint32_t rs, uint32_t rt, uint32_t imm) { return le_word(13u << 26 | rs << 21 | rt << 16 | imm); }

TEST_F(ModManifest, PatchPositionsAndForms) {
    // Two replacement bytes, so rows that use this text need a two-byte guard unless the guard
    // itself is what they get wrong.
    const std::string lit2 = "replace = \"0000\"";
    // A raw sector has 2352 bytes, so this offset is the first one in sector 2^32, which no longer
    // fits a 32-bit sector number. The next line gives the last sector that does. The ull suffix
    // keeps the product in 64 bits.
    const std::string lba_over = std::to_string(2352ull * 4294967296ull);
    const std::string lba_last = std::to_string(2352ull * 4294967295ull);
    // An empty reason means that the manifest must be accepted. The limits come in pairs around
    // the edge: two bytes at user offset 2046 end exactly at 2048 and three cross it, while 2350
    // plus 2 ends the raw sector at 2352. At address 4294967292 four bytes reach the top of the
    // 32-bit space and five go past it. For u16le at offset 1, the value would end at 3 in a guard
    // of 2.
    const Case cases[] = {
        {"blanks and underscores", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "aa bb_cc", "replace = \"000000\"")), ""},
        {"odd digits", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "abc", lit2)), "patch expected must be non-empty hex"},
        {"empty guard", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", " _ ", lit2)), "patch expected must be non-empty hex"},
        {"not hex", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "zz", lit2)), "patch expected must be non-empty hex"},
        {"capital target", legacy_patches(1, patch("target = \"Disc\"\noffset = 0", "0000", lit2)),
         "patch target must be main_exe, disc_raw, or disc_user"},
        {"negative address", legacy_patches(1, patch("target = \"main_exe\"\naddress = -1", "0000", lit2)), "patch address is negative"},
        {"negative offset", legacy_patches(1, patch("target = \"disc_user\"\noffset = -1", "0000", lit2)), "patch offset is negative"},
        {"user sector end", legacy_patches(1, patch("target = \"disc_user\"\noffset = 2046", "0000", lit2)), ""},
        {"user sector crossed", legacy_patches(1, patch("target = \"disc_user\"\noffset = 2046", "000000", "replace = \"000000\"")),
         "disc patch may not cross a sector boundary"},
        {"raw sector end", legacy_patches(1, patch("target = \"disc_raw\"\noffset = 2350", "0000", lit2)), ""},
        {"raw sector crossed", legacy_patches(1, patch("target = \"disc\"\noffset = 2350", "000000", "replace = \"000000\"")),
         "disc patch may not cross a sector boundary"},
        {"last sector number", legacy_patches(1, patch("target = \"disc_raw\"\noffset = " + lba_last, "0000", lit2)), ""},
        {"sector number too large", legacy_patches(1, patch("target = \"disc_raw\"\noffset = " + lba_over, "0000", lit2)),
         "disc patch LBA exceeds runtime index range"},
        {"top of guest space", legacy_patches(1, patch("target = \"main_exe\"\naddress = 4294967292", "00000000", "replace = \"00000000\"")), ""},
        {"past guest space", legacy_patches(1, patch("target = \"main_exe\"\naddress = 4294967292", "0000000000", "replace = \"0000000000\"")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"address beyond 32 bits", legacy_patches(1, patch("target = \"main_exe\"\naddress = 4294967296", "00", "replace = \"00\"")),
         "main_exe patch exceeds 32-bit guest address space"},
        {"no form", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "0000", "")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"replace and empty fields", legacy_patches(4, patch("target = \"main_exe\"\naddress = 0", "0000", lit2 + "\nfields = []")),
         "patch requires exactly one of replace, replace_from, or fields"},
        {"unequal replace", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "0000", "replace = \"00\"")),
         "patch expected/replace must be equal-length non-empty hex"},
        {"replace_from too early", legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "00", "replace_from = { option = \"n\", encoding = \"u8\" }")),
         "replace_from requires format_version 2"},
        {"replace_from unknown key", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "00", "replace_from = { option = \"n\", encoding = \"u8\", size = 1 }")),
         "replace_from has unknown field: size"},
        {"unknown encoding", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "00", "replace_from = { option = \"n\", encoding = \"u24\" }")),
         "replace_from encoding is unsupported"},
        {"not an integer option", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "00", "replace_from = { option = \"zz\", encoding = \"u8\" }")),
         "replace_from must reference a same-feature integer option"},
        {"omit_when_default too early", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "00", "replace_from = { option = \"n\", encoding = \"u8\", omit_when_default = true }")),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"negative value offset", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "00", "replace_from = { option = \"n\", encoding = \"u8\", offset = -1 }")),
         "replace_from offset must not be negative"},
        {"value past the guard", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "0000", "replace_from = { option = \"n\", encoding = \"u16le\", offset = 1 }")),
         "replace_from value exceeds expected byte range"},
        {"after the last trailing check", legacy_patches(2, patch("target = \"main_exe\"\naddress = 0", "0000", "replace_from = { option = \"n\", encoding = \"u8\", offset = 1 }")), ""},
    };
    for (const auto &c : cases) {
        // All rows run through the same two lines, so the trace is what tells which row a failure
        // belongs to.
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
    ModPackage pkg;
    // The four patches differ in how they get their order. The second gives a text where a number
    // belongs and the third gives nothing, so both take their position in the list, 1 and 2; the
    // last keeps its explicit -4.
    expect_reason(legacy_patches(1, patch("target = \"main_exe\"\naddress = 0", "aa bb_cc", "replace = \"010203\"") +
                                        patch("target = \"disc\"\noffset = 0", "00", "replace = \"01\"\norder = \"late\"") +
                                        patch("target = \"disc_user\"\noffset = 0", "00", "replace = \"01\"") +
                                        patch("target = \"disc_user\"\noffset = 0", "00", "replace = \"01\"\norder = -4")),
                  "", &pkg);
    // The checks below index the list, so the test has to stop here if the count is wrong.
    ASSERT_EQ(pkg.patches.size(), 4u);
    // Blanks and underscores in the hex text are only separators: "aa bb_cc" is three bytes, which
    // is also the length the replacement must have.
    EXPECT_EQ(pkg.patches[0].expected, (std::vector<uint8_t>{0xaa, 0xbb, 0xcc}));
    EXPECT_EQ(pkg.patches[0].feature, "legacy");
    // The manifest says "disc", which is another name for the raw target, so it is measured in
    // sectors of 2352 bytes and not of 2048.
    EXPECT_EQ(pkg.patches[1].target, ModPatchTarget::disc_raw);
    EXPECT_EQ(pkg.patches[1].order, 1);
    EXPECT_EQ(pkg.patches[2].order, 2);
    EXPECT_EQ(pkg.patches[3].order, -4);
}

TEST_F(ModManifest, PatchEncodingsFitTheirOptions) {
    // The addend is written out even when it is 0, so an explicit zero has to be treated like no
    // addend; the MIPS rows depend on that.
    auto from = [](const std::string &option, const std::string &encoding, int addend) {
        return "replace_from = { option = \"" + option + "\", encoding = \"" + encoding +
               "\", addend = " + std::to_string(addend) + " }";
    };
    const std::string at0 = "target = \"main_exe\"\naddress = 0";
    // The LUI writes register 2, and the ORI reads and writes the same one. That link is what the
    // typed encoding demands of its guard bytes before it accepts the pair.
    const std::string pair = lui(2, 0x1234) + ori(2, 2, 0x5678);
    // The whole range of the option, shifted by the addend, must fit the encoding. n plus 1
    // reaches 256 and is too much for u8, while n plus 300 ends at 555 and fits u16le. neg starts
    // at -1 and fits once 1 is added, giving 0 to 11. The MIPS rows break one condition each:
    // format version, target, alignment to 4, addend, register and opcode. ADDIU is refused
    // because it sign-extends its immediate, so it does not fill the low half as ORI does.
    const Case cases[] = {
        {"u8 over 0..255", legacy_patches(3, patch(at0, "00", from("n", "u8", 0))), ""},
        {"u8 with an addend", legacy_patches(3, patch(at0, "00", from("n", "u8", 1))),
         "replace_from option range/addend does not fit encoding"},
        {"minimum -1 without addend", legacy_patches(3, patch(at0, "00", from("neg", "u8", 0))),
         "replace_from option range/addend does not fit encoding"},
        {"minimum -1 lifted by 1", legacy_patches(3, patch(at0, "00", from("neg", "u8", 1))), ""},
        {"u16le holds u8 plus 300", legacy_patches(3, patch(at0, "0000", from("n", "u16le", 300))), ""},
        {"linked pair", legacy_patches(3, patch(at0, pair, from("n", "mips_lui_ori_u32", 0))), ""},
        {"pair too early", legacy_patches(2, patch(at0, pair, from("n", "mips_lui_ori_u32", 0))),
         "typed MIPS encodings and omit_when_default require format_version 3"},
        {"pair on the disc", legacy_patches(3, patch("target = \"disc_raw\"\noffset = 0", pair, from("n", "mips_lui_ori_u32", 0))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"pair misaligned", legacy_patches(3, patch("target = \"main_exe\"\naddress = 2", pair, from("n", "mips_lui_ori_u32", 0))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"pair with addend", legacy_patches(3, patch(at0, pair, from("n", "mips_lui_ori_u32", 1))),
         "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero without an addend"},
        {"LUI into register 0", legacy_patches(3, patch(at0, lui(0, 1) + ori(0, 0, 1), from("n", "mips_lui_ori_u32", 0))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"ORI into another register", legacy_patches(3, patch(at0, lui(2, 1) + ori(2, 3, 1), from("n", "mips_lui_ori_u32", 0))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
        {"ADDIU after the LUI", legacy_patches(3, patch(at0, lui(2, 1) + le_word(9u << 26 | 2u << 21 | 2u << 16), from("n", "mips_lui_ori_u32", 0))),
         "typed MIPS encoding guard is not a linked LUI/ORI register pair"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
    // 4294967295 is the largest value of an unsigned 32-bit field, so the range fits without an
    // addend and fails with an addend of 1.
    EXPECT_TRUE(option_range_fits_encoding(0, 4294967295, ModValueEncoding::u32le, 0));
    EXPECT_FALSE(option_range_fits_encoding(0, 4294967295, ModValueEncoding::u32le, 1));
    // Adding 1 to the largest 64-bit integer would overflow. The check must answer false without
    // computing that sum in signed arithmetic; the next line asks the same at the lower end.
    EXPECT_FALSE(option_range_fits_encoding(0, INT64_MAX, ModValueEncoding::u32le, 1));
    EXPECT_FALSE(option_range_fits_encoding(INT64_MIN, 0, ModValueEncoding::u8, -1));
}

TEST_F(ModManifest, SparseFieldsAndIntegerConditions) {
    // The fields form one inline array, so list holds the inline tables with commas between them,
    // and an empty list gives the empty array that has its own reason.
    auto fields = [](const std::string &list) { return "fields = [" + list + "]"; };
    const std::string at0 = "target = \"main_exe\"\naddress = 0";
    // In little-endian order the 16-bit immediates are bytes 0 and 1 of the LUI and bytes 4 and 5
    // of the ORI. Bytes 2, 3, 6 and 7 hold opcodes and registers, which a typed MIPS field does
    // not write.
    const std::string pair = lui(4, 0) + ori(4, 4, 0);
    // Fields may touch but not share a byte. The literal 1111 takes bytes 0 and 1, so a u16le at 2
    // is fine and one at 1 overlaps. A u32le at 2 would end at 6 in a guard of 4. With the MIPS
    // pair, literals at 2 and 6 fill free bytes, while two bytes at 3 run into the immediate at 4.
    // For when_integer, lt 3 still splits 0, 5 and 10 in two, but eq 3 could not be met and is
    // refused; 11 lies outside the bounds.
    const Case cases[] = {
        {"literal then u16le", legacy_patches(4, patch(at0, "00000000", fields("{ replace = \"1111\" }, { offset = 2, option = \"n\", encoding = \"u16le\" }"))), ""},
        {"u16le over the literal", legacy_patches(4, patch(at0, "00000000", fields("{ replace = \"1111\" }, { offset = 1, option = \"n\", encoding = \"u16le\" }"))),
         "sparse patch fields overlap"},
        {"u32le past the guard", legacy_patches(4, patch(at0, "00000000", fields("{ offset = 2, option = \"n\", encoding = \"u32le\" }"))),
         "sparse patch field exceeds expected guard"},
        {"literal past the guard", legacy_patches(4, patch(at0, "0000", fields("{ offset = 1, replace = \"1111\" }"))),
         "sparse patch field exceeds expected guard"},
        {"guard bytes of a MIPS pair stay free",
         legacy_patches(4, patch(at0, pair, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 2, replace = \"0000\" }, { offset = 6, replace = \"0000\" }"))), ""},
        {"literal over a MIPS immediate",
         legacy_patches(4, patch(at0, pair, fields("{ option = \"n\", encoding = \"mips_lui_ori_u32\" }, { offset = 3, replace = \"0000\" }"))),
         "sparse patch fields overlap"},
        {"MIPS field on a misaligned pair",
         legacy_patches(4, patch(at0, "0000" + pair, fields("{ offset = 2, option = \"n\", encoding = \"mips_lui_ori_u32\" }"))),
         "sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend"},
        {"fields too early", legacy_patches(3, patch(at0, "00", fields("{ replace = \"11\" }"))),
         "sparse patch fields require format_version 4"},
        {"no fields", legacy_patches(4, patch(at0, "00", fields(""))), "sparse patch fields must not be empty"},
        {"unknown field key", legacy_patches(4, patch(at0, "00", fields("{ replace = \"11\", size = 1 }"))),
         "sparse patch field has unknown field: size"},
        {"literal and option", legacy_patches(4, patch(at0, "00", fields("{ replace = \"11\", option = \"n\" }"))),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"literal and addend", legacy_patches(4, patch(at0, "00", fields("{ replace = \"11\", addend = 1 }"))),
         "sparse patch field requires exactly one of literal replace or option encoding"},
        {"addend alone", legacy_patches(4, patch(at0, "00", fields("{ addend = 1 }"))),
         "sparse dynamic field requires option and encoding"},
        {"option without encoding", legacy_patches(4, patch(at0, "00", fields("{ option = \"n\" }"))),
         "sparse dynamic field requires option and encoding"},
        {"negative field offset", legacy_patches(4, patch(at0, "00", fields("{ offset = -1, replace = \"11\" }"))),
         "sparse patch field offset must not be negative"},
        {"dynamic field does not fit", legacy_patches(4, patch(at0, "00", fields("{ option = \"neg\", encoding = \"u8\" }"))),
         "sparse dynamic field option range/addend does not fit encoding"},
        {"lt off the grid", legacy_patches(4, patch(at0, "00", "replace = \"01\"\nwhen_integer = { option = \"stepped\", op = \"lt\", value = 3 }")), ""},
        {"eq off the grid", legacy_patches(4, patch(at0, "00", "replace = \"01\"\nwhen_integer = { option = \"stepped\", op = \"eq\", value = 3 }")),
         "when_integer equality value is not selectable"},
        {"outside bounds", legacy_patches(4, patch(at0, "00", "replace = \"01\"\nwhen_integer = { option = \"stepped\", op = \"lt\", value = 11 }")),
         "when_integer value is outside option bounds"},
        {"bad op", legacy_patches(4, patch(at0, "00", "replace = \"01\"\nwhen_integer = { option = \"stepped\", op = \"eqq\", value = 5 }")),
         "when_integer op must be eq, ne, lt, le, gt, or ge"},
        {"when_integer too early", legacy_patches(3, patch(at0, "00", "replace = \"01\"\nwhen_integer = { option = \"stepped\", op = \"eq\", value = 5 }")),
         "when_integer requires format_version 4"},
        {"when_integer unknown key", legacy_patches(4, patch(at0, "00", "replace = \"01\"\nwhen_integer = { option = \"stepped\", op = \"eq\", value = 5, x = 1 }")),
         "when_integer has unknown field: x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
    ModPackage pkg;
    // A patch may carry both kinds of condition. They are stored in separate members, so neither
    // overwrites the other even though both refer to n here.
    expect_reason(legacy_patches(4, patch(at0, "00", "replace = \"01\"\nwhen = { stepped = \"5\", n = \"3\" }\n"
                                                     "when_integer = { option = \"n\", op = \"ge\", value = 7 }")),
                  "", &pkg);
    ASSERT_EQ(pkg.patches.size(), 1u);
    EXPECT_EQ(pkg.patches[0].when_option, "n");
    // The value of a plain condition stays text as written in the manifest, whereas the integer
    // condition below is stored as a number with its operator.
    EXPECT_EQ(pkg.patches[0].when_value, "3");
    EXPECT_TRUE(pkg.patches[0].has_when_integer);
    EXPECT_EQ(pkg.patches[0].when_integer_op, ModIntegerPredicateOp::ge);
    EXPECT_EQ(pkg.patches[0].when_integer_value, 7);
}

// 64 lower-case hex digits have the shape of a SHA-256 value, which is all the reader can check
// here, as no disc is involved.
const std::string kDisc(64, 'd');
// root_extra has to come before the first table header, since in TOML a key written after
// [[target]] would belong to that table. The target carries a disc hash because overlays owned by
// a feature are refused without one.
std::string overlay_package(int fv, const std::string &sections, const std::string &root_extra = "") {
    return "format_version = " + std::to_string(fv) + "\nid = \"demo\"\nversion = \"1.0.0\"\nname = \"Demo\"\n" +
           root_extra + "\n[[target]]\ngame_id = \"SLUS-00001\"\ndisc_sha256 = \"" + kDisc + "\"\n" + kMain + sections;
}
// body ends up inside the [[resource]] table, and the closing newline lets a caller append one
// more key to the result, as the row with a default on a disc does.
std::string resource(const std::string &body) {
    return "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"R\"\n" + body + "\n";
}

TEST_F(ModManifest, ResourcesAndVerifiedMedia) {
    const std::string sha = "sha256 = \"" + std::string(64, 'a') + "\"";
    // The size is 64-bit so that values above the limits can be written as they are. The hash has
    // a valid shape in all these rows, which leaves format and size as the only reasons for a
    // refusal.
    auto media = [&](const char *format, int64_t size) {
        return resource("format = \"" + std::string(format) + "\"\nsize = " + std::to_string(size) + "\n" + sha);
    };
    // Each limit is tried at its last allowed value and at one more. The rows named too early use
    // the version just below the one required: 4 for resources, 7 for verified media, 8 for source
    // bindings and 9 for conditions. Input resources also need the prepare key at the root, so
    // most of those rows pass it, and the row without it shows the reason. A default makes sense
    // only for an ordinary resource: an input or a verified disc that names one is refused.
    const Case cases[] = {
        {"mode2 at its limit", overlay_package(8, media("psx-mode2", 1051200000)), ""},
        {"mode2 one over", overlay_package(8, media("psx-mode2", 1051200001)), "invalid verified media identity or format"},
        {"file at its limit", overlay_package(8, media("file", 536870912)), ""},
        {"file one over", overlay_package(8, media("file", 536870913)), "invalid verified media identity or format"},
        {"size 0", overlay_package(8, media("psx-disc", 0)), "invalid verified media identity or format"},
        {"directory with a size", overlay_package(8, media("directory", 10)), "invalid verified media identity or format"},
        {"uppercase hash", overlay_package(8, resource("size = 1\nsha256 = \"" + std::string(64, 'A') + "\"")),
         "invalid verified media identity or format"},
        {"media too early", overlay_package(7, resource("format = \"psx-mode2\"")), "verified media requires format_version 8"},
        {"resources too early", overlay_package(4, resource("")), "resources require format_version 5"},
        {"unknown format", overlay_package(8, resource("format = \"zip\"")), "unsupported resource format"},
        {"empty label", overlay_package(8, "[[resource]]\nfeature = \"main\"\nid = \"r\"\nlabel = \"\"\n"), "resource label is empty"},
        {"duplicate id", overlay_package(8, resource("") + resource("")), "invalid or duplicate resource id"},
        {"unknown feature", overlay_package(8, "[[resource]]\nfeature = \"x\"\nid = \"r\"\nlabel = \"R\"\n"),
         "resource references unknown feature"},
        {"default climbs out", overlay_package(8, resource("default = \"../x\"")),
         "resource default must be a safe package-relative file or folder"},
        {"default on an input", overlay_package(9, resource("default = \"x\"\ninput_only = true"), "prepare = \"maker\""),
         "resource default must be a safe package-relative file or folder"},
        {"default on a disc", overlay_package(8, media("psx-disc", 10) + "default = \"x\""),
         "resource default must be a safe package-relative file or folder"},
        {"default inside", overlay_package(8, resource("default = \"data/x.bin\"")), ""},
        {"input without preparer", overlay_package(9, resource("input_only = true")), "source inputs require a trusted preparer"},
        {"input too early", overlay_package(8, resource("input_only = true")), "source bindings require format_version 9"},
        {"shared input", overlay_package(9, resource("input_only = true\nshared_source = \"bios\""), "prepare = \"maker\""), ""},
        {"shared bad id", overlay_package(9, resource("input_only = true\nshared_source = \"Bios\""), "prepare = \"maker\""),
         "shared_source requires an input resource and valid id"},
        {"hidden and shared", overlay_package(9, resource("hidden = true\nshared_source = \"bios\"")),
         "shared_source requires an input resource and valid id"},
        {"shared alone", overlay_package(9, resource("shared_source = \"bios\"")), "shared_source requires an input resource and valid id"},
        {"shared alone too early", overlay_package(8, resource("shared_source = \"bios\"")), "source bindings require format_version 9"},
        {"conditional too early", overlay_package(9, "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n" +
                                                         resource("when = { b = \"true\" }")),
         "conditional resources require format_version 10"},
        {"texture id forms a folder name", overlay_package(8, resource("texture_game_id = \"../Other\"")),
         "resource texture_game_id must be a valid id"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expect_reason(c.text, c.reason);
    }
    // A missing size is not caught by a reason of the reader itself; the message comes from the
    // TOML library, so it is matched by the other helper.
    expect_library(overlay_package(8, resource("format = \"psx-mode2\"\n" + sha)), "key \"size\" not found");

    // A link inside the package that leads out of it.
    auto outside = tmp.file("outside");
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(next_dir());
    // next_dir() keeps naming the same folder until a manifest is read, so the link lands in the
    // package that the next line reads. The text link/x contains no climbing part, so only
    // resolving the link can show that it leaves the package.
    std::filesystem::create_directory_symlink(outside, next_dir() / "link");
    expect_reason(overlay_package(8, resource("default = \"link/x\"")),
                  "resource default must be a safe package-relative file or folder");
}

TEST_F(ModManifest, OverlayPayloadsAndSlices) {
    const std::string payload = "new bytes";
    // The hash is computed from the payload, so the two stay in step if the text is changed.
    const std::string good = fingerprint_text(payload);
    // extra follows the hash inside the same table. It can therefore add a condition or an order,
    // or a second source next to file, which is not allowed.
    auto file_overlay = [](const std::string &file, const std::string &sha, const std::string &extra = "") {
        return "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 16\nfile = \"" + file +
               "\"\nsha256 = \"" + sha + "\"\n" + extra + "\n";
    };
    // The resource declares a size of 100, and the slices are measured against that number. No
    // file for it is written in this test, so the bounds are checked on the declaration alone.
    const std::string verified = resource("size = 100\nsha256 = \"" + std::string(64, 'b') + "\"");
    // A slice takes its bytes from resource r and not from the package, so in addition to its own
    // hash it needs the one for the bytes it replaces; that key is left to the caller.
    auto slice = [](const std::string &extra) {
        return "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_raw\"\noffset = 0\nresource = \"r\"\nsha256 = \"" +
               std::string(64, 'c') + "\"\n" + extra + "\n";
    };
    const std::string expected = "expected_sha256 = \"" + std::string(64, 'e') + "\"\n";
    // Unlike the tables above, a row also says what the payload file holds, since a file overlay
    // is read and hashed while the manifest is loaded. For the slices, 10 plus 90 ends exactly at
    // 100 and is accepted, 10 plus 91 is one byte too far, and an offset of -1 or a size of 0 is
    // refused as well. The second [[target]] without a disc hash is an error only when there is an
    // overlay: with an empty array it passes.
    struct FileCase {
        const char *what;
        std::string bytes; // written as data/p.bin before the read
        std::string text;
        std::string reason;
    } cases[] = {
        {"payload", payload, overlay_package(4, file_overlay("data/p.bin", good, "when_feature = { package = \"x\", feature = \"y\", enabled = false }")), ""},
        {"empty payload", "", overlay_package(4, file_overlay("data/p.bin", fingerprint_text(""))), "overlay payload is empty"},
        {"wrong hash", payload, overlay_package(4, file_overlay("data/p.bin", fingerprint_text("other"))), "overlay payload checksum failed"},
        {"upper-case hash", payload, overlay_package(4, file_overlay("data/p.bin", std::string(64, 'A'))), "overlay hashes must be lowercase SHA-256"},
        {"climbs out", payload, overlay_package(4, file_overlay("../x", good)), "overlay file path is unsafe"},
        {"absolute", payload, overlay_package(4, file_overlay("/etc/passwd", good)), "overlay file path is unsafe"},
        {"file and resource", payload, overlay_package(10, verified + file_overlay("data/p.bin", good, "resource = \"r\"")),
         "overlay requires exactly one file or resource"},
        {"legacy package", payload, manifest(4, "", file_overlay("data/p.bin", good)), "disc overlays require explicit [[feature]] ownership"},
        {"target without disc hash", payload,
         overlay_package(4, "[[target]]\ngame_id = \"SLUS-00002\"\n" + file_overlay("data/p.bin", good)),
         "feature disc overlays require an exact disc_sha256 on every [[target]]"},
        {"empty overlay array", payload, overlay_package(4, "[[target]]\ngame_id = \"SLUS-00002\"\n", "overlay = []"), ""},
        {"when_feature extra key", payload,
         overlay_package(4, file_overlay("data/p.bin", good, "when_feature = { package = \"x\", feature = \"y\", enabled = true, z = 1 }")),
         "overlay when_feature has unknown field: z"},
        {"when_feature too early", payload,
         overlay_package(3, file_overlay("data/p.bin", good, "when_feature = { package = \"x\", feature = \"y\", enabled = true }")),
         "overlay when_feature requires format_version 4"},
        {"slice", "", overlay_package(10, verified + slice("resource_offset = 10\nsize = 90\n" + expected)), ""},
        {"slice without expected hash", "", overlay_package(10, verified + slice("size = 10\n")), "resource overlay requires expected_sha256"},
        {"slice before the file", "", overlay_package(10, verified + slice("resource_offset = -1\nsize = 10\n" + expected)),
         "overlay resource slice is out of bounds"},
        {"empty slice", "", overlay_package(10, verified + slice("size = 0\n" + expected)), "overlay resource slice is out of bounds"},
        {"slice past the end", "", overlay_package(10, verified + slice("resource_offset = 10\nsize = 91\n" + expected)),
         "overlay resource slice is out of bounds"},
        {"slice too early", "", overlay_package(9, verified + slice("size = 10\n" + expected)), "resource overlays require format_version 10"},
        {"slice of an input", "",
         overlay_package(10, resource("size = 100\ninput_only = true\nsha256 = \"" + std::string(64, 'b') + "\"") +
                                 slice("size = 10\n" + expected),
                         "prepare = \"maker\""),
         "overlay requires a verified same-feature file resource"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The file goes into the folder of the next read, so it has to be written again for each
        // row, and an empty string still creates the file.
        put("data/p.bin", c.bytes);
        expect_reason(c.text, c.reason);
    }
    put("data/p.bin", payload);
    // enabled has the wrong type here, and the failed conversion is reported in the library's
    // words, not with a reason of the reader.
    expect_library(overlay_package(4, file_overlay("data/p.bin", good, "when_feature = { package = \"x\", feature = \"y\", enabled = \"no\" }")),
                   "bad_cast");

    // A missing payload gives the file reader's message.
    std::string missing = (next_dir() / "none.bin").string();
    expect_reason(overlay_package(4, file_overlay("none.bin", good)), "cannot open " + missing);

    // A link that leads out of the package is refused before anything is read.
    put("secret", payload);
    auto secret = next_dir() / "secret";
    // The payload is real and its hash is right, but it now lies outside the package. The link is
    // then the only thing left to refuse, and the unsafe path must be the reason given.
    std::filesystem::rename(secret, tmp.file("secret"));
    std::filesystem::create_symlink(tmp.file("secret"), next_dir() / "p.bin");
    expect_reason(overlay_package(4, file_overlay("p.bin", good)), "overlay file path is unsafe");

    // Two overlays of one file; the record holds the folder-joined path and size.
    put("data/p.bin", payload);
    ModPackage pkg;
    // The folder is noted before the read, because the next one gets a different folder and the
    // path could not be compared afterwards.
    auto dir = next_dir();
    expect_reason(overlay_package(4, file_overlay("data/p.bin", good) + file_overlay("data/p.bin", good, "order = 7")), "", &pkg);
    ASSERT_EQ(pkg.overlays.size(), 2u);
    // The manifest holds a relative path, and the record holds it joined to the package folder, so
    // later users need not know where the package lies.
    EXPECT_EQ(pkg.overlays[0].file, dir / "data/p.bin");
    EXPECT_EQ(pkg.overlays[0].size, static_cast<int64_t>(payload.size()));
    // An overlay without an order takes its position in the list, 0 here, and an explicit value
    // such as 7 replaces the position.
    EXPECT_EQ(pkg.overlays[0].order, 0);
    EXPECT_EQ(pkg.overlays[1].order, 7);
}

TEST_F(ModManifest, SectionLimits) {
    // Counted on the text, before the TOML library spends time on them.
    std::string patches = manifest(1, "", "");
    // One entry above the limit of 65536. The tables are empty and would be refused one by one for
    // their missing keys, so this message shows that the count comes first.
    for (int i = 0; i < 65537; i++) patches += "[[patch]]\n";
    expect_reason(patches, "too many patch entries (at most 65536)");
    std::string overlays = featured(4, "");
    // Spaces inside the brackets are valid TOML, so the count on the text has to recognise this
    // spelling too, or the limit could be missed.
    for (int i = 0; i < 4097; i++) overlays += "[[ overlay ]]\n";
    expect_reason(overlays, "too many overlay entries (at most 4096)");
    // An inline array has no table headers to count, so it has a limit of its own. The comma left
    // after the last entry is allowed in a TOML array.
    std::string list = "[";
    for (int i = 0; i < 4097; i++) list += "{},";
    expect_reason(featured(4, "", "overlay = " + list + "]"),
                  "an inline array or table holds more than 4096 entries");

    // The payload budget is checked before a file is read.
    put("small.bin", "x");
    auto big = next_dir() / "big.bin";
    {
        std::ofstream(big, std::ios::binary).put(0);
    }
    // Growing the file gives it its size without writing the data. 256u << 20 is 268435456 bytes,
    // exactly the budget, so this file alone would be within it.
    std::filesystem::resize_file(big, 256u << 20);
    auto overlay = [](const char *file, const std::string &sha) {
        return "[[overlay]]\nfeature = \"main\"\ntarget = \"disc_user\"\noffset = 0\nfile = \"" + std::string(file) +
               "\"\nsha256 = \"" + sha + "\"\n";
    };
    // The one byte of small.bin brings the total to 268435457, one over the budget: the sizes of
    // all payloads are added up, not judged one at a time.
    expect_reason(overlay_package(4, overlay("small.bin", fingerprint_text("x")) + overlay("big.bin", std::string(64, '0'))),
                  "overlay payloads are too large (at most 268435456 bytes in all)");
}

TEST_F(ModManifest, PluginsAndDerivedDiscs) {
    // The id and the feature are the same for every plugin built here, so the rows differ only in
    // the netplay class and in the format version.
    auto plugin = [](const std::string &extra) {
        return "[[plugin]]\nfeature = \"main\"\nid = \"cam.free\"\n" + extra + "\n";
    };
    const std::string opt = "[[option]]\nfeature = \"main\"\nid = \"b\"\nlabel = \"B\"\ntype = \"boolean\"\n";
    const std::string sha = std::string(64, 'f');
    // No feature is named, because a derived disc belongs to the package as a whole and is
    // accepted only in a legacy one.
    auto derived = [&](const std::string &file) {
        return "[[derived_disc]]\npatch = \"" + file + "\"\npatch_sha256 = \"" + sha + "\"\noutput_size = 1000\noutput_sha256 = \"" +
               sha + "\"\n";
    };
    // A feature with a host_only plugin may have options and further host_only plugins, but a
    // plain plugin or a patch in the same feature breaks the rule, whichever comes first in the
    // manifest. The class needs format version 11, while plugins as such need 5. The derived disc
    // rows turn on the style of the package and on the patch file: gone.vcdiff is not written, and
    // the last path climbs out of the folder.
    const Case cases[] = {
        {"two host-only plugins and an option", featured(11, opt + plugin("netplay = \"host_only\"") + plugin("netplay = \"host_only\"")), ""},
        {"host-only beside a plain plugin", featured(11, plugin("netplay = \"host_only\"") + plugin("")),
         "feature main: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins"},
        {"host-only beside a patch",
         featured(11, plugin("netplay = \"host_only\"") + "[[patch]]\nfeature = \"main\"\ntarget = \"main_exe\"\naddress = 0\nexpected = \"00\"\nreplace = \"01\"\n"),
         "feature main: a netplay = \"host_only\" plugin's feature may contribute nothing but host_only plugins"},
        {"host-only too early", featured(10, plugin("netplay = \"host_only\"")), "plugin netplay = \"host_only\" requires format_version 11"},
        {"unknown class", featured(11, plugin("netplay = \"everyone\"")),
         "plugin netplay must be \"local_view\", \"input\", \"host_output\" or \"host_only\""},
        {"bad plugin id", featured(11, "[[plugin]]\nfeature = \"main\"\nid = \"Cam\"\n"), "invalid plugin id"},
        {"plugins too early", featured(4, plugin("")), "plugins require format_version 5"},
        {"plugin in a legacy package", manifest(11, "", plugin("")), "plugins require explicit [[feature]] ownership"},
        {"derived disc", manifest(11, "", derived("d.vcdiff")), ""},
        {"derived disc in a feature-style package", featured(11, derived("d.vcdiff")),
         "derived_disc is a legacy conversion artifact and may not be used by feature-style packages"},
        {"derived disc patch missing", manifest(11, "", derived("gone.vcdiff")), "derived_disc patch asset is missing: gone.vcdiff"},
        {"derived disc patch unsafe", manifest(11, "", derived("../d.vcdiff")), "derived_disc patch path is unsafe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The patch file must exist before each read, because a derived disc is refused when its
        // asset is missing. Rows without a derived disc simply ignore it.
        put("d.vcdiff", "VCD");
        expect_reason(c.text, c.reason);
    }
    ModPackage pkg;
    // The plugins sit in two features so that the flag can be seen to follow the feature: main has
    // the host_only plugin and is marked, b has a local_view one and is not.
    expect_reason(featured(11, "[[feature]]\nid = \"b\"\nname = \"B\"\n" + opt + plugin("netplay = \"host_only\"") +
                                   "[[plugin]]\nfeature = \"b\"\nid = \"view\"\nnetplay = \"local_view\"\n"),
                  "", &pkg);
    ASSERT_EQ(pkg.features.size(), 2u);
    EXPECT_TRUE(pkg.features[0].host_only);
    EXPECT_FALSE(pkg.features[1].host_only);
    ASSERT_EQ(pkg.plugins.size(), 2u);
    EXPECT_TRUE(pkg.plugins[1].local_view);
    // The second plugin gives no order and takes its position in the list of the whole package,
    // not its position within feature b.
    EXPECT_EQ(pkg.plugins[1].order, 1);
}

TEST(ModStrip, DeveloperFeaturesGoWithTheirRecords) {
    ModPackage p;
    // The developer features stand between the kept ones, so the removal has to work in the middle
    // of the lists and must leave the order of the rest unchanged.
    const char *ids[] = {"a", "dev1", "b", "dev2", "c"};
    for (const char *id : ids) {
        ModFeature f;
        f.id = id;
        // The first letter decides the channel: dev1 and dev2 are developer features, the other
        // three are stable.
        f.channel = id[0] == 'd' ? ModChannel::developer : ModChannel::stable;
        p.features.push_back(f);
        // The six lists hold different record types that share a feature member, so one generic
        // lambda fills them all. Each feature gets one record per list, which lets a single
        // expected list serve for every check.
        auto owned = [id](auto &list) { list.emplace_back().feature = id; };
        owned(p.options);
        owned(p.patches);
        owned(p.overlays);
        owned(p.plugins);
        owned(p.resources);
        owned(p.requirements);
    }
    // A kept constraint naming a removed feature stays as it is.
    ModConstraint c;
    c.feature = "a";
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = "dev1";
    // The constraint belongs to a, which is kept, and only points at dev1. Stripping goes by the
    // owner of a record and not by what the record refers to.
    p.constraints = {c};
    p.targets = {{"SLUS-00001", "", ""}};

    ASSERT_TRUE(strip_developer_features(p));
    const std::vector<std::string> kept = {"a", "b", "c"};
    // The owners are returned in list order with no sorting, so a record that was moved, doubled
    // or lost would show in the comparison.
    auto features_of = [](const auto &list) {
        std::vector<std::string> out;
        for (const auto &item : list) out.push_back(item.feature);
        return out;
    };
    std::vector<std::string> feature_ids;
    for (const auto &f : p.features) feature_ids.push_back(f.id);
    EXPECT_EQ(feature_ids, kept);
    EXPECT_EQ(features_of(p.options), kept);
    EXPECT_EQ(features_of(p.patches), kept);
    EXPECT_EQ(features_of(p.overlays), kept);
    EXPECT_EQ(features_of(p.plugins), kept);
    EXPECT_EQ(features_of(p.resources), kept);
    EXPECT_EQ(features_of(p.requirements), kept);
    ASSERT_EQ(p.constraints.size(), 1u);
    EXPECT_EQ(p.targets.size(), 1u);
    ModSelection on;
    on.features["a"] = {true, true, {}, {}};
    std::string error;
    // a is on and needs a feature that no longer exists. This counts as not enabled, so the
    // constraint fails with the usual message and does not pass unnoticed.
    EXPECT_FALSE(runtime_constraint_satisfied(p, on, p.constraints[0], &error));
    EXPECT_EQ(error, "requires dev1 to be enabled");

    // Nothing left: the package is dropped. Nothing developer: unchanged.
    ModPackage all_dev;
    all_dev.channel = ModChannel::developer;
    ModFeature implicit;
    implicit.id = "legacy";
    implicit.implicit = true;
    implicit.channel = ModChannel::developer;
    // The only feature is the implicit one on the developer channel. Once it is removed nothing is
    // left to offer, and false tells the caller to drop the package, as the scan does without
    // reporting a problem.
    all_dev.features = {implicit};
    EXPECT_FALSE(strip_developer_features(all_dev));
    EXPECT_TRUE(all_dev.features.empty());
    ModPackage plain;
    // A feature with default values is not on the developer channel, so the call returns true and
    // leaves the option where it was.
    plain.features = {ModFeature{}};
    plain.options = {ModOption{}};
    EXPECT_TRUE(strip_developer_features(plain));
    EXPECT_EQ(plain.options.size(), 1u);
}

} // namespace

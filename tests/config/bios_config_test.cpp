// BIOS profiles: the fields read with their defaults, every refusal's
// message, and the same-model lookup of the image.
#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "config/bios_config.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace QuorvalenV4;

namespace {

// Gives each test a temporary directory as the project root. A test passes profile text to write()
// or error_of() and compares the result with paths built from tmp, so no expected path depends on
// where the tests run.
class BiosProfile : public qvtest::TempDirTest {
protected:
    // Puts an empty .git beside the profile; the defaults test expects this same directory back as
    // project_root. Both streams are temporaries, closed at the end of their statements, so the
    // text is on disk before the path is returned. A second call truncates the first profile,
    // which lets one test load many texts in turn.
    fs::path write(const std::string &text) {
        std::ofstream(tmp.file(".git")) << "";
        fs::path p = tmp.file("bios.toml");
        std::ofstream(p) << text;
        return p;
    }
    // Catches std::exception, so messages from the TOML library and from the loader come back
    // alike. A profile that loads gives "(no error)", which keeps acceptance distinct from an
    // empty message.
    std::string error_of(const std::string &text) {
        try {
            load_bios_config(write(text));
        } catch (const std::exception &e) {
            return e.what();
        }
        return "(no error)";
    }
    std::string file() const { return tmp.file("bios.toml").string(); }
};

// Leaves out entry_pc, strict and the output names so that their defaults show. The lookup test
// below also edits this text by searching for the rom name, so that name must stay in it.
const char *kMinimal = "[program]\nname = \"Test\"\nrom = \"SCPH1001.BIN\"\nload_address = \"0xBFC00000\"\n"
                       "text_size = \"0x80000\"\n[recompiler]\nseeds = \"seeds.txt\"\n";

TEST_F(BiosProfile, AMinimalProfileTakesItsDefaults) {
    BiosConfig c = load_bios_config(write(kMinimal));
    EXPECT_EQ(c.config_path, tmp.file("bios.toml"));
    EXPECT_EQ(c.project_root, tmp.path());
    EXPECT_EQ(c.name, "Test");
    EXPECT_EQ(c.rom, tmp.file("SCPH1001.BIN")) << "a missing image is not an error";
    EXPECT_EQ(c.load_address, 0xBFC00000u);
    EXPECT_EQ(c.entry_pc, 0xBFC00000u) << "entry_pc defaults to load_address";
    EXPECT_EQ(c.text_size, 0x80000u);
    EXPECT_TRUE(c.strict);
    EXPECT_EQ(c.seeds, tmp.file("seeds.txt"));
    EXPECT_EQ(c.out_dir, tmp.file("generated"));
    EXPECT_EQ(c.out_stem, "SCPH1001") << "the rom's file name without .BIN";
}

TEST_F(BiosProfile, TablesKeepFileOrderAndTheirDefaults) {
    // Addresses are strings read as hexadecimal with or without 0x: "1000" becomes 0x1000, not one
    // thousand. Counts such as table_count are plain TOML integers. [game] and exe stand in here
    // for the [program] and rom of the minimal profile.
    BiosConfig c = load_bios_config(write(
        "[game]\nname = \"G\"\nexe = \"roms/x.bin\"\nload_address = \"1000\"\nentry_pc = \"1004\"\n"
        "text_size = \"10\"\n[game.image]\nsha256 = \"ab\"\nredistributable = true\n"
        "[recompiler]\nseeds = \"/abs/seeds\"\nstrict = false\nout_stem = \"stem\"\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"A0\"\nindex_reg = 9\ntable_rom_addr = \"BFC10000\"\n"
        "table_count = 4294967297\n"
        "[[recompiler.bios_vectors]]\nram_addr = \"B0\"\nindex_reg = 9\ntable_rom_addr = \"BFC20000\"\n"
        "table_count = 2\ntable_ram_addr = \"200\"\n"
        "[[recompiler.bios_aliases]]\nram_addr = \"500\"\ntarget_key = \"BFC00500\"\n"
        "[recompiler.address_model]\nnormalize_mask = \"0x1fffffff\"\n"
        "[[recompiler.address_model.copy]]\nname = \"kernel\"\nrom_lo = \"1\"\nrom_hi = \"2\"\nram_lo = \"3\"\n"
        "runtime_base = \"4\"\ndispatch_key = \"ram\"\nkernel_bless = true\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x80\"\n"
        "[[recompiler.install_slots]]\nram_addr = \"0x90\"\nlen = \"8\"\nresume = \"none\"\n"
        "[recompiler.runtime_exports]\nshell_entry_phys = \"30000\"\ndeliver_event_ret = \"1234\"\n"));
    EXPECT_EQ(c.rom, tmp.file("roms/x.bin"));
    EXPECT_EQ(c.entry_pc, 0x1004u);
    EXPECT_EQ(c.image_sha256, "ab");
    EXPECT_TRUE(c.image_redistributable);
    EXPECT_FALSE(c.strict);
    // An absolute path is kept as it is, while the relative exe path above is joined to the
    // project root.
    EXPECT_EQ(c.seeds, fs::path("/abs/seeds"));
    EXPECT_EQ(c.out_stem, "stem");
    // ASSERT_EQ stops the test on a wrong size; with EXPECT_EQ the indexing below could read past
    // the end.
    ASSERT_EQ(c.bios_vectors.size(), 2u);
    EXPECT_EQ(c.bios_vectors[0].ram_addr, 0xA0u);
    // The profile gives 4294967297, which is 2^32 + 1, so 1 remains after the cut to 32 bits.
    EXPECT_EQ(c.bios_vectors[0].table_count, 1u) << "the low 32 bits of the integer";
    EXPECT_EQ(c.bios_vectors[0].table_ram_addr, 0u);
    EXPECT_EQ(c.bios_vectors[1].table_ram_addr, 0x200u);
    ASSERT_EQ(c.bios_aliases.size(), 1u);
    EXPECT_EQ(c.bios_aliases[0].target_key, 0xBFC00500u);
    ASSERT_EQ(c.address_copies.size(), 1u);
    EXPECT_TRUE(c.address_copies[0].dispatch_ram);
    EXPECT_TRUE(c.address_copies[0].kernel_bless);
    EXPECT_EQ(c.address_copies[0].runtime_base, 4u);
    ASSERT_EQ(c.install_slots.size(), 2u);
    // The first slot gives just its ram_addr and so shows both defaults, a len of 0x10 and a
    // resume of Jalr; the second slot overrides both.
    EXPECT_EQ(c.install_slots[0].len, 0x10u);
    EXPECT_EQ(c.install_slots[0].resume, BiosInstallSlot::Resume::Jalr);
    EXPECT_EQ(c.install_slots[1].len, 8u);
    EXPECT_EQ(c.install_slots[1].resume, BiosInstallSlot::Resume::None);
    EXPECT_EQ(c.shell_entry_phys, 0x30000u);
    EXPECT_EQ(c.deliver_event_ret, 0x1234u);
}

TEST_F(BiosProfile, MessageTable) {
    const std::string f = file();
    // Ends inside the [recompiler] table, so a bare key appended after it, such as the note of the
    // last case, lands in that table.
    const std::string rec = "[recompiler]\nseeds = \"s\"\n";
    const std::string prog = "[program]\nname = \"n\"\nrom = \"r.bin\"\nload_address = \"0\"\ntext_size = \"0\"\n";
    // message is the expected start of the error, so a case can stop before text that comes from
    // the TOML parser or a byte position. In the last case the literal is split after \xe3 because
    // d and e are hex digits too and would otherwise be taken into the escape. Byte 0xE3 opens a
    // three-byte UTF-8 sequence, and the letter d cannot continue it.
    struct Case {
        std::string text, message;
    } cases[] = {
        {"[runtime]\nx = 1\n" + std::string(kMinimal),
         f + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a preference. Runtime "
             "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
             "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
             "kernel-call HLE tier.)"},
        {"[runtime]\n", f + ": a BIOS profile has no [runtime] block \xE2\x80\x94 it describes an image, not a "
                            "preference. Runtime options belong in game.toml / settings.toml. (The BIOS-dependent "
                            "HLE gating is expressed by [recompiler.runtime_exports]: shell_entry_phys enables the "
                            "boot-skip, deliver_event_ret enables the kernel-call HLE tier.)"},
        {rec, f + ": missing [program] (or [game]) block"},
        {"[game]\nname = \"n\"\n" + rec, f + ": [program] missing 'rom' or 'exe' field"},
        {prog, f + ": missing [recompiler] block"},
        {prog + "[recompiler]\n", f + ": [recompiler] missing 'seeds' field"},
        {prog + rec + "[recompiler.address_model]\nnormalize_mask = \"1FFFFFF\"\n",
         f + ": address_model.normalize_mask must be 0x1FFFFFFF"},
        {prog + rec + "[[recompiler.address_model.copy]]\nname = \"k\"\nrom_lo = \"1\"\nrom_hi = \"2\"\n"
                      "ram_lo = \"3\"\nruntime_base = \"4\"\ndispatch_key = \"RAM\"\n",
         f + ": address_model.copy 'k': dispatch_key must be \"ram\" or \"rom\", got 'RAM'"},
        {prog + rec + "[[recompiler.install_slots]]\nram_addr = \"80\"\nresume = \"jump\"\n",
         f + ": install_slots 0x00000080: resume must be \"jalr\", \"fallthrough\" or \"none\", got 'jump'"},
        {"[program\n", "TOML syntax error in " + f + ": "},
        {prog + rec + "note = 'ab\xe3" "de'\n", f + ": not UTF-8 text (byte "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        const std::string got = error_of(c.text);
        // If the error is shorter than the expected start, substr returns all of it and the
        // comparison fails, so a truncated message cannot pass.
        EXPECT_EQ(got.substr(0, c.message.size()), c.message);
    }
    // [game] has an integer as its name, yet the profile loads, because [program] is the table
    // used when both are present.
    EXPECT_EQ(error_of(prog + "[game]\nname = 1\n" + rec).find("(no error)"), 0u) << "both tables read [program] only";
    // Written out because error_of() would create a profile first, and this case needs a path with
    // no file behind it.
    try {
        load_bios_config(tmp.file("none.toml"));
        ADD_FAILURE();
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(std::string(e.what()), "config file not found: " + tmp.file("none.toml").string());
    }
}

TEST_F(BiosProfile, AMissingImageFindsADumpOfTheSameModel) {
    fs::create_directories(tmp.file("bios"));
    // The content is a single byte, so the match can rest on the file name alone. The prefix, the
    // letter case and the subdirectory all differ from the request for SCPH5501.bin.
    std::ofstream(tmp.file("bios/psx-scph5501.BIN")) << "x";
    std::ofstream(tmp.file("other-scph1001.txt")) << "x";
    struct Case {
        // found equals requested in every row but the first: the request is returned unchanged
        // when nothing matches, when the file already exists and when the path is empty.
        fs::path requested, found;
    } cases[] = {
        {tmp.file("SCPH5501.bin"), tmp.file("bios/psx-scph5501.BIN")},
        {tmp.file("SCPH1001.bin"), tmp.file("SCPH1001.bin")},  // only .bin and .rom count
        {tmp.file("scph-.bin"), tmp.file("scph-.bin")},        // an empty token matches nothing
        {tmp.file("bios/psx-scph5501.BIN"), tmp.file("bios/psx-scph5501.BIN")},
        {fs::path(), fs::path()},
    };
    for (const Case &c : cases) EXPECT_EQ(resolve_bios_rom(c.requested), c.found) << c.requested;
    // In these three names the token is the upper-cased stem after the dash, if there is one. So
    // SCPH-1001 yields just 1001, and the scph-.bin row above yields an empty token.
    EXPECT_EQ(bios_model_token("psx-scph5501.bin"), "SCPH5501");
    EXPECT_EQ(bios_model_token("SCPH1001.BIN"), "SCPH1001");
    EXPECT_EQ(bios_model_token("SCPH-1001.bin"), "1001");
    std::string text = std::string(kMinimal);
    // Both names are 12 characters long, so the replacement leaves the quotes and the rest of the
    // profile intact. The load then shows that the loader itself runs the lookup.
    text.replace(text.find("SCPH1001.BIN"), 12, "SCPH5501.bin");
    EXPECT_EQ(load_bios_config(write(text)).rom, tmp.file("bios/psx-scph5501.BIN"));
}

} // namespace

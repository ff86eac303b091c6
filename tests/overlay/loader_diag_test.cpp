// The overlay loader's native-block list and fingerprint log.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "overlay/loader_diag.h"
#include "psx_cpu.h"
#include "support/test_support.h"

namespace {

using namespace qvtest;

// Checks two process-wide diagnostic stores through their public calls: a capped list of guest
// addresses barred from native execution, and a ring of register fingerprints that can be dumped
// as JSON. The exact counts expected here need a list and a ring that nothing has filled earlier
// in the process. The CRCs pinned for zeroed and patterned registers reappear in the logged
// records and the dumped text.
TEST(NativeBlockList, HoldsSixtyFourPhysicalAddressesAndCountsHits) {
    for (uint32_t k = 0; k < PSX_NATIVE_BLOCK_CAP; k++)
        ASSERT_EQ(overlay_loader_native_block_add(0x80010000u + 4 * k), int(k) + 1);
    EXPECT_EQ(overlay_loader_native_block_add(0x80090000u), -1) << "the 65th address is refused";
    // Reduced to physical, this is the second address added above, so even a full list answers
    // with its unchanged count rather than -1.
    EXPECT_EQ(overlay_loader_native_block_add(0x00010004u), 64) << "a listed address, in another segment";
    uint32_t out[4] = {};
    EXPECT_EQ(overlay_loader_native_block_list(out, 4), 64);
    EXPECT_EQ(out[0], 0x00010000u) << "stored physical";
    EXPECT_EQ(out[3], 0x0001000Cu);
    EXPECT_EQ(overlay_loader_native_block_list(nullptr, 0), 64);

    EXPECT_EQ(overlay_native_blocked(0xA0010008u), 1);
    EXPECT_EQ(overlay_native_blocked(0x80010008u), 1);
    EXPECT_EQ(overlay_native_blocked(0x80090000u), 0);
    // The kseg1 and kseg0 forms of 0x00010008 each scored a hit; the unlisted address did not.
    EXPECT_EQ(overlay_loader_native_block_hits(), 2u);

    overlay_loader_native_block_clear();
    EXPECT_EQ(overlay_loader_native_block_list(out, 4), 0);
    EXPECT_EQ(overlay_loader_native_block_hits(), 0u);
    EXPECT_EQ(overlay_native_blocked(0x80010008u), 0);
    EXPECT_EQ(overlay_loader_native_block_add(0x80090000u), 1);
}

// Register i repeats the byte i, from r1 = 0x01010101 to r31 = 0x1F1F1F1F, so a skipped or swapped
// register changes the CRC.
CPUState pattern_regs() {
    CPUState c{};
    for (uint32_t i = 1; i < 32; i++) c.gpr[i] = i * 0x01010101u;
    c.hi = 0xAABBCCDDu;
    c.lo = 0x11223344u;
    return c;
}

TEST(Fingerprints, TheRegisterCrcIsTheCrc32OfR1ToLoLittleEndian) {
    CPUState zero{};
    zero.pc = 0x80010000u; // not part of the fingerprint
    // 31 registers plus hi and lo make 33 words of 4 bytes, hence 132.
    EXPECT_EQ(overlay_regs_crc(&zero), 0xC589851Eu) << "132 zero bytes";
    CPUState c = pattern_regs();
    EXPECT_EQ(overlay_regs_crc(&c), 0xCC70B5ADu);
    c.gpr[0] = 0xFFFFFFFFu;
    EXPECT_EQ(overlay_regs_crc(&c), 0xCC70B5ADu) << "r0 is left out";
}

TEST(Fingerprints, TheSwitchIsReadOnceFromTheEnvironment) {
    struct Case {
        const char *value;
        int on;
    };
    for (const Case &c : {Case{nullptr, 0}, Case{"", 0}, Case{"0", 0}, Case{"1", 1}, Case{"yes", 1}}) {
        ScopedEnv env("PSX_OVERLAY_FP_LOG", c.value);
        EXPECT_EQ(overlay_fp_enabled(), c.on) << (c.value ? c.value : "(unset)");
    }
}

TEST(Fingerprints, RecordsAreLoggedInARingAndWrittenOldestFirst) {
    CPUState in{};
    uint32_t snap[PSX_FP_REGS];
    overlay_regs_snap(snap, &in);
    CPUState out = pattern_regs();
    EXPECT_EQ(overlay_fp_log(0x80010000u, snap, &out, 1), 0xCC70B5ADu);
    PsxFpRecord r{};
    ASSERT_EQ(overlay_fp_record_at(0, &r), 1);
    EXPECT_EQ(r.addr, 0x00010000u);
    EXPECT_EQ(r.in_crc, 0xC589851Eu);
    EXPECT_EQ(r.out_crc, 0xCC70B5ADu);
    EXPECT_EQ(r.native, 1);
    // The snapshot holds r0 to r31 first, then hi at 32 and lo at 33; r0 is stored although the
    // CRC leaves it out.
    EXPECT_EQ(r.out_regs[32], 0xAABBCCDDu);
    EXPECT_EQ(r.out_regs[33], 0x11223344u);
    overlay_fp_log(0x80020000u, snap, &in, 0);

    TempDir tmp;
    const std::string path = tmp.file("fp.json").string();
    ASSERT_EQ(overlay_loader_write_fp_file(path.c_str()), 2u);
    const std::vector<uint8_t> bytes = read_file(path);
    const std::string text(bytes.begin(), bytes.end());
    ASSERT_EQ(text.substr(text.size() - 2), "]\n");
    // Skips the opening bracket and stops before the separator: with ",\n" at offset 50,
    // characters 1 to 49 are taken.
    const std::string first = text.substr(1, text.find(",\n") - 1);
    std::string regs_in, regs_out;
    for (uint32_t i = 0; i < PSX_FP_REGS; i++) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%s\"0x%08X\"", i ? "," : "", 0u);
        regs_in += hex;
        std::snprintf(hex, sizeof hex, "%s\"0x%08X\"", i ? "," : "", r.out_regs[i]);
        regs_out += hex;
    }
    EXPECT_EQ(first, "{\"seq\":0,\"cycle\":" + std::to_string(r.cycle) +
                         ",\"addr\":\"0x00010000\",\"in\":\"0xC589851E\",\"out\":\"0xCC70B5AD\",\"native\":1,"
                         "\"in_regs\":[" + regs_in + "],\"out_regs\":[" + regs_out + "]}");
    const auto doc = nlohmann::json::parse(text);
    ASSERT_EQ(doc.size(), 2u);
    EXPECT_EQ(doc[1]["addr"], "0x00020000");
    EXPECT_EQ(doc[1]["native"], 0);

    // The ring keeps the newest records.
    for (uint32_t k = 0; k < PSX_FP_RING; k++) overlay_fp_log(0x80030000u, snap, &in, 0);
    // Records are addressed by sequence number, not by slot. Two earlier records plus a full ring
    // of new ones push out 0 and 1, leaving 2 as the oldest.
    EXPECT_EQ(overlay_fp_record_at(1, &r), 0);
    ASSERT_EQ(overlay_fp_record_at(2, &r), 1);
    EXPECT_EQ(r.addr, 0x00030000u);
}

// The directory "missing" is never created, so the file cannot be opened. All ones keeps that
// apart from a count of records written, and a null path gives the same answer.
TEST(Fingerprints, AFileThatCannotBeWrittenIsReportedAsAllOnes) {
    TempDir tmp;
    const auto path = tmp.file("missing") / "fp.json";
    StderrCapture err;
    EXPECT_EQ(overlay_loader_write_fp_file(path.c_str()), 0xFFFFFFFFu);
    EXPECT_NE(err.take().find(path.string()), std::string::npos) << "the message names the file";
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(overlay_loader_write_fp_file(nullptr), 0xFFFFFFFFu);
}

} // namespace

// Discs for the bundled BIOS: a folder made into an ISO 9660 image and
// booted by the real program, headless; and a program of tests/guest/bios
// as the PSX.EXE of a disc of its own. Each boot runs the program's own
// code one of two ways: on the interpreter (tovalin as built, its kernel
// generated code), or as generated code (tovalin_biosgen, whose bundled
// backend translates every program of tests/guest/bios with the kernel).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "host/staged_tovalin.h"
#include "support/cd_image.h"
#include "support/test_support.h"

namespace qvtest {

enum class BiosRun { interpreted, generated };

inline void PrintTo(BiosRun run, std::ostream *os) { *os << (run == BiosRun::generated ? "generated" : "interpreted"); }

inline std::string bios_run_name(const ::testing::TestParamInfo<BiosRun> &info) {
    return info.param == BiosRun::generated ? "Generated" : "Interpreted";
}

// The suites that boot programs both ways.
class BiosRunTest : public ::testing::TestWithParam<BiosRun> {};
#define QV_BIOS_BOTH_WAYS(suite)                                                                                       \
    INSTANTIATE_TEST_SUITE_P(BothWays, suite, ::testing::Values(qvtest::BiosRun::interpreted, qvtest::BiosRun::generated), \
                             qvtest::bios_run_name)

// The executable of a run, staged in dir as "tovalin" with the bundled
// image beside it (both executables carry the same image).
inline std::filesystem::path stage_bios_run(const std::filesystem::path &dir, BiosRun run) {
    return stage_tovalin(dir, true, run == BiosRun::generated ? QV_TOVALIN_BIOSGEN_EXE : QV_TOVALIN_EXE);
}

// How many guest instructions the run's interpreter ran, from the line a
// run prints at its end; -1 without the line.
inline long long interpreted_instructions(const ProcessResult &r) {
    const std::string key = "dirty_insns=";
    const size_t at = r.err.rfind(key);
    if (at == std::string::npos) return -1;
    return std::strtoll(r.err.c_str() + at + key.size(), nullptr, 10);
}

// The program's own code ran the way asked: none of it on the
// interpreter when generated (the kernel is generated code either way),
// some when interpreted.
inline void expect_ran(const ProcessResult &r, BiosRun run) {
    const long long n = interpreted_instructions(r);
    ASSERT_GE(n, 0) << r.err;
    if (run == BiosRun::generated)
        EXPECT_EQ(n, 0) << r.err;
    else
        EXPECT_GT(n, 0) << r.err;
}

// env: extra environment; args: more of tovalin's options.
inline ProcessResult boot_disc_folder(const TempDir &tmp, const std::filesystem::path &root, BiosRun run,
                                      const std::vector<std::string> &env = {},
                                      const std::vector<std::string> &args = {}) {
    const std::filesystem::path iso = tmp.file("disc.iso");
    cd::make_iso(root, "QV BOOT", iso);
    const std::filesystem::path exe = stage_bios_run(tmp.file("run"), run);
    std::vector<std::string> argv{exe.string(), "--headless", "--disc", iso.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, env, tmp.file("run"));
}

inline ProcessResult boot_bios_program(const TempDir &tmp, const std::string &name, BiosRun run,
                                       const std::vector<std::string> &env = {},
                                       const std::vector<std::string> &args = {}) {
    namespace fs = std::filesystem;
    const fs::path root = tmp.file("root");
    fs::create_directories(root);
    fs::copy_file(fs::path(QV_GUEST_DIR) / "bios" / (name + ".exe"), root / "PSX.EXE",
                  fs::copy_options::overwrite_existing);
    return boot_disc_folder(tmp, root, run, env, args);
}

} // namespace qvtest

// Shared test helpers: observing fatal stops, scoped environment switches
// and a temporary folder per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/kernel_bless.h"
#include "diag/diag_recorders.h"

namespace qvtest {

// The kernel-bless counters by name.
struct KernelBlessStats {
    uint64_t bodies, blessed, refused, hits, verifies, invalidations, ranges, skips;
};
inline KernelBlessStats kernel_bless_stats() {
    uint64_t s[8];
    psx_kernel_bless_stats(s);
    return {s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7]};
}

// What a fatal stop said, caught instead of ending the process.
struct FatalStop {
    std::string message;
    int exit_code;
};

// Runs fn with the fatal hook installed; returns the stop it made, if any.
std::optional<FatalStop> catch_fatal(const std::function<void()> &fn);

// Sets (or, with a null value, unsets) an environment variable for the
// life of the object and forgets every cached switch on both ends.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A fresh folder under the system temporary folder, removed afterwards.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::filesystem::path &path() const { return path_; }
    std::filesystem::path file(const std::string &name) const { return path_ / name; }
    // Writes bytes to a file in the folder and returns its path.
    std::filesystem::path write(const std::string &name, const std::vector<uint8_t> &bytes) const;

private:
    std::filesystem::path path_;
};

// Fixture form for tests that want a folder as a member.
class TempDirTest : public ::testing::Test {
protected:
    TempDir tmp;
};

std::vector<uint8_t> read_file(const std::filesystem::path &path);

// CRC-32 (reflected, polynomial 0xEDB88320) of little-endian words, worked
// bit by bit: an expected value independent of the runtime's table code.
uint32_t crc32_words(const std::vector<uint32_t> &words);

// This process's environment with extra entries ("NAME=value") added; an
// extra entry replaces an inherited variable of the same name (getenv finds
// the first match, so a duplicate appended after it would be ignored).
std::vector<std::string> child_environment(const std::vector<std::string> &extra_env);

// Runs a program to its end with extra environment entries ("NAME=value")
// in a working folder (empty = this one); standard input is /dev/null. An extra entry
// replaces an inherited variable of the same name.
struct ProcessResult {
    int exit_code; // 128 + signal when killed by a signal
    std::string out;
    std::string err;
};
ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env = {},
                          const std::filesystem::path &cwd = {});

// Captures what the code under test prints on standard error. A capture
// never taken (a failed assertion returned first) ends with the object, so
// the next case prints where it should and may capture again.
class StderrCapture {
public:
    StderrCapture() { ::testing::internal::CaptureStderr(); }
    ~StderrCapture() {
        if (!taken_) (void)::testing::internal::GetCapturedStderr();
    }
    StderrCapture(const StderrCapture &) = delete;
    StderrCapture &operator=(const StderrCapture &) = delete;
    std::string take() {
        taken_ = true;
        return ::testing::internal::GetCapturedStderr();
    }

private:
    bool taken_ = false;
};

// The recorders switched on for one test, as the debug server switches
// them on for its commands (the traces record only then).
struct RecordersOn {
    uint8_t was = g_diag_recorders_on;
    RecordersOn() { g_diag_recorders_on = 1; }
    ~RecordersOn() { g_diag_recorders_on = was; }
    RecordersOn(const RecordersOn &) = delete;
    RecordersOn &operator=(const RecordersOn &) = delete;
};

// Makes a folder the working folder for the life of the object (an empty
// path keeps the one in force) and then puts back the folder that was in
// force before: a test that moves into its temporary folder leaves the next
// test a working folder that still exists.
class ScopedCwd {
public:
    explicit ScopedCwd(const std::filesystem::path &dir = {});
    ~ScopedCwd();
    ScopedCwd(const ScopedCwd &) = delete;
    ScopedCwd &operator=(const ScopedCwd &) = delete;

private:
    std::filesystem::path old_;
};

} // namespace qvtest

#include "config/runtime_files.h"

namespace qvtest {

// The runtime's prompts headless for the life of the object, as a headless
// run makes them; afterwards they show again, as in a process that never
// set them.
// (Inline: programs that do not link the runtime's configuration share
// this file.)
class HeadlessPrompts {
public:
    HeadlessPrompts() { QuorvalenV4::host_set_prompts_headless(true); }
    ~HeadlessPrompts() { QuorvalenV4::host_set_prompts_headless(false); }
    HeadlessPrompts(const HeadlessPrompts &) = delete;
    HeadlessPrompts &operator=(const HeadlessPrompts &) = delete;
};

} // namespace qvtest

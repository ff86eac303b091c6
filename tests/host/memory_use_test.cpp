// Peak resident memory of the first-run demo as a user starts it: the
// staged tovalin with the build's demo, no debug server, read from the
// kernel's high-water mark (what /usr/bin/time -v reports) once the demo
// has run 600 frames.
#include <gtest/gtest.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "gl/gl_internal.h"
#include "host/staged_tovalin.h"
#include "support/running_program.h"
#include "support/test_support.h"

namespace {

using Running = qvtest::RunningProgram;

// VmHWM of a running process in KiB; -1 when unreadable.
long peak_kib(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// Resident KiB of the program's zero-initialised static storage: the
// anonymous mapping right after the executable's own (its .bss, where the
// fixed tables and the recorders' rings live); -1 when not found.
long static_storage_kib(pid_t pid) {
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return -1;
    exe[n] = 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/smaps");
    bool after_exe = false, in_bss = false;
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string range, perms, offset, dev, inode, path;
        const bool header = (f >> range >> perms >> offset >> dev >> inode) && range.find('-') != std::string::npos &&
                            line.find(':') > range.size();
        if (header) {
            f >> path;
            if (in_bss) return -1;
            in_bss = after_exe && path.empty();
            after_exe = path == exe;
            continue;
        }
        if (in_bss && line.rfind("Rss:", 0) == 0) return std::stol(line.substr(4));
    }
    return -1;
}

// The address and size of each named symbol of the executable's symbol
// table (names as the table holds them, mangled); a name not found is
// left out.
struct SymbolSpan {
    uint64_t addr = 0, size = 0;
};
std::map<std::string, SymbolSpan> symbols_of(const char *exe, const std::vector<std::string> &names) {
    std::map<std::string, SymbolSpan> out;
    std::ifstream in(exe, std::ios::binary);
    Elf64_Ehdr eh{};
    if (!in.read(reinterpret_cast<char *>(&eh), sizeof eh) || eh.e_shentsize != sizeof(Elf64_Shdr)) return out;
    std::vector<Elf64_Shdr> sh(eh.e_shnum);
    in.seekg(static_cast<std::streamoff>(eh.e_shoff));
    if (!in.read(reinterpret_cast<char *>(sh.data()), static_cast<std::streamsize>(sh.size() * sizeof(Elf64_Shdr))))
        return out;
    for (const Elf64_Shdr &tab : sh) {
        if (tab.sh_type != SHT_SYMTAB || tab.sh_link >= sh.size()) continue;
        const Elf64_Shdr &str = sh[tab.sh_link];
        std::string strings(str.sh_size, '\0');
        std::vector<Elf64_Sym> syms(tab.sh_size / sizeof(Elf64_Sym));
        in.seekg(static_cast<std::streamoff>(str.sh_offset));
        in.read(strings.data(), static_cast<std::streamsize>(strings.size()));
        in.seekg(static_cast<std::streamoff>(tab.sh_offset));
        in.read(reinterpret_cast<char *>(syms.data()), static_cast<std::streamsize>(syms.size() * sizeof(Elf64_Sym)));
        if (!in) return out;
        for (const Elf64_Sym &y : syms) {
            if (y.st_name >= strings.size()) continue;
            const std::string name = strings.c_str() + y.st_name;
            for (const std::string &n : names)
                if (n == name) out[n] = SymbolSpan{y.st_value, y.st_size};
        }
    }
    return out;
}

// KiB of the span's pages that the process holds of its own (present and
// not shared: a read of untouched static storage maps the kernel's one
// zero page, which is shared), counting only pages wholly inside the span;
// -1 when unreadable.
long own_span_kib(pid_t pid, uint64_t base, SymbolSpan span) {
    const int fd = open(("/proc/" + std::to_string(pid) + "/pagemap").c_str(), O_RDONLY);
    if (fd < 0) return -1;
    const uint64_t first = (base + span.addr + 4095) / 4096, end = (base + span.addr + span.size) / 4096;
    long kib = 0;
    for (uint64_t page = first; page < end && kib >= 0; page++) {
        uint64_t e = 0;
        if (pread(fd, &e, sizeof e, static_cast<off_t>(page * 8)) != sizeof e) kib = -1;
        else if ((e >> 63) & (e >> 56) & 1) kib += 4;
    }
    close(fd);
    return kib;
}

// Where the executable is loaded: the start of its mapping at offset 0.
uint64_t load_base(pid_t pid) {
    char exe[4096];
    const ssize_t n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
    if (n <= 0) return 0;
    exe[n] = 0;
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(in, line);) {
        std::istringstream f(line);
        std::string range, perms, offset, dev, inode, path;
        if (f >> range >> perms >> offset >> dev >> inode >> path && path == exe && std::stoull(offset, nullptr, 16) == 0)
            return std::stoull(range, nullptr, 16);
    }
    return 0;
}

// The demo run until frame 600; what read gives of the running process,
// or -1 when it did not get there (the reason added to the test's failures).
// end_peak_kib, when given, receives the whole run's peak in KiB (what
// /usr/bin/time -v reports), its orderly end by SIGTERM included.
long demo_at_frame_600(const std::vector<std::string> &args, const std::vector<std::string> &env,
                       const std::function<long(pid_t)> &read, long *end_peak_kib = nullptr) {
    qvtest::TempDir tmp;
    qvtest::stage_first_run_game(tmp.path());
    std::vector<std::string> argv{qvtest::stage_tovalin(tmp.path()).string(), "--no-launcher", "--memcard-dir",
                                  tmp.path().string()};
    argv.insert(argv.end(), args.begin(), args.end());
    Running r(argv, env, tmp.path());
    if (!r.wait_for("tty: demo: frame 600\n", 180)) {
        ADD_FAILURE() << "the demo did not reach frame 600: " << r.err();
        return -1;
    }
    const long kib = read(r.pid());
    rusage usage{};
    EXPECT_EQ(r.stop(SIGTERM, &usage), 0) << r.err();
    if (end_peak_kib) *end_peak_kib = usage.ru_maxrss;
    return kib;
}

long demo_peak(const std::vector<std::string> &args, const std::vector<std::string> &env) {
    return demo_at_frame_600(args, env, peak_kib);
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(MemoryUse, TheHeadlessDemoPeaksUnder60MB) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    const long kib = demo_peak({"--headless"}, {});
    RecordProperty("peak_rss_kib", static_cast<int>(kib));
    ASSERT_GT(kib, 0);
    EXPECT_LE(kib * 1024, 60'000'000L) << kib << " KiB";
}

// The program's fixed tables (the overlay loader's some 12 MiB, the trace
// recorders' rings, the diagnostics records) are static storage that a
// plain run must leave untouched: a table cleared or filled at start-up
// makes all of it resident. What a run does need there (VRAM, sound RAM,
// the BIOS image, the cards, the interpreter's state) is about 6 MiB.
TEST(MemoryUse, APlainRunLeavesTheFixedTablesUntouched) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    const long kib = demo_at_frame_600({"--headless"}, {}, static_storage_kib);
    RecordProperty("static_storage_kib", static_cast<int>(kib));
    ASSERT_GT(kib, 0);
    EXPECT_LE(kib, 10 * 1024L) << kib << " KiB of static storage resident";
}

// The recorders' rings that only the debug server reads (the latency,
// present and load-transition rings, the execution event ring, the GL
// renderer's coherence ring) and the widescreen prepass's tables (used
// only while automatic UI squashing is on) are static storage a plain run
// must leave as zero pages: neither filled by a recorder that is not armed
// nor written whole by start-up code. Each may hold the page or two of
// its fields with a start value. The windowed demo, for the renderer's.
TEST(MemoryUse, APlainRunLeavesTheRecordersRingsOutOfMemory) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    const glr::GlContext &G = glr::g_gl_context;
    const uint64_t coh_at = reinterpret_cast<uintptr_t>(&G.coh_ring) - reinterpret_cast<uintptr_t>(&G);
    const struct {
        const char *what, *symbol;
        uint64_t offset, size; // a part of the symbol; size 0: the whole
    } rings[] = {
        {"latency ring", "_ZN12_GLOBAL__N_15s_latE", 0, 0},
        {"present and load-transition rings", "_ZN12_GLOBAL__N_17s_ringsE", 0, 0},
        {"event ring", "_ZN12_GLOBAL__N_14s_evE", 0, 0},
        {"widescreen prepass", "_ZN12_GLOBAL__N_14s_ppE", 0, 0},
        {"GL coherence ring", "_ZN3glr12g_gl_contextE", coh_at, sizeof G.coh_ring},
    };
    std::vector<std::string> names;
    for (const auto &r : rings) names.push_back(r.symbol);
    const std::map<std::string, SymbolSpan> symbols = symbols_of(QV_TOVALIN_EXE, names);
    std::vector<SymbolSpan> spans;
    for (const auto &r : rings) {
        ASSERT_TRUE(symbols.count(r.symbol)) << r.what << ": " << r.symbol << " not in " << QV_TOVALIN_EXE;
        const SymbolSpan whole = symbols.at(r.symbol);
        ASSERT_LE(r.offset + r.size, whole.size) << r.what;
        spans.push_back(r.size ? SymbolSpan{whole.addr + r.offset, r.size} : whole);
        ASSERT_GE(spans.back().size, 64u * 1024) << r.what;
    }
    qvtest::Xvfb x("1280x720x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    std::vector<long> kib(spans.size(), -1);
    demo_at_frame_600({}, {"DISPLAY=:" + x.display(), "SDL_AUDIODRIVER=dummy"}, [&](pid_t pid) {
        const uint64_t base = load_base(pid);
        for (size_t i = 0; i < spans.size(); i++) kib[i] = base ? own_span_kib(pid, base, spans[i]) : -1;
        return 1L;
    });
    for (size_t i = 0; i < spans.size(); i++) {
        EXPECT_GE(kib[i], 0) << rings[i].what << ": pagemap unreadable";
        EXPECT_LE(kib[i], 8) << rings[i].what << ": " << kib[i] << " KiB of " << spans[i].size / 1024
                             << " KiB resident";
    }
}

// Under Xvfb most of the window's peak is the GL driver's (llvmpipe and
// the LLVM library it loads: about 80 MB here, and different on every
// machine), so the bound only catches a return of the fixed buffers this
// program used to hold (the trace rings, the shader compiler's state,
// VRAM-sized staging); the figure is in the test's properties.
TEST(MemoryUse, TheWindowedDemoPeakStaysWellBelowItsOldFigure) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    qvtest::Xvfb x("1280x720x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    const long kib = demo_peak({}, {"DISPLAY=:" + x.display(), "SDL_AUDIODRIVER=dummy"});
    RecordProperty("peak_rss_kib", static_cast<int>(kib));
    std::printf("windowed demo peak RSS: %ld KiB\n", kib);
    ASSERT_GT(kib, 0);
    EXPECT_LE(kib * 1024, 160'000'000L) << kib << " KiB";
}

// The run's end counts in its peak as much as its frames: what the
// orderly end does (closing the window, the renderer's teardown, the exit
// handlers) must not make more than the running demo holds, as a readback
// that builds a GL program for a copy nothing reads did (some 4 MB).
TEST(MemoryUse, TheWindowedDemosEndAddsNothingToItsPeak) {
    if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory is not the program's";
    qvtest::Xvfb x("1280x720x24");
    ASSERT_FALSE(x.display().empty()) << x.err();
    long end_kib = -1;
    const long kib = demo_at_frame_600({}, {"DISPLAY=:" + x.display(), "SDL_AUDIODRIVER=dummy"}, peak_kib, &end_kib);
    RecordProperty("peak_rss_kib", static_cast<int>(kib));
    RecordProperty("end_peak_rss_kib", static_cast<int>(end_kib));
    ASSERT_GT(kib, 0);
    // The kernel's running figure is summed from per-CPU counts and may
    // be off by a few hundred KiB either way; the exact one comes at exit.
    EXPECT_LE(end_kib, kib + 2048) << "peak " << kib << " KiB at frame 600, " << end_kib << " KiB for the whole run";
}

// Every thread the process starts, the GL driver's dozen and more
// rasteriser threads among them, gets its own zeroed copy of the
// executable's thread-local storage: a thread_local buffer of 64 KiB
// costs 64 KiB per thread.
TEST(MemoryUse, TheThreadLocalStorageOfEveryThreadStaysSmall) {
    std::ifstream in(QV_TOVALIN_EXE, std::ios::binary);
    Elf64_Ehdr eh{};
    ASSERT_TRUE(in.read(reinterpret_cast<char *>(&eh), sizeof eh)) << QV_TOVALIN_EXE;
    ASSERT_EQ(std::memcmp(eh.e_ident, ELFMAG, SELFMAG), 0);
    ASSERT_EQ(eh.e_ident[EI_CLASS], ELFCLASS64);
    bool found = false;
    for (int i = 0; i < eh.e_phnum; i++) {
        Elf64_Phdr ph{};
        in.seekg(static_cast<std::streamoff>(eh.e_phoff + static_cast<uint64_t>(i) * eh.e_phentsize));
        ASSERT_TRUE(in.read(reinterpret_cast<char *>(&ph), sizeof ph));
        if (ph.p_type != PT_TLS) continue;
        found = true;
        RecordProperty("tls_bytes", static_cast<int>(ph.p_memsz));
        EXPECT_LE(ph.p_memsz, 8u * 1024) << ph.p_memsz << " bytes of thread-local storage per thread";
    }
    EXPECT_TRUE(found) << "no thread-local segment in " << QV_TOVALIN_EXE;
}

} // namespace

#include "diag/crash_trace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/ucontext.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/exceptions.h"
#include "core/memory.h"
#include "core/psx_ram_geometry.h"
#include "diag/crash_trace_text.h"
#include "diag/debug_hooks.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "diag/watchdog.h"
#include "psx_cpu.h"
#include "psx_fatal.h"

using crash_text::Buf;

// The stack scans read slots of frames that are not theirs: the address
// checker's red zones are no fault here.
#define QV_RAW_READS __attribute__((no_sanitize("address")))

const char *volatile g_psx_fatal_reason;

namespace {

constexpr size_t kReportBytes = 8u << 20;
constexpr size_t kPathBytes = 4096;
// One stop is often delivered twice at once: timeout(1), for one, signals
// the process and then its process group. A repeat this close to the first
// is the same request, not the second one that ends a process which does
// not answer.
constexpr int64_t kStopRepeatNs = 200 * 1000 * 1000;

// Modules, collected at install time (dl_iterate_phdr is not for a signal
// handler): their executable ranges and names.
struct Module {
    uintptr_t base, lo, hi;
    char path[520];
};

// The crash trace's whole state. The crash and stop handlers read and
// write it, so it is constant-initialised (ready before any constructor
// runs) and its fields shared with a handler are volatile or atomic.
struct CrashTrace {
    // What guest execution lets the report read (installed before main).
    const PsxCrashExecReaders *exec_readers = nullptr;
    const char *volatile exit_origin = "unknown";
    char folder[kPathBytes]{};
    char build[160] = "unknown";
    char signal_reason[64]{};
    volatile sig_atomic_t stop_requested = 0;
    volatile sig_atomic_t serve_stops = 0;
    // When the pending stop was first asked for (monotonic nanoseconds).
    std::atomic<int64_t> stop_asked_ns{0};
    int stop_pipe[2] = {-1, -1};
    bool installed = false;
    // The thread that took the ending of the process (a crash, or a stop
    // signal nothing serves): 0 until one does.
    std::atomic<long> ending_tid{0};
    std::atomic<int> writing{0};
    std::atomic<int> halted{0};
    size_t maps_len = 0;
    int module_count = 0;
    uintptr_t exe_base = 0, text_lo = 0, text_hi = 0;
};

// The handlers' buffers, a record of their own so they stay in zeroed
// memory: a record with any non-zero initial value is stored whole in the
// program file, and these are over 9 MB.
struct CrashBuffers {
    // Main-thread alternate stack for the crash handlers (a stack overflow
    // still leaves room to write the report).
    alignas(16) char alt_stack[256 * 1024];
    char report[kReportBytes];
    // The memory map as the handler reads it from procfs (open/read only).
    char maps[512 * 1024];
    Module modules[192];
    // The report's stack scan and segment-miss list, built in the handler.
    uint32_t run_rva[256], run_n[256], hist_rva[24], hist_n[24];
    uint32_t miss_pcs[50], miss_homes[50], miss_kinds[50];
    uint64_t miss_counts[50];
};

constinit CrashTrace s_ct;
CrashBuffers s_cbuf;

int collect_module(dl_phdr_info *info, size_t, void *) {
    if (s_ct.module_count >= static_cast<int>(sizeof s_cbuf.modules / sizeof s_cbuf.modules[0])) return 1;
    uintptr_t lo = UINTPTR_MAX, hi = 0;
    for (int i = 0; i < info->dlpi_phnum; i++) {
        const ElfW(Phdr) &ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD || !(ph.p_flags & PF_X)) continue;
        const uintptr_t a = info->dlpi_addr + ph.p_vaddr;
        if (a < lo) lo = a;
        if (a + ph.p_memsz > hi) hi = a + ph.p_memsz;
    }
    if (hi == 0) return 0;
    Module &m = s_cbuf.modules[s_ct.module_count];
    const char *name = info->dlpi_name;
    const bool is_exe = s_ct.module_count == 0 && (!name || !*name);
    if (is_exe) {
        ssize_t n = readlink("/proc/self/exe", m.path, sizeof m.path - 1);
        m.path[n > 0 ? n : 0] = '\0';
        s_ct.exe_base = info->dlpi_addr;
        s_ct.text_lo = lo;
        s_ct.text_hi = hi;
    } else {
        std::strncpy(m.path, name ? name : "", sizeof m.path - 1);
        m.path[sizeof m.path - 1] = '\0';
    }
    m.base = info->dlpi_addr;
    m.lo = lo;
    m.hi = hi;
    s_ct.module_count++;
    return 0;
}

const Module *module_of(uintptr_t a) {
    for (int i = 0; i < s_ct.module_count; i++)
        if (a >= s_cbuf.modules[i].lo && a < s_cbuf.modules[i].hi) return &s_cbuf.modules[i];
    return nullptr;
}

const char *short_name(const char *path) {
    const char *s = path;
    for (const char *p = path; *p; p++)
        if (*p == '/') s = p + 1;
    return s;
}

// --- The memory map, read inside the handler ----------------------------

struct Region {
    uintptr_t lo, hi;
    bool readable, executable;
};

void read_maps() {
    s_ct.maps_len = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    for (;;) {
        if (s_ct.maps_len + 1 >= sizeof s_cbuf.maps) break;
        const ssize_t n = read(fd, s_cbuf.maps + s_ct.maps_len, sizeof s_cbuf.maps - 1 - s_ct.maps_len);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        s_ct.maps_len += static_cast<size_t>(n);
    }
    s_cbuf.maps[s_ct.maps_len] = '\0';
    close(fd);
}

uintptr_t parse_hex(const char *&p) {
    uintptr_t v = 0;
    for (;; p++) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            return v;
    }
}

// The mapping holding a; false when none does.
bool region_of(uintptr_t a, Region &out) {
    const char *p = s_cbuf.maps, *end = s_cbuf.maps + s_ct.maps_len;
    while (p < end) {
        Region r{};
        r.lo = parse_hex(p);
        if (*p == '-') p++;
        r.hi = parse_hex(p);
        if (*p == ' ') p++;
        r.readable = p[0] == 'r';
        r.executable = p[0] && p[1] && p[2] == 'x';
        while (p < end && *p != '\n') p++;
        p++;
        if (a >= r.lo && a < r.hi) {
            out = r;
            return true;
        }
    }
    return false;
}

// --- Publishing ------------------------------------------------------------

bool path_join(char *out, size_t cap, const char *a, const char *b, const char *c = "") {
    Buf p{out, cap, 0, false};
    p.reset();
    p.put(a);
    p.ch('/');
    p.put(b);
    p.put(c);
    return !p.full;
}

// Temporary file (this process's own name, mode 0600), fsync when asked,
// rename: a reader sees a whole file or the old one. The shared publish
// helper is not for a signal handler (it allocates and formats with
// stdio); this one makes only system calls on static buffers, so the
// crash handlers use it.
bool publish(const char *name, const char *data, size_t len, bool sync = true) {
    if (!s_ct.folder[0]) return false;
    (void)mkdir(s_ct.folder, 0700);
    char path[kPathBytes + 64], tmp[kPathBytes + 96], suffix[40];
    Buf sfx{suffix, sizeof suffix, 0, false};
    sfx.reset();
    sfx.put(".");
    sfx.u64(static_cast<uint64_t>(getpid()));
    sfx.put(".tmp");
    if (!path_join(path, sizeof path, s_ct.folder, name) || !path_join(tmp, sizeof tmp, s_ct.folder, name, suffix))
        return false;
    // A temporary file a killed run of the same pid left goes first; the
    // new one is created, never opened through a link.
    (void)unlink(tmp);
    const int fd = open(tmp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    (void)fchmod(fd, 0600);
    bool ok = true;
    for (size_t at = 0; at < len;) {
        const ssize_t n = write(fd, data + at, len - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        at += static_cast<size_t>(n);
    }
    if (ok && sync && fsync(fd) != 0) ok = false;
    if (close(fd) != 0) ok = false;
    if (ok && rename(tmp, path) != 0) ok = false;
    if (!ok) unlink(tmp);
    return ok;
}

// --- The report -------------------------------------------------------------

void key(Buf &b, const char *k, int indent = 2) {
    for (int i = 0; i < indent; i++) b.ch(' ');
    b.ch('"');
    b.put(k);
    b.put("\": ");
}

void ram_peeks(Buf &b, const CPUState *cpu) {
    key(b, "ram_peeks");
    crash_text::ram_peeks_json(b, cpu, true);
    b.put(",\n");
}

void cpu_section(Buf &b, const CPUState *c) {
    key(b, "cpu");
    if (c)
        crash_text::cpu_json(b, c);
    else
        b.put("null");
    b.put(",\n");
}

// A tail section's head: its total, the count listed, and the list opened.
void tail_head(Buf &b, const char *name, uint64_t total, uint64_t count, const char *list) {
    key(b, name);
    b.put("{\n");
    key(b, "total", 4);
    b.u64(total);
    b.put(",\n");
    key(b, "count", 4);
    b.u64(count);
    b.put(",\n");
    key(b, list, 4);
    b.ch('[');
}

QV_RAW_READS void seh_section(Buf &b, const siginfo_t *si, const ucontext_t *uc) {
    const greg_t *g = uc->uc_mcontext.gregs;
    const uintptr_t rip = static_cast<uintptr_t>(g[REG_RIP]), rsp = static_cast<uintptr_t>(g[REG_RSP]);
    key(b, "seh");
    b.put("{\n");
    key(b, "code", 4);
    b.ch('"');
    b.hex(static_cast<uint64_t>(si->si_signo), 8);
    b.put("\",\n");
    key(b, "platform", 4);
    b.put("\"linux: code is the signal number, si_code its cause; access comes from the page-fault error code "
          "and fault_addr from si_addr\",\n");
    key(b, "si_code", 4);
    b.i64(si->si_code);
    b.put(",\n");
    key(b, "address", 4);
    b.ch('"');
    b.hex(rip, 0, false);
    b.put("\",\n");
    // A signal sent by kill() or raise() (si_code <= 0) carries no fault:
    // its si_addr is the sender's pid, and the error code is stale.
    const bool memory_fault = (si->si_signo == SIGSEGV || si->si_signo == SIGBUS) && si->si_code > 0;
    const uint64_t err = static_cast<uint64_t>(g[REG_ERR]);
    key(b, "access", 4);
    b.put(!memory_fault ? "\"?\"" : (err & 16) ? "\"execute\"" : (err & 2) ? "\"write\"" : "\"read\"");
    b.put(",\n");
    key(b, "fault_addr", 4);
    b.ch('"');
    b.hex(memory_fault ? reinterpret_cast<uintptr_t>(si->si_addr) : 0, 0, false);
    b.put("\",\n");
    key(b, "rip", 4);
    b.ch('"');
    b.hex(rip, 0);
    b.put("\",\n");
    key(b, "rsp", 4);
    b.ch('"');
    b.hex(rsp, 0);
    b.put("\",\n");
    Region st{};
    const bool have_stack = region_of(rsp, st);
    key(b, "stack_base", 4);
    b.ch('"');
    b.hex(have_stack ? st.hi : 0, 0);
    b.put("\",\n");
    key(b, "stack_limit", 4);
    b.ch('"');
    b.hex(have_stack ? st.lo : 0, 0);
    b.put("\",\n");
    key(b, "thread_id", 4);
    b.i64(static_cast<int64_t>(syscall(SYS_gettid)));
    b.put(",\n");
    key(b, "registers", 4);
    const struct {
        const char *name;
        int reg;
    } regs[] = {{"rax", REG_RAX}, {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"r8", REG_R8}, {"r9", REG_R9}};
    b.ch('{');
    for (size_t i = 0; i < sizeof regs / sizeof regs[0]; i++) {
        if (i) b.put(", ");
        b.ch('"');
        b.put(regs[i].name);
        b.put("\": \"");
        b.hex(static_cast<uint64_t>(g[regs[i].reg]), 0);
        b.ch('"');
    }
    b.put("},\n");
    const Module *m = module_of(rip);
    key(b, "module", 4);
    b.ch('"');
    b.esc(m ? m->path : "", 519);
    b.put("\",\n");
    key(b, "module_base", 4);
    b.ch('"');
    b.hex(m ? m->base : 0, 0, false);
    b.put("\",\n");
    key(b, "module_offset", 4);
    b.ch('"');
    b.hex(m ? rip - m->base : 0, 0);
    b.put("\",\n");
    key(b, "stack_scan", 4);
    b.put("[");
    int found = 0;
    if (have_stack && st.readable) {
        for (uintptr_t a = rsp & ~static_cast<uintptr_t>(7), i = 0; i < 512 && a + 8 <= st.hi && found < 24;
             i++, a += 8) {
            const uintptr_t v = *reinterpret_cast<const uintptr_t *>(a);
            if (v <= 0xFFFF) continue;
            const Module *vm = module_of(v);
            if (!vm) continue;
            b.put(found ? ",\n      " : "\n      ");
            b.put("{\"module\": \"");
            b.esc(short_name(vm->path), 519);
            b.put("\", \"offset\": \"");
            b.hex(v - vm->base, 0);
            b.put("\"}");
            found++;
        }
    }
    b.put("\n    ]\n  },\n");
}

// The bytes before a return address encode a call.
QV_RAW_READS bool after_call(uintptr_t v) {
    if (v < s_ct.text_lo + 7 || v >= s_ct.text_hi) return false;
    const uint8_t *p = reinterpret_cast<const uint8_t *>(v);
    if (p[-5] == 0xE8) return true;
    if (p[-6] == 0xFF && p[-5] == 0x15) return true;
    if (p[-2] == 0xFF && ((p[-1] >= 0x10 && p[-1] <= 0x17) || (p[-1] >= 0xD0 && p[-1] <= 0xD7))) return true;
    if (p[-3] == 0xFF && p[-2] >= 0x50 && p[-2] <= 0x57) return true;
    return false;
}

// {"rva":"0x%X","n":%u} entries of one list.
void rva_list(Buf &b, const char *name, const uint32_t *rva, const uint32_t *n, int count) {
    key(b, name, 4);
    b.ch('[');
    for (int i = 0; i < count; i++) {
        b.put(i ? ", {\"rva\":\"" : "{\"rva\":\"");
        b.hex(rva[i], 0);
        b.put("\",\"n\":");
        b.u64(n[i]);
        b.ch('}');
    }
    b.ch(']');
}

QV_RAW_READS void native_stack(Buf &b, uintptr_t sp) {
    key(b, "native_stack");
    b.put("{\n");
    key(b, "module_base", 4);
    b.ch('"');
    b.hex(s_ct.exe_base, 0);
    b.put("\",\n");
    key(b, "text_lo_rva", 4);
    b.ch('"');
    b.hex(s_ct.text_hi ? s_ct.text_lo - s_ct.exe_base : 0, 0);
    b.put("\",\n");
    key(b, "text_hi_rva", 4);
    b.ch('"');
    b.hex(s_ct.text_hi ? s_ct.text_hi - s_ct.exe_base : 0, 0);
    b.put("\",\n");
    auto &run_rva = s_cbuf.run_rva, &run_n = s_cbuf.run_n;
    auto &hist_rva = s_cbuf.hist_rva, &hist_n = s_cbuf.hist_n;
    int runs = 0, hist = 0;
    uint64_t hits = 0;
    Region st{};
    if (s_ct.text_hi && region_of(sp, st) && st.readable) {
        for (uintptr_t a = sp & ~static_cast<uintptr_t>(7); a + 8 <= st.hi && hits < 300000; a += 8) {
            const uintptr_t v = *reinterpret_cast<const uintptr_t *>(a);
            if (!after_call(v)) continue;
            hits++;
            const uint32_t rva = static_cast<uint32_t>(v - s_ct.exe_base);
            if (runs > 0 && run_rva[runs - 1] == rva)
                run_n[runs - 1]++;
            else if (runs < 256) {
                run_rva[runs] = rva;
                run_n[runs++] = 1;
            }
            int h = 0;
            while (h < hist && hist_rva[h] != rva) h++;
            if (h < hist)
                hist_n[h]++;
            else if (hist < 24) {
                hist_rva[hist] = rva;
                hist_n[hist++] = 1;
            }
        }
    }
    rva_list(b, "frames", run_rva, run_n, runs);
    b.put(",\n");
    key(b, "total_frames", 4);
    b.u64(hits);
    b.put(",\n");
    key(b, "runs_emitted", 4);
    b.u64(static_cast<uint64_t>(runs));
    b.put(",\n");
    rva_list(b, "histogram", hist_rva, hist_n, hist);
    b.put("\n  },\n");
}

void tails(Buf &b) {
    // Dispatch targets.
    const uint64_t dseq = crash_trace_dispatch_seq_get();
    const uint64_t dcount = dseq < 256 ? dseq : 256;
    tail_head(b, "dispatch_tail", dseq, dcount, "addrs");
    for (uint64_t i = 0; i < dcount; i++) {
        if (i) b.put(", ");
        b.q32(crash_trace_dispatch_ring_get(static_cast<uint32_t>(dseq - dcount + i)));
    }
    b.put("\n    ]\n  },\n");

    // Unknown dispatch targets.
    const uint64_t useq = crash_trace_unknown_seq_get();
    const uint64_t ucount = useq < 50 ? useq : 50;
    tail_head(b, "unknown_dispatch_tail", useq, ucount, "entries");
    for (uint64_t i = 0; i < ucount; i++) {
        DebugUnknownEntry e{};
        crash_trace_unknown_get(&e, static_cast<uint32_t>(useq - ucount + i));
        b.put(i ? ",\n      {\"seq\":" : "\n      {\"seq\":");
        b.u64(e.seq);
        b.put(",\"addr\":");
        b.q32(e.addr);
        b.put(",\"phys\":");
        b.q32(e.phys);
        b.put(",\"ra\":");
        b.q32(e.ra);
        b.put(",\"a0\":");
        b.q32(e.a0);
        b.put(",\"a1\":");
        b.q32(e.a1);
        b.put(",\"frame\":");
        b.u64(e.frame);
        b.ch('}');
    }
    b.put("\n    ]\n  },\n");

    // Segment misses.
    key(b, "segment_misses");
    b.put("{\n");
    key(b, "total", 4);
    b.u64(psx_segment_miss_total());
    b.put(",\n");
    key(b, "unique", 4);
    b.u64(psx_segment_miss_unique());
    b.put(",\n");
    key(b, "top", 4);
    b.ch('[');
    {
        auto &pcs = s_cbuf.miss_pcs, &homes = s_cbuf.miss_homes, &kinds = s_cbuf.miss_kinds;
        auto &counts = s_cbuf.miss_counts;
        const int n = psx_segment_miss_summary(pcs, homes, counts, kinds, 50);
        for (int i = 0; i < n; i++) {
            b.put(i ? ",\n      {\"pc\":" : "\n      {\"pc\":");
            b.q32(pcs[i]);
            b.put(",\"home\":");
            b.q32(homes[i]);
            b.put(",\"count\":");
            b.u64(counts[i]);
            b.put(",\"kind\":\"");
            b.esc(psx_segment_miss_kind_name(kinds[i]), 64);
            b.put("\"}");
        }
    }
    b.put("\n    ]\n  },\n");

    // The dirty-block log: this build keeps none (its sequence stays 0, as
    // the debug server's dirty_block_log reports).
    tail_head(b, "dirty_block_tail", 0, 0, "entries");
    b.put("\n    ]\n  }\n}\n");
}

void head(Buf &b, const char *reason) {
    b.put("{\n");
    key(b, "reason");
    b.ch('"');
    b.esc(reason && *reason ? reason : "(unknown)", 383);
    b.put("\",\n");
    key(b, "exit_origin");
    b.ch('"');
    b.esc(s_ct.exit_origin, 383);
    b.put("\",\n");
    const PsxCrashExecReaders *x = s_ct.exec_readers;
    const char *degraded = x && x->autocompile_degraded_reason ? x->autocompile_degraded_reason() : nullptr;
    key(b, "autocompile_degraded");
    b.put(degraded && *degraded ? "1,\n" : "0,\n");
    key(b, "autocompile_degraded_reason");
    b.ch('"');
    b.esc(degraded ? degraded : "", 639, true);
    b.put("\",\n");
    key(b, "build");
    b.ch('"');
    b.esc(s_ct.build, 159);
    b.put("\",\n");
    key(b, "timestamp");
    b.ch('"');
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    crash_text::utc_stamp(b, now.tv_sec);
    b.put("\",\n");
    key(b, "frame");
    b.u64(s_frame_count);
    b.put(",\n");
    key(b, "dispatch_depth");
    b.i64(g_psx_exec.dispatch_depth);
    b.put(",\n");
    key(b, "last_func_addr");
    b.q32(g_debug_current_func_addr);
    b.put(",\n");
    key(b, "last_store_pc");
    b.q32(g_debug_last_store_pc);
    b.put(",\n");
}

void recent_functions(Buf &b) {
    const uint64_t total = fntrace_write_count();
    const uint64_t count = total < 64 ? total : 64;
    tail_head(b, "recent_fn", total, count, "addrs");
    for (uint64_t i = 0; i < count; i++) {
        PsxFnTraceEntry e{};
        fntrace_entry_at(total - count + i, &e);
        if (i) b.put(", ");
        b.q32(e.target);
    }
    b.put("\n    ]\n  },\n");
}

uintptr_t own_stack_pointer() { return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)); }

// The writer: static buffers, no lock, no allocation. One writer at a
// time; another thread arriving meanwhile gives up.
bool write_report(const char *reason, const siginfo_t *si, const ucontext_t *uc) {
    if (!s_ct.folder[0]) return false;
    int idle = 0;
    if (!s_ct.writing.compare_exchange_strong(idle, 1)) return false;
    Buf b{s_cbuf.report, kReportBytes, 0, false};
    b.reset();
    read_maps();
    head(b, reason);
    if (si && uc) seh_section(b, si, uc);
    const CPUState *cpu = debug_cpu_ptr;
    cpu_section(b, cpu);
    ram_peeks(b, cpu);
    recent_functions(b);
    // Checkpoint: a crash during the stack walk leaves this whole file.
    const size_t mark = b.len;
    b.put("  \"native_stack\": null\n}\n");
    publish(PSX_LAST_RUN_REPORT_NAME, b.data, b.len);
    b.len = mark;
    b.data[mark] = '\0';
    b.full = false;
    native_stack(b, uc ? static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]) : own_stack_pointer());
    tails(b);
    const bool ok = publish(PSX_LAST_RUN_REPORT_NAME, b.data, b.len);
    s_ct.writing.store(0);
    return ok;
}

// --- Handlers ---------------------------------------------------------------

void say(const char *text) {
    size_t n = 0;
    while (text[n]) n++;
    ssize_t r = write(2, text, n);
    (void)r;
}

// Said when a report could not be written: the one in the folder (if
// any) is an earlier run's and names another ending.
void say_report_unwritten() {
    char path[kPathBytes + 64];
    say("quorvalen: the last-run report could not be written to ");
    say(path_join(path, sizeof path, s_ct.folder, PSX_LAST_RUN_REPORT_NAME) ? path : "(no folder)");
    say("; any report there is from an earlier run\n");
}

void signal_reason(int sig) {
    Buf r{s_ct.signal_reason, sizeof s_ct.signal_reason, 0, false};
    r.reset();
    r.put("signal_");
    r.i64(sig);
}

void reraise(int sig) {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

long own_tid() { return static_cast<long>(syscall(SYS_gettid)); }

// 0 when this thread now owns the ending, 1 when it already did (a crash
// inside the report writer), 2 when another thread does.
int claim_ending() {
    long none = 0;
    const long tid = own_tid();
    if (s_ct.ending_tid.compare_exchange_strong(none, tid)) return 0;
    return none == tid ? 1 : 2;
}

void crash_handler(int sig, siginfo_t *si, void *ctx) {
    const int claim = claim_ending();
    if (claim == 1) {
        // A crash while this thread writes the report: end at once.
        reraise(sig);
        return;
    }
    if (claim == 2) {
        // Another thread writes the report and then ends the process: let
        // it finish (bounded, in case it is stuck), then end by this signal.
        for (int i = 0; i < 1000; i++) {
            timespec t{0, 10 * 1000 * 1000};
            nanosleep(&t, nullptr);
        }
        reraise(sig);
        return;
    }
    const int saved = errno;
    signal_reason(sig);
    if (!g_psx_fatal_reason) g_psx_fatal_reason = s_ct.signal_reason;
    const bool written = write_report(s_ct.signal_reason, si, static_cast<const ucontext_t *>(ctx));
    freeze_heartbeat_fatal_dump_from_signal(s_ct.signal_reason);
    if (written) {
        char path[kPathBytes + 64];
        say("quorvalen: crash (");
        say(s_ct.signal_reason);
        say("); report written to ");
        if (path_join(path, sizeof path, s_ct.folder, PSX_LAST_RUN_REPORT_NAME)) say(path);
        say("\n");
    }
    errno = saved;
    reraise(sig);
}

void stop_handler(int sig) {
    const int saved = errno;
    timespec mono{};
    clock_gettime(CLOCK_MONOTONIC, &mono);
    const int64_t now = int64_t(mono.tv_sec) * 1000000000 + mono.tv_nsec;
    // A second stop signal while the first is still unanswered: the main
    // loop is not serving, so this one ends the process.
    const bool pending = s_ct.stop_requested != 0 && now - s_ct.stop_asked_ns.load() >= kStopRepeatNs;
    if (!s_ct.stop_requested) s_ct.stop_asked_ns.store(now);
    s_ct.exit_origin = sig == SIGINT ? "signal_sigint" : sig == SIGTERM ? "signal_sigterm" : sig == SIGHUP ? "signal_sighup"
                                                                                                       : "signal_soft";
    s_ct.stop_requested = 1;
    if (s_ct.stop_pipe[1] >= 0) {
        const char one = 1;
        ssize_t r = write(s_ct.stop_pipe[1], &one, 1);
        (void)r;
    }
    if ((!s_ct.serve_stops || pending) && claim_ending() == 0) {
        // Nothing would answer the request: the report (unless a fatal
        // stop wrote it already), then the ending an unhandled stop signal
        // gives.
        signal_reason(sig);
        if (!g_psx_fatal_reason && s_ct.folder[0] && !write_report(s_ct.signal_reason, nullptr, nullptr))
            say_report_unwritten();
        reraise(sig);
    }
    errno = saved;
}

void at_exit() {
    if (!g_psx_fatal_reason && !s_ct.ending_tid.load() && s_ct.folder[0] && !write_report("atexit", nullptr, nullptr))
        say_report_unwritten();
}

void set_folder(const char *dir) {
    if (!dir || !*dir) return;
    char next[kPathBytes];
    if (!path_join(next, sizeof next, dir, "diagnostics")) {
        say("quorvalen: diagnostics: the writable folder's path is longer than 4096 bytes; reports stay in ");
        say(s_ct.folder[0] ? s_ct.folder : "(no folder)");
        say("\n");
        return;
    }
    std::memcpy(s_ct.folder, next, sizeof s_ct.folder);
}

int halt_report(const char *reason, char *path, size_t cap) {
    if (!psx_crash_trace_fatal(reason)) return 0;
    if (path && cap && !psx_crash_trace_path(PSX_LAST_RUN_REPORT_NAME, path, cap)) path[0] = '\0';
    return 1;
}

int halt_serving(unsigned *port) {
    int listening = 0;
    debug_server_get_status(&listening, port, nullptr);
    return listening;
}

const char *halt_reason() { return g_psx_fatal_reason; }

const PsxFatalHaltHooks kHaltHooks{halt_report,          halt_serving,   debug_server_poll,
                                   psx_crash_trace_stop_requested, psx_crash_trace_stop_fd, halt_reason};

} // namespace

extern "C" {

void psx_crash_trace_install_handlers(void) {
    if (s_ct.installed) return;
    s_ct.installed = true;
    dl_iterate_phdr(collect_module, nullptr);
    char exe[kPathBytes];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        exe[n] = '\0';
        char *slash = std::strrchr(exe, '/');
        if (slash) {
            *slash = '\0';
            set_folder(exe[0] ? exe : "/");
        }
    }
    if (pipe2(s_ct.stop_pipe, O_CLOEXEC | O_NONBLOCK) != 0) s_ct.stop_pipe[0] = s_ct.stop_pipe[1] = -1;

    stack_t ss{};
    ss.ss_sp = s_cbuf.alt_stack;
    ss.ss_size = sizeof s_cbuf.alt_stack;
    sigaltstack(&ss, nullptr);

    struct sigaction stop {};
    stop.sa_handler = stop_handler;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = SA_RESTART;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stop, nullptr);

    struct sigaction crash {};
    crash.sa_sigaction = crash_handler;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_SIGINFO | SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &crash, nullptr);
    std::atexit(at_exit);
    psx_fatal_set_halt_hooks(&kHaltHooks);
}

void psx_crash_trace_set_exit_origin(const char *origin) {
    if (origin) s_ct.exit_origin = origin;
}

const char *psx_crash_trace_exit_origin(void) { return s_ct.exit_origin; }

int psx_crash_trace_dump(const char *reason) { return write_report(reason, nullptr, nullptr) ? 1 : 0; }

void psx_crash_trace_set_writable_dir(const char *writable_dir) {
    if (!writable_dir || !*writable_dir)
        s_ct.folder[0] = '\0';
    else
        set_folder(writable_dir);
}

const char *psx_crash_trace_folder(void) { return s_ct.folder; }

int psx_crash_trace_path(const char *name, char *buf, size_t cap) {
    if (!buf || !cap || !s_ct.folder[0] || !name) return 0;
    return path_join(buf, cap, s_ct.folder, name) ? 1 : 0;
}

void psx_crash_trace_set_build(const char *identity) {
    if (!identity) return;
    std::strncpy(s_ct.build, identity, sizeof s_ct.build - 1);
    s_ct.build[sizeof s_ct.build - 1] = '\0';
}

int psx_crash_trace_stop_requested(void) { return s_ct.stop_requested ? 1 : 0; }
int psx_crash_trace_stop_fd(void) { return s_ct.stop_pipe[0]; }
void psx_crash_trace_serve_stops(int on) { s_ct.serve_stops = on ? 1 : 0; }

int psx_crash_trace_publish(const char *name, const void *data, size_t len, int sync) {
    if (!name || (!data && len)) return 0;
    return publish(name, static_cast<const char *>(data), len, sync != 0) ? 1 : 0;
}

int psx_crash_trace_fatal(const char *reason) {
    if (s_ct.halted.exchange(1)) return 0;
    g_psx_fatal_reason = reason ? reason : "(fatal)";
    write_report(g_psx_fatal_reason, nullptr, nullptr);
    freeze_heartbeat_fatal_dump(g_psx_fatal_reason);
    return 1;
}

int crash_peek_guest(uint32_t addr, uint8_t *dst, int len) {
    if (!dst || len <= 0) return 0;
    const uint32_t phys = addr & 0x1FFFFFFFu;
    if (phys - 0x1F800000u < 1024u) {
        const uint8_t *pad = memory_get_scratchpad_ptr();
        if (!pad) return 0;
        const uint32_t off = phys - 0x1F800000u;
        const int n = static_cast<int>(1024u - off) < len ? static_cast<int>(1024u - off) : len;
        std::memcpy(dst, pad + off, static_cast<size_t>(n));
        return n;
    }
    if (phys & 0x1F800000u) return 0;
    if (!g_psx_bus.ram || !psx_ram_size()) return 0;
    const uint32_t off = phys & g_psx_ram_mask;
    if (off >= psx_ram_size()) return 0;
    const uint32_t left = psx_ram_size() - off;
    const int n = left < static_cast<uint32_t>(len) ? static_cast<int>(left) : len;
    if (n <= 0) return 0;
    std::memcpy(dst, g_psx_bus.ram + off, static_cast<size_t>(n));
    return n;
}

void psx_crash_trace_set_exec_readers(const PsxCrashExecReaders *readers) { s_ct.exec_readers = readers; }

const PsxCrashExecReaders *psx_crash_trace_exec_readers(void) { return s_ct.exec_readers; }

} // extern "C"

namespace crash_text {

void cpu_json(Buf &b, const CPUState *c) {
    const uint32_t sr = c->cop0[PSX_COP0_STATUS];
    const struct {
        const char *name;
        uint32_t v;
    } regs[] = {{"{\"pc\":", c->pc},
                {",\"hi\":", c->hi},
                {",\"lo\":", c->lo},
                {",\"sr\":", sr},
                {",\"cause\":", c->cop0[PSX_COP0_CAUSE]},
                {",\"epc\":", c->cop0[PSX_COP0_EPC]}};
    for (const auto &r : regs) {
        b.put(r.name);
        b.q32(r.v);
    }
    b.put(",\"iec\":");
    b.u64(sr & 1u);
    b.put(",\"im2\":");
    b.u64((sr >> 10) & 1u);
    b.put(",\"gpr\":[");
    for (int i = 0; i < 32; i++) {
        if (i) b.ch(',');
        b.q32(c->gpr[i]);
    }
    b.put("]}");
}

namespace {
void peek_entry(Buf &b, bool first, const char *name, uint32_t addr, int len) {
    uint8_t bytes[1024];
    const int got = len > 0 ? crash_peek_guest(addr, bytes, len) : 0;
    if (!first) b.ch(',');
    b.ch('"');
    b.put(name);
    b.put("\":{\"addr\":");
    b.q32(addr);
    b.put(",\"len\":");
    b.i64(got);
    b.put(",\"hex\":\"");
    b.hexrun(bytes, static_cast<size_t>(got));
    b.put("\"}");
}
} // namespace

void ram_peeks_json(Buf &b, const CPUState *cpu, bool with_scratchpad) {
    const uint32_t ra = cpu ? cpu->gpr[31] & ~3u : 0, s0 = cpu ? cpu->gpr[16] & ~3u : 0;
    b.ch('{');
    peek_entry(b, true, "ra", ra >= 32 ? ra - 32 : ra, 64);
    peek_entry(b, false, "s0", s0 >= 16 ? s0 - 16 : s0, 48);
    // The target of a J or JAL just before the return address, read where
    // the peek reads (the scratchpad, main RAM).
    uint8_t w[4];
    uint32_t target = 0;
    int len = 0;
    if (ra >= 8 && crash_peek_guest(ra - 8, w, 4) == 4) {
        const uint32_t word = static_cast<uint32_t>(w[0] | w[1] << 8 | w[2] << 16) | static_cast<uint32_t>(w[3]) << 24;
        if ((word >> 26) == 2 || (word >> 26) == 3) {
            target = ((word * 4) & 0x0FFFFFFCu) | ((ra - 8) & 0xF0000000u);
            len = 64;
        }
    }
    peek_entry(b, false, "jal_target", target, len);
    peek_entry(b, false, "overlay_80165000", 0x80165000u, 64);
    if (with_scratchpad) peek_entry(b, false, "scratchpad", 0x1F800000u, 1024);
    b.ch('}');
}

} // namespace crash_text

// Retail BIOS modules: the known-image table, the module cache, the builder
// run (an argument vector, so the user's BIOS path is only ever one
// argument), and loading through the descriptor that was checked.
#include "exec/psx_bios_module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "cdrom/checksum.h"
#include "core/dirty_ram.h"
#include "core/exceptions.h"
#include "core/kernel_bless.h"
#include "core/psx_ram_geometry.h"
#include "diag/debug_server.h"
#include "diag/fntrace.h"
#include "exec/dirty_ram_interp.h"
#include "exec/exec_diag.h"
#include "exec/guest_hooks.h"
#include "exec/psx_dispatch_loop.h"
#include "exec/traps.h"
#include "overlay/autocompile.h"
#include "overlay/overlay_module.h"
#include "platform/overlay_posix.h"
#include "platform/spawn.h"

namespace {

struct Known {
    uint32_t crc;
    const char *model;
    const char *stem;
};
// A row matches only together with the size PSX_BIOS_MODULE_IMAGE_SIZE, which the lookups test
// first. The stem becomes part of the cache file name and is handed to the builder, so changing
// one orphans modules already built under it.
constexpr Known kKnown[] = {
    {0x37157331u, "SCPH-1001", "SCPH1001"},
    {0xFF3EEB8Cu, "SCPH-5500", "SCPH5500"},
    {0x8D8CB7E4u, "SCPH-5501", "SCPH5501"},
    {0xD786F0B9u, "SCPH-5552", "SCPH5552"},
};
constexpr size_t kMaxImage = 8u << 20;
// Longest cache path without its terminator; buffers for it are declared one larger. A longer path
// is refused, not cut.
constexpr size_t kCachePathMax = 1399;
constexpr size_t kLineMax = 1023;

// The progress seam, the last message and the backends this module
// registered (the registry keeps no CRC index), re-initialised whole by
// psx_bios_module_reset. The libraries stay mapped until then.
struct BiosModules {
    psx_bios_module_progress_fn progress_fn;
    void *progress_ctx;
    char last_msg[512];
    const psx_bios_backend *loaded[PSX_BIOS_REGISTRY_MAX];
    // Parallel to loaded: the library at index i holds the code of the backend at index i. Both
    // are written together in psx_bios_module_load and share loaded_n.
    psx_library *loaded_lib[PSX_BIOS_REGISTRY_MAX];
    uint32_t loaded_n;
};
BiosModules s_bm;

// Keeps the text for psx_bios_module_last_message and echoes it to stdout. Text beyond 511
// characters is cut in both places, since the echo prints the stored copy.
__attribute__((format(printf, 1, 2))) void msg(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(s_bm.last_msg, sizeof s_bm.last_msg, fmt, ap);
    va_end(ap);
    std::printf("psx_bios_module: %s\n", s_bm.last_msg);
    std::fflush(stdout);
}

// Callers may pass a null buffer or size 0 when they don't want the reason; the message is then
// dropped.
__attribute__((format(printf, 3, 4))) void fail(char *err, size_t size, const char *fmt, ...) {
    if (!err || !size) return;
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(err, size, fmt, ap);
    va_end(ap);
}

// Null and empty paths give false, so callers can pass a blank compiler line straight in. stat
// follows symbolic links, so a link to a regular file counts.
bool regular_file(const char *p) {
    struct stat st;
    return p && *p && ::stat(p, &st) == 0 && S_ISREG(st.st_mode);
}

// 1 byte to 8 MiB.
bool read_image(const char *path, uint8_t **out, size_t *size) {
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && size_t(st.st_size) <= kMaxImage;
    uint8_t *buf = ok ? static_cast<uint8_t *>(std::malloc(size_t(st.st_size))) : nullptr;
    size_t got = 0;
    // read may deliver less than asked, so the loop goes on until the size seen by fstat is
    // reached. A file that shrinks meanwhile ends the loop early and fails the length test below.
    while (buf && got < size_t(st.st_size)) {
        ssize_t n = ::read(fd, buf + got, size_t(st.st_size) - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (!buf || got != size_t(st.st_size)) {
        std::free(buf);
        return false;
    }
    *out = buf;
    *size = got;
    return true;
}

// Turns one line of builder output into a progress call. Leading spaces are skipped, and blank
// lines and those with the filtered opcode text are dropped. The first matching prefix in kRows
// gives the fraction; a row without text of its own, such as "dump:", passes the builder's line
// through.
void report_line(const char *line) {
    if (!s_bm.progress_fn) return;
    while (*line == ' ') line++;
    if (!*line || std::strstr(line, "opcode 0x2F")) return;
    char text[200];
    std::snprintf(text, sizeof text, "%s", line);
    size_t n = std::strlen(text);
    while (n && (text[n - 1] == '\r' || text[n - 1] == '\n')) text[--n] = '\0';
    static const struct {
        const char *prefix;
        float fraction;
        const char *text;
    } kRows[] = {
        {"dump:", 0.05f, nullptr},
        {"emit:", 0.15f, "Recompiling your BIOS image\xE2\x80\xA6"},
        {"compile:", 0.30f, "Compiling the BIOS backend (this is the long step)\xE2\x80\xA6"},
        {"self-check:", 0.90f, "Checking the built backend\xE2\x80\xA6"},
        {"PSX_BIOS_MODULE_PUBLISHED", 1.0f, "BIOS backend ready."},
    };
    for (const auto &r : kRows)
        if (std::strncmp(text, r.prefix, std::strlen(r.prefix)) == 0) {
            s_bm.progress_fn(s_bm.progress_ctx, r.fraction, r.text ? r.text : text);
            return;
        }
    // A line that matches no stage is still shown; the fraction -1 marks it as carrying no
    // position, so the receiver must not treat it as a real fraction.
    s_bm.progress_fn(s_bm.progress_ctx, -1.0f, text);
}

void make_parents(const char *path) {
    size_t n = std::strlen(path);
    if (n >= 1200) return;
    char buf[1200];
    // Creates each prefix that ends before a slash: "/a/b/c.so" makes "/a" and then "/a/b", but
    // not the last component. Starting at 1 skips the root slash. Results of mkdir are ignored
    // because existing directories are the usual case; a real failure shows up later as a module
    // that was not written.
    for (size_t i = 1; i < n; i++) {
        if (path[i] != '/') continue;
        std::memcpy(buf, path, i);
        buf[i] = '\0';
        ::mkdir(buf, 0755);
    }
}

// Runs the builder; its exit code, or -1 when it could not start.
int run_builder(char *const argv[]) {
    char **envp = psx_spawn_env_block(nullptr, 0);
    if (!envp) return -1;
    psx_child child;
    char err[256];
    int started = psx_spawn_start(argv, envp, nullptr, 10, &child, err, sizeof err);
    psx_spawn_free_vector(envp);
    if (!started) {
        msg("cannot start the builder: %s", err);
        return -1;
    }
    char block[511], line[kLineMax + 1];
    size_t len = 0;
    for (;;) {
        ssize_t n = ::read(child.out_fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        std::fwrite(block, 1, size_t(n), stdout);
        for (ssize_t i = 0; i < n; i++) {
            // A line ends at a newline or when the buffer is full. In the full case the current
            // character has not been stored yet, so it falls through and opens the next piece:
            // 2000 characters without a newline are reported as 1023 and then 977.
            if (block[i] == '\n' || len == kLineMax) {
                line[len] = '\0';
                report_line(line);
                len = 0;
                if (block[i] == '\n') continue;
            }
            line[len++] = block[i];
        }
    }
    std::fflush(stdout);
    // Output that ends without a newline leaves a last partial line, which is reported here.
    if (len) {
        line[len] = '\0';
        report_line(line);
    }
    ::close(child.out_fd);
    // The group is signalled before the leader is reaped: once a process has been reaped its id
    // may be reused, and a signal could then reach an unrelated group.
    psx_spawn_leader_exited(&child, 1);
    psx_spawn_kill_group(&child);
    return psx_spawn_reap(&child);
}

template <typename F>
F sym(psx_library *lib, const char *name) {
    return reinterpret_cast<F>(psx_overlay_posix_library_symbol(lib, name));
}

template <typename F>
void *fn_addr(F *f) {
    return reinterpret_cast<void *>(f);
}

} // namespace

extern "C" {

// Answers whether psx_bios_module_acquire would find the tools for a build, without starting one:
// a bundled backend, the builder, and one compiler. The compiler may be the file named in
// compiler.txt, the one autocompile finds, or the tcc beside the builder. Keep these tests in step
// with the selection in psx_bios_module_acquire.
int psx_bios_module_supported(const char *base) {
    if (!psx_bios_bundled() || !base || !*base) return 0;
    char tc[1024], p[1100];
    std::snprintf(tc, sizeof tc, "%s/overlay_toolchain", base);
    std::snprintf(p, sizeof p, "%s/psxgen", tc);
    if (!regular_file(p)) return 0;
    std::snprintf(p, sizeof p, "%s/compiler.txt", tc);
    FILE *f = std::fopen(p, "r");
    if (f) {
        char first[1024] = "";
        if (!std::fgets(first, sizeof first, f)) first[0] = '\0';
        std::fclose(f);
        // fgets keeps the line end, and a path with a trailing newline or blank would not be found
        // by stat, so both are stripped first.
        size_t n = std::strlen(first);
        while (n && (first[n - 1] == ' ' || first[n - 1] == '\r' || first[n - 1] == '\n')) first[--n] = '\0';
        if (regular_file(first)) return 1;
    }
    if (autocompile_toolchain_available()) return 1;
    std::snprintf(p, sizeof p, "%s/tcc/tcc", tc);
    return regular_file(p);
}

const char *psx_bios_module_known_id(uint32_t crc, uint32_t size) {
    if (size != PSX_BIOS_MODULE_IMAGE_SIZE) return nullptr;
    for (const Known &k : kKnown)
        if (k.crc == crc) return k.model;
    return nullptr;
}

const char *psx_bios_module_known_stem(uint32_t crc, uint32_t size) {
    if (size != PSX_BIOS_MODULE_IMAGE_SIZE) return nullptr;
    for (const Known &k : kKnown)
        if (k.crc == crc) return k.stem;
    return nullptr;
}

// For walking the table: call with i = 0, 1, 2 and so on until 0 comes back. Each output may be
// null.
int psx_bios_module_known_at(uint32_t i, uint32_t *crc, const char **model, const char **stem) {
    if (i >= sizeof kKnown / sizeof kKnown[0]) return 0;
    if (crc) *crc = kKnown[i].crc;
    if (model) *model = kKnown[i].model;
    if (stem) *stem = kKnown[i].stem;
    return 1;
}

// The architecture, module ABI, codegen hash and flavour are all part of the path, so a host with
// different values looks for a different file instead of finding an incompatible one. For stem
// SCPH1001 and CRC 0x37157331 the name ends in "SCPH1001_37157331.so". Returns 0 when the buffer
// is too small; its content is then cut and must not be used.
int psx_bios_module_cache_path(const char *base, const char *stem, uint32_t crc, char *buf, size_t size) {
    int n = std::snprintf(buf, size, "%s/cache/bios/%s/bm%u_%08x_f%u/%s_%08X.so", base, overlay_loader_arch_abi(),
                          PSX_BIOS_MODULE_ABI, OVERLAY_CODEGEN_HASH, OVERLAY_CODEGEN_FLAVOUR, stem, crc);
    return n >= 0 && size_t(n) < size;
}

// Reads and checksums the whole image to derive the path, then tests only that the file exists.
// The module is not opened, so psx_bios_module_load may still reject it.
int psx_bios_module_is_cached(const char *bios_path, const char *base) {
    uint8_t *img = nullptr;
    size_t size = 0;
    if (!bios_path || !base || !read_image(bios_path, &img, &size)) return 0;
    uint32_t crc = crc32_compute(img, size);
    std::free(img);
    const char *stem = psx_bios_module_known_stem(crc, uint32_t(size));
    char path[kCachePathMax + 1];
    return stem && psx_bios_module_cache_path(base, stem, crc, path, sizeof path) && regular_file(path);
}

void *psx_bios_module_fill_callbacks(void *table) {
    uint8_t *t = static_cast<uint8_t *>(table);
    std::memset(t, 0, PSX_BIOS_MODULE_HOST_TABLE_SIZE);
    const uint32_t size = PSX_BIOS_MODULE_HOST_TABLE_SIZE;
    // The table starts with its own size in 4 bytes; the next 4 stay zero from the memset, and the
    // pointers follow from offset 8.
    std::memcpy(t, &size, 4);
    // The position of a slot is its meaning to the module, so entries must keep their order and an
    // absent one stays as null, as slot 12 does. Functions go in by address, and so do host
    // variables such as the RAM mask and frame count, which lets a module see their current
    // values.
    void *slots[23] = {
        fn_addr(psx_arith_overflow), fn_addr(psx_break), fn_addr(psx_unaligned_access),
        fn_addr(psx_rfe_escape_check), fn_addr(dirty_ram_dispatch), fn_addr(dirty_ram_is_dirty),
        fn_addr(dirty_ram_text_native_ok), fn_addr(psx_kernel_bless_dispatchable), fn_addr(psx_game_address_in_text),
        fn_addr(fntrace_is_game_started), fn_addr(fntrace_record), fn_addr(debug_server_trace_dispatch),
        // No probe log in this build.
        nullptr, fn_addr(psx_segment_miss_record_kind), &g_psx_dispatch.bios_hle_hook, &g_psx_exec.dispatch_depth,
        &g_psx_dispatch.static_hits, &g_debug_current_func_addr, &g_psx_dispatch.bail_flattened, &g_psx_ram_mask, &s_frame_count,
        &g_psx_mod_counts.guest_functions, fn_addr(psx_guest_mod_guest_function),
    };
    std::memcpy(t + 8, slots, sizeof slots);
    return slots[22];
}

// Opens, checks and registers one module. On failure the library is closed again, err holds the
// reason and null is returned. On success the library stays mapped until psx_bios_module_reset,
// because the backend's functions live in it.
const psx_bios_backend *psx_bios_module_load(const char *module_path, char *err, size_t err_size) {
    typedef uint32_t (*u32_fn)(void);
    typedef int (*init_fn)(void *const *, void *);
    typedef const psx_bios_backend *(*backend_fn)(void);
    int fd = module_path ? ::open(module_path, O_RDONLY | O_CLOEXEC) : -1;
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) ::close(fd);
        fail(err, err_size, "module file missing");
        return nullptr;
    }
    char lerr[256];
    // Loading goes through the descriptor that fstat just examined, so replacing the file at that
    // path in between cannot swap in another one. The path is passed along as well.
    psx_library *lib = psx_overlay_posix_library_open_fd(fd, module_path, lerr, sizeof lerr);
    ::close(fd);
    if (!lib) {
        fail(err, err_size, "dlopen failed (%s)", lerr);
        return nullptr;
    }
    u32_fn abi = sym<u32_fn>(lib, "psx_bios_module_abi");
    u32_fn hash = sym<u32_fn>(lib, "psx_bios_module_codegen_hash");
    init_fn init = sym<init_fn>(lib, "psx_bios_module_init");
    backend_fn backend = sym<backend_fn>(lib, "psx_bios_module_backend");
    const psx_bios_backend *b = nullptr;
    uint32_t v;
    // Static, so the table remains valid after this function returns. Every load refills the same
    // storage.
    alignas(8) static uint8_t host_table[PSX_BIOS_MODULE_HOST_TABLE_SIZE];
    // The order of this chain matters: exports are tested before they are called, and the ABI and
    // codegen hash must match before init receives any host pointers. The comma expression fills
    // the table just before init reads it. Registration comes last, so a rejected module never
    // enters the registry.
    if (!abi || !hash || !init || !backend) {
        fail(err, err_size, "not a BIOS module (exports missing)");
    } else if ((v = abi()) != PSX_BIOS_MODULE_ABI) {
        fail(err, err_size, "ABI tag %08x != host %08x", v, PSX_BIOS_MODULE_ABI);
    } else if ((v = hash()) != OVERLAY_CODEGEN_HASH) {
        fail(err, err_size, "codegen hash %08x != host %08x", v, OVERLAY_CODEGEN_HASH);
    } else if (psx_bios_module_fill_callbacks(host_table), !init(overlay_loader_callbacks(), host_table)) {
        fail(err, err_size, "module init refused the callback tables");
    } else if (!(b = backend()) || !b->image || !b->dispatch || !b->dispatch_call) {
        // Cleared because b may point to an incomplete descriptor here, and the test after the
        // chain takes a non-null b as success.
        b = nullptr;
        fail(err, err_size, "module descriptor incomplete");
    } else if (!psx_bios_register(b)) {
        b = nullptr;
        fail(err, err_size, "backend registry full");
    }
    if (!b) {
        psx_overlay_posix_library_close(lib);
        return nullptr;
    }
    if (s_bm.loaded_n < PSX_BIOS_REGISTRY_MAX) {
        s_bm.loaded_lib[s_bm.loaded_n] = lib;
        s_bm.loaded[s_bm.loaded_n++] = b;
    }
    msg("loaded %s (%s, CRC %08X)", module_path, b->image->image_id ? b->image->image_id : "?", b->image->crc32);
    return b;
}

// Finds a backend for the user's image by the cheapest route: one already loaded, then a cached
// module, then a build if allowed. The image is identified by size and CRC alone, so its file name
// plays no part. Returns null with the reason in err.
const psx_bios_backend *psx_bios_module_acquire(const char *bios_path, const char *base, int build_allowed,
                                                char *err, size_t err_size) {
    if (!psx_bios_bundled()) {
        fail(err, err_size, "no bundled backend (setup host)");
        return nullptr;
    }
    uint8_t *img = nullptr;
    size_t size = 0;
    if (!bios_path || !read_image(bios_path, &img, &size)) {
        fail(err, err_size, "cannot read the BIOS file");
        return nullptr;
    }
    const uint32_t crc = crc32_compute(img, size);
    std::free(img);
    const char *stem = psx_bios_module_known_stem(crc, uint32_t(size));
    if (!stem) {
        fail(err, err_size, "no shipped profile matches this image (size/CRC)");
        return nullptr;
    }
    // A second request for the same image returns the existing backend, which avoids mapping the
    // module again and using another registry slot.
    for (uint32_t i = 0; i < s_bm.loaded_n; i++)
        if (s_bm.loaded[i]->image->crc32 == crc && s_bm.loaded[i]->image->size == PSX_BIOS_MODULE_IMAGE_SIZE)
            return s_bm.loaded[i];
    char module[kCachePathMax + 1];
    if (!base || !psx_bios_module_cache_path(base, stem, crc, module, sizeof module)) {
        fail(err, err_size, "cache path too long");
        return nullptr;
    }
    if (regular_file(module)) {
        char why[256];
        const psx_bios_backend *b = psx_bios_module_load(module, why, sizeof why);
        if (b) return b;
        // A module that fails to load is deleted, so it isn't tried again and the check after the
        // build cannot mistake it for new output. This happens even when building is not allowed;
        // the call then ends with "not built yet".
        msg("cached module %s rejected: %s (rebuilding)", module, why);
        ::unlink(module);
    }
    if (!build_allowed) {
        fail(err, err_size, "not built yet");
        return nullptr;
    }
    char tc[1100], builder[1200], tcc[1200], gcc[1024] = "";
    std::snprintf(tc, sizeof tc, "%s/overlay_toolchain", base);
    std::snprintf(builder, sizeof builder, "%s/psxgen", tc);
    std::snprintf(tcc, sizeof tcc, "%s/tcc/tcc", tc);
    const char *compiler = nullptr;
    if (*base && regular_file(builder)) {
        char txt[1200];
        std::snprintf(txt, sizeof txt, "%s/compiler.txt", tc);
        if (FILE *f = std::fopen(txt, "r")) {
            if (!std::fgets(gcc, sizeof gcc, f)) gcc[0] = '\0';
            std::fclose(f);
            size_t n = std::strlen(gcc);
            while (n && (gcc[n - 1] == ' ' || gcc[n - 1] == '\r' || gcc[n - 1] == '\n')) gcc[--n] = '\0';
            if (!regular_file(gcc)) gcc[0] = '\0';
        }
        // gcc is preferred, whether named in compiler.txt or found by autocompile; tcc is used
        // only when neither exists. In the autocompile case gcc[0] is empty, so no --gcc argument
        // is added and the builder gets just the compiler kind.
        if (gcc[0] || autocompile_toolchain_available()) compiler = "gcc";
        else if (regular_file(tcc)) compiler = "tcc";
    }
    if (!compiler) {
        fail(err, err_size, "no overlay toolchain beside the executable (or no compiler)");
        return nullptr;
    }
    make_parents(module);
    // Every outside value is one argument of its own: nothing in a path can
    // change what runs.
    const char *argv[24];
    int n = 0;
    for (const char *a : {(const char *)builder, "--bios-module", "--dump", bios_path, "--toolchain", (const char *)tc,
                          "--stem", stem, "--out", (const char *)module, "--flavor", "0", "--arch-abi",
                          overlay_loader_arch_abi(), "--compiler", compiler})
        argv[n++] = a;
    // compiler is either "gcc" or "tcc", so its first letter tells them apart.
    if (compiler[0] == 't') {
        argv[n++] = "--tcc";
        argv[n++] = tcc;
    } else if (gcc[0]) {
        argv[n++] = "--gcc";
        argv[n++] = gcc;
    }
    argv[n] = nullptr;
    msg("building %s backend from %s with %s (one-time; this can take a while)", stem, bios_path, compiler);
    if (s_bm.progress_fn) s_bm.progress_fn(s_bm.progress_ctx, 0.02f, "Starting the BIOS build\xE2\x80\xA6");
    char shown[2048] = "";
    for (int i = 0; i < n; i++) {
        size_t used = std::strlen(shown);
        // The quoted command line is for the log only; the builder receives argv itself. Once the
        // buffer is full, one byte remains and later arguments add nothing.
        std::snprintf(shown + used, sizeof shown - used, "%s'%s'", i ? " " : "", argv[i]);
    }
    msg("%s", shown);
    const int code = run_builder(const_cast<char *const *>(argv));
    if (code != 0) {
        fail(err, err_size, "psxgen exited %d (see log above)", code);
        return nullptr;
    }
    // Exit code 0 alone is not enough: the file must exist, and it then passes the same checks as
    // a cached module.
    if (!regular_file(module)) {
        fail(err, err_size, "builder reported success but wrote no module");
        return nullptr;
    }
    char why[256];
    const psx_bios_backend *b = psx_bios_module_load(module, why, sizeof why);
    if (!b) fail(err, err_size, "freshly built module rejected: %s", why);
    return b;
}

void psx_bios_module_reset(void) {
    // The registry goes first, so that neither it nor the active backend still points into a
    // library when that is unmapped below. Backend pointers kept by callers become invalid here.
    // The progress callback and last message are cleared too.
    psx_bios_registry_reset();
    for (uint32_t i = 0; i < s_bm.loaded_n; i++)
        if (s_bm.loaded_lib[i]) psx_overlay_posix_library_close(s_bm.loaded_lib[i]);
    s_bm = BiosModules{};
}

// A null fn turns reporting off and drops the context with it, so no stale pointer is kept. The
// context must stay valid for as long as the callback is installed.
void psx_bios_module_set_progress(psx_bios_module_progress_fn fn, void *user) {
    s_bm.progress_fn = fn;
    s_bm.progress_ctx = fn ? user : nullptr;
}

// Points into the module's own buffer, so the next message overwrites the text; copy it to keep
// it. Empty until something has been logged.
const char *psx_bios_module_last_message(void) { return s_bm.last_msg; }

} // extern "C"

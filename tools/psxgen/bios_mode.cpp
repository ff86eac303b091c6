// BIOS-module mode: a raw BIOS image (no symbols) becomes a native module
// the runtime loads in place of a generated backend. Routines are found by
// following the reset and exception vectors, the calls and jumps of the
// code reached from them; whatever stays unreached (RAM copies of the
// kernel, code entered through tables at run time) is handed to the host's
// dirty-RAM dispatch, and what that cannot run to the unknown-dispatch
// report. The routines are compiled against the overlay prelude, so the
// module reaches the host only through the callback table and the host
// table it is given at init.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "cdrom/checksum.h"
#include "exec/mips_decode.h"
#include "exec/psx_bios_module.h"
#include "overlay/overlay_module.h"
#include "platform/publish_file.h"
#include "psxgen.h"

extern char **environ;

namespace psxgen {

namespace {

constexpr uint32_t kRomBase = 0xBFC00000u;
constexpr uint32_t kRomSize = PSX_BIOS_MODULE_IMAGE_SIZE;
// The reset vector and the exception vector used while BEV is set.
constexpr uint32_t kVectors[] = {kRomBase, kRomBase + 0x180u};

std::string hex8(uint32_t v) {
    char b[16];
    std::snprintf(b, sizeof b, "%08X", v);
    return b;
}

ElfFile rom_view(const std::vector<uint8_t> &image, const std::string &origin) {
    ElfFile elf;
    elf.path = origin;
    elf.bytes = image;
    ElfSection s;
    s.name = ".rom";
    s.type = 1;
    s.flags = 6;
    s.addr = s.load = kRomBase;
    s.size = kRomSize;
    elf.sections.push_back(s);
    return elf;
}

bool in_rom(uint32_t a) { return !(a & 3u) && (a & 0x1FFFFFFFu) >= 0x1FC00000u && (a & 0x1FFFFFFFu) < 0x1FC00000u + kRomSize; }

// Routine starts reachable from the vectors with the code reached from
// each: calls and jumps into the ROM start routines of their own.
std::map<uint32_t, uint32_t> follow(const ElfFile &rom) {
    std::map<uint32_t, uint32_t> found; // start -> reach end
    std::vector<uint32_t> work(std::begin(kVectors), std::end(kVectors));
    while (!work.empty()) {
        const uint32_t start = work.back();
        work.pop_back();
        if (found.count(start)) continue;
        const uint32_t end = reach_end(rom, start, kRomBase + kRomSize);
        found[start] = end;
        for (uint32_t a = start; a < end; a += 4) {
            uint32_t w = 0;
            rom.word_at(a, &w);
            const uint32_t op = mips_op(w);
            if (op != MIPS_OP_JAL && op != MIPS_OP_J) continue;
            // Targets are taken in the ROM's own segment.
            const uint32_t t = kRomBase | (mips_jump_target(a, w) & 0x0FFFFFFFu);
            if (mips_jump_target(a, w) == t && in_rom(t) && (op == MIPS_OP_JAL || t < start || t >= end)) work.push_back(t);
        }
    }
    return found;
}

const char *kModuleCode = R"(

static struct {
    int (*ram_dispatch)(CPUState *, uint32_t, uint32_t);
    void (*unknown)(CPUState *, uint32_t, uint32_t);
    uint64_t *static_hits;
} bm;

static const bm_routine *bm_find(uint32_t p) {
    size_t lo = 0, hi = sizeof bm_routines / sizeof bm_routines[0];
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (bm_routines[mid].hi <= p) lo = mid + 1;
        else if (bm_routines[mid].lo > p) hi = mid;
        else return &bm_routines[mid];
    }
    return NULL;
}

/* Flat dispatch: a routine leaves with the next PC in the slot (calls
 * included); the run ends at PC 0, at ret, or when a call frame bails. */
static int bm_loop(CPUState *c, uint32_t pc, uint32_t ret) {
    for (;;) {
        const bm_routine *rt;
        uint32_t p;
        if (ret && pc == ret) {
            overlay_flush_cycles();
            c->pc = pc;
            return 1;
        }
        if (!pc || *ovl.call_bail) {
            overlay_flush_cycles();
            return 0;
        }
        p = pc & 0x1FFFFFFFu;
        rt = (pc & 3u) ? NULL : bm_find(p);
        if (rt) {
            bm_missed = 0;
            ovl_punt_pc = 0;
            c->pc = p == rt->lo ? 0u : (p | 0xA0000000u);
            (*bm.static_hits)++;
            rt->fn(c);
            if (bm_missed) {
                bm_missed = 0;
            } else if (ovl_punt_pc) {
                pc = ovl_punt_pc;
                ovl_punt_pc = 0;
            } else {
                pc = c->pc;
                continue;
            }
        }
        overlay_flush_cycles();
        c->pc = pc;
        if (!bm.ram_dispatch(c, pc, ret)) {
            bm.unknown(c, pc, p);
            return 0;
        }
        pc = c->pc;
    }
}

static void bm_dispatch(CPUState *c, uint32_t pc) { (void)bm_loop(c, pc, 0); }
static int bm_dispatch_call(CPUState *c, uint32_t pc, uint32_t ret) { return bm_loop(c, pc, ret); }

static const psx_bios_backend bm_backend = {&bm_image, bm_dispatch, bm_dispatch_call, NULL, 0, NULL, 0};

uint32_t psx_bios_module_abi(void);
uint32_t psx_bios_module_codegen_hash(void);
int psx_bios_module_init(void *const *callbacks, const void *host);
const psx_bios_backend *psx_bios_module_backend(void);

uint32_t psx_bios_module_abi(void) { return BM_ABI; }
uint32_t psx_bios_module_codegen_hash(void) { return BM_CODEGEN_HASH; }

/* The host table: its size, then pointer slots from byte 8. */
int psx_bios_module_init(void *const *cb, const void *host) {
    const unsigned char *h = (const unsigned char *)host;
    uint32_t size;
    if (!cb || !host) return 0;
    memcpy(&size, h, 4);
    if (size != BM_HOST_TABLE_SIZE) return 0;
    overlay_init(cb);
    memcpy(&bm.ram_dispatch, h + 8 + BM_HOST_RAM_DISPATCH * sizeof(void *), sizeof bm.ram_dispatch);
    memcpy(&bm.static_hits, h + 8 + BM_HOST_STATIC_HITS * sizeof(void *), sizeof bm.static_hits);
    memcpy(&bm.unknown, &cb[OVL_CB_UNKNOWN], sizeof bm.unknown);
    return bm.ram_dispatch && bm.static_hits && bm.unknown && ovl.call_bail;
}

const psx_bios_backend *psx_bios_module_backend(void) { return &bm_backend; }
)";

} // namespace

BiosModuleSource bios_module_build(const std::vector<uint8_t> &image, const std::string &origin,
                                   const std::string &image_id) {
    if (image.size() < kRomSize)
        throw GenError("psxgen: " + origin + ": a BIOS image holds at least " + std::to_string(kRomSize) + " bytes");
    std::vector<uint8_t> rom(image.begin(), image.begin() + kRomSize);
    const ElfFile whole = rom_view(rom, origin);
    const std::map<uint32_t, uint32_t> found = follow(whole);

    // Only the reached code is translated: data between routines would
    // otherwise be read as instructions.
    ElfFile elf;
    elf.path = origin;
    elf.bytes = rom;
    for (const auto &[start, end] : found) {
        if (!elf.sections.empty()) {
            ElfSection &last = elf.sections.back();
            if (start <= last.addr + last.size) {
                last.size = std::max(last.addr + last.size, end) - last.addr;
                continue;
            }
        }
        ElfSection s = whole.sections[0];
        s.name = ".rom_" + hex8(start);
        s.addr = s.load = start;
        s.offset = start - kRomBase;
        s.size = end - start;
        elf.sections.push_back(s);
    }
    for (const auto &entry : found) {
        ElfSymbol sym;
        sym.name = "entry_" + hex8(entry.first);
        sym.value = entry.first;
        sym.type = 2;
        elf.symbols.push_back(sym);
    }
    Layout L;
    L.path = origin;
    L.prefix = "bm";
    Program prog = discover(elf, L);

    BiosModuleSource out;
    std::string protos, body, table;
    for (Routine R : prog.routines) {
        R.end = reach_end(elf, R.start, R.end);
        for (auto *set : {&R.labels, &R.resumes})
            for (auto it = set->begin(); it != set->end();) it = *it >= R.end ? set->erase(it) : std::next(it);
        R.name = "bios_" + hex8(R.start);
        std::string text;
        try {
            text = emit_routine(elf, L, R);
        } catch (const GenError &e) {
            std::printf("emit: %s (routine 0x%08X left to the host)\n", e.what(), R.start);
            continue;
        }
        const std::string sw = "    default: break;\n    }\n";
        size_t at = text.find(sw);
        if (at == std::string::npos) throw GenError("psxgen: " + origin + ": routine 0x" + hex8(R.start) + " has no entry switch");
        // An entry the routine has no resume point for goes to the host.
        text.replace(at, sw.size(), "    default: if (!ovl_top) { bm_missed = 1; return; } break;\n    }\n");
        protos += "void " + R.name + "(CPUState *c);\n";
        body += text;
        table += "    {0x" + hex8(R.start & 0x1FFFFFFFu) + "u, 0x" + hex8(R.end & 0x1FFFFFFFu) + "u, " + R.name + "},\n";
        out.routines++;
    }
    if (!out.routines) throw GenError("psxgen: " + origin + ": no routine reached from the reset vector could be translated");

    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= rom.size(); i += 4)
        sum += (uint32_t)rom[i] | (uint32_t)rom[i + 1] << 8 | (uint32_t)rom[i + 2] << 16 | (uint32_t)rom[i + 3] << 24;
    uint8_t digest[32];
    psx_sha256_compute(rom.data(), rom.size(), digest);
    char sha[65];
    for (int i = 0; i < 32; i++) std::snprintf(sha + 2 * i, 3, "%02x", digest[i]);
    std::string id;
    for (char ch : image_id) id += (std::isalnum(static_cast<unsigned char>(ch)) || ch == '-' || ch == '_') ? ch : '_';
    char desc[512];
    std::snprintf(desc, sizeof desc,
                  "static const struct psx_bios_image bm_image = {0, 0, 0, 0, 0, 0x%08Xu, 0x%08Xu, 0x%08Xu, \"%s\", "
                  "\"%s\", 0};\n",
                  kRomSize, crc32_compute(rom.data(), rom.size()), sum, sha, id.c_str());

    std::string o = "/* Generated by psxgen (BIOS-module mode) from a raw image. Do not edit. */\n";
    o += overlay_prelude();
    o += "#include \"exec/psx_bios_backend.h\"\n\n";
    o += "#define BM_ABI " + std::to_string(PSX_BIOS_MODULE_ABI) + "u\n";
    o += "#define BM_CODEGEN_HASH 0x" + hex8(OVERLAY_CODEGEN_HASH) + "u\n";
    o += "#define BM_HOST_TABLE_SIZE " + std::to_string(PSX_BIOS_MODULE_HOST_TABLE_SIZE) + "u\n";
    // Pointer slots of the host table: dirty_ram_dispatch and the count of
    // table routines run.
    o += "#define BM_HOST_RAM_DISPATCH 4\n#define BM_HOST_STATIC_HITS 16\n";
    o += "#define OVL_CB_UNKNOWN " + std::to_string(OVERLAY_CB_UNKNOWN_DISPATCH) + "\n\n";
    o += desc;
    o += "/* Set when a routine was entered where it has no resume point. */\nstatic uint32_t bm_missed;\n";
    o += "\n" + protos + "\n" + body;
    o += "\n/* Translated routines by physical ROM range, sorted. */\n";
    o += "typedef struct {\n    uint32_t lo, hi;\n    void (*fn)(CPUState *);\n} bm_routine;\n\n";
    o += "static const bm_routine bm_routines[] = {\n" + table + "};\n";
    o += kModuleCode;
    out.c_source = o;
    return out;
}

namespace {

int usage() {
    std::fprintf(stderr, "usage: psxgen --bios-module --dump BIOS --toolchain DIR --stem STEM --out FILE.so "
                         "[--flavor N] [--arch-abi ABI] [--compiler gcc|tcc] [--gcc PATH] [--tcc PATH]\n");
    return 2;
}

// Runs argv (no shell), its output going where ours goes; its exit code.
int run(const std::vector<std::string> &args) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(stdout);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int st = 0;
    while (waitpid(pid, &st, 0) < 0)
        if (errno != EINTR) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + (WIFSIGNALED(st) ? WTERMSIG(st) : 0);
}

std::vector<uint8_t> read_all(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw GenError("psxgen: " + path + ": cannot be read");
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void publish(const std::string &path, const std::vector<uint8_t> &data) {
    char err[512];
    if (!psx_publish_file(path.c_str(), data.data(), data.size(), err, sizeof err))
        throw GenError("psxgen: " + path + ": " + err);
}

} // namespace

int bios_module_main(int argc, char **argv) {
    std::string dump, toolchain, stem, out, compiler = "gcc", gcc, tcc;
    for (int i = 2; i < argc; i++) {
        std::string a = argv[i];
        if (i + 1 >= argc) return usage();
        std::string v = argv[++i];
        if (a == "--dump") dump = v;
        else if (a == "--toolchain") toolchain = v;
        else if (a == "--stem") stem = v;
        else if (a == "--out") out = v;
        else if (a == "--compiler") compiler = v;
        else if (a == "--gcc") gcc = v;
        else if (a == "--tcc") tcc = v;
        else if (a != "--flavor" && a != "--arch-abi") return usage();
    }
    if (dump.empty() || toolchain.empty() || stem.empty() || out.empty() || (compiler != "gcc" && compiler != "tcc") ||
        (compiler == "tcc" && tcc.empty()))
        return usage();
    char tmpl[] = "/tmp/psxgen-bios-XXXXXX";
    std::string work, c_path, so_path;
    // The work folder goes whatever happens; the compiler's messages are
    // already in the log.
    auto clean = [&] {
        if (work.empty()) return;
        ::unlink(c_path.c_str());
        ::unlink(so_path.c_str());
        ::rmdir(work.c_str());
    };
    try {
        std::printf("dump: reading %s\n", dump.c_str());
        std::vector<uint8_t> image = read_all(dump);
        std::printf("emit: translating the routines reached from the vectors\n");
        BiosModuleSource src = bios_module_build(image, dump, stem);
        std::printf("emit: %zu routines\n", src.routines);
        if (!mkdtemp(tmpl)) throw GenError("psxgen: cannot make a work folder in /tmp");
        work = tmpl;
        c_path = work + "/" + stem + ".c";
        so_path = work + "/" + stem + ".so";
        {
            std::ofstream f(c_path, std::ios::binary);
            f << src.c_source;
            if (!f.flush()) throw GenError("psxgen: " + c_path + ": cannot be written");
        }
        std::printf("compile: %s\n", stem.c_str());
        const std::string inc = "-I" + toolchain + "/include";
        std::vector<std::string> cmd;
        if (compiler == "gcc")
            cmd = {gcc.empty() ? "gcc" : gcc, "-std=c99", "-O1", "-fPIC", "-shared", inc, "-o", so_path, c_path};
        else
            cmd = {tcc, "-shared", inc, "-o", so_path, c_path};
        const int code = run(cmd);
        if (code != 0)
            throw GenError("psxgen: " + dump + ": the compiler " + cmd[0] + " exited " + std::to_string(code));
        std::printf("self-check: %s\n", so_path.c_str());
        publish(out, read_all(so_path));
        clean();
        std::printf("PSX_BIOS_MODULE_PUBLISHED %s\n", out.c_str());
        std::fflush(stdout);
        return 0;
    } catch (const GenError &e) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", e.what());
        clean();
        return 1;
    }
}

} // namespace psxgen

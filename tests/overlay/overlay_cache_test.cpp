// The overlay cache: export listing from the ELF dynamic symbol table, the
// dlopen layer, the scan with its index, the interface-revision sweep and
// its marker, the lazy index, start-up switches and the warm-up thread.
// Modules are the hand-written test libraries built beside the tests.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/boot_fixture.h"
#include "overlay/overlay_cache.h"
#include "overlay/overlay_module.h"
#include "platform/elf_dynsym.h"
#include "platform/overlay_posix.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Tests the overlay cache from the bottom up: reading exports from ELF files, opening libraries,
// then scanning a cache folder built in a temporary directory. The fixture clears the loader's
// global state, and a test installs modules and sets switches before init() starts the loader,
// which scans the folder, builds the lazy index and may queue warm-up loads. Results are read back
// through the index, the last message and the warm slots. Tests that look at finished warm-up work
// join the thread first.
int32_t warm_loaded() {
    int32_t n = 0;
    overlay_image_warm_counts(&n, nullptr);
    return n;
}
int32_t warm_pending() {
    int32_t n = 0;
    overlay_image_warm_counts(nullptr, &n);
    return n;
}

const fs::path kModules = QV_OVERLAY_MODULES_DIR;
constexpr uint32_t kConfigHash = 0x12345678u;
// The gc field repeats kConfigHash, so the two have to change together; otherwise the fixture's
// folder is not the one the loader reads.
const std::string kTag = "cg22_e060fa62_gc12345678_f0";
// The manifest of the test module's two routines.
const std::string kGoodManifest = "F 80010000 0\nR 80010000 10\nF 80010010 0\nR 80010010 10\n";

// Creates missing parent folders first. The temporary stream closes at the end of its statement,
// so the file is complete on return; empty text gives an empty file.
void write_text(const fs::path &p, const std::string &text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// Returns the names sorted, so the order of the symbol table does not matter. A file without a
// table and a refused file both give an empty list; the result code tells them apart.
std::vector<std::string> export_names(const fs::path &p, int *result = nullptr) {
    int fd = open(p.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << p;
    psx_elf_exports e;
    char err[160];
    int r = psx_elf_read_exports(fd, &e, err, sizeof err);
    close(fd);
    if (result) *result = r;
    std::vector<std::string> names;
    if (r == PSX_ELF_EXPORTS_OK) {
        // The vector stores its own string copies, so the names outlive the table freed below.
        for (int32_t i = 0; i < e.count; i++) names.push_back(psx_elf_export_name(&e, i));
        psx_elf_exports_free(&e);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool has(const std::vector<std::string> &v, const std::string &s) { return std::find(v.begin(), v.end(), s) != v.end(); }

TEST(ElfExports, ListsTheDefinedGlobalSymbols) {
    auto names = export_names(kModules / "good.so");
    EXPECT_TRUE(has(names, "overlay_abi"));
    EXPECT_TRUE(has(names, "overlay_init"));
    EXPECT_TRUE(has(names, "overlay_flush_cycles"));
    EXPECT_TRUE(has(names, "func_80010000"));
    EXPECT_TRUE(has(names, "func_80010010"));
    EXPECT_FALSE(has(names, "s_pending")) << "file-static names are not exports";
    EXPECT_FALSE(has(export_names(kModules / "noabi.so"), "overlay_abi"));
    auto unresolved = export_names(kModules / "unresolved.so");
    EXPECT_FALSE(has(unresolved, "qv_symbol_nobody_defines")) << "undefined references are not exports";
    // The tcc build of the module is optional; its exports are checked when the file is present.
    if (fs::exists(kModules / "good_tcc.so")) {
        auto tcc = export_names(kModules / "good_tcc.so");
        EXPECT_TRUE(has(tcc, "func_80010000"));
        EXPECT_TRUE(has(tcc, "overlay_abi"));
    }
}

TEST(ElfExports, MalformedFilesAreRefused) {
    qvtest::TempDir tmp;
    std::vector<uint8_t> good = qvtest::read_file(kModules / "good.so");
    // A 64-bit ELF header is 64 bytes long, so this guards the prefix copied below as well as the
    // single-byte edits at offsets 4, 16 and 0x28.
    ASSERT_GT(good.size(), 64u);
    struct {
        const char *what;
        std::vector<uint8_t> bytes;
        int want;
    } cases[] = {
        {"text", {'h', 'e', 'l', 'l', 'o'}, PSX_ELF_EXPORTS_BAD},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 64), PSX_ELF_EXPORTS_BAD},
        {"cut in half", std::vector<uint8_t>(good.begin(), good.begin() + good.size() / 2), PSX_ELF_EXPORTS_BAD},
    };
    for (auto &c : cases) {
        int r;
        export_names(tmp.write("x.so", c.bytes), &r);
        EXPECT_EQ(r, c.want) << c.what;
    }
    // A 32-bit class byte and an object file are not this platform's libraries.
    std::vector<uint8_t> other = good;
    // Byte 4 of an ELF file is its class: 1 means 32-bit, 2 means 64-bit.
    other[4] = 1;
    int r;
    export_names(tmp.write("c32.so", other), &r);
    EXPECT_EQ(r, PSX_ELF_EXPORTS_BAD);
    // Starts again from the intact bytes, so that the file type is the one thing wrong and the
    // earlier class byte cannot cause the refusal.
    other = good;
    other[16] = 1;  // ET_REL
    export_names(tmp.write("rel.so", other), &r);
    EXPECT_EQ(r, PSX_ELF_EXPORTS_BAD);
    // Without section headers there is no table to list: no exports, not an error.
    other = good;
    std::fill(other.begin() + 0x28, other.begin() + 0x30, 0);  // e_shoff
    export_names(tmp.write("nosh.so", other), &r);
    EXPECT_EQ(r, PSX_ELF_EXPORTS_NONE);
}

TEST(OverlayLibrary, OpensListsAndResolves) {
    char err[256];
    psx_library *lib = psx_overlay_posix_library_open((kModules / "good.so").c_str(), err, sizeof err);
    ASSERT_NE(lib, nullptr) << err;
    auto abi = reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(lib, "overlay_abi"));
    ASSERT_NE(abi, nullptr);
    EXPECT_EQ(abi(), 35u);
    int found = 0;
    // Walks the export list by index and checks that the address found there equals the one from a
    // lookup by name. The count below also requires the name to be listed exactly once.
    for (int32_t i = 0; i < psx_overlay_posix_library_export_count(lib); i++) {
        const char *name;
        void *addr = psx_overlay_posix_library_entry(lib, i, &name);
        if (std::string(name) == "func_80010010") {
            found++;
            EXPECT_EQ(addr, psx_overlay_posix_library_symbol(lib, "func_80010010"));
        }
    }
    EXPECT_EQ(found, 1);
    const char *name;
    // An index past the end gives a null address and also sets the name to null, so a caller need
    // not initialise it.
    EXPECT_EQ(psx_overlay_posix_library_entry(lib, 100000, &name), nullptr);
    EXPECT_EQ(name, nullptr);
    EXPECT_EQ(psx_overlay_posix_library_symbol(lib, "no_such_symbol"), nullptr);
    psx_overlay_posix_library_close(lib);
}

TEST(OverlayLibrary, RefusalsSayWhy) {
    qvtest::TempDir tmp;
    char err[256] = {};
    EXPECT_EQ(psx_overlay_posix_library_open(tmp.file("none.so").c_str(), err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find("No such file"), std::string::npos) << err;
    auto text = tmp.write("text.so", std::vector<uint8_t>(100, 'x'));
    EXPECT_EQ(psx_overlay_posix_library_open(text.c_str(), err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find("not an ELF"), std::string::npos) << err;
    // This file is a well-formed ELF library whose exports can be read, so the refusal has to come
    // from binding its undefined function and not from the format test.
    EXPECT_EQ(psx_overlay_posix_library_open((kModules / "unresolved.so").c_str(), err, sizeof err), nullptr);
    EXPECT_NE(std::string(err).find("qv_symbol_nobody_defines"), std::string::npos) << "dlerror's text: " << err;
}

TEST(OverlayLibrary, ANewFileIsNeverMistakenForOneLoadedBefore) {
    // The first library stays loaded after its descriptor is closed; the
    // second file's descriptor then gets the same number.
    char err[256];
    psx_library *a = psx_overlay_posix_library_open((kModules / "good.so").c_str(), err, sizeof err);
    ASSERT_NE(a, nullptr) << err;
    psx_library *b = psx_overlay_posix_library_open((kModules / "abi34.so").c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    // The two libraries report different revisions, 35 and 34, so calling overlay_abi shows which
    // file a handle really leads to.
    auto abi_a = reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(a, "overlay_abi"));
    auto abi_b = reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(b, "overlay_abi"));
    EXPECT_EQ(abi_a(), 35u);
    EXPECT_EQ(abi_b(), 34u);
    psx_overlay_posix_library_close(b);
    psx_overlay_posix_library_close(a);
}

TEST(OverlayLibrary, ASecondNameOfALoadedLibraryIsNotReusedForAnotherFile) {
    // Opening the same file again under another descriptor number gives
    // the loaded library a second name; a later file must not be handed
    // that library under it.
    char err[256];
    psx_library *a = psx_overlay_posix_library_open((kModules / "good.so").c_str(), err, sizeof err);
    ASSERT_NE(a, nullptr) << err;
    // open returns the lowest free descriptor number. Occupying one here makes the next library
    // open receive a different number from the first.
    int hold = open("/dev/null", O_RDONLY);
    ASSERT_GE(hold, 0);
    psx_library *again = psx_overlay_posix_library_open((kModules / "good.so").c_str(), err, sizeof err);
    ASSERT_NE(again, nullptr) << err;
    EXPECT_EQ(psx_overlay_posix_library_symbol(again, "overlay_abi"), psx_overlay_posix_library_symbol(a, "overlay_abi"))
        << "one file, one mapping";
    // The first handle is still open, so the library stays loaded while the third open takes
    // place.
    psx_overlay_posix_library_close(again);
    close(hold);
    psx_library *b = psx_overlay_posix_library_open((kModules / "abi34.so").c_str(), err, sizeof err);
    ASSERT_NE(b, nullptr) << err;
    EXPECT_EQ(reinterpret_cast<overlay_abi_fn>(psx_overlay_posix_library_symbol(b, "overlay_abi"))(), 34u);
    psx_overlay_posix_library_close(b);
    psx_overlay_posix_library_close(a);
}

// Gives each test an empty cache folder and a cleared loader. SetUp does not start the loader: a
// test first installs its files and sets environment variables, then calls init(). Files added
// later are seen after another overlay_cache_scan().
class OverlayCache : public qvtest::BootedBus {
protected:
    void SetUp() override {
        BootedBus::SetUp();
        overlay_cache_reset();
        overlay_module_reset();
        overlay_image_warm_set_delay_ms(0);
        cache = tmp.path() / "cache";
        base = cache / "TOV" / "gcc" / "linux-x64" / kTag;
        fs::create_directories(base);
    }
    void TearDown() override { overlay_cache_reset(); }
    // Installs a test library under a module name, with a manifest.
    void install(const fs::path &dir, const std::string &name, const std::string &lib,
                 const std::string &manifest = kGoodManifest) {
        fs::create_directories(dir);
        // Overwriting lets a test replace a stale module with a current one under the same name.
        fs::copy_file(kModules / (lib + ".so"), dir / (name + ".so"), fs::copy_options::overwrite_existing);
        // An empty manifest argument means no .ranges file at all, not an empty one.
        if (!manifest.empty()) write_text(dir / (name + ".ranges"), manifest);
    }
    void init() { overlay_loader_init(cache.c_str(), "TOV", kConfigHash); }
    // Gives the file names without their folders, sorted because the order in which a directory is
    // read is not fixed.
    static std::vector<std::string> indexed_names() {
        std::vector<std::string> v;
        for (int32_t i = 0; i < overlay_cache_count(); i++)
            v.push_back(overlay_path_file_name(overlay_cache_entry_at(i)->path));
        std::sort(v.begin(), v.end());
        return v;
    }
    // Finds an entry by file name alone and returns null when it is not indexed, so names have to
    // differ across folders within a test.
    static const overlay_cache_entry *entry(const std::string &name) {
        for (int32_t i = 0; i < overlay_cache_count(); i++)
            if (name == overlay_path_file_name(overlay_cache_entry_at(i)->path)) return overlay_cache_entry_at(i);
        return nullptr;
    }
    // The file name carries the interface revision in hexadecimal: 0x23 is 35, the value the
    // current modules return from overlay_abi.
    std::string marker(const fs::path &dir) const { return (dir / ".abi_00000023.ok").string(); }
    fs::path cache, base;
};

TEST_F(OverlayCache, TheTierFolderNamesThisBuild) {
    init();
    char dir[OVERLAY_PATH_MAX];
    ASSERT_EQ(overlay_cache_tier_dir("gcc", dir, sizeof dir), 1);
    EXPECT_EQ(std::string(dir), base.string());
}

TEST_F(OverlayCache, ScanIndexesModulesWithTheirSegmentAndTier) {
    install(base, "00010000_0000000A", "good");
    install(base / "seg-kuseg", "00020000_0000000B", "good",
            "S 0\nF 00020000 0\nR 80020000 10\n");
    install(base / "seg-kseg1", "00030000_0000000C_00000001", "good",
            "S A0000000\nF A0030000 0\nR 80030000 10\n");
    fs::path tcc = cache / "TOV" / "tcc" / "linux-x64" / kTag;
    install(tcc, "00040000_0000000D", "good", "F 80040000 0\nR 80040000 10\n");
    // From here on nothing may be indexed: a name without the hexadecimal fields, a name with a
    // dash where the underscore belongs, and a file that does not end in .so.
    install(base, "notamodule", "good");
    install(base, "00050000-0000000E", "good");
    write_text(base / "00060000_0000000F.so.resident", "");
    init();
    EXPECT_EQ(indexed_names(), (std::vector<std::string>{"00010000_0000000A.so", "00020000_0000000B.so",
                                                          "00030000_0000000C_00000001.so", "00040000_0000000D.so"}));
    const overlay_cache_entry *e = entry("00010000_0000000A.so");
    ASSERT_NE(e, nullptr);
    // Region and checksum come from the file name, both hexadecimal: 00010000_0000000A gives
    // 0x10000 and 0xA.
    EXPECT_EQ(e->region, 0x00010000u);
    EXPECT_EQ(e->checksum, 0x0000000Au);
    // This manifest has no S line and the module lies directly in the tag folder, so the segment
    // is the default 0x80000000.
    EXPECT_EQ(e->segment, 0x80000000u);
    EXPECT_EQ(e->tier, 2);
    EXPECT_EQ(e->manifest_accepted, 1);
    // The count follows the F lines; kGoodManifest has two.
    EXPECT_EQ(e->manifest_count, 2);
    EXPECT_EQ(e->indexed_count, 2);
    EXPECT_EQ(e->loaded_check_paths, -1);
    EXPECT_GT(e->mtime_ns, 0u);
    EXPECT_EQ(entry("00020000_0000000B.so")->segment, 0x00000000u);
    EXPECT_EQ(entry("00030000_0000000C_00000001.so")->segment, 0xA0000000u);
    EXPECT_EQ(entry("00040000_0000000D.so")->tier, 1);
    // One lazy entry per accepted F line: two from the first module and one from each of the other
    // three.
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 5);
    EXPECT_EQ(overlay_loader_lazy_manifest_overflow(), 0);
    // Every folder passed the revision test.
    EXPECT_TRUE(fs::exists(marker(base)));
    EXPECT_TRUE(fs::exists(marker(base / "seg-kuseg")));
    EXPECT_TRUE(fs::exists(marker(tcc)));
    // A second scan finds nothing new.
    overlay_cache_scan();
    EXPECT_EQ(overlay_cache_count(), 4);
}

TEST_F(OverlayCache, LazyIndexChainsByAddressFileAndPage) {
    install(base, "00010000_0000000A", "good",
            "F 80010000 11\nR 80010000 10\nR 80011FF0 20\nF 80010010 22\nR 80010010 10\n");
    init();
    ASSERT_EQ(overlay_loader_lazy_manifest_count(), 2);
    // The exact-entry bitmap answers for the entries in every segment.
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000u), 1);
    EXPECT_EQ(overlay_loader_is_candidate(0x00010010u), 1);
    EXPECT_EQ(overlay_loader_is_candidate(0xA0010010u), 1);
    // A word address without an F line is no candidate even inside a listed range; the bitmap
    // holds entry points, not ranges.
    EXPECT_EQ(overlay_loader_is_candidate(0x80010004u), 0);
    EXPECT_EQ(overlay_loader_is_candidate(0x80010002u), 0);
    EXPECT_EQ(overlay_loader_is_candidate(0x9F800000u), 0);
    // Address chain.
    int32_t li = overlay_lazy_addr_head(0x00010010u);
    bool found = false;
    // The chain is searched rather than its head trusted. The head was looked up by the address
    // without segment bits, yet the entry found carries 0x80010010, so one chain serves all
    // segments.
    for (; li >= 0; li = overlay_lazy_at(li)->next_same_addr)
        if (overlay_lazy_at(li)->man.addr == 0x80010010u) found = true;
    EXPECT_TRUE(found);
    const overlay_lazy_entry *first = overlay_lazy_at(0);
    // Indexing reads the manifest alone; the entry stays unchecked until its checksum has been
    // compared with the code in RAM.
    EXPECT_EQ(first->state, OVERLAY_LAZY_UNCHECKED);
    EXPECT_EQ(first->man.crc, 0x11u);
    // File chain: both entries, newest first.
    int32_t f = overlay_lazy_file_head(0);
    // A negative index means an empty chain, so this has to hold before the value is used to fetch
    // an entry.
    ASSERT_GE(f, 0);
    EXPECT_EQ(overlay_lazy_at(f)->man.addr, 0x80010010u);
    EXPECT_EQ(overlay_lazy_at(overlay_lazy_at(f)->next_same_file)->man.addr, 0x80010000u);
    // Page chains: the first entry's second range spans pages 0x11 and 0x12;
    // page 0x10 holds both entries, each once.
    auto page_entries = [](uint32_t page) {
        // Page chains go through separate link records, since one entry can lie on several pages.
        // A link yields the entry's index and stores the next link, negative at the end.
        std::vector<int32_t> v;
        int32_t next;
        for (int32_t l = overlay_lazy_page_head(page); l >= 0; l = next) v.push_back(overlay_lazy_page_link(l, &next));
        return v;
    };
    // Pages are 4 KiB, so 0x80010000 is on page 0x10. The range at 0x80011FF0 with length 0x20
    // ends at 0x8001200F and so touches pages 0x11 and 0x12. Unlike the file chain, this one lists
    // the older entry first.
    EXPECT_EQ(page_entries(0x10), (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(page_entries(0x11), (std::vector<int32_t>{0}));
    EXPECT_EQ(page_entries(0x12), (std::vector<int32_t>{0}));
    EXPECT_EQ(page_entries(0x13), (std::vector<int32_t>{}));
}

TEST_F(OverlayCache, AManifestNamingAnotherSegmentIsLeftToTheInterpreter) {
    // The default manifest has no S line and so stands for 0x80000000, while the seg-kseg1 folder
    // stands for 0xA0000000.
    install(base / "seg-kseg1", "00010000_0000000A", "good");
    init();
    const overlay_cache_entry *e = entry("00010000_0000000A.so");
    ASSERT_NE(e, nullptr);
    // The file keeps its place in the index; what the disagreement costs it is its lazy entries,
    // so no address leads to it.
    EXPECT_EQ(e->manifest_accepted, 0);
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 0);
    std::string want = "manifest " + (base / "seg-kseg1" / "00010000_0000000A.ranges").string() +
                       " names segment 0x80000000, its directory 0xA0000000 -- left to the interpreter";
    EXPECT_EQ(std::string(overlay_loader_last_msg()), want);
}

TEST_F(OverlayCache, AnInvalidOrMissingManifestHidesTheModule) {
    // An F line needs at least one R line after it. The second module has no manifest file, and
    // both end up indexed but not accepted.
    install(base, "00010000_0000000A", "good", "F 80010000 0\n");
    install(base, "00020000_0000000B", "good", "");
    init();
    EXPECT_EQ(overlay_cache_count(), 2);
    EXPECT_EQ(entry("00010000_0000000A.so")->manifest_accepted, 0);
    EXPECT_EQ(entry("00020000_0000000B.so")->manifest_accepted, 0);
    EXPECT_EQ(overlay_loader_lazy_manifest_count(), 0);
}

TEST_F(OverlayCache, StaleModulesAreSweptAndKeepTheMarkerAway) {
    install(base, "00010000_0000000A", "good");
    install(base, "00020000_0000000B", "abi34");
    // Three kinds of stale module follow one good one: a wrong revision, no overlay_abi export,
    // and a file that is no library in spite of its valid manifest.
    install(base, "00030000_0000000C", "noabi");
    write_text(base / "00040000_0000000D.so", "not a library");
    write_text(base / "00040000_0000000D.ranges", kGoodManifest);
    init();
    EXPECT_EQ(indexed_names(), (std::vector<std::string>{"00010000_0000000A.so"}));
    EXPECT_EQ(std::string(overlay_loader_last_msg()),
              "abi preflight: rejected 3 stale DLL(s), kept 1 in " + base.string());
    // A single rejected module withholds the marker, so the next scan tests the folder again.
    EXPECT_FALSE(fs::exists(marker(base)));
    EXPECT_TRUE(fs::exists(base / "00020000_0000000B.so")) << "nothing is deleted";

    // The next scan sweeps again; with every module current the marker is
    // written.
    install(base, "00020000_0000000B", "good");
    install(base, "00030000_0000000C", "good");
    fs::remove(base / "00040000_0000000D.so");
    overlay_cache_scan();
    EXPECT_EQ(overlay_cache_count(), 3) << overlay_loader_last_msg();
    EXPECT_TRUE(fs::exists(marker(base)));
    // The marker has no content; its existence is the whole record.
    EXPECT_EQ(fs::file_size(marker(base)), 0u);

    // Once the marker is there, no module is mapped to test it again.
    install(base, "00050000_0000000E", "abi34");
    overlay_cache_scan();
    // The new module reports revision 34 but is counted, because the marker stands in for the test
    // of the whole folder.
    EXPECT_EQ(overlay_cache_count(), 4);
}

TEST_F(OverlayCache, AFullIndexIgnoresFurtherFilesAndSaysWhere) {
    // With the marker in place the scan does not map the files to test their revision, so empty
    // files are enough to fill the index.
    write_text(marker(base), "");
    // The loop includes the limit itself, which makes 4097 files for 4096 places.
    for (int i = 0; i <= OVERLAY_CACHE_IDX_CAP; i++) {
        char name[32];
        snprintf(name, sizeof name, "%08X_00000000.so", 0x10000 + i * 4);
        write_text(base / name, "");
    }
    init();
    EXPECT_EQ(overlay_cache_count(), OVERLAY_CACHE_IDX_CAP);
    std::string msg = overlay_loader_last_msg();
    EXPECT_NE(msg.find("*** CACHE INDEX FULL (4096)"), std::string::npos) << msg;
    EXPECT_NE(msg.find(base.string()), std::string::npos) << msg;
}

TEST_F(OverlayCache, ModulesUnderAnotherCodegenTagAreReported) {
    // Differs from the expected tag in the middle hash alone, so the scan finds no folder of its
    // own but can see a sibling.
    fs::path other = cache / "TOV" / "tcc" / "linux-x64" / "cg22_deadbeef_gc12345678_f0";
    install(other, "00010000_0000000A", "good");
    init();
    EXPECT_EQ(overlay_cache_count(), 0);
    std::string msg = overlay_loader_last_msg();
    // rfind with position 0 tests for a prefix; text may follow the part compared here.
    EXPECT_EQ(msg.rfind("*** OVERLAY CACHE HASH MISMATCH: this build reads tcc/" + kTag +
                            " but shards exist under tcc/cg22_deadbeef_gc12345678_f0.",
                        0),
              0u)
        << msg;
}

TEST_F(OverlayCache, InventoryListsTheIndex) {
    install(base, "00010000_0000000A", "good");
    write_text(base / "00010000_0000000A.resident", "xx quorvalen bios resident shard v1\n");
    qvtest::ScopedEnv env("PSX_OVERLAY_CACHE_INVENTORY", "1");
    // With warm-up off, no second thread runs while stderr is captured.
    qvtest::ScopedEnv warm("PSX_OVERLAY_IMAGE_WARM", "0");
    qvtest::StderrCapture cap;
    init();
    std::string out = cap.take();
    EXPECT_EQ(out, "overlay cache scan: 1 shared library file(s) indexed [arch=linux-x64]\n"
                   "  [0] 00010000_0000000A.so (region=0x00010000, functions=2, BIOS-resident)\n");
    EXPECT_EQ(entry("00010000_0000000A.so")->bios_resident, 1);
}

TEST_F(OverlayCache, StartUpSwitchesSetThePolicies) {
    struct {
        const char *var, *value, *msg;
    } cases[] = {
        {"PSX_OVERLAY_IRQ_SUPPRESS", "1", "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0", "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)"},
        {"PSX_OVERLAY_IRQ_RATELIMIT", "0x10", "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 16 call(s)"},
        {"PSX_OVERLAY_IRQ_BUDGET", "1000",
         "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 1000 guest cycle(s)"},
        {"PSX_OVERLAY_NATIVE_OFF", "1", "PSX_OVERLAY_NATIVE_OFF set: native overlay exec OFF from boot"},
        {"PSX_OVERLAY_DIFF_ADDR", "0x80012340", "PSX_OVERLAY_DIFF_ADDR set: shadow diff restricted to 0x80012340"},
        {"PSX_NATIVE_BLOCK", "0x80010000, 0", "PSX_NATIVE_BLOCK seeded 1 native-block entry from '0x80010000, 0'"},
        {"PSX_OVERLAY_IRQ_SUPPRESS", "0", ""},
    };
    // The table also fixes how values are read: a rate limit of 0 becomes 1 call, 0x10 is read as
    // hexadecimal 16, the zero in the block list adds no entry, and a suppress value of 0 sets
    // nothing and leaves no message.
    for (const auto &c : cases) {
        // Both resets are needed in each round, since the last message and the policies are global
        // and would otherwise carry over from the previous case.
        overlay_cache_reset();
        overlay_module_reset();
        qvtest::ScopedEnv env(c.var, c.value);
        init();
        EXPECT_EQ(std::string(overlay_loader_last_msg()), c.msg) << c.var << "=" << c.value;
        EXPECT_EQ(overlay_loader_is_active(), 1);
    }
    int on;
    uint32_t limit;
    overlay_module_reset();
    {
        // The variable is gone again when the policy is read below, so the values must have been
        // stored during init().
        qvtest::ScopedEnv env("PSX_OVERLAY_IRQ_RATELIMIT", "4");
        overlay_cache_reset();
        init();
    }
    overlay_loader_get_irq_suppress(&on, &limit, nullptr);
    // A rate limit also switches suppression on; the limit of 4 then says how often a check still
    // happens.
    EXPECT_EQ(on, 1);
    EXPECT_EQ(limit, 4u);
}

TEST_F(OverlayCache, WarmUpMapsTheTextModulesAhead) {
    install(base, "00010000_0000000A", "good");
    install(base, "00020000_0000000B", "good", "F 80020000 0\nR 80020000 10\n");
    std::string nine;
    // Nine F lines, 16 bytes apart from 0x80010000 to 0x80010080, put this module one over the
    // limit of 8 entries for warm-up.
    for (int i = 0; i < 9; i++) {
        char l[64];
        snprintf(l, sizeof l, "F %08X 0\nR %08X 10\n", 0x80010000u + i * 16, 0x80010000u + i * 16);
        nine += l;
    }
    install(base, "00010000_0000000C", "good", nine);
    init();
    // The slots are filled by another thread, so their states are final only after the join.
    overlay_image_warm_join();
    // Warm slots share the positions of the index, which depend on the scan order, so they are
    // looked up by name.
    int32_t text = -1, other = -1, big = -1;
    for (int32_t i = 0; i < overlay_cache_count(); i++) {
        std::string n = overlay_path_file_name(overlay_cache_entry_at(i)->path);
        if (n == "00010000_0000000A.so") text = i;
        if (n == "00020000_0000000B.so") other = i;
        if (n == "00010000_0000000C.so") big = i;
    }
    EXPECT_EQ(overlay_warm_state(text), OVERLAY_WARM_LOADED);
    EXPECT_EQ(overlay_warm_state(other), OVERLAY_WARM_IDLE) << "not the executable's text";
    EXPECT_EQ(overlay_warm_state(big), OVERLAY_WARM_IDLE) << "more than 8 entries";
    EXPECT_EQ(warm_loaded(), 1);
    EXPECT_EQ(warm_pending(), 0);
    // Taking a loaded slot leaves it to the release after the main load.
    overlay_warm_take(text);
    EXPECT_EQ(overlay_warm_state(text), OVERLAY_WARM_LOADED);
    overlay_warm_release(text);
    EXPECT_EQ(overlay_warm_state(text), OVERLAY_WARM_IDLE);
}

TEST_F(OverlayCache, ASlotTakenBeforeTheThreadLoadsIsLeftAlone) {
    install(base, "00010000_0000000A", "good");
    // The delay keeps the thread waiting while the main thread takes the slot. It has to be set
    // before init(), which starts the warm-up.
    overlay_image_warm_set_delay_ms(200);
    init();
    ASSERT_EQ(overlay_warm_state(0), OVERLAY_WARM_QUEUED);
    EXPECT_EQ(warm_pending(), 1);
    overlay_warm_take(0);
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_TAKEN);
    overlay_image_warm_join();
    // The thread passes over a slot that is no longer queued; the taker owns it until the release
    // below returns it to idle.
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_TAKEN);
    EXPECT_EQ(warm_loaded(), 0);
    EXPECT_EQ(warm_pending(), 0);
    overlay_warm_release(0);
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_IDLE);
}

TEST_F(OverlayCache, CancelledAndFailedWarmLoads) {
    install(base, "00010000_0000000A", "good");
    install(base, "00010000_0000000B", "good");
    overlay_image_warm_set_delay_ms(200);
    init();
    ASSERT_EQ(overlay_warm_state(0), OVERLAY_WARM_QUEUED);
    ASSERT_EQ(overlay_warm_state(1), OVERLAY_WARM_QUEUED);
    // Cancelling returns a queued slot to idle, so the thread finds nothing to load there.
    overlay_warm_cancel(0);
    // The second file disappears before the thread gets to it.
    fs::remove(overlay_cache_entry_at(1)->path);
    overlay_image_warm_join();
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_IDLE);
    // A failed load has its own state and does not count as loaded, whereas the cancelled slot
    // looks as if it had never been queued.
    EXPECT_EQ(overlay_warm_state(1), OVERLAY_WARM_FAILED);
    EXPECT_EQ(warm_loaded(), 0);
}

TEST_F(OverlayCache, DroppingWarmReferencesFreesThemOnce) {
    install(base, "00010000_0000000A", "good");
    init();
    overlay_image_warm_join();
    ASSERT_EQ(overlay_warm_state(0), OVERLAY_WARM_LOADED);
    overlay_warm_drop_all();
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_IDLE);
    EXPECT_EQ(overlay_warm_dropped(), 1);
    // The module still qualifies, as the first load showed, but dropping the references closes
    // warm-up until the next reset, so seeding again queues nothing.
    overlay_image_warm_seed_boot_text();
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_IDLE) << "no warm-up once the references were dropped";
}

TEST_F(OverlayCache, WarmUpCanBeSwitchedOff) {
    install(base, "00010000_0000000A", "good");
    // Has to be set before init(), which queues the warm-up; the slot then stays idle and nothing
    // is pending.
    qvtest::ScopedEnv env("PSX_OVERLAY_IMAGE_WARM", "no");
    init();
    EXPECT_EQ(overlay_warm_state(0), OVERLAY_WARM_IDLE);
    EXPECT_EQ(warm_pending(), 0);
}

TEST_F(OverlayCache, InactiveLoaderAnswersNoCandidate) {
    install(base, "00010000_0000000A", "good");
    // The files are already on disk here, but nothing has been scanned; the same address becomes a
    // candidate once init() has built the index.
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000u), 0);
    init();
    EXPECT_EQ(overlay_loader_is_candidate(0x80010000u), 1);
}

}  // namespace

// Resident pack preparation over a disc and a committed plan: built and
// cached, then verified from the cache; a cache file that no longer fits
// the disc or was damaged is counted and rewritten; without a cache folder
// or a plan the pack stays in memory; a failed re-preparation keeps what
// was valid. Then the queries, the event ring and the JSON reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <regex>
#include <set>

#include "cdrom/checksum.h"
#include "diag/debug_server.h"
#include "mods/mod_disc.h"
#include "mods/mod_guest_access.h"
#include "mods/mod_resident.h"
#include "mod_runtime_fixture.h"

namespace {

using namespace modrttest;
using QuorvalenV4::resident::reset_for_tests;

// Looks a counter up by name in a snapshot of at most 128 entries. A name that is not listed reads
// as 0, the same as a counter that has not counted yet.
uint64_t counter(const char *name) {
    const char *names[128];
    uint64_t totals[128];
    const int n = psx_mod_counters_snapshot(names, totals, nullptr, 128, nullptr);
    for (int i = 0; i < n; i++)
        if (std::strcmp(names[i], name) == 0) return totals[i];
    return 0;
}

// Byte i is seed + 7 * i + i / 251, modulo 256. Since 7 * i alone repeats every 256 bytes, all
// sectors would hold the same bytes; the i / 251 term makes them differ. With seed 99, byte 0 is
// 99 and byte 2048 is 99 + 0 + 8 = 107, so data read from the wrong sector fails a memcmp.
std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return v;
}

// The hex text needs 65 bytes: 64 digits and the closing zero.
std::string sha_hex(const uint8_t *bytes, size_t n) {
    uint8_t d[32];
    psx_sha256_compute(bytes, n, d);
    char out[65];
    psx_sha256_hex(d, out);
    return out;
}

class ResidentPrepare : public ModRuntimeTest {
protected:
    // The base class resets the mod runtime, then the cache variable is pointed into the case's
    // own temporary folder, so no case reads or writes the user's real cache. The cases compare
    // counters and records with exact values and so depend on starting from a clean state.
    void SetUp() override {
        ModRuntimeTest::SetUp();
        cache_env.emplace("PSX_RESIDENT_CACHE", tmp.file("cache").c_str());
        reset_for_tests();
    }
    void TearDown() override {
        reset_for_tests();
        ModRuntimeTest::TearDown();
    }
    // The cache variable the cases point elsewhere comes back as it was.
    std::optional<qvtest::ScopedEnv> cache_env;

    // An ISO of DATA.BIN (5000 bytes) and MORE.BIN (4096), with a padding
    // file in front when shifted (so both files move to later LBAs).
    fs::path disc(const std::string &name, bool shifted, uint8_t seed = 1) {
        // The folder and image are named after the disc, so one case can hold several discs side
        // by side. The assignments inside the write calls also keep the contents in data and more,
        // which therefore describe the disc made last.
        const fs::path folder = tmp.file(name + "-root");
        fs::create_directories(folder);
        tmp.write(name + "-root/DATA.BIN", data = pattern(5000, seed));
        tmp.write(name + "-root/MORE.BIN", more = pattern(4096, 99));
        // Ten whole sectors under a name that sorts before DATA.BIN, which is what pushes both
        // tested files to later LBAs.
        if (shifted) tmp.write(name + "-root/AAPAD.BIN", std::vector<uint8_t>(10 * 2048, 0x55));
        const fs::path iso = tmp.file(name + ".iso");
        qvtest::cd::make_iso(folder, "QVRES", iso);
        return iso;
    }
    // Initialises the runtime on the disc with a committed one-package plan
    // (committed false: no plan).
    void session(const fs::path &iso, bool committed = true) {
        package("res", manifest("res", "", feature("main")));
        select({"res/main"});
        std::string error;
        ASSERT_TRUE(init(iso, kGame, &error)) << error;
        if (committed) {
            ASSERT_TRUE(mod_runtime_commit(iso, &error, true)) << error;
            ASSERT_FALSE(mod_runtime_fingerprint().empty());
        }
    }
    // The returned spec points at the fixture's files array and does not own it. A change to
    // files[] after this call therefore still reaches the request, and another call to spec() puts
    // both entries back, digests included. Fields not set here, such as strict, keep, derive and
    // max_file_bytes, are zero.
    PSXResidentSpec spec() {
        files[0] = {"DATA.BIN", 5000, nullptr};
        // The 0 given here does not keep the file out: its full 4096 bytes are served from the
        // pack.
        files[1] = {"MORE.BIN", 0, nullptr};
        PSXResidentSpec s{};
        s.struct_size = sizeof s;
        s.title = "tovalin";
        s.format = "files-1";
        s.files = files;
        s.file_count = 2;
        return s;
    }
    // Parses the whole report, so a case sees the records as an array and picks one by index. The
    // buffer has to hold the full text, as a report that does not fit returns 0 and writes
    // nothing.
    nlohmann::json status() {
        char buffer[8192];
        EXPECT_EQ(psx_resident_status_json(buffer, sizeof buffer), 1);
        return nlohmann::json::parse(buffer);
    }

    PSXResidentSpecFile files[2];
    std::vector<uint8_t> data, more;
};

TEST_F(ResidentPrepare, APackIsBuiltAndCachedThenVerifiedFromTheCache) {
    // A failed ASSERT inside session() only returns from session() itself. The wrapper is what
    // stops the case here, before it goes on without a runtime.
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    std::vector<uint8_t> padded = data;
    // The stock digest covers whole sectors, not the file's exact length: 5000 bytes take three
    // sectors, so 1144 zeros follow the data up to 6144.
    padded.resize(3 * 2048); // the file's last sector is padded with zeros on the disc
    const std::string stock = sha_hex(padded.data(), padded.size());
    PSXResidentSpec s = spec();
    // Set after spec(), which would clear it. The spec keeps only the pointer, so stock has to
    // live as long as the spec is used.
    files[0].sha256 = stock.c_str();
    const PSXResidentPack *first = psx_resident_prepare(&s);
    ASSERT_NE(first, nullptr);
    nlohmann::json st = status();
    EXPECT_EQ(st[0]["state"], "prepared");
    const std::string path = st[0]["path"];
    EXPECT_TRUE(fs::is_regular_file(path)) << path;
    EXPECT_EQ(fs::path(path).parent_path(), tmp.file("cache") / "tovalin");
    // The title's folder is open to its owner alone (mode 0700).
    EXPECT_EQ(fs::status(fs::path(path).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("files-1-[0-9a-f]{32}\\.pack")));
    EXPECT_EQ(counter("resident.prepared"), 1u);
    EXPECT_EQ(psx_resident_file_stock(first, 0), 1u);
    EXPECT_EQ(psx_resident_file_stock(first, 1), 0u) << "no digest given";
    // A file without a digest cannot be shown to be stock and counts as modified, hence 1 although
    // neither file was changed.
    EXPECT_EQ(psx_resident_modified_files(first), 1u);
    uint32_t bytes = 0, pad = 0;
    const uint8_t *got = psx_resident_file(first, 0, &bytes, &pad);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(bytes, 5000u);
    // The padded size is the length rounded up to sectors: 3 * 2048 = 6144.
    EXPECT_EQ(pad, 6144u);
    EXPECT_EQ(std::memcmp(got, data.data(), data.size()), 0);

    // The same spec on the same disc and plan finds the file written by the first call, so this
    // pack comes from the cache.
    const PSXResidentPack *second = psx_resident_prepare(&s);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(status()[0]["state"], "verified");
    EXPECT_EQ(counter("resident.verified"), 1u);
    EXPECT_EQ(counter("resident.prepared"), 1u) << "a verified pack is not counted as prepared";
    EXPECT_EQ(std::memcmp(psx_resident_file(second, 1, nullptr, nullptr), more.data(), more.size()), 0);
    uint32_t lba = 0, size = 0;
    // The LBA kept in the cached pack has to agree with the one the mounted disc gives for the
    // same path.
    ASSERT_EQ(psx_mod_disc_file_extent("DATA.BIN", &lba, &size), 1);
    EXPECT_EQ(psx_resident_file_lba(second, 0), lba);
}

TEST_F(ResidentPrepare, ADamagedOrMovedCacheFileIsCountedAndRewritten) {
    const fs::path a = disc("a", false);
    ASSERT_NO_FATAL_FAILURE(session(a));
    PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const std::string path = status()[0]["path"];
    // One byte of the cached data changed.
    std::vector<uint8_t> bytes = qvtest::read_file(path);
    // The byte lies near the end of the file, well away from the key at its start, so the file
    // still looks like the right one and only the check of its data can refuse it.
    bytes[bytes.size() - 100] ^= 0xFF;
    tmp.write("damaged", bytes);
    fs::copy_file(tmp.file("damaged"), path, fs::copy_options::overwrite_existing);
    ::testing::internal::CaptureStderr();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status()[0]["state"], "prepared");
    // The pack was rebuilt and is good, yet the record's error still tells why the cache file was
    // not used. A prepared state therefore does not mean an empty error.
    EXPECT_EQ(status()[0]["error"], "cache file " + path + " refused: its data is damaged");
    EXPECT_EQ(said, "quorvalen: resident cache file " + path + " refused (its data is damaged); rebuilding it\n");
    EXPECT_EQ(counter("resident.cache_rejected"), 1u);
    // The second XOR with 0xFF undoes the first, so bytes is again the original file. The
    // comparison shows that a rebuild from the same input gives the same file byte for byte.
    bytes[bytes.size() - 100] ^= 0xFF;
    EXPECT_EQ(qvtest::read_file(path), bytes) << "rewritten as it was";

    // A cache file made for the same plan and spec on a disc whose files
    // lie at other LBAs: disc b's own pack file gets disc a's pack, under
    // b's key (the plan's fingerprint names the disc, so the files differ).
    const fs::path b = disc("b", true);
    ASSERT_NO_FATAL_FAILURE(session(b));
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const std::string b_path = status()[0]["path"];
    ASSERT_NE(b_path, path);
    // Takes the key a pack file carries in its header: 32 bytes from offset 24, that is bytes 24
    // to 55. A change to the header layout has to be followed here.
    auto key_of = [](const std::vector<uint8_t> &file) {
        QuorvalenV4::resident::Digest k;
        std::memcpy(k.data(), file.data() + 24, 32);
        return k;
    };
    // Loading asks for the key the file itself carries, so the key check passes and the pack of
    // disc a can be taken out and used again.
    const auto a_pack = QuorvalenV4::resident::load(path, key_of(qvtest::read_file(path)), 2);
    ASSERT_TRUE(a_pack);
    // Disc a's pack is written over b's file with b's key. Key and data are then both in order,
    // which leaves the LBAs as the only thing that does not fit.
    QuorvalenV4::resident::publish(b_path, *a_pack, key_of(qvtest::read_file(b_path)));
    // Taken as a base because the damaged file earlier in this case has already been counted.
    const uint64_t rejected = counter("resident.cache_rejected");
    const PSXResidentPack *moved = psx_resident_prepare(&s);
    ASSERT_NE(moved, nullptr);
    EXPECT_EQ(status()[0]["state"], "prepared");
    EXPECT_EQ(status()[0]["error"], "cache file " + b_path + " refused: its files moved on the disc");
    EXPECT_EQ(counter("resident.cache_rejected"), rejected + 1);
    uint32_t lba = 0, size = 0;
    ASSERT_EQ(psx_mod_disc_file_extent("DATA.BIN", &lba, &size), 1);
    // The padding file moved DATA.BIN on disc b, so the LBA from a's pack would point at other
    // data. The pack returned has to carry b's own LBA.
    EXPECT_NE(lba, a_pack->files[0].lba);
    EXPECT_EQ(psx_resident_file_lba(moved, 0), lba);
    // A third request reads the rewritten file, and its success also clears the error left in the
    // record.
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(status()[0]["state"], "verified") << "the rewritten file fits the disc";
    EXPECT_EQ(status()[0]["error"], "");
}

TEST_F(ResidentPrepare, WithoutACacheFolderOrAPlanThePackStaysInMemory) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    // With HOME, XDG_CACHE_HOME and the cache variable all unset there is nowhere left to put a
    // cache.
    qvtest::ScopedEnv no_home("HOME", nullptr), no_xdg("XDG_CACHE_HOME", nullptr);
    ::unsetenv("PSX_RESIDENT_CACHE");
    PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    nlohmann::json st = status();
    EXPECT_EQ(st[0]["state"], "prepared (memory only: no cache directory)");
    EXPECT_EQ(st[0]["path"], "");
    // Having no folder counts as a failed cache write, while the pack itself still counts as
    // prepared. Both counters go up for the one request.
    EXPECT_EQ(counter("resident.cache_write_failed"), 1u);
    EXPECT_EQ(counter("resident.prepared"), 1u);

    // A cache folder that is a link is not used.
    ::setenv("PSX_RESIDENT_CACHE", tmp.file("cache").c_str(), 1);
    fs::create_directories(tmp.file("elsewhere"));
    fs::create_directories(tmp.file("cache"));
    // The link stands exactly where the title's folder would be made. The empty target checked
    // below shows that nothing was written through it.
    fs::create_directory_symlink(tmp.file("elsewhere"), tmp.file("cache") / "tovalin");
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const std::string state = status()[0]["state"];
    // rfind with position 0 can only match at the start, so this tests for a prefix without fixing
    // the path that follows.
    EXPECT_EQ(state.rfind("prepared (memory only: resident cache folder ", 0), 0u) << state;
    EXPECT_NE(state.find("is a link"), std::string::npos) << state;
    EXPECT_TRUE(fs::is_empty(tmp.file("elsewhere")));

    // The named base folder: made private when missing, refused when others
    // can write to it (they could swap the title's folder).
    ::setenv("PSX_RESIDENT_CACHE", tmp.file("made/base").c_str(), 1);
    // Both made and base are missing, so the whole path is created, and base ends up with access
    // for its owner only.
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(status()[0]["state"], "prepared");
    EXPECT_EQ(fs::status(tmp.file("made/base")).permissions() & fs::perms::all, fs::perms::owner_all);
    fs::create_directories(tmp.file("shared"));
    // fs::perms::all is mode 0777, so the folder can be written by everyone.
    fs::permissions(tmp.file("shared"), fs::perms::all);
    ::setenv("PSX_RESIDENT_CACHE", tmp.file("shared").c_str(), 1);
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(status()[0]["state"], "prepared (memory only: resident cache folder " + tmp.file("shared").string() +
                                        " can be written by other users; refusing to use it)");
    // The refusal comes before the title's folder is made, so the shared folder is left as it was.
    EXPECT_FALSE(fs::exists(tmp.file("shared") / "tovalin"));

    // A cache home that cannot be made keeps its own reason.
    ::unsetenv("PSX_RESIDENT_CACHE");
    // A regular file used as a parent directory makes creating the folder below it fail. Only the
    // start of the message is compared, up to the path, so the rest of its wording is left open.
    tmp.write("plain", {1});
    qvtest::ScopedEnv plain_home("XDG_CACHE_HOME", (tmp.file("plain") / "cache").c_str());
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    const std::string home_state = status()[0]["state"];
    EXPECT_EQ(home_state.rfind("prepared (memory only: cannot create " + (tmp.file("plain") / "cache").string(), 0),
              0u)
        << home_state;
}

TEST_F(ResidentPrepare, WithoutAPlanNothingIsCached) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false), false));
    PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(status()[0]["state"], "prepared (uncached: no mod plan)");
    // Without a plan not even the title's folder is created.
    EXPECT_FALSE(fs::exists(tmp.file("cache") / "tovalin"));
}

TEST_F(ResidentPrepare, PruningKeepsTheCurrentFileAndTheNewestOthersOfItsFormat) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    const fs::path folder = tmp.file("cache") / "tovalin";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const auto now = fs::file_time_type::clock::now();
    const char *older[] = {"files-1-a.pack", "files-1-b.pack", "files-1-c.pack", "files-1-d.pack"};
    // The ages are 10, 9, 8 and 7 hours for a to d. Distinct times set by hand make the pruning
    // order certain, which files written one after another would not guarantee.
    for (int i = 0; i < 4; i++) {
        tmp.write("cache/tovalin/" + std::string(older[i]), {1});
        fs::last_write_time(folder / older[i], now - std::chrono::hours(10 - i)); // d is the newest
    }
    // Neither of these may be pruned: the first belongs to another format and the second does not
    // end in .pack.
    tmp.write("cache/tovalin/other-1-a.pack", {1});
    tmp.write("cache/tovalin/files-1-a.keep", {1});
    PSXResidentSpec s = spec();
    // The current file is not counted against keep. With keep 1, the current pack and the newest
    // other one, d, stay, while a, b and c go. The files hold a single byte and have short names,
    // so pruning goes by name and time and not by a valid pack inside.
    s.keep = 1;
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    std::set<std::string> left;
    for (const auto &e : fs::directory_iterator(folder)) left.insert(e.path().filename().string());
    const std::string current = fs::path(status()[0]["path"].get<std::string>()).filename().string();
    EXPECT_EQ(left, (std::set<std::string>{current, "files-1-d.pack", "other-1-a.pack", "files-1-a.keep"}));
}

// Returning 0 from a derive callback makes the whole preparation fail.
int fail_derive(PSXResidentSink *, uint32_t, const uint8_t *, uint32_t, uint32_t, void *) { return 0; }

TEST_F(ResidentPrepare, AFailedRePreparationKeepsPointersIntoTheOldPack) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    PSXResidentSpec s = spec();
    const PSXResidentPack *first = psx_resident_prepare(&s);
    ASSERT_NE(first, nullptr);
    // Taken before the failing request, to be read again after it.
    const uint8_t *bytes = psx_resident_file(first, 0, nullptr, nullptr);

    // The array is shared, so this changes s as well as gone. The later calls to spec() put
    // MORE.BIN back.
    files[1].path = "GONE.BIN";
    PSXResidentSpec gone = s;
    gone.files = files;
    EXPECT_EQ(psx_resident_prepare(&gone), nullptr);
    nlohmann::json st = status();
    // The title and format are the same as before, so the failure replaces the record of the good
    // pack, and its file count drops to 0.
    EXPECT_EQ(st[0]["state"], "failed");
    EXPECT_EQ(st[0]["error"], "GONE.BIN: not found on the disc");
    EXPECT_EQ(st[0]["files"], 0);
    EXPECT_EQ(counter("resident.prepare_failed"), 1u);
    EXPECT_EQ(std::memcmp(bytes, data.data(), data.size()), 0) << "pointers into the old pack stay good";

    // A derive callback is not part of the cache key: another file limit
    // gives the request a key (and a build) of its own.
    PSXResidentSpec derive = spec();
    derive.derive = fail_derive;
    derive.max_file_bytes = 1 << 20;
    EXPECT_EQ(psx_resident_prepare(&derive), nullptr);
    EXPECT_EQ(status()[0]["error"], "DATA.BIN: derive failed");
    PSXResidentSpec again = spec();
    // Neither failed request touched the cache file of the first pack, so the original spec is
    // verified from it.
    ASSERT_NE(psx_resident_prepare(&again), nullptr);
    EXPECT_EQ(status()[0]["state"], "verified");
}

// Handed to derive_halves through the spec's user pointer; it counts the calls and switches the
// callback to naming the wrong file.
struct DeriveLog {
    int calls = 0;
    bool wrong_file = false;
};
// Emits two records for each file and puts the file's index in the first descriptor byte. The &&
// passes on a failed emit as 0, which in turn fails the preparation.
int derive_halves(PSXResidentSink *sink, uint32_t file, const uint8_t *bytes, uint32_t length, uint32_t stock,
                  void *user) {
    auto *log = static_cast<DeriveLog *>(user);
    log->calls++;
    EXPECT_EQ(stock, 0u);
    const uint8_t descriptor[16] = {static_cast<uint8_t>(file)};
    // Claims a blob for the file after the one being derived.
    if (log->wrong_file) return psx_resident_emit(sink, file + 1, 1, descriptor, bytes, 8);
    // The same bytes twice: two records, one blob.
    return psx_resident_emit(sink, file, 1, descriptor, bytes, length / 2) &&
           psx_resident_emit(sink, file, 2, nullptr, bytes, length / 2);
}

TEST_F(ResidentPrepare, DerivedBlobsBelongToTheirFileAndIdenticalOnesAreStoredOnce) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    DeriveLog log;
    PSXResidentSpec s = spec();
    s.derive = derive_halves;
    s.user = &log;
    const PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(log.calls, 2);
    // Two files with two records each, in call order: records 0 and 1 belong to DATA.BIN, 2 and 3
    // to MORE.BIN.
    ASSERT_EQ(psx_resident_derived_count(pack), 4u);
    // 9 is no valid file index here, so the value 1 checked below must have been written by the
    // call.
    uint32_t file = 9, size = 0;
    int32_t kind = 0;
    uint8_t descriptor[16];
    const uint8_t *d = psx_resident_derived(pack, 2, &file, &kind, descriptor, &size);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(file, 1u);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(descriptor[0], 1);
    // Half of MORE.BIN's 4096 bytes.
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(std::memcmp(d, more.data(), 2048), 0);
    // Sharing is checked by address: record 3 has a kind of its own but returns the very pointer
    // of record 2.
    EXPECT_EQ(psx_resident_derived(pack, 3, &file, &kind, nullptr, &size), d) << "the identical blob is shared";
    EXPECT_EQ(kind, 2);
    // Index 4 is the first one past the four records.
    EXPECT_EQ(psx_resident_derived(pack, 4, &file, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(status()[0]["blobs"], 4) << "two files and one half of each";

    log.wrong_file = true;
    s.max_file_bytes = 1 << 20; // a key of its own: the cache file holds the good pack
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(status()[0]["error"], "DATA.BIN: derived blob names another file");
}

// Each case breaks one rule of an otherwise valid spec. A refusal is counted but leaves no record,
// unlike a preparation that starts and fails, which does show up in the status.
TEST_F(ResidentPrepare, ASpecThatBreaksItsRulesIsRefusedWithoutARecord) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    const std::string short_digest(63, 'a');
    struct Case {
        const char *what;
        // The digest comes in as a parameter because only a lambda without captures converts to a
        // plain function pointer.
        void (*change)(PSXResidentSpec &, PSXResidentSpecFile *, const std::string &);
    };
    const Case cases[] = {
        {"struct_size 71", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.struct_size = 71; }},
        {"empty title", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.title = ""; }},
        {"title with ':'", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.title = "a:b"; }},
        {"title with '.'", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.title = ".."; }},
        {"format with a space", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.format = "a b"; }},
        {"strict 2", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.strict = 2; }},
        {"no files", [](PSXResidentSpec &s, PSXResidentSpecFile *, const std::string &) { s.file_count = 0; }},
        {"an empty path", [](PSXResidentSpec &, PSXResidentSpecFile *f, const std::string &) { f[1].path = ""; }},
        {"a 63-digit sha256",
         [](PSXResidentSpec &, PSXResidentSpecFile *f, const std::string &d) { f[0].sha256 = d.c_str(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh spec for each case also undoes what the case before did to files[].
        PSXResidentSpec s = spec();
        c.change(s, files, short_digest);
        EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    }
    EXPECT_EQ(psx_resident_prepare(nullptr), nullptr);
    // Nine cases and the null spec give 10.
    EXPECT_EQ(counter("resident.invalid_spec"), std::size(cases) + 1);
    EXPECT_EQ(status(), nlohmann::json::array());
}

TEST_F(ResidentPrepare, AStrictSpecFailsOnAFileThatIsNotTheStockOne) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    // 64 digits, so it passes the length rule that refuses 63, but it does not match the file.
    const std::string upper(64, 'A');
    PSXResidentSpec s = spec();
    s.strict = 1;
    files[1].sha256 = upper.c_str();
    EXPECT_EQ(psx_resident_prepare(&s), nullptr);
    EXPECT_EQ(status()[0]["error"], "MORE.BIN: differs from the original disc");
    // Without strict, the same mismatch only marks the file as not stock and the pack is built.
    s.strict = 0;
    const PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(psx_resident_file_stock(pack, 1), 0u) << "an uppercase digest never matches";
}

TEST_F(ResidentPrepare, FindLbaServesWholeRequestsInsideTheNearestFileBelow) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    PSXResidentSpec s = spec();
    const PSXResidentPack *pack = psx_resident_prepare(&s);
    ASSERT_NE(pack, nullptr);
    const uint32_t a = psx_resident_file_lba(pack, 0), b = psx_resident_file_lba(pack, 1);
    // The table below relies on this layout: DATA.BIN fills sectors a to a + 2 and MORE.BIN fills
    // b and b + 1, with no gap between them.
    ASSERT_EQ(b, a + 3) << "MORE.BIN follows DATA.BIN's three sectors";
    const uint8_t *a0 = psx_resident_file(pack, 0, nullptr, nullptr);
    const uint8_t *b0 = psx_resident_file(pack, 1, nullptr, nullptr);
    struct Case {
        uint32_t lba, bytes;
        const uint8_t *want;
        uint32_t file;
    };
    // A request is served whole or not at all. From a, 6144 bytes are DATA.BIN with its padding,
    // while 6145 would run into MORE.BIN and fail although the pack holds that file too. At b + 2,
    // the end of the last file, 0 bytes give the end pointer and 1 byte fails; b + 3 fails even
    // for 0 bytes.
    const Case cases[] = {
        {a, 6144, a0, 0},          {a, 6145, nullptr, 7},     {a + 2, 2048, a0 + 4096, 0},
        {a + 2, 2049, nullptr, 7}, {b, 4096, b0, 1},          {b + 1, 2048, b0 + 2048, 1},
        {b + 2, 0, b0 + 4096, 1},  {b + 2, 1, nullptr, 7},    {a - 1, 1, nullptr, 7},
        {b + 3, 0, nullptr, 7},
    };
    for (const Case &c : cases) {
        // 7 marks an index that was not written; the failing rows expect it to come back
        // unchanged.
        uint32_t file = 7;
        EXPECT_EQ(psx_resident_find_lba(pack, c.lba, c.bytes, &file), c.want) << c.lba - a << " " << c.bytes;
        EXPECT_EQ(file, c.file) << c.lba - a << " " << c.bytes;
    }
    uint32_t file = 7;
    EXPECT_EQ(psx_resident_find_lba(nullptr, a, 1, &file), nullptr);
    EXPECT_EQ(file, 7u);
    // If either size were written, the sum of 11 and 12 would most likely change.
    uint32_t n1 = 11, n2 = 12;
    EXPECT_EQ(psx_resident_file(pack, 2, &n1, &n2), nullptr);
    EXPECT_EQ(n1 + n2, 23u) << "nothing written for an index past the end";
}

TEST_F(ResidentPrepare, TheStatusReportIsExactJson) {
    ASSERT_NO_FATAL_FAILURE(session(disc("a", false)));
    PSXResidentSpec s = spec();
    ASSERT_NE(psx_resident_prepare(&s), nullptr);
    PSXResidentSpec bad = spec();
    // The line break in the path ends up in the error text, where JSON does not allow it raw.
    files[1].path = "LINE\nBREAK.BIN";
    bad.format = "other";
    EXPECT_EQ(psx_resident_prepare(&bad), nullptr);
    char buffer[4096];
    ASSERT_EQ(psx_resident_status_json(buffer, sizeof buffer), 1);
    const std::string text = buffer;
    // Checked on the raw text, since the parser would turn any valid escape into the same
    // character.
    EXPECT_NE(text.find("LINE\\u000aBREAK.BIN: not found on the disc"), std::string::npos) << text;
    const nlohmann::json got = nlohmann::json::parse(text);
    ASSERT_EQ(got.size(), 2u);
    const std::string path = got[0]["path"];
    // Without digests both files count as modified, so modified is 2. The size is the padded one:
    // 6144 + 4096 = 10240. The path and the time are not predictable and are filled in below.
    nlohmann::json want = nlohmann::json::parse(
        R"([{"title":"tovalin","format":"files-1","state":"prepared","error":"","files":2,"modified":2,
             "derived":0,"blobs":2,"bytes":10240},
            {"title":"tovalin","format":"other","state":"failed","error":"LINE\nBREAK.BIN: not found on the disc",
             "path":"","files":0,"modified":0,"derived":0,"blobs":0,"bytes":0}])");
    want[0]["path"] = path;
    // The failed record keeps the cache path it looked at.
    want[1]["path"] = (tmp.file("cache") / "tovalin").string() + "/" +
                      fs::path(got[1]["path"].get<std::string>()).filename().string();
    // The time differs from run to run, so only its type is checked before it is copied into the
    // expected record.
    for (int i = 0; i < 2; i++) {
        EXPECT_TRUE(got[i]["ms"].is_number());
        want[i]["ms"] = got[i]["ms"];
    }
    EXPECT_EQ(got, want);
    // Fixes the written form as well: one decimal, with ms as the last key of a record.
    EXPECT_TRUE(std::regex_search(text, std::regex("\"ms\":[0-9]+\\.[0-9]\\}")));
    // Too small a buffer: 0 and the buffer untouched.
    char small[16];
    std::memset(small, 'x', sizeof small);
    EXPECT_EQ(psx_resident_status_json(small, sizeof small), 0);
    EXPECT_EQ(small[0], 'x');
    // The size has to include the closing zero, so the length of the text alone is one byte short
    // and one more fits exactly.
    EXPECT_EQ(psx_resident_status_json(buffer, static_cast<uint32_t>(text.size())), 0) << "no room for the zero";
    EXPECT_EQ(psx_resident_status_json(buffer, static_cast<uint32_t>(text.size() + 1)), 1);
}

// 8200 events go into 8192 places, so the first 8 are overwritten and the oldest one left is seq
// 8, while total still counts all of them.
TEST(ResidentEvents, TheRingKeepsTheNewest8192AndReportsThemOldestFirst) {
    reset_for_tests();
    for (uint32_t i = 0; i < 8200; i++) {
        // 100 events share a frame, so frame f holds seq 100 * f to 100 * f + 99.
        s_frame_count = i / 100;
        // For i = 9 this records "read", file 9 % 5 - 1 = 3, LBA 9, 2048 * 9 = 18432 bytes and
        // served 0. For i = 10 the name is null, which is reported as "?", and served is 7.
        psx_resident_record(i % 2 ? "read" : nullptr, static_cast<int32_t>(i % 5) - 1, i, 2048 * i, i % 3 ? 7 : 0);
    }
    std::vector<char> buffer(2 << 20);
    ASSERT_EQ(psx_resident_events_json(buffer.data(), static_cast<uint32_t>(buffer.size()), 0, ~0ull, 100000), 1);
    nlohmann::json all = nlohmann::json::parse(buffer.data());
    EXPECT_EQ(all["total"], 8200);
    EXPECT_EQ(all["capacity"], 8192);
    ASSERT_EQ(all["entries"].size(), 8192u);
    EXPECT_EQ(all["entries"][0]["seq"], 8);
    EXPECT_EQ(all["entries"][8191]["seq"], 8199);
    const nlohmann::json &e = all["entries"][1]; // seq 9
    // The cycle is copied from the entry itself because the test does not set it.
    EXPECT_EQ(e, nlohmann::json::parse(R"({"seq":9,"frame":0,"cycle":)" + std::to_string(e["cycle"].get<uint64_t>()) +
                                       R"(,"op":"read","file":3,"lba":9,"bytes":18432,"served":0})"));
    EXPECT_EQ(all["entries"][2]["op"], "?");
    EXPECT_EQ(all["entries"][2]["served"], 1) << "any non-zero served counts as 1";

    // Frames 10 to 20 with a limit of 3. The end frame is included and the limit keeps the newest
    // matches: frame 20 ends at seq 2099, so 2097 to 2099 come back, oldest first.
    ASSERT_EQ(psx_resident_events_json(buffer.data(), static_cast<uint32_t>(buffer.size()), 10, 20, 3), 1);
    nlohmann::json three = nlohmann::json::parse(buffer.data());
    ASSERT_EQ(three["entries"].size(), 3u);
    EXPECT_EQ(three["entries"][0]["seq"], 2097);
    EXPECT_EQ(three["entries"][2]["seq"], 2099);
    // A limit of 0 still reports the total and the capacity, with an empty list.
    ASSERT_EQ(psx_resident_events_json(buffer.data(), static_cast<uint32_t>(buffer.size()), 0, ~0ull, 0), 1);
    EXPECT_STREQ(buffer.data(), "{\"total\":8200,\"capacity\":8192,\"entries\":[]}");
    reset_for_tests();
}

TEST(ResidentGuestRanges, GuestMemoryIsComparedAgainstALowercaseDigest) {
    // A range that starts and ends at the same address covers no bytes, so its digest is that of
    // empty input and the case needs no guest memory set up.
    const PSXResidentGuestRange empty{0x80001000u, 0x80001000u};
    uint8_t none[32];
    psx_sha256_compute("", 0, none);
    char text[65];
    psx_sha256_hex(none, text);
    EXPECT_EQ(psx_resident_guest_ranges_match(&empty, 1, text), 1);
    std::string upper = text;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(psx_resident_guest_ranges_match(&empty, 1, upper.c_str()), 0);
    // A range that ends before it starts is refused, not treated as empty.
    const PSXResidentGuestRange backwards{0x80001004u, 0x80001000u};
    EXPECT_EQ(psx_resident_guest_ranges_match(&backwards, 1, text), 0);
    // Zero ranges do not match either, although hashing nothing would give this same digest.
    EXPECT_EQ(psx_resident_guest_ranges_match(&empty, 0, text), 0);
    EXPECT_EQ(psx_resident_guest_ranges_match(nullptr, 1, text), 0);
}

} // namespace

// The "PSXRES01" cache file: what is published loads back the same, with
// identical content stored once; any file whose size, records or data do
// not check is refused whole, a huge one without being read.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "cdrom/checksum.h"
#include "mods/mod_resident.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4::resident;

// Builds a small pack in memory, publishes it to a temporary folder, and loads it back either
// untouched or after its bytes, size or path have been altered. Blobs enter a pack through a sink,
// which carries the file count and data limit that the add and emit calls are held to. The key
// given to publish must be given again to load, along with the expected number of files. Two
// byte-level helpers read and write whole files, so a test can damage a good pack at a chosen
// offset.
Digest key_of(const char *text) { return digest_of(text, std::strlen(text)); }

std::vector<uint8_t> sectors(uint32_t count, uint8_t seed) {
    std::vector<uint8_t> v(size_t(count) * 2048);
    // The i / 2048 term makes sectors differ: 31 * 2048 is a multiple of 256, so without it every
    // sector would repeat the first. With seed 1, sector 0 starts with byte 1 and sector 1 with
    // byte 2.
    for (size_t i = 0; i < v.size(); i++) v[i] = static_cast<uint8_t>(seed + i * 31 + i / 2048);
    return v;
}

// Three files (the first and third with equal sectors), a derived blob of
// length 0 and one equal to the second file's sectors.
PSXResidentPack sample_pack() {
    PSXResidentPack pack;
    PSXResidentSink sink;
    sink.pack = &pack;
    // Emit accepts file indexes below this count, so 0 to 2 pass here and 3 is refused.
    sink.file_count = 3;
    const std::vector<uint8_t> a = sectors(2, 1), b = sectors(1, 9);
    // The third figure is the second rounded up to whole 2048-byte sectors: 4000 bytes take two,
    // hence 4096. The LBAs 500, 20 and 900 are deliberately out of order, to give the index
    // something to sort.
    pack.files.push_back({500, 4000, 4096, 1, add_blob(sink, a.data(), a.size())});
    pack.files.push_back({20, 2048, 2048, 0, add_blob(sink, b.data(), b.size())});
    pack.files.push_back({900, 3000, 4096, 0, add_blob(sink, a.data(), a.size())});
    const uint8_t descriptor[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    EXPECT_EQ(psx_resident_emit(&sink, 0, 7, descriptor, nullptr, 0), 1);
    EXPECT_EQ(psx_resident_emit(&sink, 2, -3, nullptr, b.data(), static_cast<uint32_t>(b.size())), 1);
    EXPECT_EQ(psx_resident_emit(&sink, 3, 0, nullptr, b.data(), 4), 0) << "no such file";
    EXPECT_EQ(psx_resident_emit(&sink, 0, 0, nullptr, nullptr, 4), 0) << "null bytes with a length";
    // Runs once all file records are in, since the index orders them by LBA.
    index_lba(pack);
    return pack;
}

// A file that can't be opened comes back as an empty vector, not as an error.
std::vector<uint8_t> slurp(const fs::path &p) {
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
// The stream is a temporary, so it is flushed and closed when the statement ends and a load right
// after sees all the bytes. Truncation matters because one path is reused for contents of
// different lengths.
void spill(const fs::path &p, const std::vector<uint8_t> &bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char *>(bytes.data()),
                                                               static_cast<std::streamsize>(bytes.size()));
}

class ResidentPackFile : public qvtest::TempDirTest {};

TEST_F(ResidentPackFile, APublishedPackLoadsBackTheSameWithIdenticalContentStoredOnce) {
    const PSXResidentPack pack = sample_pack();
    // Five blobs go in, three for files and two derived, and three are stored.
    ASSERT_EQ(pack.blobs.size(), 3u) << "two files' sectors and the empty blob; the equal ones once";
    EXPECT_EQ(pack.files[0].blob, pack.files[2].blob);
    EXPECT_EQ(pack.derived[1].blob, pack.files[1].blob) << "a derived blob equal to a file's sectors is shared";
    const Blob &empty = pack.blobs[pack.derived[0].blob];
    EXPECT_EQ(empty.size, 0u);
    EXPECT_EQ(empty.offset % 16, 0u);
    // The empty blob still gets a place, at 6144, just after the 4096 and 2048 bytes of the other
    // two.
    EXPECT_EQ(empty.offset, 4096u + 2048u);
    uint8_t none[32];
    psx_sha256_compute("", 0, none);
    EXPECT_EQ(std::memcmp(empty.sha256.data(), none, 32), 0);

    const fs::path file = tmp.file("cache") / "fmt-0.pack";
    publish(file, pack, key_of("k"));
    // Records take 20 bytes per file, 28 per derived entry and 48 per blob: 60 + 56 + 144 = 260.
    // The 96 added below is the 64-byte header plus the 32-byte digest that follows the records.
    const uint64_t t = 20 * 3 + 28 * 2 + 48 * 3;
    EXPECT_EQ(fs::file_size(file), 96 + t + pack.data.size());
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    for (const auto &e : fs::directory_iterator(file.parent_path()))
        EXPECT_EQ(e.path(), file) << "no temporary file is left";
    const auto loaded = load(file, key_of("k"), 3);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->data, pack.data);
    ASSERT_EQ(loaded->files.size(), 3u);
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(std::memcmp(&loaded->files[i], &pack.files[i], sizeof(FileRec)), 0) << i;
    ASSERT_EQ(loaded->derived.size(), 2u);
    EXPECT_EQ(loaded->derived[0].kind, 7);
    EXPECT_EQ(loaded->derived[0].descriptor[15], 16);
    EXPECT_EQ(loaded->derived[1].kind, -3);
    EXPECT_EQ(loaded->lba_index, (std::vector<uint32_t>{1, 0, 2})) << "ascending LBA whatever the record order";
    EXPECT_EQ(loaded->modified, 2u);
    EXPECT_FALSE(load(file, key_of("other"), 3)) << "another key";
    EXPECT_FALSE(load(file, key_of("k"), 2)) << "another file count";
}

TEST_F(ResidentPackFile, AFileThatDoesNotCheckWholeIsRefused) {
    const PSXResidentPack pack = sample_pack();
    const fs::path good = tmp.file("good.pack");
    publish(good, pack, key_of("k"));
    const std::vector<uint8_t> bytes = slurp(good);
    // Offset of the table digest, 64 + 260 = 324. The digest takes 32 bytes, so the data starts at
    // 356.
    const size_t records = 64 + 20 * 3 + 28 * 2 + 48 * 3;
    struct Case {
        const char *what;
        std::vector<uint8_t> file;
    };
    std::vector<Case> cases;
    cases.push_back({"one byte short", {bytes.begin(), bytes.end() - 1}});
    cases.push_back({"one byte long", bytes});
    cases.back().file.push_back(0);
    // Offset 70 lies in the first file record, 284 in the third blob record and 329 inside the
    // digest itself.
    for (size_t at : {size_t(70), records - 40, records + 5}) {
        Case c{"a flipped byte in the records or their digest", bytes};
        c.file[at] ^= 0x01;
        cases.push_back(c);
    }
    // The first and last bytes of the data, and one 100 bytes into the second blob, which starts
    // at data offset 4096.
    for (size_t at : {records + 32, bytes.size() - 1, records + 32 + 4096 + 100}) {
        Case c{"a flipped byte in the data", bytes};
        c.file[at] ^= 0x80;
        cases.push_back(c);
    }
    cases.push_back({"a header only", {bytes.begin(), bytes.begin() + 64}});
    cases.push_back({"shorter than a header", {bytes.begin(), bytes.begin() + 63}});
    Case magic{"another magic", bytes};
    magic.file[7] = '2';
    cases.push_back(magic);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path bad = tmp.file("bad.pack");
        spill(bad, c.file);
        std::string why;
        EXPECT_FALSE(load(bad, key_of("k"), 3, kMaxData, &why));
        EXPECT_FALSE(why.empty()) << "a refused file comes back with its reason";
    }
    // The reserved word of a blob record is not checked (but is under the
    // table digest, so the digest is recomputed here).
    std::vector<uint8_t> reserved = bytes;
    // Byte 12 of the first blob record, at 180 + 12 = 192.
    reserved[64 + 20 * 3 + 28 * 2 + 12] = 0x5A;
    // The digest covers the header as well as the records, bytes 0 to 323.
    const Digest table = digest_of(reserved.data(), records);
    std::memcpy(reserved.data() + records, table.data(), 32);
    spill(tmp.file("reserved.pack"), reserved);
    EXPECT_TRUE(load(tmp.file("reserved.pack"), key_of("k"), 3));
    // Starts non-empty to show that load clears the reason itself.
    std::string why = "stale";
    EXPECT_FALSE(load(tmp.file("missing.pack"), key_of("k"), 3, kMaxData, &why));
    EXPECT_EQ(why, "") << "a missing file is no refusal";
}

// The cache folder is the user's, but the files in it are still opened so
// that a planted link is never followed and a FIFO never blocks the load.
TEST_F(ResidentPackFile, LinksAndSpecialFilesAreNeitherFollowedNorWaitedOn) {
    const PSXResidentPack pack = sample_pack();
    const fs::path file = tmp.file("fmt-1.pack");
    const fs::path victim = tmp.file("victim");
    spill(victim, {'k', 'e', 'e', 'p'});
    // Must match the temporary name publish uses, which includes the process id.
    const fs::path temporary = file.string() + "." + std::to_string(::getpid()) + ".tmp";
    fs::create_symlink(victim, temporary);
    // With no umask, the mode publish asks for reaches the file unmasked, so the owner-only check
    // below tests publish and not the environment.
    const mode_t mask = ::umask(0);
    publish(file, pack, key_of("k"));
    ::umask(mask);
    EXPECT_EQ(slurp(victim), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}))
        << "the link at the temporary name is not followed";
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(file)));
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write)
        << "private from its creation, whatever the umask";
    // Looks at the link itself, not its target. This also fails if publish starts using another
    // temporary name, because the planted link would then remain.
    EXPECT_FALSE(fs::exists(fs::symlink_status(temporary)));

    struct Case {
        fs::path path;
        const char *why;
    };
    // The target is a valid pack, so only the link can be the cause of the refusal.
    fs::create_symlink(file, tmp.file("link.pack"));
    // Nothing ever opens the writing end, so a plain blocking open for reading would hang here.
    ASSERT_EQ(::mkfifo(tmp.file("fifo.pack").c_str(), 0600), 0);
    fs::create_directory(tmp.file("dir.pack"));
    for (const Case &c : {Case{tmp.file("link.pack"), "is a link"},
                          Case{tmp.file("fifo.pack"), "is not a regular file"},
                          Case{tmp.file("dir.pack"), "is not a regular file"}}) {
        std::string why;
        EXPECT_FALSE(load(c.path, key_of("k"), 3, kMaxData, &why)) << c.path;
        EXPECT_EQ(why, c.why) << c.path;
    }
    EXPECT_TRUE(load(file, key_of("k"), 3));
}

TEST_F(ResidentPackFile, AFileAboveTheLimitIsRefusedWithoutBeingRead) {
    const PSXResidentPack pack = sample_pack();
    const fs::path file = tmp.file("x.pack");
    publish(file, pack, key_of("k"));
    const uint64_t size = fs::file_size(file);
    EXPECT_FALSE(load(file, key_of("k"), 3, size - 1)) << "the limit through its parameter";
    EXPECT_TRUE(load(file, key_of("k"), 3, size));
    // A sparse file past 2 GiB with a valid header: nothing past the size
    // check may run (reading it would take seconds and 2 GiB).
    const fs::path sparse = tmp.file("sparse.pack");
    fs::copy_file(file, sparse);
    // Growing by truncate leaves a hole, so the file passes the limit by one byte without its size
    // being written to disk.
    ASSERT_EQ(::truncate(sparse.c_str(), static_cast<off_t>(kMaxData + 1)), 0);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(load(sparse, key_of("k"), 3));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
}

TEST_F(ResidentPackFile, ABlobPastTheDataLimitThrowsAndLeavesThePackUnchanged) {
    PSXResidentPack pack;
    PSXResidentSink sink;
    sink.pack = &pack;
    sink.file_count = 1;
    // Leaves room for exactly 100 bytes after the first blob's 4096.
    sink.data_limit = 4096 + 100;
    const std::vector<uint8_t> a = sectors(2, 3);
    ASSERT_EQ(add_blob(sink, a.data(), a.size()), 0u);
    const std::vector<uint8_t> small(100, 1), big(101, 2);
    // The inner catch checks the message, then rethrows so that the outer macro can check the
    // type.
    EXPECT_THROW(
        {
            try {
                add_blob(sink, big.data(), big.size());
            } catch (const std::runtime_error &e) {
                EXPECT_STREQ(e.what(), "pack size limit");
                throw;
            }
        },
        std::runtime_error);
    EXPECT_EQ(pack.data.size(), 4096u);
    EXPECT_EQ(pack.blobs.size(), 1u);
    // Emit reports the same overflow by returning 0 and leaving the message in the sink, where
    // add_blob throws.
    EXPECT_EQ(psx_resident_emit(&sink, 0, 1, nullptr, big.data(), 101), 0);
    EXPECT_EQ(sink.error, "pack size limit");
    EXPECT_TRUE(pack.derived.empty());
    // Gets index 1, so the refused blobs used up neither an index nor space: 4096 + 100 just meets
    // the limit, where 101 bytes went over.
    EXPECT_EQ(add_blob(sink, small.data(), small.size()), 1u) << "exactly at the limit fits";
    EXPECT_EQ(pack.data.size(), 4096u + 100);
}

} // namespace

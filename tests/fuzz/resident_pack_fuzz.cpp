// A resident pack cache file: whatever the loader accepts keeps the pack's
// invariants, and publishing it again gives the same file. The header's own
// key and file count are handed back to the loader, so inputs get past the
// header and into the records and data.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "mods/mod_resident.h"

namespace {

using namespace QuorvalenV4::resident;

std::vector<uint8_t> slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void check(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "a loaded pack breaks its invariants: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    Digest key{};
    uint32_t files = 0;
    if (size >= 56) {
        std::memcpy(key.data(), data + 24, 32);
        std::memcpy(&files, data + 12, 4);
    }
    const std::string path = qvfuzz::write_scratch("in.pack", data, size);
    const auto pack = load(path, key, files);
    if (!pack) return 0;
    check(pack->files.size() == files, "file count");
    for (const FileRec &f : pack->files) {
        check(f.blob < pack->blobs.size(), "file blob index");
        check(pack->blobs[f.blob].size == f.padded_bytes && f.padded_bytes % 2048 == 0, "file blob size");
    }
    for (const DerivedRec &d : pack->derived) check(d.blob < pack->blobs.size() && d.file < files, "derived indices");
    for (const Blob &b : pack->blobs) check(b.offset <= pack->data.size() && b.size <= pack->data.size() - b.offset, "blob extent");
    for (size_t i = 1; i < pack->lba_index.size(); i++)
        check(pack->files[pack->lba_index[i - 1]].lba <= pack->files[pack->lba_index[i]].lba, "lba order");
    const std::string again = qvfuzz::scratch_dir() + "/again.pack";
    publish(again, *pack, key);
    const std::vector<uint8_t> in(data, data + size), out = slurp(again);
    // Only the unchecked reserved words of the blob records may differ.
    check(in.size() == out.size(), "republished size");
    const size_t blobs_at = 64 + 20 * size_t(files) + 28 * pack->derived.size();
    for (size_t i = 0; i < in.size(); i++) {
        const bool reserved = i >= blobs_at && i < blobs_at + 48 * pack->blobs.size() && (i - blobs_at) % 48 >= 12 &&
                              (i - blobs_at) % 48 < 16;
        const bool table = i >= blobs_at + 48 * pack->blobs.size() && i < blobs_at + 48 * pack->blobs.size() + 32;
        if (!reserved && !table) check(in[i] == out[i], "republished bytes");
    }
    return 0;
}

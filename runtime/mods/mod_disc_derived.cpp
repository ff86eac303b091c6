// Derived discs and stock-disc measurement. A package may ship a VCDIFF
// patch that turns the user's image into another one: the trusted xdelta3
// decoder builds it under a construction name in mods/cache, the result is
// checked (size and SHA-256) and published by rename under the plan's
// fingerprint, and later sessions reuse it after a size check. The user's
// image is only ever read. Also here: the SHA-256 of a byte range of the
// stock disc and the Windows command-line quoting kept for a Windows build.
#include "mods/mod_disc.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <system_error>

#include "cdrom/checksum.h"
#include "cdrom/disc_digest.h"
#include "mods/mod_runtime_state.h"
#include "platform/publish_file.h"
#include "platform/spawn.h"

namespace fs = std::filesystem;

namespace QuorvalenV4 {

std::wstring quote_windows_argument(const std::wstring &argument) {
    // An empty argument must still stand as one, or it vanishes and the
    // arguments after it move up.
    if (argument.empty()) return L"\"\"";
    if (argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        if (c == L'"')
            out.append(backslashes * 2 + 1, L'\\');
        else
            out.append(backslashes, L'\\');
        out.push_back(c);
        backslashes = 0;
    }
    out.append(backslashes * 2, L'\\');
    out.push_back(L'"');
    return out;
}

namespace modrt {

namespace {

std::string lower_extension(const fs::path &p) {
    std::string e = p.extension().string();
    for (char &c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return e;
}

bool set_error(std::string *error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Whether inner lies inside (or is) outer, both resolved through links.
bool path_within(const fs::path &inner, const fs::path &outer) {
    std::error_code ec;
    const fs::path a = fs::weakly_canonical(inner, ec);
    if (ec) return false;
    const fs::path b = fs::weakly_canonical(outer, ec);
    if (ec) return false;
    auto i = a.begin();
    for (auto o = b.begin(); o != b.end(); ++o, ++i)
        if (i == a.end() || *i != *o) return false;
    return true;
}

std::string sha256_hex(PsxSha256Ctx &ctx) {
    uint8_t digest[32];
    char hex[65];
    psx_sha256_final(&ctx, digest);
    psx_sha256_hex(digest, hex);
    return hex;
}

// The trusted decoder: named by QUORVALEN_XDELTA3, else beside the mods
// folder, else Debian's on PATH. Never a file inside the mods folder,
// which packages fill.
fs::path locate_decoder(const fs::path &mods_root) {
    if (const char *env = std::getenv("QUORVALEN_XDELTA3"); env && *env) return fs::path(env);
    const fs::path beside = mods_root.parent_path() / "xdelta3";
    std::error_code ec;
    if (fs::is_regular_file(beside, ec)) return beside;
    char found[4096];
    if (psx_spawn_resolve("xdelta3", "", found, sizeof found)) return fs::path(found);
    return beside;
}

void remove_quietly(const fs::path &p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// The SHA-256 of a file's own bytes, whatever its name says it is.
bool file_sha256(const fs::path &p, std::string &hex) {
    uint8_t digest[32];
    if (psx_sha256_file(p.c_str(), digest) != PSX_FILE_HASH_OK) return false;
    char text[65];
    psx_sha256_hex(digest, text);
    hex = text;
    return true;
}

// What the decoder is watched for while it runs: its output growing past
// the derived disc's size (a patch may describe far more than it
// promised), and a preparation cancel.
struct DecoderWatch {
    const fs::path &output;
    uint64_t limit;
    std::string reason;
};

int decoder_may_go_on(void *ctx) {
    DecoderWatch &watch = *static_cast<DecoderWatch *>(ctx);
    std::error_code ec;
    const uintmax_t written = fs::file_size(watch.output, ec);
    if (!ec && written > watch.limit) {
        watch.reason = "trusted xdelta3 decoder wrote more than the derived disc's " + std::to_string(watch.limit) +
                       " bytes: " + watch.output.string();
        return 0;
    }
    return preparation_continues(-1.0f, "Building derived disc", &watch.reason) ? 1 : 0;
}

void decoder_output(void *, const char *data, size_t size) { std::fwrite(data, 1, size, stderr); }

// Runs the decoder to its end unless the watch stops it (its whole process
// group then ends). Its output is passed on to standard error.
bool run_decoder(const std::vector<std::string> &args, const fs::path &output, uint64_t limit, std::string *error) {
    std::vector<char *> argv;
    for (const std::string &a : args) argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    char **envp = psx_spawn_env_block(nullptr, 0);
    if (!envp) return set_error(error, "cannot start trusted xdelta3 decoder: out of memory");
    DecoderWatch watch{output, limit, {}};
    int stopped = 0;
    char why[512] = "";
    const int code = psx_spawn_run_while(argv.data(), envp, nullptr, decoder_output, decoder_may_go_on, &watch,
                                         &stopped, why, sizeof why);
    psx_spawn_free_vector(envp);
    if (code == -1 && !stopped && why[0])
        return set_error(error, std::string("cannot start trusted xdelta3 decoder: ") + why);
    if (stopped) return set_error(error, watch.reason);
    if (code != 0) return set_error(error, "trusted xdelta3 decoder failed with exit code " + std::to_string(code));
    return true;
}

const ModPackage *plan_package(const ModResolution &plan, const std::string &id) {
    for (const auto &p : plan.packages)
        if (p && p->id == id) return p.get();
    return nullptr;
}

} // namespace

fs::path raw_image_path(const fs::path &image, std::string *error) {
    if (lower_extension(image) != ".cue") return image;
    std::ifstream in(image, std::ios::binary);
    if (!in) return set_error(error, "cannot open disc CUE: " + image.string()), fs::path();
    std::string line;
    while (std::getline(in, line)) {
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line.size() - i < 4) continue;
        std::string word = line.substr(i, 4);
        for (char &c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (word != "FILE") continue;
        i = line.find_first_not_of(" \t", i + 4);
        if (i == std::string::npos) continue;
        std::string name;
        if (line[i] == '"') {
            const size_t close = line.find('"', i + 1);
            if (close == std::string::npos) continue;
            name = line.substr(i + 1, close - i - 1);
        } else {
            const size_t end = line.find_first_of(" \t\r", i);
            name = line.substr(i, end == std::string::npos ? std::string::npos : end - i);
        }
        if (name.empty()) continue;
        return (image.parent_path() / name).lexically_normal();
    }
    return set_error(error, "disc CUE has no source file: " + image.string()), fs::path();
}

bool sha256_disc_range(const fs::path &stock_image, ModPatchTarget target, uint64_t offset, uint64_t length,
                       std::string &hex, std::string *error) {
    hex.clear();
    const bool raw_space = target == ModPatchTarget::disc_raw;
    const uint64_t sector = raw_space ? 2352 : 2048;
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    if (lower_extension(stock_image) == ".chd") {
        PS1::ISOReader reader;
        if (!reader.Open(stock_image.string()))
            return set_error(error, "cannot open stock CHD range: " + stock_image.string());
        uint8_t buf[2352];
        for (uint64_t pos = offset, end = offset + length; pos < end;) {
            const uint64_t lba = pos / sector;
            const uint64_t in = pos % sector;
            const uint64_t piece = std::min(end - pos, sector - in);
            if (lba >= reader.GetSectorCount()) return set_error(error, "overlay expected range exceeds stock CHD");
            const bool ok = raw_space ? reader.ReadRawSector(static_cast<uint32_t>(lba), buf)
                                      : reader.ReadSector(static_cast<uint32_t>(lba), buf);
            if (!ok) return set_error(error, "cannot decode stock CHD overlay range");
            psx_sha256_update(&ctx, buf + in, static_cast<size_t>(piece));
            pos += piece;
        }
        hex = sha256_hex(ctx);
        return true;
    }
    const fs::path raw = raw_image_path(stock_image, error);
    if (raw.empty()) return false;
    std::ifstream in(raw, std::ios::binary);
    if (!in) return set_error(error, "cannot open stock image range: " + raw.string());
    std::error_code ec;
    const uint64_t file_size = fs::file_size(raw, ec);
    if (ec) return set_error(error, "cannot size stock image: " + raw.string());
    bool raw_sectors = false;
    if (!raw_space && !PS1::ISOReader::FirstFileIsRaw(stock_image.string(), &raw_sectors))
        return set_error(error, "cannot determine stock image sector geometry: " + stock_image.string());
    uint8_t buf[2048];
    for (uint64_t pos = offset, end = offset + length; pos < end;) {
        uint64_t piece = std::min<uint64_t>(end - pos, 2048);
        uint64_t at = pos;
        if (!raw_space && raw_sectors) {
            piece = std::min(piece, 2048 - pos % 2048);
            at = pos % 2048 + pos / 2048 * 2352 + 24;
        }
        if (at > file_size || file_size - at < piece)
            return set_error(error, "overlay expected range exceeds stock image");
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char *>(buf), static_cast<std::streamsize>(piece)))
            return set_error(error, "cannot read stock image overlay range");
        psx_sha256_update(&ctx, buf, static_cast<size_t>(piece));
        pos += piece;
    }
    hex = sha256_hex(ctx);
    return true;
}

bool materialize_derived_disc(RuntimeMods &mods, const ModResolution &plan, fs::path &out, std::string *error) {
    out.clear();
    if (plan.derived_discs.empty()) return true;
    const ModResolution::DerivedDisc &d = plan.derived_discs.front();
    const std::string &label = d.package;
    // The patch must still be the package's own file, with the digest the
    // manifest promised.
    const ModPackage *package = plan_package(plan, d.package);
    if (!package || !d.patch.is_absolute() || !path_within(d.patch, package->path))
        return set_error(error, label + ": derived-disc patch lies outside its package");
    std::string digest;
    // Its own bytes, which the decoder reads: a patch named *.cue is not
    // followed to the file the sheet names.
    if (!file_sha256(d.patch, digest) || digest != d.patch_sha256)
        return set_error(error, label + ": derived-disc patch checksum failed");
    const fs::path root = mods.catalogue.root;
    const fs::path cache_dir = root / "cache";
    const fs::path cached = cache_dir / (plan.fingerprint + ".bin");
    const fs::path building = cache_dir / (plan.fingerprint + ".tmp." + std::to_string(::getpid()));
    std::error_code ec;
    const fs::file_status cached_status = fs::symlink_status(cached, ec);
    if (!ec && fs::is_regular_file(cached_status) && fs::file_size(cached, ec) == d.output_size && !ec) {
        out = cached;
        return true;
    }
    fs::create_directories(cache_dir, ec);
    if (ec) return set_error(error, "cannot create derived-disc cache: " + ec.message());
    const fs::path decoder = fs::absolute(locate_decoder(root), ec);
    if (ec || !fs::is_regular_file(decoder, ec))
        return set_error(error, "this mod needs the trusted xdelta3 decoder, but it is missing: " + decoder.string());
    if (path_within(decoder, root))
        return set_error(error, "the trusted xdelta3 decoder may not lie in the mods folder: " + decoder.string());
    const fs::path raw = raw_image_path(mods.stock_disc_path, error);
    if (raw.empty()) return false;
    const fs::path raw_abs = fs::absolute(raw, ec);
    // The user's image is read, never written: no cache name may be it.
    for (const fs::path &target : {cached, building})
        if (fs::equivalent(target, raw_abs, ec) || fs::equivalent(target, mods.stock_disc_path, ec))
            return set_error(error, label + ": the derived-disc cache holds the user's disc image");
    remove_quietly(building);
    std::printf("quorvalen: building derived disc for %s...\n", label.c_str());
    std::fflush(stdout);
    const std::vector<std::string> args = {decoder.string(), "-f", "-n", "-d", "-s", raw_abs.string(),
                                           fs::absolute(d.patch).string(), fs::absolute(building).string()};
    if (!run_decoder(args, building, d.output_size, error)) {
        remove_quietly(building);
        return false;
    }
    const fs::file_status built = fs::symlink_status(building, ec);
    if (ec || !fs::is_regular_file(built) || fs::file_size(building, ec) != d.output_size || ec) {
        remove_quietly(building);
        return set_error(error, label + ": derived disc has the wrong output size");
    }
    if (!disc_content_sha256(building, digest, nullptr) || digest != d.output_sha256) {
        remove_quietly(building);
        return set_error(error, label + ": derived disc checksum failed");
    }
    char why[512] = "";
    if (!psx_publish_built_file(building.c_str(), cached.c_str(), why, sizeof why)) {
        remove_quietly(building);
        return set_error(error, std::string("cannot publish derived-disc cache: ") + why);
    }
    std::printf("quorvalen: cached derived disc %s\n", cached.string().c_str());
    out = cached;
    return true;
}

} // namespace modrt
} // namespace QuorvalenV4

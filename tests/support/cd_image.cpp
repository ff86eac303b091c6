#include "support/cd_image.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "support/test_support.h"

extern char **environ;

namespace qvtest::cd {

namespace {

const uint8_t kSyncPattern[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | (v % 10)); }

// GF(2^8) with the CD field polynomial x^8 + x^4 + x^3 + x^2 + 1.
uint8_t gf_mul2(uint8_t a) { return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1D : 0)); }

uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t r = 0;
    while (b) {
        if (b & 1) r ^= a;
        a = gf_mul2(a);
        b >>= 1;
    }
    return r;
}

uint8_t gf_pow2(unsigned n) {
    uint8_t r = 1;
    while (n--) r = gf_mul2(r);
    return r;
}

// Symbol positions, relative to byte 12 of the sector, of the P codewords
// (86 columns of 24 data and 2 parity bytes) and the Q codewords (52
// diagonals of 43 data and 2 parity bytes).
std::vector<size_t> p_codeword(unsigned column) {
    std::vector<size_t> pos;
    for (unsigned k = 0; k < 26; k++) pos.push_back(column + 86u * k);
    return pos;
}

std::vector<size_t> q_codeword(unsigned diagonal) {
    std::vector<size_t> pos;
    size_t index = (diagonal >> 1) * 86u + (diagonal & 1u);
    for (unsigned k = 0; k < 43; k++) {
        pos.push_back(index);
        index += 88;
        if (index >= 2236) index -= 2236;
    }
    pos.push_back(2236 + diagonal);
    pos.push_back(2236 + 52 + diagonal);
    return pos;
}

bool codeword_ok(const uint8_t *base, const std::vector<size_t> &pos) {
    const size_t n = pos.size();
    uint8_t s0 = 0, s1 = 0;
    for (size_t k = 0; k < n; k++) {
        s0 ^= base[pos[k]];
        s1 ^= gf_mul(base[pos[k]], gf_pow2(static_cast<unsigned>(n - 1 - k)));
    }
    return s0 == 0 && s1 == 0;
}

// The parity encoder in its usual table form (multiply-by-a and
// divide-by-(a+1) tables), kept apart from the syndrome check above so that
// each checks the other.
void ecc_block(const uint8_t *src, unsigned major_count, unsigned minor_count, unsigned major_mult,
               unsigned minor_inc, uint8_t *dest) {
    static uint8_t f_lut[256], b_lut[256];
    static bool ready = false;
    if (!ready) {
        for (unsigned i = 0; i < 256; i++) {
            const uint8_t f = gf_mul2(static_cast<uint8_t>(i));
            f_lut[i] = f;
            b_lut[i ^ f] = static_cast<uint8_t>(i);
        }
        ready = true;
    }
    const size_t size = static_cast<size_t>(major_count) * minor_count;
    for (unsigned major = 0; major < major_count; major++) {
        size_t index = (major >> 1) * major_mult + (major & 1);
        uint8_t a = 0, b = 0;
        for (unsigned minor = 0; minor < minor_count; minor++) {
            const uint8_t t = src[index];
            index += minor_inc;
            if (index >= size) index -= size;
            a ^= t;
            b ^= t;
            a = f_lut[a];
        }
        a = b_lut[f_lut[a] ^ b];
        dest[major] = a;
        dest[major + major_count] = static_cast<uint8_t>(a ^ b);
    }
}

void write_ecc(uint8_t *sector) {
    ecc_block(sector + 12, 86, 24, 2, 86, sector + 2076);
    ecc_block(sector + 12, 52, 43, 86, 88, sector + 2248);
}

void put_le32(uint8_t *p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void header(uint8_t *s, uint32_t lba, uint8_t mode) {
    std::memcpy(s, kSyncPattern, 12);
    const uint32_t abs = lba + 150;
    s[12] = bcd(abs / 4500);
    s[13] = bcd((abs / 75) % 60);
    s[14] = bcd(abs % 75);
    s[15] = mode;
}

} // namespace

uint32_t edc(const uint8_t *data, size_t length) {
    uint32_t r = 0;
    for (size_t i = 0; i < length; i++) {
        r ^= data[i];
        for (int b = 0; b < 8; b++) r = (r >> 1) ^ ((r & 1) ? 0xD8018001u : 0);
    }
    return r;
}

std::vector<uint8_t> mode1_sector(uint32_t lba, const uint8_t *user) {
    std::vector<uint8_t> s(kRaw, 0);
    header(s.data(), lba, 1);
    std::memcpy(&s[16], user, kCooked);
    put_le32(&s[2064], edc(s.data(), 2064));
    write_ecc(s.data());
    return s;
}

std::vector<uint8_t> mode2_form1_sector(uint32_t lba, const uint8_t *user, uint8_t submode) {
    std::vector<uint8_t> s(kRaw, 0);
    header(s.data(), lba, 2);
    const uint8_t sub[4] = {0, 0, static_cast<uint8_t>(submode & ~0x20), 0};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    std::memcpy(&s[24], user, kCooked);
    put_le32(&s[2072], edc(&s[16], 2056));
    uint8_t saved[4];
    std::memcpy(saved, &s[12], 4);
    std::memset(&s[12], 0, 4);
    write_ecc(s.data());
    std::memcpy(&s[12], saved, 4);
    return s;
}

std::vector<uint8_t> mode2_form2_sector(uint32_t lba, const uint8_t *user, uint8_t submode) {
    std::vector<uint8_t> s(kRaw, 0);
    header(s.data(), lba, 2);
    const uint8_t sub[4] = {0, 0, static_cast<uint8_t>(submode | 0x20), 0};
    std::memcpy(&s[16], sub, 4);
    std::memcpy(&s[20], sub, 4);
    std::memcpy(&s[24], user, 2324);
    put_le32(&s[2348], edc(&s[16], 2332));
    return s;
}

bool ecc_codewords_valid(const uint8_t *sector, bool mode2) {
    std::array<uint8_t, kRaw> s;
    std::memcpy(s.data(), sector, kRaw);
    if (mode2) std::memset(&s[12], 0, 4);
    const uint8_t *base = s.data() + 12;
    for (unsigned c = 0; c < 86; c++)
        if (!codeword_ok(base, p_codeword(c))) return false;
    for (unsigned d = 0; d < 52; d++)
        if (!codeword_ok(base, q_codeword(d))) return false;
    return true;
}

std::vector<uint8_t> cooked_pattern(uint32_t lba, uint8_t tag) {
    std::vector<uint8_t> d(kCooked);
    for (size_t i = 0; i < kCooked; i++)
        d[i] = static_cast<uint8_t>((i * 7u) ^ (lba * 131u) ^ (lba >> 8) ^ (tag * 29u) ^ (i >> 8));
    put_le32(d.data(), lba);
    d[4] = tag;
    return d;
}

std::vector<uint8_t> audio_pattern(uint32_t lba, uint8_t tag) {
    std::vector<uint8_t> d(kRaw);
    for (size_t i = 0; i < kRaw; i++) d[i] = static_cast<uint8_t>((i * 13u) ^ (lba * 57u) ^ (tag * 101u));
    put_le32(d.data(), lba ^ 0xA0D10000u);
    d[4] = tag;
    return d;
}

std::vector<uint8_t> raw_from_cooked(const std::vector<uint8_t> &cooked, uint32_t first_lba, bool mode1) {
    std::vector<uint8_t> out;
    const size_t n = cooked.size() / kCooked;
    out.reserve(n * kRaw);
    for (size_t i = 0; i < n; i++) {
        const uint8_t *u = cooked.data() + i * kCooked;
        const uint32_t lba = first_lba + static_cast<uint32_t>(i);
        auto s = mode1 ? mode1_sector(lba, u) : mode2_form1_sector(lba, u);
        out.insert(out.end(), s.begin(), s.end());
    }
    return out;
}

namespace {
template <typename Pattern>
std::vector<uint8_t> concat_sectors(uint32_t first_lba, uint32_t count, uint8_t tag, Pattern pattern) {
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; i++) {
        auto d = pattern(first_lba + i, tag);
        out.insert(out.end(), d.begin(), d.end());
    }
    return out;
}
} // namespace

std::vector<uint8_t> cooked_track(uint32_t first_lba, uint32_t count, uint8_t tag) {
    return concat_sectors(first_lba, count, tag, cooked_pattern);
}

std::vector<uint8_t> raw_data_track(uint32_t first_lba, uint32_t count, uint8_t tag, bool mode1) {
    return raw_from_cooked(cooked_track(first_lba, count, tag), first_lba, mode1);
}

std::vector<uint8_t> audio_track(uint32_t first_lba, uint32_t count, uint8_t tag) {
    return concat_sectors(first_lba, count, tag, audio_pattern);
}

void write_text(const std::filesystem::path &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

int run_program(const std::vector<std::string> &argv) {
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<uint8_t> make_iso(const std::filesystem::path &folder, const std::string &volume_id,
                              const std::filesystem::path &out) {
    const int rc = run_program({"genisoimage", "-quiet", "-V", volume_id, "-o", out.string(), folder.string()});
    if (rc != 0) throw std::runtime_error("genisoimage failed with status " + std::to_string(rc));
    return read_file(out);
}

} // namespace qvtest::cd

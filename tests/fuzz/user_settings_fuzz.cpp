// settings.toml: whatever loads, saved and loaded again, gives the same
// file: a load-save-load never changes the user's settings.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "config/user_settings.h"
#include "fuzz_support.h"

namespace {

std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string path = qvfuzz::write_scratch("settings.toml", data, size);
    const QuorvalenV4::UserSettings first = QuorvalenV4::load_user_settings(path);
    if (first.syntax_error) return 0;
    if (!QuorvalenV4::save_user_settings(path, first)) std::abort();
    const std::string once = slurp(path);
    const QuorvalenV4::UserSettings second = QuorvalenV4::load_user_settings(path);
    if (second.syntax_error) {
        std::fprintf(stderr, "settings written that do not load:\n%s\n", once.c_str());
        std::abort();
    }
    if (!QuorvalenV4::save_user_settings(path, second)) std::abort();
    const std::string twice = slurp(path);
    if (once != twice) {
        std::fprintf(stderr, "settings changed by a load and a save:\n%s\n---\n%s\n", once.c_str(), twice.c_str());
        std::abort();
    }
    return 0;
}

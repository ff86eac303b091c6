#include "support/test_support.h"

#include <cstdlib>
#include <fstream>
#include <random>

#include "psx_env.h"
#include "psx_fatal.h"

namespace qvtest {

namespace {
void throwing_hook(const char *message, int exit_code) { throw FatalStop{message, exit_code}; }
} // namespace

std::optional<FatalStop> catch_fatal(const std::function<void()> &fn) {
    psx_fatal_set_hook(throwing_hook);
    try {
        fn();
    } catch (const FatalStop &stop) {
        psx_fatal_set_hook(nullptr);
        return stop;
    }
    psx_fatal_set_hook(nullptr);
    return std::nullopt;
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
    psx_env_reset_all();
}

ScopedEnv::~ScopedEnv() {
    if (old_)
        ::setenv(name_.c_str(), old_->c_str(), 1);
    else
        ::unsetenv(name_.c_str());
    psx_env_reset_all();
}

TempDir::TempDir() {
    std::random_device rd;
    auto base = std::filesystem::temp_directory_path();
    for (;;) {
        path_ = base / ("qvtest-" + std::to_string(rd()));
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    auto p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

std::vector<uint8_t> read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

} // namespace qvtest

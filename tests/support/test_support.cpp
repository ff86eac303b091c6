/*
 * Changes process-wide state for a test and puts it back: environment variables, the working
 * folder, the fatal hook. A fatal stop travels from the hook to catch_fatal as an exception and is
 * returned as a value. run_process builds the child's environment with child_environment, sends
 * its output to files in a TempDir and reads them with read_file once the child has ended. The
 * scoped objects each restore what they found, so overlapping ones must end in reverse order.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

#include "psx_env.h"
#include "psx_fatal.h"

namespace qvtest {

namespace {
// Throwing keeps control from returning to the code that asked for the stop.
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
    // The value is copied because a later setenv may invalidate getenv's pointer. An empty old_
    // means the variable was unset, as opposed to set to nothing.
    if (const char *old = std::getenv(name)) old_ = old;
    if (value)
        ::setenv(name, value, 1);
    else
        ::unsetenv(name);
    // This must follow the change, or a switch read in between would cache the old value.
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
        // False means the name is taken, so another number is tried; other errors throw and end
        // the loop.
        if (std::filesystem::create_directory(path_)) break;
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    auto p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return p;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<uint8_t> read_file(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::vector<std::string> child_environment(const std::vector<std::string> &extra_env) {
    std::vector<std::string> env;
    // An extra entry replaces an inherited one of the same name: getenv finds
    // the first match, so a duplicate appended after it would be ignored.
    auto named = [&](const char *kv) {
        const char *eq = std::strchr(kv, '=');
        size_t len = eq ? static_cast<size_t>(eq - kv) : std::strlen(kv);
        // Testing for '=' at len keeps longer names apart: for an inherited HOME=/a, len is 4, so
        // HOME=/b matches and HOMEDIR=/b does not.
        for (const std::string &x : extra_env)
            if (x.size() > len && x[len] == '=' && x.compare(0, len, kv, len) == 0) return true;
        return false;
    };
    for (char **e = environ; *e; e++)
        if (!named(*e)) env.emplace_back(*e);
    for (const std::string &kv : extra_env) env.push_back(kv);
    return env;
}

ProcessResult run_process(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
                          const std::filesystem::path &cwd) {
    TempDir io;
    std::string out_path = io.file("out").string(), err_path = io.file("err").string();
    const std::vector<std::string> env = child_environment(extra_env);
    // These arrays point into argv and env, which must stay unchanged until execve.
    std::vector<char *> cargv, cenv;
    for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
    cargv.push_back(nullptr);
    for (const std::string &kv : env) cenv.push_back(const_cast<char *>(kv.c_str()));
    cenv.push_back(nullptr);
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        int in = ::open("/dev/null", O_RDONLY);
        int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in < 0 || out < 0 || err < 0) ::_exit(126);
        ::dup2(in, 0);
        ::dup2(out, 1);
        ::dup2(err, 2);
        if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
        ::execve(cargv[0], cargv.data(), cenv.data());
        ::_exit(127);
    }
    int status = 0;
    // The -1 remains when fork or waitpid fails, so it is distinct from any status of the child.
    ProcessResult r{-1, {}, {}};
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    auto text = [](const std::string &p) {
        std::vector<uint8_t> b = read_file(p);
        return std::string(b.begin(), b.end());
    };
    r.out = text(out_path);
    r.err = text(err_path);
    return r;
}

uint32_t crc32_words(const std::vector<uint32_t> &words) {
    // With no words the final inversion gives 0.
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t w : words)
        for (int b = 0; b < 4; b++) {
            // Low byte first: 0x11223344 feeds 0x44, 0x33, 0x22, 0x11.
            crc ^= (w >> (8 * b)) & 0xFFu;
            // 0u - (crc & 1u) is all ones when the low bit is set and 0 otherwise, so the
            // polynomial is applied only for a set bit.
            for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
        }
    return ~crc;
}

ScopedCwd::ScopedCwd(const std::filesystem::path &dir) : old_(std::filesystem::current_path()) {
    if (!dir.empty()) std::filesystem::current_path(dir);
}

ScopedCwd::~ScopedCwd() {
    // chdir reports failure by its result, so the destructor records a test failure and does not
    // throw.
    if (::chdir(old_.c_str()) != 0) ADD_FAILURE() << "cannot return to the working folder " << old_;
}

} // namespace qvtest

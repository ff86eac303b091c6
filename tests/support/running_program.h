// A program started in the background for a test: its output is read as
// it comes, and it is stopped by a signal or waited for.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace qvtest {

// A program running in the background with its standard error captured
// (and its standard output with it when with_stdout).
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extra_env,
                   const std::filesystem::path &cwd, int keep_fd = -1, bool with_stdout = false) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        const std::vector<std::string> env = child_environment(extra_env);
        std::vector<char *> cargv, cenv;
        for (const std::string &a : argv) cargv.push_back(const_cast<char *>(a.c_str()));
        cargv.push_back(nullptr);
        for (const std::string &kv : env) cenv.push_back(const_cast<char *>(kv.c_str()));
        cenv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            int in = ::open("/dev/null", O_RDWR);
            ::dup2(in, 0);
            ::dup2(with_stdout ? fds[1] : in, 1);
            ::dup2(fds[1], 2);
            if (keep_fd >= 0) ::dup2(keep_fd, 3);
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(126);
            ::execve(cargv[0], cargv.data(), cenv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        err_fd_ = fds[0];
    }
    ~RunningProgram() {
        if (pid_ > 0 && code_ < 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (err_fd_ >= 0) ::close(err_fd_);
    }
    // Reads standard error until it holds text or seconds pass.
    bool wait_for(const std::string &text, int seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (err_.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !read_some(int(left.count()))) return err_.find(text) != std::string::npos;
        }
        return true;
    }
    // Sends sig (none for 0) and returns the exit code (128 + signal when
    // killed); a program still running 10 seconds later is killed. usage,
    // when given, receives the ended program's resource use.
    int stop(int sig, rusage *usage = nullptr) {
        if (sig) ::kill(pid_, sig);
        return wait_exit(10, usage);
    }
    // Waits for the program to end by itself; after seconds it is killed.
    // Returns the exit code (128 + signal when killed).
    int wait_exit(int seconds, rusage *usage = nullptr) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        int status = 0;
        rusage ignored{};
        rusage *ru = usage ? usage : &ignored;
        while (::wait4(pid_, &status, WNOHANG, ru) == 0) {
            if (std::chrono::steady_clock::now() >= end) {
                ::kill(pid_, SIGKILL);
                ::wait4(pid_, &status, 0, ru);
                break;
            }
            read_some(50);
        }
        while (read_some(100)) {
        }
        code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return code_;
    }
    const std::string &err() const { return err_; }
    pid_t pid() const { return pid_; }

private:
    bool read_some(int ms) {
        pollfd p{err_fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::read(err_fd_, buf, sizeof buf);
        if (n <= 0) return false;
        err_.append(buf, size_t(n));
        return true;
    }
    pid_t pid_ = -1;
    int err_fd_ = -1;
    int code_ = -1;
    std::string err_;
};

// An X server on a free display of its own, stopped with the object.
class Xvfb {
public:
    // A screen taller than the default lets a test give the window room
    // for every row of a long panel, since clicks reach only the screen.
    explicit Xvfb(const char *screen = "1024x768x24") {
        // The server picks a free display and says which on fd 3.
        int fds[2];
        if (::pipe(fds) != 0) return;
        server_ = std::make_unique<RunningProgram>(
            std::vector<std::string>{"/usr/bin/Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0",
                                     screen},
            std::vector<std::string>{}, std::filesystem::path{}, fds[1]);
        ::close(fds[1]);
        for (char c; ::read(fds[0], &c, 1) == 1 && c != '\n';) display_ += c;
        ::close(fds[0]);
    }
    ~Xvfb() {
        if (server_) server_->stop(SIGTERM);
    }
    // The display number, empty when the server did not start.
    const std::string &display() const { return display_; }
    std::string err() const { return server_ ? server_->err() : std::string(); }

private:
    std::unique_ptr<RunningProgram> server_;
    std::string display_;
};

} // namespace qvtest

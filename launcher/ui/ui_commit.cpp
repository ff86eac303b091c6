/*
 * Runs a mod provider's commit, either directly or on a worker thread, and turns its failures into
 * text the launcher can show. A background request first calls the provider's prepare; if work is
 * needed it queues the job, a separate start() launches the worker, run() stores the outcome and
 * raises done, and join() has to come before the next start. The two threads share the atomics
 * cancel and done, and the progress fields under progress_lock. The fields success and error_text
 * have no lock, so read them after done is seen true.
 */
#include "launcher/ui/ui_commit.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>

#include "launcher/launcher_util.h"

namespace ui {

namespace {

constexpr const char *kFailed = "The mod operation failed.";
constexpr const char *kCallbackThrew = "The mod preparation callback raised an exception.";
constexpr const char *kCommitThrew = "The mod operation raised an exception.";

// Copies at most size - 1 bytes, never cutting a UTF-8 character.
void put_text(char *out, size_t size, const char *text) {
    // One byte is kept for the terminator, so size must be at least 1: with 0 the subtraction
    // would wrap to a huge limit.
    const size_t n = launcher_util::utf8_fit(text ? text : "", size - 1);
    if (n) std::memmove(out, text, n);
    out[n] = '\0';
}

void put_fallback(char *out, size_t size, const char *text) { put_text(out, size, text && *text ? text : kFailed); }

// The error callback is provider code and may throw as well; a throw gives null, which
// put_fallback replaces with kFailed.
const char *provider_error(ModErrorFn fn, void *user) {
    if (!fn) return nullptr;
    try {
        return fn(user);
    } catch (...) {
        return nullptr;
    }
}

} // namespace

bool LauncherModCommitJob::queue(ModCommitFn commit_fn, ModErrorFn error, void *user, const char *path,
                                 ModProgressCommitFn with_progress) {
    // None of the job's own methods clears queued, so the owner has to do that before another job
    // is accepted.
    if (queued || !commit_fn) return false;
    try {
        // This copy may throw, so it comes before the other fields change. The worker then reads
        // the job's own string and not the caller's pointer.
        media_path = path ? path : "";
    } catch (const std::exception &e) {
        put_fallback(error_text, sizeof error_text, e.what());
        return false;
    }
    commit = commit_fn;
    commit_with_progress = with_progress;
    error_fn = error;
    user_data = user;
    cancel = false;
    {
        std::lock_guard<std::mutex> lock(progress_lock);
        progress_text[0] = '\0';
        progress = -1.0f;
    }
    error_text[0] = '\0';
    success = false;
    done = false;
    queued = start_pending = true;
    return true;
}

int LauncherModCommitJob::report(void *job_ptr, float fraction, const char *text) {
    auto *job = static_cast<LauncherModCommitJob *>(job_ptr);
    if (!job || job->cancel) return 0;
    bool cancelled = false;
    {
        std::lock_guard<std::mutex> lock(job->progress_lock);
        job->progress = fraction >= 0.0f && fraction <= 1.0f ? fraction : -1.0f;
        put_text(job->progress_text, sizeof job->progress_text, text ? text : "");
        // Cancel is read again because it may have been set while this thread waited for the lock.
        cancelled = job->cancel;
    }
    return cancelled ? 0 : 1;
}

void LauncherModCommitJob::run() {
    try {
        // The progress variant wins when both exist; this is handed over as the pointer that
        // report() casts back.
        const int r = commit_with_progress ? commit_with_progress(user_data, media_path.c_str(), report, this)
                                           : commit(user_data, media_path.c_str());
        success = r != 0;
        if (!success) put_fallback(error_text, sizeof error_text, provider_error(error_fn, user_data));
    } catch (const std::exception &e) {
        success = false;
        put_fallback(error_text, sizeof error_text, e.what());
    } catch (...) {
        success = false;
        put_text(error_text, sizeof error_text, kCommitThrew);
    }
    // Stored last on each path: the atomic write makes success and error_text visible to a thread
    // that sees done as true.
    done = true;
}

void LauncherModCommitJob::start() {
    try {
        // Assigning to a thread that is still joinable ends the process, so an earlier worker must
        // be joined first.
        worker = std::thread([this] { run(); });
    } catch (const std::exception &) {
        // No thread: the job ends at once as failed.
        success = false;
        put_text(error_text, sizeof error_text, "The mod preparation could not be started.");
        done = true;
    }
}

void LauncherModCommitJob::join() {
    if (worker.joinable()) worker.join();
}

bool LauncherModPreparation::read_revision(const RecompLauncherCModProvider *p, unsigned long long &out) {
    try {
        out = p && p->revision ? p->revision(p->user) : 0;
        return true;
    } catch (const std::exception &e) {
        put_fallback(message, sizeof message, e.what());
    } catch (...) {
        put_text(message, sizeof message, kCallbackThrew);
    }
    failed = true;
    return false;
}

bool LauncherModPreparation::observe(const RecompLauncherCModProvider *p, const char *path, unsigned long long rev) {
    try {
        media_path = path ? path : "";
    } catch (const std::exception &e) {
        put_fallback(message, sizeof message, e.what());
        return false;
    }
    provider = p;
    revision = rev;
    observed = true;
    failed = false;
    return true;
}

int LauncherModPreparation::request(const RecompLauncherCModProvider *p, const char *path, bool when_ready) {
    message[0] = '\0';
    if (!p) return 3;
    int check = -1;
    try {
        // The answer 1 means ready and 0 means a commit is needed; other values, and a missing
        // prepare, count as failure.
        check = p->prepare ? p->prepare(p->user, path ? path : "") : -1;
    } catch (const std::exception &e) {
        put_fallback(message, sizeof message, e.what());
        failed = true;
        return 3;
    } catch (...) {
        put_text(message, sizeof message, kCallbackThrew);
        failed = true;
        return 3;
    }
    if (check == 1) return 1;
    if (check != 0) {
        put_fallback(message, sizeof message, provider_error(p->error, p->user));
        return 3;
    }
    // Set before the queued test, so a repeated request still updates this wish while a job runs.
    launch_when_ready = when_ready;
    if (job.queued || !p->commit) return 3;
    if (!job.queue(p->commit, p->error, p->user, path, p->commit_with_progress)) {
        put_fallback(message, sizeof message, job.error_text);
        return 3;
    }
    return 2;
}

LauncherModPreparation::~LauncherModPreparation() {
    if (job.cancellable()) job.cancel = true;
    // Without cancel support this waits for the whole commit; destroying a joinable thread would
    // end the process.
    job.join();
}

void mod_note_error(LauncherModel *m) {
    if (!m) return;
    const RecompLauncherCModProvider *p = m->mod_provider;
    const char *text = p ? provider_error(p->error, p->user) : nullptr;
    put_fallback(m->status_text, sizeof m->status_text, text);
}

bool mod_commit_launch(LauncherModel *m) {
    if (!m) return true;
    const RecompLauncherCModProvider *p = m->mod_provider;
    if (p && p->commit) {
        int ok = 0;
        try {
            ok = p->commit(p->user, launcher_model_effective_rom_path(m));
        } catch (...) {
            ok = 0;
        }
        if (!ok) {
            mod_note_error(m);
            return false;
        }
    }
    if (launcher_model_bios_applies(m) && m->bios_verify_cb) {
        // The status is refreshed after the commit and before bios_ok is read, so the test does
        // not use an old result.
        launcher_model_refresh_bios_status(m);
        if (!m->bios_ok) {
            put_text(m->status_text, sizeof m->status_text, m->bios_status);
            return false;
        }
    }
    return true;
}

} // namespace ui

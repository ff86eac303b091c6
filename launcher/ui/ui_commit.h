/* The mod preparation before the game starts: the commit job that runs the
 * provider's commit on one worker thread (with progress and cancel when
 * the provider offers them), the preparation record that remembers what it
 * last checked so that a failed check is not repeated, and the synchronous
 * commit used when no background work is asked for. Every failure ends as
 * a text; exceptions never leave the job. The frame loop owns the one
 * record; everything but the worker runs on the launcher's main thread. */
#ifndef PSX_LAUNCHER_UI_COMMIT_H
#define PSX_LAUNCHER_UI_COMMIT_H

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"

namespace ui {

using ModCommitFn = int (*)(void *user, const char *media_path);
using ModErrorFn = const char *(*)(void *user);
using ModProgressCommitFn = int (*)(void *user, const char *media_path, RecompLauncherModReportFn report,
                                    void *progress_user);

struct LauncherModCommitJob {
    std::thread worker;
    std::atomic<bool> done{false};
    std::atomic<bool> cancel{false};
    std::mutex progress_lock;
    float progress = -1.0f;
    char progress_text[1024] = {};
    bool queued = false;
    bool start_pending = false;
    bool success = false;
    ModCommitFn commit = nullptr;
    ModProgressCommitFn commit_with_progress = nullptr;
    ModErrorFn error_fn = nullptr;
    void *user_data = nullptr;
    std::string media_path;
    char error_text[1024] = {};

    /* Refuses (false) while a job is queued or without a commit. */
    bool queue(ModCommitFn commit, ModErrorFn error_fn, void *user_data, const char *media_path,
               ModProgressCommitFn commit_with_progress);
    /* The progress callback handed to the provider: 0 asks it to stop. A
     * fraction outside 0..1 (NaN too) is stored as unknown (-1). */
    static int report(void *job, float progress, const char *text);
    /* Starts the worker on the queued job. */
    void start();
    /* The worker's body (run on the calling thread by tests). */
    void run();
    /* Joins the worker when one was started. */
    void join();
    bool cancellable() const { return commit_with_progress != nullptr; }
};

struct LauncherModPreparation {
    LauncherModCommitJob job;
    const RecompLauncherCModProvider *provider = nullptr;
    std::string media_path;
    unsigned long long revision = 0;
    bool observed = false;
    bool launch_when_ready = false;
    bool failed = false;
    char message[1024] = {};
    bool close_after_preparation = false;

    bool read_revision(const RecompLauncherCModProvider *provider, unsigned long long &out);
    bool observe(const RecompLauncherCModProvider *provider, const char *media_path, unsigned long long revision);
    /* 1 ready, 2 preparation queued, 3 failed (message says why, or is
     * empty when a job already runs or there is no commit). */
    int request(const RecompLauncherCModProvider *provider, const char *media_path, bool launch_when_ready);
    /* Sets cancel for a cancellable job and joins its worker. */
    ~LauncherModPreparation();
};

/* The provider's error text, or "The mod operation failed.", into the
 * model's status line. */
void mod_note_error(LauncherModel *m);
/* The commit before launch without the job: true when the game may start. */
bool mod_commit_launch(LauncherModel *m);

} // namespace ui

#endif

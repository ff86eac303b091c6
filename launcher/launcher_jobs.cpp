// The launcher's background jobs: one worker thread at a time runs a host
// callback (prepare a disc, rebuild, prepare a BIOS) with a job record;
// the frame loop polls the record once per frame and, when the worker has
// finished, joins it and turns its result into texts and follow-up state.
// The worker and the poll share only the record's progress and completion
// fields, under one lock; the callback writes output and message without
// it, and the poll reads them only after seeing done under the lock.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/launcher_util.h"
#include "platform/spawn.h"

using launcher_util::put;

namespace {

enum { kPrepareDisc = 0, kRebuild = 1, kToolchain = 2, kPgo = 3, kFmvTiming = 4, kBiosPrepare = 5 };

struct PrepJob {
    LauncherModel *model; // the owner; null when no job is pending collection
    char input_path[512];
    char output_path[512];
    char message[256];
    char progress_text[256];
    char zip_path[512];
    int toolchain_mode;
    float progress;
    int kind;
    int ok;
    int refused; // a toolchain pack that failed its check
    int done;
    int progress_dirty;
    // The callbacks, copied at the start so the worker never reads the model.
    RecompLauncherPrepareDiscFn prepare;
    RecompLauncherJobFn prepare_progress;
    RecompLauncherJobFn rebuild;
    RecompLauncherBiosPrepareFn bios_prepare;
    RecompLauncherJobFn pgo;
    RecompLauncherJobFn fmv_timing;
    RecompLauncherToolchainEnsureFn toolchain;
};

// The one preparation job, its worker and the lock both sides take.
struct Jobs {
    std::mutex lock;
    PrepJob job{};
    std::thread worker;
    // Set while the launcher waits for its last job: nothing new is started.
    bool closing = false;
};
Jobs s_jobs;

void prep_progress_cb(void *ctx, float fraction, const char *text) {
    PrepJob *job = static_cast<PrepJob *>(ctx);
    std::lock_guard<std::mutex> lock(s_jobs.lock);
    job->progress = fraction;
    if (text && *text) put(job->progress_text, text);
    job->progress_dirty = 1;
}

void prep_thread_main(PrepJob *job) {
    job->output_path[0] = job->message[0] = '\0';
    int ok = 0;
    const char *missing = nullptr;
    switch (job->kind) {
    case kRebuild:
        if (!job->rebuild) missing = "No rebuild callback.";
        else ok = job->rebuild(job->input_path, job->output_path, 512, job->message, 256, prep_progress_cb, job);
        break;
    case kPgo:
    case kFmvTiming: {
        RecompLauncherJobFn fn = job->kind == kPgo ? job->pgo : job->fmv_timing;
        if (!fn) missing = job->kind == kPgo ? "No PGO optimize callback." : "No FMV timing optimize callback.";
        else ok = fn(job->input_path, job->output_path, 512, job->message, 256, prep_progress_cb, job);
        break;
    }
    case kToolchain:
        if (!job->toolchain) missing = "No toolchain ensure callback.";
        else
        {
            const int r = job->toolchain(job->toolchain_mode, job->zip_path[0] ? job->zip_path : nullptr, job->message,
                                         256, prep_progress_cb, job);
            ok = r > 0;
            job->refused = r == RECOMP_LAUNCHER_TOOLCHAIN_REFUSED;
        }
        break;
    case kBiosPrepare:
        if (!job->bios_prepare) missing = "No BIOS prepare callback.";
        else if ((ok = job->bios_prepare(job->input_path, job->message, 256, prep_progress_cb, job)) != 0)
            put(job->output_path, "ok");
        break;
    default:
        if (job->prepare_progress)
            ok = job->prepare_progress(job->input_path, job->output_path, 512, job->message, 256, prep_progress_cb, job);
        else if (job->prepare)
            ok = job->prepare(job->input_path, job->output_path, 512, job->message, 256);
        else
            missing = "No prepare callback.";
        break;
    }
    if (missing) put(job->message, missing);
    std::lock_guard<std::mutex> lock(s_jobs.lock);
    job->ok = ok != 0;
    job->done = 1;
}

const char *host_text(const LauncherModel *m, const char *RecompLauncherCGameInfo::*field, const char *fallback) {
    const char *t = m->game_info ? m->game_info->*field : nullptr;
    return t && *t ? t : fallback;
}

void start_job(LauncherModel *m, int kind, const char *input, int toolchain_mode = 0) {
    if (s_jobs.worker.joinable()) s_jobs.worker.join(); // a collected job's thread has returned already
    {
        std::lock_guard<std::mutex> lock(s_jobs.lock);
        s_jobs.job = PrepJob{};
        s_jobs.job.model = m;
        s_jobs.job.kind = kind;
        s_jobs.job.progress = -1.0f;
        put(s_jobs.job.input_path, input);
        s_jobs.job.prepare = m->prepare_disc_cb;
        s_jobs.job.prepare_progress = m->prepare_disc_progress_cb;
        s_jobs.job.rebuild = m->rebuild_cb;
        s_jobs.job.bios_prepare = m->bios_prepare_cb;
        s_jobs.job.pgo = m->pgo_cb;
        s_jobs.job.fmv_timing = m->fmv_timing_cb;
        s_jobs.job.toolchain = m->toolchain_ensure_cb;
        s_jobs.job.toolchain_mode = toolchain_mode;
        if (kind == kToolchain && toolchain_mode == 0) put(s_jobs.job.zip_path, m->toolchain_zip_path);
    }
    m->job_running = 1;
    m->job_error[0] = '\0';
    m->job_progress = -1.0f;
    m->job_pulse = 0.0f;
    m->close_confirm_pending = 0;
    if (kind == kToolchain) {
        m->toolchain_failed = 0;
        put(m->job_title, toolchain_mode == 2 ? "Updating build tools\xE2\x80\xA6" : "Installing build tools\xE2\x80\xA6");
        put(m->job_status, toolchain_mode == 2   ? "Downloading toolchain update\xE2\x80\xA6"
                           : toolchain_mode == 1 ? "Downloading portable cmake/clang\xE2\x80\xA6"
                                                 : "Installing toolchain from zip\xE2\x80\xA6");
    } else if (kind == kPgo) {
        put(m->job_title, "Optimize FMV Playback");
        put(m->job_status, host_text(m, &RecompLauncherCGameInfo::setup_pgo_progress_label,
                                     "Optimizing FMV (instrument \xE2\x86\x92 train \xE2\x86\x92 rebuild)\xE2\x80\xA6"));
    } else if (kind == kFmvTiming) {
        put(m->job_title, "Apply FMV Timing Opt");
        put(m->job_status, "Regenerating sources and rebuilding\xE2\x80\xA6");
    } else if (kind == kBiosPrepare) {
        put(m->job_title, launcher_model_bios_prepare_title(m));
        put(m->job_status, host_text(m, &RecompLauncherCGameInfo::bios_prepare_start_text,
                                     "Compiling your BIOS for this build\xE2\x80\xA6"));
    } else {
        m->job_title[0] = '\0';
        put(m->job_status, kind == kRebuild
                               ? host_text(m, &RecompLauncherCGameInfo::build_start_text, "Building game\xE2\x80\xA6")
                               : host_text(m, &RecompLauncherCGameInfo::prepare_start_text,
                                           "Preparing disc image\xE2\x80\xA6"));
    }
    try {
        s_jobs.worker = std::thread(prep_thread_main, &s_jobs.job);
    } catch (const std::system_error &) {
        std::lock_guard<std::mutex> lock(s_jobs.lock);
        s_jobs.job.model = nullptr;
        m->job_running = 0;
        m->job_status[0] = '\0';
        put(m->job_error, "Failed to start prepare thread.");
    }
}

bool can_start(const LauncherModel *m) { return m && !m->job_running && !m->close_when_done && !s_jobs.closing; }

// The provisional BIOS becomes the BIOS.
void keep_provisional(LauncherModel *m) {
    if (!m->bios_tentative) return;
    m->bios_tentative = 0;
    m->bios_pending_path[0] = m->bios_previous_path[0] = '\0';
    launcher_model_persist_sidecars(m);
}

void collect(LauncherModel *m, int kind, bool ok, const char *output, const char *message) {
    bool reopen = false;
    char refused[sizeof m->job_error];
    const bool build = kind == kRebuild || kind == kPgo || kind == kFmvTiming;
    if (build && ok && *output && !psx_spawn_executable_file(output)) {
        std::snprintf(refused, sizeof refused, "The build named %.180s, which is not a program that can be started.",
                      output);
        message = refused;
        ok = false;
    }
    if (build) {
        const int b = kind == kRebuild ? 0 : kind == kPgo ? 1 : 2;
        static const char *const kDone[] = {"Build complete.", "FMV optimize complete.", "FMV timing applied."};
        static const char *const kRestart[] = {"Build complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                               "FMV optimize complete \xE2\x80\x94 restarting\xE2\x80\xA6",
                                               "FMV timing applied \xE2\x80\x94 restarting\xE2\x80\xA6"};
        static const char *const kFailed[] = {"Rebuild failed.", "FMV optimize failed.", "FMV timing apply failed."};
        if (ok && *output) {
            put(m->relaunch_exe_path, output);
            keep_provisional(m);
            m->bios_prompt_from_setup = 0;
            launcher_model_persist_sidecars(m);
            m->setup_done = 1;
            m->job_error[0] = '\0';
            if (m->restart_after_build) {
                put(m->job_status, kRestart[b]);
                m->action = LAUNCHER_ACTION_RELAUNCH;
            } else if (kind == kRebuild) {
                put(m->job_status, host_text(m, &RecompLauncherCGameInfo::build_done_text, kDone[b]));
            } else if (kind == kPgo) {
                put(m->job_status, host_text(m, &RecompLauncherCGameInfo::setup_pgo_exit_label, kDone[b]));
            } else {
                put(m->job_status, kDone[b]);
            }
            return;
        }
        // A build that names no executable built nothing usable.
        launcher_model_undo_provisional_bios(m);
        m->job_status[0] = '\0';
        put(m->job_error, *message ? message : kFailed[b]);
        reopen = true;
    } else if (kind == kToolchain) {
        m->job_title[0] = '\0';
        if (ok) {
            m->toolchain_update_skipped = 0;
            m->toolchain_ready = 1;
            m->toolchain_update_available = 0;
            m->setup_advance = 1;
            m->job_error[0] = '\0';
            put(m->job_status, "Build tools ready \xE2\x80\x94 continue with BIOS and disc.");
        } else {
            m->job_status[0] = '\0';
            put(m->job_error, *message ? message : "Toolchain install failed.");
        }
        return;
    } else if (kind == kBiosPrepare) {
        m->job_title[0] = '\0';
        if (ok) {
            keep_provisional(m);
            launcher_model_refresh_bios_status(m);
            put(m->job_status, host_text(m, &RecompLauncherCGameInfo::bios_prepare_done_text, "BIOS ready."));
            m->job_error[0] = '\0';
        } else {
            launcher_model_undo_provisional_bios(m);
            launcher_model_refresh_bios_status(m);
            m->job_status[0] = '\0';
            put(m->job_error, *message ? message : "BIOS prepare failed.");
        }
        reopen = true;
    } else {
        if (ok && *output && launcher_model_set_rom(m, output)) {
            m->job_error[0] = '\0';
            if (m->build_after_prepare && m->rebuild_cb) {
                if (s_jobs.closing || m->close_when_done) {
                    // The build this BIOS was chosen for never runs.
                    launcher_model_undo_provisional_bios(m);
                    m->job_status[0] = '\0';
                    return;
                }
                put(m->job_status, "Sources ready \xE2\x80\x94 starting build\xE2\x80\xA6");
                start_job(m, kRebuild, m->media_path);
                return;
            }
            keep_provisional(m);
            m->bios_prompt_from_setup = 0;
            m->setup_done = 1;
            put(m->job_status, host_text(m, &RecompLauncherCGameInfo::prepare_done_text, "Disc ready."));
            return;
        }
        launcher_model_undo_provisional_bios(m);
        m->job_status[0] = '\0';
        if (ok && *output && !*message) message = "The prepared disc could not be taken.";
        put(m->job_error, *message ? message : "Disc prepare failed.");
        reopen = true;
    }
    if (reopen && (m->bios_prompt_from_setup || m->setup_required)) m->setup_open = 1, m->setup_advance = 1;
    m->bios_prompt_from_setup = 0;
}

// An FMV optimisation the user confirmed: started on the chosen disc.
void accept_optimize(LauncherModel *m, int kind, uint8_t &pending, RecompLauncherJobFn cb, const char *no_disc) {
    pending = 0;
    if (!can_start(m) || !cb) return;
    if (!m->media_set) {
        put(m->job_error, no_disc);
        return;
    }
    start_job(m, kind, m->media_path);
}

} // namespace

extern "C" {

void launcher_model_start_prepare_disc(LauncherModel *m, const char *path) {
    if (!can_start(m) || !path || !*path || (!m->prepare_disc_cb && !m->prepare_disc_progress_cb)) return;
    if (std::strcmp(path, m->media_path) != 0 && !launcher_model_set_rom(m, path)) return;
    launcher_model_persist_sidecars(m);
    start_job(m, kPrepareDisc, path);
}

void launcher_model_start_rebuild(LauncherModel *m) {
    if (!can_start(m) || !m->rebuild_cb) return;
    if (!m->media_set) {
        put(m->job_error, "Select a ROM before rebuilding.");
        return;
    }
    start_job(m, kRebuild, m->media_path);
}

void launcher_model_request_pgo_optimize(LauncherModel *m) {
    if (can_start(m) && m->pgo_cb) m->pgo_confirm_pending = 1;
}

void launcher_model_pgo_confirm_cancel(LauncherModel *m) {
    if (m) m->pgo_confirm_pending = 0;
}

void launcher_model_pgo_confirm_accept(LauncherModel *m) {
    if (m) accept_optimize(m, kPgo, m->pgo_confirm_pending, m->pgo_cb, "Select a disc image before optimizing FMV.");
}

void launcher_model_request_fmv_timing_optimize(LauncherModel *m) {
    if (can_start(m) && m->fmv_timing_cb) m->fmv_timing_confirm_pending = 1;
}

void launcher_model_fmv_timing_confirm_cancel(LauncherModel *m) {
    if (m) m->fmv_timing_confirm_pending = 0;
}

void launcher_model_fmv_timing_confirm_accept(LauncherModel *m) {
    if (m)
        accept_optimize(m, kFmvTiming, m->fmv_timing_confirm_pending, m->fmv_timing_cb,
                        "Select a disc image before applying FMV timing.");
}

void launcher_model_start_ensure_toolchain(LauncherModel *m) {
    if (!can_start(m)) return;
    if (!m->toolchain_step) {
        m->toolchain_ready = 1;
        m->setup_advance = 1;
        return;
    }
    const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    if (!update && (m->toolchain_ready || (m->toolchain_ready_cb && m->toolchain_ready_cb()))) {
        m->toolchain_ready = 1;
        m->setup_advance = 1;
        m->job_error[0] = '\0';
        put(m->job_status, "Using existing portable toolchain.");
        return;
    }
    if (!m->toolchain_ensure_cb) {
        put(m->job_error, "Toolchain install is not available in this build.");
        return;
    }
    if (m->toolchain_auto_download) start_job(m, kToolchain, "", update ? 2 : 1);
    else if (m->toolchain_zip_path[0]) start_job(m, kToolchain, "", 0);
    else put(m->job_error, "Select a cmake-clang-v1 toolchain zip, or enable automatic download.");
}

int launcher_model_can_advance_toolchain(const LauncherModel *m) {
    if (!m) return 0;
    if (!m->toolchain_step) return 1;
    if (m->job_running) return 0;
    const bool update = m->toolchain_update_available && !m->toolchain_update_skipped;
    if (m->toolchain_ready && !update) return 1;
    // After a failed install only another source (or the download switched
    // on again) offers the next attempt.
    if (m->toolchain_failed) return 0;
    return m->toolchain_auto_download || m->toolchain_zip_path[0];
}

void launcher_model_skip_toolchain_update(LauncherModel *m) {
    if (!m || !m->toolchain_step || !m->toolchain_ready || !m->toolchain_update_available ||
        m->toolchain_update_skipped)
        return;
    m->toolchain_update_skipped = 1;
    m->setup_advance = 1;
    m->job_error[0] = '\0';
    put(m->job_status, "Keeping current toolchain \xE2\x80\x94 continue with BIOS and disc.");
}

void launcher_model_begin_bios_prepare(LauncherModel *m) {
    if (!can_start(m) || !m->bios_prepare_cb || !m->settings.bios_path[0]) return;
    start_job(m, kBiosPrepare, m->settings.bios_path);
}

void launcher_model_poll_prepare_disc(LauncherModel *m) {
    if (!m || !m->job_running) return;
    m->job_pulse += 0.02f;
    if (m->job_pulse > 1.0f) m->job_pulse = 0.0f;
    int kind, ok, refused;
    char output[512], message[256];
    {
        std::lock_guard<std::mutex> lock(s_jobs.lock);
        if (s_jobs.job.model != m) return;
        if (s_jobs.job.progress_dirty) {
            // A negative fraction keeps the bar indeterminate and only the text moves.
            if (s_jobs.job.progress >= 0.0f) m->job_progress = s_jobs.job.progress;
            if (s_jobs.job.progress_text[0]) put(m->job_status, s_jobs.job.progress_text);
            s_jobs.job.progress_dirty = 0;
        }
        if (!s_jobs.job.done) return;
        kind = s_jobs.job.kind, ok = s_jobs.job.ok, refused = s_jobs.job.refused;
        put(output, s_jobs.job.output_path);
        put(message, s_jobs.job.message);
        s_jobs.job.model = nullptr;
    }
    if (s_jobs.worker.joinable()) s_jobs.worker.join();
    m->job_running = 0;
    m->job_progress = -1.0f;
    collect(m, kind, ok != 0, output, message);
    // A pack that failed its check is not offered again as it is; any
    // other failure (the network, a full disk) may simply be tried again.
    if (kind == kToolchain && refused) m->toolchain_failed = 1;
    if (m->close_when_done && !m->job_running) {
        m->close_when_done = 0;
        m->action = LAUNCHER_ACTION_CLOSE;
    }
}

void launcher_model_confirm_close(LauncherModel *m, int yes) {
    if (!m) return;
    m->close_confirm_pending = 0;
    if (!yes) return;
    // The frame loop goes on drawing the job until it is collected; the
    // launcher then closes.
    if (m->job_running) m->close_when_done = 1;
    else m->action = LAUNCHER_ACTION_CLOSE;
}

void launcher_model_finish_jobs(LauncherModel *m) {
    s_jobs.closing = true;
    while (m && m->job_running) {
        {
            std::lock_guard<std::mutex> lock(s_jobs.lock);
            if (s_jobs.job.model != m) break;
        }
        if (s_jobs.worker.joinable()) s_jobs.worker.join();
        launcher_model_poll_prepare_disc(m);
    }
    // A worker of another model's job (none in one launcher run) is still
    // never left running.
    if (s_jobs.worker.joinable()) s_jobs.worker.join();
    s_jobs.closing = false;
}

} // extern "C"

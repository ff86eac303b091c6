// The mod preparation job and the frame loop's rules around it, over a fake
// provider whose commit blocks on a latch and reports progress meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "launcher/launcher_model.h"
#include "launcher/ui/ui_commit.h"
#include "launcher/ui/ui_frame.h"

namespace {

using ui::FrameLoopState;
using ui::LauncherModCommitJob;
using ui::LauncherModPreparation;

// The fake provider: prepare's answer, the commit's result and error, a
// latch the commit waits on, and what was called.
struct Fake {
    // 0 means a commit is needed, and a request then queues one and answers 2. 1 means ready,
    // answered with 1. Other values, such as the 5 and 9 used below, are failures, answered with 3
    // and the error text.
    int prepare_answer = 0;
    int commit_result = 1;
    // f_error hands out a pointer into this string, so it holds only until the text is changed or
    // the Fake is destroyed.
    std::string error = "the pack is broken";
    // Stays the same during a test, so a repeated check cannot be put down to a new revision.
    unsigned long long revision = 7;
    // Atomic because the job runs the commit on its own thread while the test reads the counts.
    std::atomic<int> prepare_calls{0}, commit_calls{0};
    std::mutex mu;
    std::condition_variable cv;
    // Guarded by `mu`; once set it stays set, so a release ahead of the commit is not lost.
    bool released = false;
    // Set only when the report's answer ended the commit, which tells a cancel from an opened
    // latch.
    std::atomic<bool> stopped_by_report{false};
    // The flag changes under the lock, so a waiter cannot test it, miss the change and then sleep
    // through the notification.
    void release() {
        std::lock_guard<std::mutex> lock(mu);
        released = true;
        cv.notify_all();
    }
};

// The pointer is the `user` that provider_for sets to the Fake's address.
Fake *fake(void *u) { return static_cast<Fake *>(u); }

int f_prepare(void *u, const char *) {
    ++fake(u)->prepare_calls;
    return fake(u)->prepare_answer;
}
uint64_t f_revision(void *u) { return fake(u)->revision; }
const char *f_error(void *u) { return fake(u)->error.c_str(); }
// Returns at once and has no report to ask, so a job using it cannot be stopped midway and ends
// with its set result.
int f_commit(void *u, const char *) {
    ++fake(u)->commit_calls;
    return fake(u)->commit_result;
}
// Reports progress until the latch opens or the report asks it to stop.
int f_commit_progress(void *u, const char *, RecompLauncherModReportFn report, void *ctx) {
    Fake *f = fake(u);
    ++f->commit_calls;
    for (;;) {
        // The report's return value is how a cancel gets here: it turns 0 once the job is
        // canceled, and is asked anew about every 2 ms.
        if (!report(ctx, 0.5f, "building")) {
            f->stopped_by_report = true;
            return 0;
        }
        // Locked only after the report returns, so `mu` is not held while the job's code runs.
        std::unique_lock<std::mutex> lock(f->mu);
        // wait_for gives the predicate's value: false after a timeout means another round, true
        // leaves the loop. An already open latch leaves after one report, without waiting.
        if (f->cv.wait_for(lock, std::chrono::milliseconds(2), [f] { return f->released; })) break;
    }
    return f->commit_result;
}

// The provider points at `f`, which must outlive it. Fields not set here are null or zero, so
// without progress `commit_with_progress` stays null and only the plain commit is available.
RecompLauncherCModProvider provider_for(Fake &f, bool with_progress) {
    RecompLauncherCModProvider p{};
    p.user = &f;
    p.commit = f_commit;
    p.error = f_error;
    p.supports_preparation = 1;
    p.prepare = f_prepare;
    p.revision = f_revision;
    if (with_progress) p.commit_with_progress = f_commit_progress;
    return p;
}

// Stands in for the running launcher: a model, a preparation and the loop state that joins them.
// The state holds plain pointers to the other two, and the model one to the provider, so a Loop
// must stay in place and its provider must outlive it.
struct Loop {
    std::unique_ptr<LauncherModel> model = std::make_unique<LauncherModel>();
    LauncherModPreparation prep;
    FrameLoopState s;
    explicit Loop(const RecompLauncherCModProvider *p, const char *disc = "/games/disc.cue") {
        launcher_model_init(model.get(), nullptr, nullptr, nullptr);
        model->mod_provider = p;
        model->media_set = 1;
        std::snprintf(model->media_path, sizeof model->media_path, "%s", disc);
        s.model = model.get();
        s.prep = &prep;
    }
    // Frames until the gate says leave or the limit passes: the frames run.
    int run_until_leave(int limit = 5000) {
        // One pass is one frame: the gate first, since it may end the run, then the cancel rule
        // while a job is queued, then the work after drawing. A leave at the first gate returns 0
        // and running out of frames returns -1, so callers test for at least 0.
        for (int i = 0; i < limit; i++) {
            if (!ui::frame_gate(s)) return i;
            if (prep.job.queued) ui::preparation_cancel_rule(s);
            ui::frame_after_render(s, false);
            // Gives the job's thread time to finish; 5000 passes make a limit of at least five
            // seconds.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
};

// Both ends of 0 to 1 are kept as given. 1.5, -0.1 and NaN are stored as -1, yet the report still
// answers 1, so a bad fraction does not stop the commit.
TEST(LauncherUiCommitJob, ReportStoresOnlyFractionsInRangeAndHonoursCancel) {
    LauncherModCommitJob job;
    struct Case {
        float in, want;
    } cases[] = {{0.0f, 0.0f}, {1.0f, 1.0f}, {0.25f, 0.25f}, {1.5f, -1.0f}, {-0.1f, -1.0f}, {std::nanf(""), -1.0f}};
    for (const Case &c : cases) {
        EXPECT_EQ(LauncherModCommitJob::report(&job, c.in, "step"), 1);
        EXPECT_EQ(job.progress, c.want) << c.in;
    }
    EXPECT_STREQ(job.progress_text, "step");
    // Leaves 0.5 as the last stored fraction, which the check after the cancel relies on: 0.75
    // must not replace it.
    LauncherModCommitJob::report(&job, 0.5f, nullptr);
    EXPECT_STREQ(job.progress_text, "");
    job.cancel = true;
    EXPECT_EQ(LauncherModCommitJob::report(&job, 0.75f, "late"), 0);
    EXPECT_EQ(job.progress, 0.5f) << "a report after cancel stores nothing";
}

TEST(LauncherUiCommitJob, FailuresAndExceptionsEndAsTexts) {
    struct Case {
        const char *name;
        ui::ModCommitFn commit;
        ui::ModErrorFn error;
        const char *want;
    } cases[] = {
        {"refusal with the provider's text", [](void *, const char *) { return 0; },
         [](void *) -> const char * { return "no space left"; }, "no space left"},
        {"refusal without a text", [](void *, const char *) { return 0; }, [](void *) -> const char * { return ""; },
         "The mod operation failed."},
        {"refusal without an error slot", [](void *, const char *) { return 0; }, nullptr, "The mod operation failed."},
        {"standard exception", [](void *, const char *) -> int { throw std::runtime_error("disk on fire"); }, nullptr,
         "disk on fire"},
        {"other exception", [](void *, const char *) -> int { throw 42; }, nullptr,
         "The mod operation raised an exception."},
    };
    // The exceptions must be caught on the job's side, because one that leaves a thread's function
    // ends the whole program.
    for (const Case &c : cases) {
        LauncherModCommitJob job;
        ASSERT_TRUE(job.queue(c.commit, c.error, nullptr, nullptr, nullptr)) << c.name;
        EXPECT_EQ(job.media_path, "") << "a null path commits with \"\"";
        job.start();
        // The results are read only after the join, when the job's thread can no longer write
        // them.
        job.join();
        EXPECT_TRUE(job.done) << c.name;
        EXPECT_FALSE(job.success) << c.name;
        EXPECT_STREQ(job.error_text, c.want) << c.name;
    }
}

TEST(LauncherUiCommitJob, OneJobAtATime) {
    Fake f;
    const RecompLauncherCModProvider p = provider_for(f, false);
    LauncherModPreparation prep;
    // The fake's prepare answer is 0 here, so the request queues a commit without running it.
    EXPECT_EQ(prep.request(&p, "/d.cue", false), 2);
    EXPECT_TRUE(prep.job.queued && prep.job.start_pending);
    EXPECT_EQ(prep.request(&p, "/d.cue", true), 3) << "a second request while one is queued";
    // Being refused for a job already queued is not a failure of the provider, so no text is set.
    EXPECT_STREQ(prep.message, "");
    EXPECT_FALSE(prep.job.queue(f_commit, f_error, &f, "/d.cue", nullptr));
    EXPECT_EQ(f.commit_calls, 0) << "nothing runs until the loop starts the job";
}

// The answer follows prepare's value, and failures carry a text: the provider's own for a refusal,
// a fixed one for a thrown value that is no standard exception, and what() for a standard one.
TEST(LauncherUiCommitJob, RequestAnswersFromTheReadinessCheck) {
    Fake f;
    RecompLauncherCModProvider p = provider_for(f, false);
    LauncherModPreparation prep;
    f.prepare_answer = 1;
    EXPECT_EQ(prep.request(&p, "/d.cue", false), 1);
    f.prepare_answer = 5;
    EXPECT_EQ(prep.request(&p, "/d.cue", false), 3);
    EXPECT_STREQ(prep.message, "the pack is broken");
    p.prepare = [](void *, const char *) -> int { throw 1; };
    EXPECT_EQ(prep.request(&p, "/d.cue", false), 3);
    EXPECT_STREQ(prep.message, "The mod preparation callback raised an exception.");
    EXPECT_TRUE(prep.failed);
    p.revision = [](void *) -> uint64_t { throw std::runtime_error("index unreadable"); };
    unsigned long long rev = 0;
    // The revision read has the same guard against exceptions, but reports by returning false.
    EXPECT_FALSE(prep.read_revision(&p, rev));
    EXPECT_STREQ(prep.message, "index unreadable");
}

TEST(LauncherUiGate, ACloseDuringACancellableJobCancelsItAndNeverLaunches) {
    Fake f;
    const RecompLauncherCModProvider p = provider_for(f, true);
    Loop loop(&p);
    ASSERT_TRUE(ui::frame_gate(loop.s));
    ui::frame_after_render(loop.s, false);
    ASSERT_TRUE(loop.prep.job.queued) << "the automatic check queued the preparation";
    loop.prep.launch_when_ready = true; // as PLAY would have asked
    // A queued job waits for the loop to start it, so another gate is passed before the close is
    // asked for.
    ASSERT_TRUE(ui::frame_gate(loop.s));
    ui::frame_close_request(loop.s);
    // With a job under way the close is only noted; quitting at once would leave while the commit
    // still runs.
    EXPECT_TRUE(loop.prep.close_after_preparation);
    EXPECT_FALSE(loop.s.quit_requested);
    // The latch is not opened in this test, so the commit can end only through its report, and the
    // run can end only if the cancel arrives.
    EXPECT_GE(loop.run_until_leave(), 0);
    EXPECT_TRUE(f.stopped_by_report) << "the cancel reached the commit through its report";
    EXPECT_TRUE(loop.s.quit_requested);
    EXPECT_EQ(loop.model->action, LAUNCHER_ACTION_NONE);
    EXPECT_EQ(ui::settle_result(loop.s), LAUNCHER_ACTION_CLOSE);
}

// The plain commit cannot be interrupted and succeeds, and the request asked for a launch, yet the
// close that came in between decides the result.
TEST(LauncherUiGate, ASucceededJobAfterACloseStillNeverLaunches) {
    Fake f;
    const RecompLauncherCModProvider p = provider_for(f, false);
    Loop loop(&p);
    ASSERT_EQ(loop.prep.request(&p, loop.model->media_path, true), 2);
    ui::start_pending_job(loop.s);
    ui::frame_close_request(loop.s);
    EXPECT_GE(loop.run_until_leave(), 0);
    EXPECT_EQ(f.commit_calls, 1);
    EXPECT_EQ(ui::settle_result(loop.s), LAUNCHER_ACTION_CLOSE);
}

TEST(LauncherUiGate, AFailedJobOpensTheModsViewWithItsText) {
    Fake f;
    f.commit_result = 0;
    const RecompLauncherCModProvider p = provider_for(f, true);
    Loop loop(&p);
    ASSERT_TRUE(ui::frame_gate(loop.s));
    ui::frame_after_render(loop.s, false);
    ASSERT_TRUE(loop.prep.job.queued);
    // The latch opens with the commit's result at 0, so the job ends as a refusal and not as a
    // cancel.
    f.release();
    // Only the gate runs here. It takes in the finished job, and with frame_after_render left out
    // no new check can queue another.
    for (int i = 0; i < 5000 && loop.prep.job.queued; i++) {
        ASSERT_TRUE(ui::frame_gate(loop.s));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_FALSE(loop.prep.job.queued);
    EXPECT_EQ(loop.model->view, 4);
    EXPECT_STREQ(loop.model->status_text, "the pack is broken");
    EXPECT_EQ(loop.model->action, LAUNCHER_ACTION_NONE) << "a failed preparation never ends the run";
}

TEST(LauncherUiGate, ACancelledJobSaysSo) {
    Fake f;
    const RecompLauncherCModProvider p = provider_for(f, true);
    Loop loop(&p);
    ASSERT_EQ(loop.prep.request(&p, loop.model->media_path, true), 2);
    ui::start_pending_job(loop.s);
    // Set directly and not through a close request, so the gate has no reason to leave and the
    // launcher stays open with the message.
    loop.prep.job.cancel = true;
    for (int i = 0; i < 5000 && loop.prep.job.queued; i++) {
        ASSERT_TRUE(ui::frame_gate(loop.s));
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A canceled commit also returns 0, but the cancel goes first: the provider's error text is
    // not shown.
    EXPECT_STREQ(loop.model->status_text, "Preparation canceled.");
    EXPECT_EQ(loop.model->view, 4);
    EXPECT_EQ(loop.model->action, LAUNCHER_ACTION_NONE);
}

TEST(LauncherUiGate, AReadyJobWithLaunchWhenReadyPlays) {
    Fake f;
    const RecompLauncherCModProvider p = provider_for(f, false);
    Loop loop(&p);
    // A text from an earlier refusal, which must be gone once the launch goes ahead.
    std::snprintf(loop.model->status_text, sizeof loop.model->status_text, "old refusal");
    ASSERT_EQ(loop.prep.request(&p, loop.model->media_path, true), 2);
    ui::start_pending_job(loop.s);
    // No one asks to quit here; the finished job itself makes the gate say leave.
    EXPECT_GE(loop.run_until_leave(), 0);
    EXPECT_EQ(loop.model->action, LAUNCHER_ACTION_PLAY);
    EXPECT_STREQ(loop.model->status_text, "");
    EXPECT_EQ(ui::settle_result(loop.s), LAUNCHER_ACTION_PLAY);
}

TEST(LauncherUiGate, AFailedCheckIsNotRetriedForTheSameProviderAndDisc) {
    Fake f;
    f.prepare_answer = 9;
    const RecompLauncherCModProvider p = provider_for(f, false);
    Loop loop(&p);
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(ui::frame_gate(loop.s));
        ui::frame_after_render(loop.s, false);
    }
    // Five frames ran, but the failure is remembered for this provider and disc. Otherwise the
    // check would run again on every frame.
    EXPECT_EQ(f.prepare_calls, 1);
    EXPECT_STREQ(loop.model->status_text, "the pack is broken");
    EXPECT_EQ(loop.model->view, 4);
    // Another disc is checked again.
    std::snprintf(loop.model->media_path, sizeof loop.model->media_path, "/games/other.cue");
    // Provider and revision are unchanged, so the new path alone sets off the second check.
    ui::frame_after_render(loop.s, false);
    EXPECT_EQ(f.prepare_calls, 2);
    // A failed revision read is remembered the same way.
    Fake g;
    RecompLauncherCModProvider q = provider_for(g, false);
    q.revision = [](void *) -> uint64_t { throw 3; };
    Loop second(&q);
    for (int i = 0; i < 3; i++) ui::frame_after_render(second.s, false);
    // The revision is read before prepare is called, so a failed read keeps prepare from being
    // reached.
    EXPECT_EQ(g.prepare_calls, 0);
    EXPECT_STREQ(second.model->status_text, "The mod preparation callback raised an exception.");
}

TEST(LauncherUiGate, NoCheckWhileResumingOrBusyOrWithoutPreparation) {
    Fake f;
    // With 1 nothing is queued, so a later frame is not held back by a job and the counts reflect
    // the conditions alone.
    f.prepare_answer = 1;
    RecompLauncherCModProvider p = provider_for(f, false);
    Loop loop(&p);
    // Each condition is switched on for one frame and off again: resuming, the busy flag, view 3,
    // a provider without preparation. The single count of 0 below covers all four.
    loop.model->resume_mode = 1;
    ui::frame_after_render(loop.s, false);
    loop.model->resume_mode = 0;
    ui::frame_after_render(loop.s, true);
    loop.model->view = 3;
    ui::frame_after_render(loop.s, false);
    loop.model->view = 0;
    // The model holds a pointer to `p`, so changing it here takes effect in the loop at once.
    p.supports_preparation = 0;
    ui::frame_after_render(loop.s, false);
    EXPECT_EQ(f.prepare_calls, 0);
    p.supports_preparation = 1;
    ui::frame_after_render(loop.s, false);
    EXPECT_EQ(f.prepare_calls, 1);
    // The same provider, disc and revision are not checked twice.
    ui::frame_after_render(loop.s, false);
    EXPECT_EQ(f.prepare_calls, 1);
}

TEST(LauncherUiGate, ARefusedCommitOnResumeIsLoggedAndTheGameResumesOnItsPlan) {
    Fake f;
    f.commit_result = 0;
    f.error = "pack locked by the session";
    RecompLauncherCModProvider p = provider_for(f, false);
    // Without preparation no job is made, so the commit is left to settle_result.
    p.supports_preparation = 0;
    Loop loop(&p);
    loop.model->resume_mode = 1;
    loop.s.quit_requested = true;
    EXPECT_FALSE(ui::frame_gate(loop.s));
    // Started before settle_result, since that is where the commit runs and writes its line.
    testing::internal::CaptureStderr();
    // The refusal does not hold the player back: the quit while resuming still ends as a play.
    EXPECT_EQ(ui::settle_result(loop.s), LAUNCHER_ACTION_PLAY);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("[rui] mod commit failed: pack locked by the session\n"), std::string::npos) << err;
    EXPECT_EQ(f.commit_calls, 1);
    // Not resuming: a close is a close, with no commit.
    Loop plain(&p);
    plain.s.quit_requested = true;
    EXPECT_EQ(ui::settle_result(plain.s), LAUNCHER_ACTION_CLOSE);
    // Still the one commit from the resumed run, so the plain close added none.
    EXPECT_EQ(f.commit_calls, 1);
}

// No model, or a model without a provider, counts as success because there is nothing to commit. A
// refusal returns false and puts the provider's text in the status.
TEST(LauncherUiCommit, SynchronousCommitBeforeLaunch) {
    EXPECT_TRUE(ui::mod_commit_launch(nullptr));
    Loop none(nullptr);
    EXPECT_TRUE(ui::mod_commit_launch(none.model.get()));
    Fake f;
    f.commit_result = 0;
    const RecompLauncherCModProvider p = provider_for(f, false);
    Loop loop(&p);
    EXPECT_FALSE(ui::mod_commit_launch(loop.model.get()));
    EXPECT_STREQ(loop.model->status_text, "the pack is broken");
    // The error is read when it is asked for, so an emptied text brings up the general message.
    f.error.clear();
    ui::mod_note_error(loop.model.get());
    EXPECT_STREQ(loop.model->status_text, "The mod operation failed.");
    f.commit_result = 1;
    EXPECT_TRUE(ui::mod_commit_launch(loop.model.get()));
}

} // namespace

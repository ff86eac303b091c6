// A whole OpenGL session under Xvfb that configures a config.yaml texture
// pack made by the test: the run prints the pack's counts and warnings and
// preloads every replacement.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "guest_session.h"
#include "hdtex/duck_pack_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "host/session.h"

using namespace QuorvalenV4;
namespace fs = std::filesystem;

namespace {

QvGuestSession s_session;
int s_configured = -1;
std::string s_message;

void configure_pack() {
    char msg[512] = "";
    s_configured = gpu_hd_textures_configure((s_session.dir / "pack").c_str(), 1, 0, msg, sizeof msg);
    s_message = msg;
}

TEST(DuckPackSessionDisplay, AnOpenGlSessionLoadsAConfigYamlPack) {
    s_session = QvGuestSession{};
    s_session.program = "gl_picture";
    s_session.before_run = configure_pack;
    std::string err;
    ASSERT_TRUE(qv_guest_session_open(&s_session, "duck_pack", &err)) << err;
    const fs::path repl = s_session.dir / "pack" / "replacements";
    for (uint64_t h = 1; h <= 5; h++)
        hdtest::put(repl / (ducktest::name(h) + ".png"), hdtest::png_rgba(8, 8, (uint8_t)h));
    hdtest::put(repl / "again" / (ducktest::name(5) + ".png"), hdtest::png_rgba(8, 8, 1));
    hdtest::put_text(repl / "texpage-broken.png", "x");
    hdtest::put_text(s_session.dir / "pack" / "config.yaml", "DumpC16Textures: perhaps\n");

    SessionPlan plan = qv_guest_session_plan(&s_session, "quorvalen duck pack test", kRendererOpenGL);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const int code = qv_guest_session_run(&s_session, plan);
    gpu_hd_textures_shutdown();
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string errs = testing::internal::GetCapturedStderr();
    qv_guest_session_close(&s_session);
    ASSERT_EQ(code, 0) << out;
    ASSERT_EQ(s_configured, 1) << s_message;
    EXPECT_NE(out.find("quorvalen: renderer = opengl"), std::string::npos) << out;
    EXPECT_NE(out.find("': 5 replacements, 1 ambiguous, 2 ignored\n"), std::string::npos) << out;
    EXPECT_NE(out.find("quorvalen: texture pack: preloaded 4/4 images"), std::string::npos) << out;
    EXPECT_NE(out.find("(complete)"), std::string::npos) << out;
    EXPECT_NE(errs.find("quorvalen: texture pack: invalid or unsupported replacement filename: texpage-broken.png; "
                        "invalid config.yaml boolean: DumpC16Textures"),
              std::string::npos)
        << errs;
}

} // namespace

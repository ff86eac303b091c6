// A config.yaml pack configured through the texture-replacement front end
// with the built-in pack calls: the start line counts what the pack holds,
// the warning names each file it ignored, and the preload completes.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "duck_pack_fixture.h"
#include "hdtex/gpu_hd_textures.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace ducktest;

namespace {

TEST(DuckPackSession, TheFrontEndReportsThePackItLoaded) {
    qvtest::TempDir tmp;
    const fs::path pack = tmp.path() / "pack";
    const fs::path repl = pack / "replacements";
    for (uint64_t h : {1u, 2u, 3u}) hdtest::put(repl / (name(h) + ".png"), hdtest::png_rgba(4, 4, (uint8_t)h));
    hdtest::put(repl / "dup" / (name(3) + ".png"), hdtest::png_rgba(4, 4, 9));
    hdtest::put(repl / (name(4) + ".bmp"), hdtest::png_rgba(4, 4, 1));
    hdtest::put_text(tmp.path() / "secret.png", "outside");
    fs::create_symlink(tmp.path() / "secret.png", repl / (name(5) + ".png"));
    hdtest::put_text(pack / "config.yaml", "ReplacementScaleLinearFilter: true\nAliases:\n  " + name(6) + ": dup/" +
                                               name(3) + ".png\n");

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    char msg[512] = "";
    const int rc = gpu_hd_textures_configure(pack.c_str(), 1, 0, msg, sizeof msg);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    gpu_hd_textures_shutdown();
    ASSERT_EQ(rc, 1) << msg;
    // Names 1, 2, 3 (ambiguous) and the alias 6; the .bmp and the link out.
    EXPECT_NE(out.find("quorvalen: texture pack '" + pack.string() + "': 4 replacements, 1 ambiguous, 2 ignored\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("quorvalen: texture pack: preloaded 3/3 images"), std::string::npos) << out;
    EXPECT_NE(out.find("(complete)"), std::string::npos) << out;
    EXPECT_NE(err.find("unsupported replacement image format: " + name(4) + ".bmp"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.rfind("quorvalen: texture pack: ", 0), 0u) << err;
    EXPECT_NE(err.find("replacement link leaves the pack: " + name(5) + ".png"), std::string::npos) << err;
}

} // namespace

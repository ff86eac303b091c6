// The built program in a package with a regional catalog: a copy of it is
// the US backend, the argument recorder is the European one. A European
// disc is handed over with the command line, a probe only names its
// backend, and a disc of no profile is refused or passed over.
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <toml.hpp>
#include <vector>

#include "host/game_discs.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using qvtest::run_process;

using gamedisc::regional_profile;

// Builds a fresh package for each test. The program under test writes the selection file and the
// recorder standing in for the European backend writes the record, so a test can tell what was
// remembered from what was started.
class RegionalProgram : public qvtest::TempDirTest {
protected:
    fs::path pkg, tovalin, backend, record, selection, us_disc, eu_disc, other_disc;
    std::string catalog;
    std::vector<std::string> env;
    void SetUp() override {
        pkg = tmp.file("pkg");
        fs::create_directories(pkg / "eu");
        tovalin = pkg / "tovalin";
        backend = pkg / "eu" / "backend";
        fs::copy_file(QV_TOVALIN_EXE, tovalin);
        fs::copy_file(QV_ARGV_RECORDER_EXE, backend);
        // Folder names with a double quote and a backslash reach the
        // backend as they are.
        const fs::path discs = tmp.file("my \"discs\" \\ here");
        fs::create_directories(discs);
        gamedisc::make_iso(discs, "us", "SLUS_000.01");
        gamedisc::make_iso(discs, "eu", "SLES_000.02");
        // Same boot name as the European disc but other contents, so a match on the serial alone
        // would wrongly accept it.
        gamedisc::make_iso(discs, "other", "SLES_000.02", "not the release");
        us_disc = discs / "us.iso";
        eu_disc = discs / "eu.iso";
        other_disc = discs / "other.iso";
        // The profiles are made from the disc images, which therefore have to exist by now. The
        // backend paths are relative to the package folder.
        catalog = regional_profile("SLUS-00001", us_disc, "tovalin") + regional_profile("SLES-00002", eu_disc, "eu/backend");
        qvtest::cd::write_text(pkg / "regional-launch.toml", catalog);
        record = tmp.file("record.json");
        selection = pkg / "europe-selection.toml";
        env = {"QV_RECORD_TO=" + record.string(), "QV_MARK=handed over"};
    }
    // The list is taken by value because the program's path is put in front of it. The working
    // directory is the folder above the package, so the catalog cannot be found by looking in the
    // current directory.
    qvtest::ProcessResult run(std::vector<std::string> args) {
        args.insert(args.begin(), tovalin.string());
        return run_process(args, env, tmp.path());
    }
    nlohmann::json wait_for_record() {
        // Waits at most 600 times 50 ms, about 30 seconds. Without a record the result is a JSON
        // null, which the callers test for before they read any field.
        for (int i = 0; i < 600 && !fs::exists(record); i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(record)) return {};
        const auto bytes = qvtest::read_file(record);
        return nlohmann::json::parse(std::string(bytes.begin(), bytes.end()));
    }
    std::string selected(const char *key) {
        // The file is parsed anew on every call, so a test sees what the latest run wrote. A
        // missing file or key throws and fails the test.
        return toml::find<std::string>(toml::parse(selection.string()), key);
    }
};

TEST_F(RegionalProgram, AEuropeanDiscIsHandedToItsBackend) {
    auto r = run({"--disc", eu_disc.string(), "--no-launcher", "--game", "other.toml", "--headless"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err.find("main() entered"), std::string::npos) << "this process does not start a session";
    const nlohmann::json got = wait_for_record();
    ASSERT_FALSE(got.is_null()) << "the backend did not run\n" << r.err;
    // The option --game and its value are absent from the expected list while the other arguments
    // keep their order. The path is made canonical because the temporary folder may itself be
    // reached through a link.
    EXPECT_EQ(got["argv"], nlohmann::json({fs::weakly_canonical(backend).string(), "--disc", eu_disc.string(),
                                           "--no-launcher", "--headless"}));
    bool marked = false;
    for (const auto &e : got["env"]) marked = marked || e == "QV_MARK=handed over";
    EXPECT_TRUE(marked) << "the backend inherits the environment";
    EXPECT_EQ(selected("profile"), "SLES-00002");
    EXPECT_EQ(selected("disc"), eu_disc.string());

    // With the choice remembered, a plain start goes to the same backend.
    fs::remove(record);
    // No disc is named this time; the expected --disc and its path come from the selection file,
    // in front of the arguments given. The old record had to go first, or it would be read as the
    // answer.
    r = run({"--headless"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json again = wait_for_record();
    ASSERT_FALSE(again.is_null()) << r.err;
    EXPECT_EQ(again["argv"], nlohmann::json({fs::weakly_canonical(backend).string(), "--disc", eu_disc.string(),
                                             "--headless"}));
}

TEST_F(RegionalProgram, AProbeNamesTheBackendAndStartsNothing) {
    auto r = run({"--regional-probe", "--disc", eu_disc.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // Only the file name of the backend is printed: eu/backend in the catalog appears as backend.
    EXPECT_EQ(r.out, "regional profile=SLES-00002 backend=backend\n");
    r = run({"--regional-probe", "--disc", us_disc.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "regional profile=SLUS-00001 backend=tovalin\n");
    EXPECT_FALSE(fs::exists(selection)) << "a probe remembers nothing";

    r = run({"--regional-probe"});
    EXPECT_EQ(r.exit_code, 1) << "a probe with no disc";
    r = run({"--regional-select-only", "--disc", eu_disc.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(selected("profile"), "SLES-00002") << "select-only remembers";
    // A backend started by mistake gets 200 ms to write its record before its absence is checked.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(record)) << "nothing was started";
}

TEST_F(RegionalProgram, ADiscOfNoProfile) {
    // Named on the command line: refused.
    auto r = run({"--disc", other_disc.string(), "--headless"});
    EXPECT_EQ(r.exit_code, 1);
    // The whole of stderr is compared, so the refusal must be the only line and no session may
    // have begun.
    EXPECT_EQ(r.err, "Unsupported European disc or missing backend\n");

    // Remembered from an earlier run: passed over, and the program goes on.
    qvtest::cd::write_text(selection, "profile = \"SLES-00002\"\ndisc = " +
                                          toml::format(toml::value(other_disc.string())) + "\n");
    r = run({"--headless", "--bios", tmp.file("no-bios.bin").string()});
    EXPECT_NE(r.err.find("Unsupported European disc or missing backend\nquorvalen: main() entered\n"),
              std::string::npos)
        << r.err;

    // An unreadable record is passed over too.
    qvtest::cd::write_text(selection, "disc = [\n");
    // The record is broken TOML, an array that is never closed. It gets a message of its own, and
    // the start of the session must follow directly.
    r = run({"--headless", "--bios", tmp.file("no-bios.bin").string()});
    EXPECT_NE(r.err.find("Ignoring unreadable European selection record\nquorvalen: main() entered\n"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(RegionalProgram, ADiscOfThisExecutableContinuesHere) {
    auto r = run({"--disc", us_disc.string(), "--headless", "--bios", tmp.file("no-bios.bin").string()});
    EXPECT_NE(r.err.find("quorvalen: main() entered"), std::string::npos) << r.err;
    // The choice is remembered even when no other program has to be started for the disc.
    EXPECT_EQ(selected("profile"), "SLUS-00001");
    r = run({"--regional-exec-probe", "--disc", us_disc.string()});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "regional entered=SLUS-00001\n");
}

TEST_F(RegionalProgram, ABadCatalogStopsBeforeAnythingElse) {
    // The catalog now holds only the European profile. The disc matches it, yet the run must stop,
    // because the running executable has no entry of its own.
    qvtest::cd::write_text(pkg / "regional-launch.toml", regional_profile("SLES-00002", eu_disc, "eu/backend"));
    auto r = run({"--disc", eu_disc.string()});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "regional launcher: Executable not declared in regional catalog\n");
    // The added backend path climbs out of the package folder. The run names no disc, so the
    // catalog has to be checked as a whole and not only when a profile is chosen.
    qvtest::cd::write_text(pkg / "regional-launch.toml", catalog + regional_profile("SLES-00002", eu_disc, "../escape"));
    r = run({});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.err, "regional launcher: Profile backend escapes package\n");
}

} // namespace

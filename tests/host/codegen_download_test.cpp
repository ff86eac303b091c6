// Installing the portable toolchain: from a zip, from the pinned release
// served over HTTPS by a local stand-in of the release service, and the
// update check against it.
#include <gtest/gtest.h>

#include <chrono>
#include <poll.h>
#include <sstream>
#include <unistd.h>

#include "codegen/toolchain_download.h"
#include "host/codegen_pack.h"
#include "platform/spawn.h"

namespace {

namespace fs = std::filesystem;
using namespace QuorvalenV4::codegen;
using qvtest::FakePack;
using qvtest::make_marked_pack;
using qvtest::make_pack;
using qvtest::make_zip;
using qvtest::put_file;
using qvtest::read_text;
using qvtest::tree_of;
using qvtest::zip_items_of;

// A slash, a space and a byte outside ASCII become one underscore apiece, so "1.0.15/rc 2" gives
// "1.0.15_rc_2" and a two-byte letter gives two underscores. A leading dot or a ".." is refused
// rather than rewritten, and a long name is cut at 79 characters. An empty version and "latest"
// share the name "offline"; the install tests below keep a link called "latest" in the same cache
// folder, so a pack must not take that name. The match is by exact case, as "LATEST" passes
// unchanged.
TEST(ToolchainNames, VersionsBecomeSafeFolderNames) {
    struct Case {
        std::string version, folder; // folder empty: refused
    };
    const std::vector<Case> cases = {
        {"1.0.14", "1.0.14"},           {"1.0.15/rc 2", "1.0.15_rc_2"}, {"", "offline"},
        {"latest", "offline"},          {"v1.0.14-rc_1", "v1.0.14-rc_1"}, {"..", ""},
        {"1..2", ""},                   {"../../etc", ""},               {".hidden", ""},
        {std::string(100, 'a'), std::string(79, 'a')},                 {"LATEST", "LATEST"},
        {"\xC3\xA9t\xC3\xA9", "__t__"},
    };
    for (const Case &c : cases) {
        std::string why;
        EXPECT_EQ(toolchain_folder_name(c.version, &why), c.folder) << c.version;
        // The reason is filled exactly when the name is refused, so a caller may test either one.
        // It is declared inside the loop so that an earlier row's text cannot satisfy a later row.
        EXPECT_EQ(why.empty(), !c.folder.empty()) << c.version << ": " << why;
    }
}

// Two ways of learning a release tag are held to the same rules: parse_release_reply takes it from
// a JSON object's "tag_name", and tag_from_release_address from the address a redirect ended at.
// In both, a refused input leaves the tag empty, so a caller cannot pick up half a value.
TEST(ToolchainNames, ReleaseTagsAreReadFromTheReplyOrTheRedirect) {
    struct Reply {
        std::string body, tag; // tag empty: refused
    };
    // The HTML row holds a well-formed tag object inside the page, so searching the text for
    // "tag_name" would wrongly accept it. The number, the array and the bare text fail for their
    // JSON shape, the other rows for the tag itself. The 64-character tag is one too long for the
    // 64-byte buffers that the tests below pass, once its terminator is counted.
    const std::vector<Reply> replies = {
        {"{\"tag_name\": \"v1.0.20\", \"assets\": []}", "v1.0.20"},
        {"  \n<!DOCTYPE html><html>{\"tag_name\": \"v1\"}</html>", ""},
        {"tag_name: v1.0.20", ""},
        {"{\"name\": \"v1.0.20\"}", ""},
        {"{\"tag_name\": 20}", ""},
        {"{\"tag_name\": \"v1/../x\"}", ""},
        {"{\"tag_name\": \"v1 0\"}", ""},
        {"{\"tag_name\": \"..\"}", ""},
        {"{\"tag_name\": \"\"}", ""},
        {"{\"tag_name\": \"" + std::string(64, '1') + "\"}", ""},
        {"[\"tag_name\", \"v1\"]", ""},
    };
    for (const Reply &r : replies) {
        std::string tag, why;
        EXPECT_EQ(parse_release_reply(r.body, tag, &why), !r.tag.empty()) << r.body;
        EXPECT_EQ(tag, r.tag) << r.body;
        EXPECT_EQ(why.empty(), !r.tag.empty()) << r.body;
    }
    // The tag ends at a query, a fragment or a line break, so those three rows all give "v1.0.21".
    // A further path after the tag is refused instead of being cut off at "v1", and an address
    // that still ends in "latest" has no tag part to read.
    const std::vector<std::pair<std::string, std::string>> addresses = {
        {"https://h/o/p/releases/tag/v1.0.21", "v1.0.21"},
        {"https://h/o/p/releases/tag/v1.0.21?x=1", "v1.0.21"},
        {"https://h/o/p/releases/tag/v1.0.21#top", "v1.0.21"},
        {"https://h/o/p/releases/tag/v1.0.21\n", "v1.0.21"},
        {"https://h/o/p/releases/tag/v1/../../x", ""},
        {"https://h/o/p/releases/tag/", ""},
        {"https://h/o/p/releases/latest", ""},
    };
    for (const auto &[address, expect] : addresses) {
        std::string tag;
        EXPECT_EQ(tag_from_release_address(address, tag), !expect.empty()) << address;
        EXPECT_EQ(tag, expect) << address;
    }
}

// Fixture for installs driven by a release manifest. SetUp points the code at a manifest path
// inside the test's temporary folder, and a test fills that file with write_release or by hand
// before calling the installer. The path is set through a free function and would outlive the
// fixture, so TearDown puts back the empty path before the base class cleans up.
class ToolchainInstall : public qvtest::ToolchainTest {
protected:
    fs::path zips;

    void SetUp() override {
        ToolchainTest::SetUp();
        zips = tmp.path() / "zips";
        set_toolchain_release_path((tmp.path() / "toolchain-release.json").string());
    }
    void TearDown() override {
        set_toolchain_release_path("");
        ToolchainTest::TearDown();
    }

    // A fake pack zipped, its files at the top or below one folder.
    fs::path pack_zip(const std::string &name, const FakePack &p, bool nested = false) {
        const fs::path src = make_pack(tmp.path() / "src" / name, p);
        const fs::path zip = zips / (name + ".zip");
        qvtest::write_bytes(zip, make_zip(zip_items_of(src, nested ? "cmake-clang-v1/" : "")));
        return zip;
    }

    // Builds the three addresses of the manifest from one base, so base carries no trailing slash
    // and download starts with one. A test that needs its addresses on different hosts or ports
    // writes the manifest itself. The sha256 is what a zip is checked against, whether downloaded
    // or picked by the user; version is what the manifest claims, which need not be the version
    // inside the pack.
    void write_release(const std::string &base, const std::string &download, const std::string &sha256,
                       const std::string &version = "1.0.20") {
        put_file(tmp.path() / "toolchain-release.json",
                 "{\"latest_json_url\": \"" + base + "/files/release.json\", \"latest_page_url\": \"" + base +
                     "/latest-page\", \"download_url\": \"" + base + download +
                     "\", \"accept\": \"application/json\", \"version\": \"" + version +
                     "\", \"asset\": \"cmake-clang-v1-linux-x64.zip\", \"sha256\": \"" + sha256 + "\"}\n");
    }
};

// The archive is judged as a whole before the first write. The bad entry stands last, behind a
// folder and a good file, so an extractor that checked entries while unpacking would leave bin/ok
// behind and fail the check that the work folder is empty.
TEST_F(ToolchainInstall, UnsafeEntriesRefuseTheArchiveAndNothingIsWrittenOutside) {
    const fs::path work = tmp.path() / "work";
    struct Case {
        const char *what;
        qvtest::ZipItem item;
    };
    // A ".." step is refused even where the path would resolve inside the folder, as
    // "bin/../cmake" does. Mode 0120777 marks a symbolic link whose content is its target. The
    // oversize row claims 0x50000000 bytes, 1.25 GiB, with a one-byte body, so the claimed size
    // has to be enough for the refusal.
    const std::vector<Case> cases = {
        {"a parent step", {"../evil", "x"}},
        {"a parent step inside", {"bin/../../evil", "x"}},
        {"a harmless-looking parent step", {"bin/../cmake", "x"}},
        {"an absolute name", {"/tmp/evil", "x"}},
        {"a backslash parent step", {"..\\evil", "x"}},
        {"a symbolic link", {"bin/cmake", "/bin/sh", 0120777}},
        {"an oversize entry", {"bin/big", "x", 0100644, 0x50000000}},
    };
    for (const Case &c : cases) {
        fs::remove_all(work);
        fs::create_directories(work);
        const fs::path zip = zips / "bad.zip";
        qvtest::write_bytes(zip, make_zip({{"bin/", "", 040755}, {"bin/ok", "fine", 0100755}, c.item}));
        // Taken after the bad zip is written, so the archive itself does not count as a change.
        // Comparing the whole temporary tree also catches a stray file under a name the test did
        // not foresee.
        const std::vector<std::string> around = tree_of(tmp.path());
        std::string why;
        EXPECT_FALSE(extract_toolchain_zip(zip.string(), work.string(), &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
        EXPECT_TRUE(fs::is_empty(work)) << c.what << ": refused before anything is written";
        EXPECT_EQ(tree_of(tmp.path()), around) << c.what;
        EXPECT_FALSE(fs::exists(tmp.path() / "evil")) << c.what;
    }
    // The same entries without the bad one unpack, executable bits kept.
    fs::remove_all(work);
    fs::create_directories(work);
    qvtest::write_bytes(zips / "good.zip", make_zip({{"bin/", "", 040755}, {"bin/ok", "fine", 0100755}, {"a.txt", "t"}}));
    std::string why;
    ASSERT_TRUE(extract_toolchain_zip((zips / "good.zip").string(), work.string(), &why)) << why;
    EXPECT_EQ(read_text(work / "bin/ok"), "fine");
    EXPECT_EQ(::access((work / "bin/ok").c_str(), X_OK), 0);
    // The entry was zipped without an execute bit, so the check shows that modes come from the
    // archive and are not set for the whole pack. It holds for root too, who is denied X_OK on a
    // regular file with no execute bit.
    EXPECT_NE(::access((work / "a.txt").c_str(), X_OK), 0);
}

// Follows one cache folder through a first install, a change of version, a reinstall and a clash
// of names. A folder belongs to the installer when it bears the installer's mark,
// .quorvalen-install; such folders may be removed or replaced, others are left as they are.
TEST_F(ToolchainInstall, AZipInstallsTheSameFlatOrNestedAndReplacesOnlyTheInstallersFolders) {
    char err[256] = "";
    for (bool nested : {false, true}) {
        fs::remove_all(shared());
        const fs::path zip = pack_zip(nested ? "nested" : "flat", qvtest::pack_version("1.0.20"), nested);
        // The manifest's addresses point at port 1 of the loopback address, where no test server
        // is started. The digest is the zip's own, so the zip passes as the pinned release without
        // the opt-in that the next test needs.
        write_release("https://127.0.0.1:1", "/files/x.zip", qvtest::sha256_hex(zip));
        ASSERT_EQ(host_ensure_toolchain_with_progress(0, zip.c_str(), err, sizeof err, nullptr, nullptr), 1) << err;
        EXPECT_TRUE(fs::exists(shared() / "1.0.20/bin/cmake")) << nested;
        EXPECT_EQ(::access((shared() / "1.0.20/bin/clang").c_str(), X_OK), 0);
        // read_symlink gives the link's text unresolved, so the link has to hold the bare folder
        // name and not a full path.
        EXPECT_EQ(fs::read_symlink(shared() / "latest"), "1.0.20");
        EXPECT_TRUE(fs::exists(shared() / "1.0.20/.quorvalen-install"));
        EXPECT_EQ(codegen_state().toolchain_bin, (shared() / "1.0.20/bin").string());
        EXPECT_EQ(read_text(project / "toolchain/.quorvalen-bin"), (shared() / "1.0.20/bin").string() + "\n");
        EXPECT_TRUE(fs::is_empty(shared() / ".staging-host"));
    }
    // Another version: the older install of the installer goes, what others
    // put in the cache stays; the same version again replaces its folder.
    make_pack(shared() / "someone-elses");
    put_file(shared() / "notes.txt", "mine\n");
    // The manifest written next keeps its default version, 1.0.20, while the pack says "1.0.15/rc
    // 2". The install lands in 1.0.15_rc_2, so the folder name comes from the pack, through the
    // same rewriting as toolchain_folder_name, and the manifest's digest alone decides whether the
    // zip is accepted.
    const fs::path v21 = pack_zip("v21", qvtest::pack_version("1.0.15/rc 2"));
    write_release("https://127.0.0.1:1", "/files/x.zip", qvtest::sha256_hex(v21));
    ASSERT_EQ(host_install_toolchain_from_zip(v21.c_str(), nullptr, nullptr, err, sizeof err), 1) << err;
    EXPECT_FALSE(fs::exists(shared() / "1.0.20"));
    EXPECT_EQ(fs::read_symlink(shared() / "latest"), "1.0.15_rc_2");
    const std::vector<std::string> expect = {".staging-host", "1.0.15_rc_2", "latest", "notes.txt", "someone-elses"};
    std::vector<std::string> top;
    for (const auto &e : fs::directory_iterator(shared())) top.push_back(e.path().filename().string());
    // A directory iterator has no fixed order. Sorted by byte value, the dot comes before digits
    // and digits before letters, which is the order of the expected list.
    std::sort(top.begin(), top.end());
    EXPECT_EQ(top, expect);
    // A file that the pack does not contain. If the installer unpacked over the old folder instead
    // of replacing it, this one would survive.
    put_file(shared() / "1.0.15_rc_2/leftover", "old\n");
    ASSERT_EQ(host_install_toolchain_from_zip(v21.c_str(), nullptr, nullptr, err, sizeof err), 1) << err;
    EXPECT_FALSE(fs::exists(shared() / "1.0.15_rc_2/leftover")) << "the same version replaces its folder";
    EXPECT_TRUE(fs::exists(shared() / "someone-elses/bin/cmake"));

    // A foreign folder where the version would go is not replaced.
    fs::remove_all(shared() / "1.0.15_rc_2");
    // The same complete pack under the right name, but put there by make_pack and not by an
    // install. The refusal therefore rests on who made the folder, not on whether its contents
    // would work.
    make_pack(shared() / "1.0.15_rc_2");
    EXPECT_EQ(host_install_toolchain_from_zip(v21.c_str(), nullptr, nullptr, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("was not made by the installer"), std::string::npos) << err;
}

// The same zip is tried twice, with only an environment variable changed between the tries. At
// first its digest differs from the manifest's and it is refused before a tool in it runs;
// QV_RUN_LOG names a file whose absence shows that. With the opt-in it installs, and the doubt is
// reported on stderr, in the last progress message and as verified=0 in the install mark.
TEST_F(ToolchainInstall, AZipThatIsNotThePinnedReleaseNeedsAnExplicitOptIn) {
    const fs::path zip = pack_zip("other", qvtest::pack_version("1.0.20"));
    write_release("https://127.0.0.1:1", "/files/x.zip", std::string(64, 'e'));
    env("QV_RUN_LOG", tmp.path() / "ran");
    char err[256] = "";
    EXPECT_EQ(host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("does not match the pinned cmake-clang-v1 1.0.20 release"), std::string::npos)
        << err;
    EXPECT_NE(std::string(err).find("DAPLENT_TOOLCHAIN_ALLOW_UNVERIFIED=1"), std::string::npos) << err;
    EXPECT_TRUE(host_toolchain_last_refused());
    EXPECT_FALSE(fs::exists(shared() / "1.0.20"));
    EXPECT_FALSE(fs::exists(tmp.path() / "ran")) << "nothing of it ran";
    EXPECT_TRUE(fs::exists(zip)) << "the user's zip is theirs to keep";

    env("DAPLENT_TOOLCHAIN_ALLOW_UNVERIFIED", "1");
    std::vector<std::string> said;
    // It captures nothing, so it converts to the plain function pointer the installer takes; the
    // vector travels through the user pointer instead.
    auto note = [](void *user, float, const char *message) {
        static_cast<std::vector<std::string> *>(user)->push_back(message);
    };
    qvtest::StderrCapture stderr_text;
    ASSERT_EQ(host_install_toolchain_from_zip(zip.c_str(), note, &said, err, sizeof err), 1) << err;
    EXPECT_NE(stderr_text.take().find("unverified"), std::string::npos);
    ASSERT_FALSE(said.empty());
    EXPECT_NE(said.back().find("Installed an unverified toolchain zip"), std::string::npos) << said.back();
    EXPECT_NE(read_text(shared() / "1.0.20/.quorvalen-install").find("verified=0"), std::string::npos);
}

TEST_F(ToolchainInstall, ModeZeroWithNothingThereFailsWithoutADownload) {
    write_release("https://127.0.0.1:1", "/files/x.zip", std::string(64, 'e'));
    char err[256] = "";
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err), "No portable toolchain found. Enable automatic download, pick a cmake-clang-v1 zip, "
                                "or set DAPLENT_TOOLCHAIN_DIR.");
    // Mode 1 may download, yet the error names the project root and not a failed transfer, so the
    // root is checked before the network is tried.
    codegen_state().project_root.clear();
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(std::string(err), "Project root is not available.");
}

// A manifest can be unfit for downloading and still fit for checking. With true as its third
// argument, load_toolchain_release refuses placeholder hosts; without it the same file loads, so
// its digest can verify a zip the user already has.
TEST_F(ToolchainInstall, AManifestWithPlaceholderFactsIsRefusedBeforeAnyRequest) {
    // The manifest this build ships, then placeholder hosts written other ways.
    set_toolchain_release_path(std::string(QV_SOURCE_DIR) + "/runtime/codegen/toolchain-release.json");
    ToolchainRelease release;
    std::string why;
    EXPECT_FALSE(load_toolchain_release(release, &why, true));
    EXPECT_NE(why.find("names the placeholder host releases.tovalin.invalid: no toolchain release is published"),
              std::string::npos)
        << why;
    char err[256] = "";
    EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0);
    // rfind with position 0 can match only at the start, so this tests for a prefix; the rest of
    // the message is the manifest's own reason.
    EXPECT_EQ(std::string(err).rfind("No pinned toolchain release to download: toolchain release manifest ", 0), 0u)
        << err;
    // Filled beforehand so that the check below proves the call empties the buffer on failure,
    // instead of leaving what was there.
    char remote[64] = "x";
    EXPECT_EQ(host_remote_toolchain_version(remote, sizeof remote), 0);
    EXPECT_STREQ(remote, "");
    set_toolchain_release_path((tmp.path() / "toolchain-release.json").string());
    struct Case {
        const char *base;
        bool usable;
    };
    // The host's last label decides, compared without case and without the port.
    // "Mirror.INVALID:8443" is a placeholder, and so is the bare "invalid", but "invalid.example"
    // ends in another label and is usable.
    for (const Case &c : {Case{"https://x.invalid", false}, Case{"https://Mirror.INVALID:8443", false},
                          Case{"https://invalid", false}, Case{"https://invalid.example", true},
                          Case{"https://127.0.0.1:1", true}}) {
        write_release(c.base, "/files/x.zip", std::string(64, 'e'));
        EXPECT_EQ(load_toolchain_release(release, &why, true), c.usable) << c.base << ": " << why;
        // Its digest still verifies a zip: nothing is asked of the host.
        EXPECT_TRUE(load_toolchain_release(release, &why)) << c.base << ": " << why;
    }
    // A zip the user picked is verified against a placeholder manifest.
    const fs::path zip = pack_zip("picked", qvtest::pack_version("1.0.20"));
    write_release("https://x.invalid", "/files/x.zip", qvtest::sha256_hex(zip));
    ASSERT_EQ(host_install_toolchain_from_zip(zip.c_str(), nullptr, nullptr, err, sizeof err), 1) << err;
    EXPECT_TRUE(fs::exists(shared() / "1.0.20/bin/cmake"));
}

// The release service on 127.0.0.1: Python's http.server behind TLS with a
// certificate made for this test, trusted through CURL_CA_BUNDLE.
class ReleaseServer : public ToolchainInstall {
protected:
    fs::path docroot, log;
    // Both ports are chosen by the server script and read from its first line of output. Requests
    // to port are answered and logged; silent_port serves the timeout tests, which need a server
    // that gives no reply.
    int port = 0, silent_port = 0;
    psx_child server{};

    // The certificate and the log are made before the server starts, because it is given their
    // paths as arguments. The tests may not begin before the "PORTS" line arrives, since base()
    // needs the port from it. Each step is an ASSERT, so a failed one ends SetUp and the test body
    // is not run.
    void SetUp() override {
        ToolchainInstall::SetUp();
        docroot = tmp.path() / "docroot";
        log = tmp.path() / "requests.log";
        fs::create_directories(docroot);
        const fs::path cert = tmp.path() / "cert.pem", key = tmp.path() / "key.pem";
        // The certificate is self-signed, so it can serve as its own authority in the CA bundle.
        // It names the address as an IP in subjectAltName because the tests connect by address and
        // not by host name. With -nodes the key has no passphrase, so the server can load it
        // unattended.
        const qvtest::ProcessResult made = qvtest::run_process(
            {"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
             "-keyout", key.string(), "-out", cert.string(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
             "subjectAltName=IP:127.0.0.1"});
        ASSERT_EQ(made.exit_code, 0) << made.err;
        env("CURL_CA_BUNDLE", cert);
        put_file(log, "");
        const std::string script = std::string(QV_SOURCE_DIR) + "/tests/host/codegen_release_server.py";
        std::vector<std::string> args = {"/usr/bin/python3", script, docroot.string(), cert.string(), key.string(),
                                         log.string()};
        // The pointers lead into the strings of args, so args must not change or go away before
        // the spawn call; exec-style argument lists end with a null pointer.
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        char why[256];
        ASSERT_TRUE(psx_spawn_start(argv.data(), nullptr, nullptr, 0, &server, why, sizeof why)) << why;
        std::string line;
        // Reads one byte at a time up to the first line break. Polling for 100 ms at a time lets
        // the loop see its 20-second deadline even if the server prints nothing, and a closed pipe
        // ends it early. In either case the ASSERT below fails and shows what had arrived.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < until;) {
            struct pollfd p{server.out_fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char c;
            if (::read(server.out_fd, &c, 1) != 1) break;
            line += c;
        }
        ASSERT_EQ(std::sscanf(line.c_str(), "PORTS %d %d", &port, &silent_port), 2) << line;
    }
    void TearDown() override {
        // TearDown also runs after a SetUp that failed, perhaps before the server was started,
        // hence the test of pid. The kill comes before the reap because the server does not end by
        // itself, and waiting for it first could block.
        if (server.pid > 0) {
            psx_spawn_kill_group(&server);
            psx_spawn_reap(&server);
        }
        if (server.out_fd >= 0) ::close(server.out_fd);
        ToolchainInstall::TearDown();
    }

    std::string base() const { return "https://127.0.0.1:" + std::to_string(port); }
    // Gives the logged requests, one "METHOD /path" line apiece, in the order they came. Tests
    // compare the whole list, so an extra request fails them as surely as a missing one; a test
    // with several rounds empties the log between them.
    std::vector<std::string> requests() const {
        std::vector<std::string> lines;
        std::istringstream in(read_text(log));
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

TEST_F(ReleaseServer, ThePinnedReleaseDownloadsFlatOrNestedAndIsReady) {
    // The user's own curl settings have no say: this one would refuse the
    // pack.
    put_file(home / ".curlrc", "max-filesize = 1\n");
    for (bool nested : {false, true}) {
        fs::remove_all(shared());
        fs::remove(project / "toolchain/.quorvalen-bin");
        // The second round must not find the first one's toolchain. The cache and the project's
        // recorded path are removed above, and the state in memory is reset here; the project root
        // is then set again, since an install without one is refused.
        codegen_state_reset();
        codegen_state().project_root = project.string();
        put_file(log, "");
        const fs::path zip = pack_zip(nested ? "nested" : "flat", qvtest::pack_version("1.0.20"), nested);
        fs::copy_file(zip, docroot / "pack.zip", fs::copy_options::overwrite_existing);
        write_release(base(), "/files/pack.zip", qvtest::sha256_hex(zip));
        std::vector<std::pair<float, std::string>> steps;
        auto note = [](void *user, float f, const char *m) {
            static_cast<std::vector<std::pair<float, std::string>> *>(user)->emplace_back(f, m);
        };
        char err[256] = "";
        ASSERT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, note, &steps), 1) << err;
        EXPECT_EQ(requests(), std::vector<std::string>{"GET /files/pack.zip"});
        EXPECT_EQ(codegen_state().toolchain_bin, (shared() / "1.0.20/bin").string());
        EXPECT_TRUE(fs::is_empty(tmpdir)) << "the download folder is gone";
        ASSERT_FALSE(steps.empty());
        // Progress may stand still between two steps but must not run backwards.
        for (size_t i = 1; i < steps.size(); i++) EXPECT_GE(steps[i].first, steps[i - 1].first) << steps[i].second;
        EXPECT_EQ(steps.back().second, "Removing older toolchain installs\xE2\x80\xA6");
        // Ready now: nothing more is fetched, unless an update is asked for.
        ASSERT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
        EXPECT_EQ(requests().size(), 1u);
        // Mode 1 accepted the ready pack without a request. Mode 2 fetches again although the
        // version is unchanged, so the count goes from 1 to 2, and this planted file disappears
        // with the replaced folder.
        put_file(shared() / "1.0.20/stale", "x");
        ASSERT_EQ(host_ensure_toolchain_with_progress(2, nullptr, err, sizeof err, nullptr, nullptr), 1) << err;
        EXPECT_EQ(requests().size(), 2u);
        EXPECT_FALSE(fs::exists(shared() / "1.0.20/stale")) << "the update replaced the pack";
    }
}

TEST_F(ReleaseServer, AWrongDigestOrAMissingAssetUnpacksAndRunsNothing) {
    const fs::path zip = pack_zip("flat", qvtest::pack_version("1.0.20"));
    fs::copy_file(zip, docroot / "pack.zip");
    env("QV_RUN_LOG", tmp.path() / "ran");
    struct Case {
        const char *what, *path;
        std::string sha256, message;
        bool refused; // the pack failed its check (a 404 may be tried again)
    };
    // The rows fail at different stages. The first archive arrives whole and fails its digest; the
    // second has the right digest in the manifest, so its failure comes from the transfer alone.
    // Exit 22 is what curl returns for an HTTP error status when told to fail on one.
    const std::vector<Case> cases = {
        {"a wrong digest", "/files/pack.zip", std::string(64, '0'),
         "The downloaded toolchain does not match the pinned SHA-256 (expected " + std::string(64, '0'), true},
        {"a 404", "/files/missing.zip", qvtest::sha256_hex(zip), "Toolchain download failed (curl exit 22).", false},
    };
    for (const Case &c : cases) {
        write_release(base(), c.path, c.sha256);
        char err[256] = "";
        EXPECT_EQ(host_ensure_toolchain_with_progress(1, nullptr, err, sizeof err, nullptr, nullptr), 0) << c.what;
        EXPECT_NE(std::string(err).find(c.message), std::string::npos) << c.what << ": " << err;
        EXPECT_EQ(host_toolchain_last_refused(), c.refused) << c.what;
        EXPECT_FALSE(fs::exists(shared())) << c.what << ": nothing unpacked";
        EXPECT_TRUE(fs::is_empty(tmpdir)) << c.what << ": the archive is deleted";
        EXPECT_FALSE(fs::exists(tmp.path() / "ran")) << c.what << ": nothing ran";
    }
}

TEST_F(ReleaseServer, OnePlaceholderAddressKeepsTheDownloadAndTheUpdateCheckFromAskingAtAll) {
    // The asset and the release description are on the live server; only
    // the latest-release page still names a placeholder host.
    const fs::path zip = pack_zip("pack", qvtest::pack_version("1.0.20"));
    fs::copy_file(zip, docroot / "pack.zip");
    put_file(docroot / "release.json", "{\"tag_name\": \"v1.0.20\"}");
    put_file(tmp.path() / "toolchain-release.json",
             "{\"latest_json_url\": \"" + base() +
                 "/files/release.json\", \"latest_page_url\": \"https://x.invalid/latest-page\", \"download_url\": \"" +
                 base() + "/files/pack.zip\", \"accept\": \"application/json\", \"version\": \"1.0.20\", \"asset\": "
                 "\"cmake-clang-v1-linux-x64.zip\", \"sha256\": \"" +
                 qvtest::sha256_hex(zip) + "\"}\n");
    char err[256] = "", remote[64] = "x";
    // A download would not need the latest-release page, yet the placeholder there stops it: the
    // manifest is judged as a whole, before its usable addresses are tried.
    EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0);
    EXPECT_NE(std::string(err).find("names the placeholder host x.invalid"), std::string::npos) << err;
    EXPECT_EQ(host_remote_toolchain_version(remote, sizeof remote), 0);
    EXPECT_STREQ(remote, "");
    EXPECT_EQ(requests(), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(shared() / "1.0.20"));
}

TEST_F(ReleaseServer, SkippingUpdatesOrModeZeroMakesNoRequest) {
    write_release(base(), "/files/pack.zip", std::string(64, '0'));
    put_file(docroot / "release.json", "{\"tag_name\": \"v1.0.20\"}");
    char err[256] = "", local[64] = "x", remote[64] = "x";
    EXPECT_EQ(host_ensure_toolchain_with_progress(0, nullptr, err, sizeof err, nullptr, nullptr), 0);
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0)
        << "no pack: nothing to update";
    EXPECT_EQ(requests(), std::vector<std::string>{});

    make_marked_pack(shared() / "latest", qvtest::pack_version("1.0.14"));
    // The installed 1.0.14 is older than the 1.0.20 on offer, so an update does exist here. The
    // answer 0 and the two empty strings come from the setting and not from a lack of news.
    env("DAPLENT_TOOLCHAIN_SKIP_UPDATE", "1");
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    EXPECT_EQ(std::string(local) + std::string(remote), "");
    EXPECT_EQ(requests(), std::vector<std::string>{});

    // The value counts, not just the variable's presence: "0" lets the check run.
    env("DAPLENT_TOOLCHAIN_SKIP_UPDATE", "0");
    // An update needs a newer tag on the server and a newer pinned release to install. Here the
    // tag v1.0.20 and the pin 1.0.20 both exceed the local 1.0.14. In the last step the pin drops
    // to 1.0.14, equal to the local version, and the answer turns to 0 though the tag is the same.
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 1);
    EXPECT_EQ(std::string(local), "1.0.14");
    EXPECT_EQ(std::string(remote), "v1.0.20");
    EXPECT_EQ(requests(), std::vector<std::string>{"GET /files/release.json"});

    // A newer tag than the pinned release offers nothing installable.
    write_release(base(), "/files/pack.zip", std::string(64, '0'), "1.0.14");
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
}

// The version is asked for in two steps: a GET of the release description and, if that gives no
// usable tag, a HEAD of the latest-release page, whose redirect ends at an address holding the
// tag. The unusable replies that mention a tag say v9 while the redirect leads to v1.0.21, so the
// result shows which source was believed.
TEST_F(ReleaseServer, TheRemoteVersionComesFromTheReplyOrTheRedirect) {
    put_file(docroot / "tag.txt", "v1.0.21\n");
    put_file(docroot / "page.html", "<!DOCTYPE html>\n<html><body>{\"tag_name\": \"v9\"}</body></html>\n");
    put_file(docroot / "text.json", "tag_name = v9\n");
    put_file(docroot / "good.json", "{\"tag_name\": \"v1.0.20\"}\n");
    put_file(docroot / "slash.json", "{\"tag_name\": \"../../v9\"}\n");
    // said is the reason expected on stderr for turning to the redirect, empty where the first
    // reply is good. asked is the exact list of requests, which also shows that a good reply
    // causes no HEAD.
    struct Case {
        const char *what, *json;
        std::string tag, said;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"a release reply", "/files/good.json", "v1.0.20", "", {"GET /files/good.json"}},
        {"an HTML page", "/files/page.html", "v1.0.21", "is an HTML page",
         {"GET /files/page.html", "HEAD /latest-page", "HEAD /releases/tag/v1.0.21"}},
        {"not JSON", "/files/text.json", "v1.0.21", "is not a JSON object",
         {"GET /files/text.json", "HEAD /latest-page", "HEAD /releases/tag/v1.0.21"}},
        {"a tag with a path in it", "/files/slash.json", "v1.0.21", "names a tag that is not a plain version",
         {"GET /files/slash.json", "HEAD /latest-page", "HEAD /releases/tag/v1.0.21"}},
        {"100 MiB", "/big", "v1.0.21", "the reply is larger than 1048576 bytes",
         {"GET /big", "HEAD /latest-page", "HEAD /releases/tag/v1.0.21"}},
        {"a 404", "/files/none.json", "v1.0.21", "curl exit 22",
         {"GET /files/none.json", "HEAD /latest-page", "HEAD /releases/tag/v1.0.21"}},
    };
    for (const Case &c : cases) {
        put_file(log, "");
        put_file(tmp.path() / "toolchain-release.json",
                 "{\"latest_json_url\": \"" + base() + c.json + "\", \"latest_page_url\": \"" + base() +
                     "/latest-page\", \"download_url\": \"" + base() +
                     "/files/x.zip\", \"accept\": \"application/json\", \"version\": \"1.0.20\", \"asset\": "
                     "\"a.zip\", \"sha256\": \"" + std::string(64, '0') + "\"}");
        char tag[64] = "";
        qvtest::StderrCapture err;
        EXPECT_EQ(host_remote_toolchain_version(tag, sizeof tag), 1) << c.what;
        const std::string said = err.take();
        EXPECT_EQ(std::string(tag), c.tag) << c.what;
        if (!c.said.empty()) {
            EXPECT_NE(said.find(c.said), std::string::npos) << c.what << ": " << said;
        }
        EXPECT_EQ(requests(), c.asked) << c.what;
    }
    // A redirect to a tag holding ".." gives no version.
    put_file(docroot / "tag.txt", "v1..x\n");
    // The manifest is still the one from the last row, whose description answers 404, so this call
    // has to use the redirect. With the tag there refused as well, no source is left and the call
    // returns 0.
    char tag[64] = "";
    qvtest::StderrCapture err;
    EXPECT_EQ(host_remote_toolchain_version(tag, sizeof tag), 0);
    err.take();
    EXPECT_EQ(std::string(tag), "");
}

TEST_F(ReleaseServer, ADownloadPastItsSizeOrTimeIsStoppedAndLeavesNothing) {
    // The limits are set through a free function and would carry over to later tests, so they are
    // saved here and put back at the end. The checks in the loop are EXPECTs, which let the test
    // go on to that line after a failure.
    const DownloadLimits saved = toolchain_download_limits();
    const std::string silent = "https://127.0.0.1:" + std::to_string(silent_port);
    struct Case {
        const char *what;
        std::string url;
        DownloadLimits limits;
        std::string said;
    };
    // /big is chunked: curl cannot hold it to --max-filesize itself.
    const std::vector<Case> cases = {
        {"too large", base() + "/big", {1u << 20, 60000}, "grew past 1048576 bytes"},
        {"too slow", silent + "/files/pack.zip", {uint64_t{1} << 30, 2000}, "Toolchain download failed"},
    };
    for (const Case &c : cases) {
        put_file(tmp.path() / "toolchain-release.json",
                 "{\"latest_json_url\": \"" + base() + "/x\", \"latest_page_url\": \"" + base() +
                     "/latest-page\", \"download_url\": \"" + c.url +
                     "\", \"accept\": \"application/json\", \"version\": \"1.0.20\", \"asset\": "
                     "\"a.zip\", \"sha256\": \"" + std::string(64, '0') + "\"}");
        set_toolchain_download_limits(c.limits);
        char err[256] = "";
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(host_download_and_install_toolchain(nullptr, nullptr, err, sizeof err), 0) << c.what;
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(std::string(err).find(c.said), std::string::npos) << c.what << ": " << err;
        // Allows two seconds beyond the limit for starting and stopping curl; the slow row,
        // limited to 2000 ms, must be done within 4 seconds.
        EXPECT_LE(took, c.limits.ms / 1000.0 + 2.0) << c.what;
        EXPECT_TRUE(fs::is_empty(tmpdir)) << c.what << ": the download folder is gone";
        EXPECT_FALSE(fs::exists(shared())) << c.what;
    }
    set_toolchain_download_limits(saved);
}

// Both addresses the check may ask, the description and the latest-release page, are on the silent
// port, so the 15 seconds cover the two steps together and not each one. The local version is
// still reported, as it comes from the installed pack, and the answer is 0 as if there were no
// update.
TEST_F(ReleaseServer, TheUpdateCheckGivesUpOnASilentServerWithin15Seconds) {
    const std::string silent = "https://127.0.0.1:" + std::to_string(silent_port);
    write_release(silent, "/files/pack.zip", std::string(64, '0'));
    make_marked_pack(shared() / "latest", qvtest::pack_version("1.0.14"));
    char local[64], remote[64];
    const auto start = std::chrono::steady_clock::now();
    qvtest::StderrCapture err;
    EXPECT_EQ(host_toolchain_update_available(local, sizeof local, remote, sizeof remote), 0);
    err.take();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LE(took, 15.1);
    EXPECT_EQ(std::string(remote), "");
    EXPECT_EQ(std::string(local), "1.0.14");
}

} // namespace

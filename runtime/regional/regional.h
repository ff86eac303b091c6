// Regional hand-off: a package may hold one backend executable per regional
// release of the disc, listed with each disc's identity in a catalog beside
// them (regional-launch.toml). A disc that belongs to another backend than
// the running one is handed to it with the same command line, and the last
// accepted choice is kept in europe-selection.toml so a plain start goes
// straight to the right backend. Without a catalog everything here is
// inert. `main` calls startup first thing and handoff after launcher result
// 4; the launcher's disc check calls picked. Main thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace QuorvalenV4::regional {

// One catalog entry.
struct Profile {
    std::string id;                // the disc's boot serial, as disc identity reports it
    std::string sha256;            // of the disc's data file, 64 lower-case hexadecimal digits
    int64_t size = 0;              // byte size of the disc's data file
    std::filesystem::path backend; // absolute and weakly canonical, inside the catalog's folder
};

// The hand-off's state, one record for the process.
struct State {
    std::vector<Profile> profiles;         // in file order; empty without a catalog
    std::filesystem::path root;            // the catalog's folder; empty without a catalog
    std::filesystem::path self;            // the running executable
    bool disc_selection_locked = false;    // handed to the launcher
    std::vector<std::string> launch_flags; // arguments passed on to a backend
    std::string selected_disc;             // the disc accepted at start-up for this executable
    const Profile *pending = nullptr;      // a launcher pick that belongs to another backend
    std::string pending_disc;              // the disc of that pick
};
State &state();

// -1: continue start-up in this process; any other value ends the process
// with that exit code.
int startup(int argc, char **argv);
// 0: no catalog, or the disc is this executable's; 1: another backend's,
// now pending; -1: the catalog has no such disc, or an error occurred.
int picked(const std::string &disc);
// 0 when the pending backend was started, 1 otherwise.
int handoff();

// Finds the catalog from the running executable (from argv0 when the
// system cannot tell) and reads it; throws on a bad catalog.
void load(const char *argv0);
// The same for a given executable path.
void load_for(const std::filesystem::path &executable);
// The profile of the disc, or none; throws when a data file's size cannot
// be read.
std::optional<Profile> identify(const std::filesystem::path &disc, bool require_backend);
// 0 when the backend was started (and the choice remembered), 1 when it
// could not be started.
int spawn(const Profile &profile, const std::string &disc);
// Publishes europe-selection.toml in the catalog's folder; throws on
// failure.
void remember(const Profile &profile, const std::string &disc);

} // namespace QuorvalenV4::regional

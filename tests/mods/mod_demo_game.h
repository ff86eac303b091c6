// The first-run demo as a staged run's game: its game.toml, with a game id
// for mod packages to target, beside the run's tovalin.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

namespace modrttest {

inline std::filesystem::path demo_build_dir() { return std::filesystem::path(QV_TOVALIN_EXE).parent_path(); }
inline std::filesystem::path demo_disc() { return demo_build_dir() / "demo" / "demo.iso"; }

// game.toml in dir for the demo under game_id; the disc line only when
// with_disc, the recompiler's seeds under seeds_dir.
inline void write_demo_game_toml(const std::filesystem::path &dir, const std::string &game_id,
                                 const std::filesystem::path &seeds_dir, bool with_disc = true) {
    std::filesystem::create_directories(dir);
    const std::string disc_line = with_disc ? "disc = \"" + demo_disc().string() + "\"\n" : "";
    std::ofstream(dir / "game.toml", std::ios::binary | std::ios::trunc)
        << "[game]\nname = \"Tovalin demo\"\nid = \"" << game_id << "\"\nexe = \""
        << (demo_build_dir() / "firstrun" / "disc" / "DEMO.EXE").string()
        << "\"\nload_address = \"80010000\"\nentry_pc = \"80010000\"\ntext_size = \"00010000\"\n"
           "stack_base = \"801FFF00\"\n"
        << disc_line << "\n[recompiler]\nseeds = \"" << (seeds_dir / "seeds.txt").string() << "\"\n";
}

} // namespace modrttest

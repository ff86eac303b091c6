// The code-site tables of game.toml: [widescreen.cull] with its site tables
// and aspect cone, the screen-XY cull sequences, the draw-distance clamps and
// the mod immediate sites. Each site names a guest instruction and the word
// expected there; the readers refuse a word that lacks the shape its
// consumer patches or answers, decoding every field through the shared
// instruction decoder. Called by load_game_config; the lists keep file
// order and addresses as written.
#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <toml.hpp>

#include "config/game_config.h"

namespace QuorvalenV4 {

// [widescreen.cull] into its members of cfg; file is the absolute path as
// text, for messages.
void read_widescreen_cull(const toml::value &cull, const std::string &file, GameConfig &cfg);

// One [[widescreen.cull.sxy]] entry. claimed holds the physical addresses of
// the entries read before; the entry's own are added.
WidescreenSxyCullSite parse_sxy_cull_site(const toml::value &entry, const std::string &file,
                                          std::set<uint32_t> &claimed);

// [[draw_distance.clamp]] of the document's root.
std::vector<DrawDistanceClamp> parse_draw_distance_clamps(const toml::value &root, const std::filesystem::path &file);
// Whether the ALU instruction insn reads general register reg (1 to 31).
bool draw_distance_clamp_reads(uint32_t insn, uint32_t reg);

// [[mod_immediate.sites]] of the document's root.
std::vector<ModImmediateSite> parse_mod_immediate_sites(const toml::value &root, const std::filesystem::path &file);
// Empty when the site may be installed, else the reason it may not.
std::string mod_immediate_site_error(const ModImmediateSite &site);

} // namespace QuorvalenV4

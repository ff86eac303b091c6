// The overlay codegen configuration hash: the members of a loaded game.toml
// that are inputs of runtime-compiled overlay code (cull and mod sites,
// instruction patches, a few switches) condensed into one 32-bit FNV-1a
// value. The host computes it once after loading and the overlay cache
// names its folders by it, so code compiled under one configuration is
// never taken under another. Independent of list order and, for the plain
// address lists, of repeated values.
#pragma once

#include <cstdint>

#include "config/game_config.h"

namespace QuorvalenV4 {

uint32_t overlay_codegen_config_hash(const GameConfig &cfg);

} // namespace QuorvalenV4

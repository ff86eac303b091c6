// The one user choice kept in game.toml itself: a boolean key of its
// [controller] table, edited as text so every other line (comments, blank
// lines, order, spelling) stays as it was. Called by the host after the
// launcher hands back its choices.
#pragma once

#include <filesystem>
#include <string>

namespace QuorvalenV4 {

// Replaces the first "key = ..." line of [controller] with "key = true" or
// "key = false", or adds it (and the table when missing; into the root
// table's dotted "controller." keys where those make the table). A missing
// file is created. Returns false, with the file untouched, for a null or
// empty key, a file that exists but cannot be read in full or is
// read-only, a table given inline, an edit after which a document that
// parsed would not parse or would differ in more than the key, and a
// failed write; the new text is published atomically. Prints nothing; the
// reason, naming the file, goes to `error` when given.
bool upsert_game_toml_controller_bool(const std::filesystem::path &file, const char *key, bool value,
                                      std::string *error = nullptr);

} // namespace QuorvalenV4

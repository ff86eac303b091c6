// A host netplay table for the launcher's netplay tests: every slot is
// filled, each call is recorded in order as "slot(arg, arg)" (texts in
// quotes, null as null, out-records as out), and each slot answers from
// the values the test sets.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "launcher/recomp_launcher.h"

namespace uitest {

struct FakeNetplayTable {
    RecompLauncherCNetplayCallbacks table{}; // user points at this fake

    // The calls so far, in order.
    std::vector<std::string> calls;

    // Answers. int slots answer ints[slot] (0 when unset); text slots
    // texts[slot] (null when unset); the count slots the size of their list
    // unless ints holds the slot; the get slots fill from their list.
    std::map<std::string, int> ints;
    std::map<std::string, std::string> texts;
    std::vector<RecompLauncherCLobbyRow> lobbies;
    std::vector<RecompLauncherCOnlinePlayer> online;
    std::vector<RecompLauncherCChatLine> server_chat, room_chat;
    std::vector<RecompLauncherCLanAddress> lan_addresses;
    std::vector<RecompLauncherCAutomatchRuleset> rulesets;
    std::vector<LobbyMember> members;
    std::vector<LobbyPlanEntry> plan;
    std::vector<std::pair<int, std::string>> connection_types; // id, label
    RecompLauncherCNetplayLaunch launch{};                    // launch_get fills it while enabled
    bool has_found = false;                                   // automatch_found_get fills found
    RecompLauncherCAutomatchOffer found{};
    int swap_from = -2; // swap_request_get: below -1 no request
    std::string swap_name;

    FakeNetplayTable();
    FakeNetplayTable(const FakeNetplayTable &) = delete;
    FakeNetplayTable &operator=(const FakeNetplayTable &) = delete;

    // The calls of one slot, and the calls joined by newlines.
    std::vector<std::string> calls_of(const std::string &slot) const;
    std::string log() const;

    // Used by the slots.
    void record(const char *slot, std::vector<std::string> args);
    int value(const char *slot) const;
    int count(const char *slot, size_t size) const;
    const char *text_of(const char *slot) const;
};

// The game the netplay tests run: two players of a disc game, with netplay
// and the host table left to the fixture; the default language.
inline void fill_netplay_game(RecompLauncherCGameInfo &info, RecompLauncherCSettings &settings) {
    info.title = "Tovalin";
    info.players = 2;
    info.platform_word = "psx";
    info.media_word = "Disc";
    settings.language_index = -1;
}

} // namespace uitest

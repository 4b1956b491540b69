/*
 * Keeps a newest-first list of met players in a file of "id<TAB>alias" lines in the given
 * directory. load reads that file only when it is a private regular file of this user, within
 * kMaxFileBytes, and parses it line by line. remember and contains each call load first, so every
 * call works on the file as it is now and nothing is held between calls. remember then edits the
 * list and writes the whole text back over the old file.
 */
#include "services/net/PastOpponents.h"

#include <algorithm>

#include "broker/wire/BrokerWire.h"
#include "services/net/PrivateFile.h"

namespace PastOpponents {

namespace {

bool keepableOpponent(const NetPlayer& player)
{
    return brokerwire::isValidPlayerId(player.playerId) && brokerwire::isValidAlias(player.alias);
}

// Whole UTF-8 without control characters, of any length.
bool isSoundText(const std::string& text)
{
    // Each step moves on by the length that sanitizeAlias keeps of the next chunk of at most
    // kMaxAliasBytes. A chunk of which it keeps nothing makes the text unsound, and returning then
    // also keeps the loop from standing still at the same offset.
    for (size_t at = 0; at < text.size();) {
        const size_t piece = brokerwire::sanitizeAlias(text.substr(at, brokerwire::kMaxAliasBytes)).size();
        if (piece == 0)
            return false;
        at += piece;
    }
    return true;
}

} // namespace

std::vector<NetPlayer> load(const std::string& directory)
{
    const std::string text = PrivateFile::read(PrivateFile::pathIn(directory, kFileName), kMaxFileBytes, true);
    std::vector<NetPlayer> players;
    size_t start = 0;
    // Reading stops once kMaxPlayers players are accepted, so the lines after them are never
    // looked at.
    while (start < text.size() && players.size() < kMaxPlayers) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            break; // a last line without its end was cut short
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        NetPlayer player{line.substr(0, tab), line.substr(tab + 1)};
        if (!keepableOpponent(player))
            continue;
        // Only the first line for an id is kept. The file is written newest first, so that line
        // holds the newest alias.
        const bool seen = std::any_of(players.begin(), players.end(),
                                      [&](const NetPlayer& p) { return p.playerId == player.playerId; });
        if (!seen)
            players.push_back(std::move(player));
    }
    return players;
}

bool remember(const std::string& directory, const NetPlayer& met)
{
    // A longer alias than the wire carries (a local one) is kept to its first whole characters
    // within that bound: the list shortens names anyway, and the file stays bounded.
    if (!isSoundText(met.alias))
        return false;
    // The text is sound by now, so cutting it to the wire's bound cannot leave a broken character.
    const NetPlayer player{met.playerId, brokerwire::sanitizeAlias(met.alias)};
    if (!keepableOpponent(player))
        return false;
    std::vector<NetPlayer> players = load(directory);
    players.erase(std::remove_if(players.begin(), players.end(),
                                 [&](const NetPlayer& p) { return p.playerId == player.playerId; }),
                  players.end());
    // The player goes in front only after its older entry is erased, so ids stay unique and the
    // list stays newest first. For example, 30 stored players plus a new one make 31, and resize
    // drops the last, the oldest.
    players.insert(players.begin(), player);
    if (players.size() > kMaxPlayers)
        players.resize(kMaxPlayers);
    std::string text;
    for (const NetPlayer& p : players)
        text += p.playerId + "\t" + p.alias + "\n";
    // With replace set, the new text is renamed over the old file instead of being refused because
    // a file is already there.
    return PrivateFile::store(PrivateFile::pathIn(directory, kFileName), text, true);
}

bool contains(const std::string& directory, const std::string& playerId)
{
    const std::vector<NetPlayer> players = load(directory);
    return std::any_of(players.begin(), players.end(), [&](const NetPlayer& p) { return p.playerId == playerId; });
}

} // namespace PastOpponents

#pragma once

#include <filesystem>
#include <string>
#include <vector>

// The phoneme inventory of LuxTTS as a "tokens.txt" token table, for tests and synthetic model
// repositories: one "token TAB id" line per symbol, "_" (the pad) with id 0, then the blank, the
// punctuation ". , ! ? ; :", the stress marks "ˈ" and "ˌ", the length mark "ː" as a symbol of its
// own, and every single-scalar IPA symbol that the bundled pronunciation data uses. Ids count up
// from 0 in line order; every token is one Unicode scalar.
namespace coravox::luxttstest {

// The whole table, lines separated by "\n", with a final line break.
const std::string& luxTtsTokenTableText();

// The symbols of the table in id order (entry k has id k).
const std::vector<std::string>& luxTtsTokenSymbols();

// Writes the table to path (creating its parent folders) and returns path.
std::filesystem::path writeLuxTtsTokenTable(const std::filesystem::path& path);

}  // namespace coravox::luxttstest

/*
 * Loads a word-to-phoneme lexicon from a JSON file, drops tokens outside an allowed set and keeps
 * the result in memory. ensureLoaded() fills the two maps and lexicons() hands them out; both take
 * the same mutex. A caller has to run ensureLoaded() first, since lexicons() doesn't load anything
 * itself.
 */
#include "engine/tts-frontend/lexicon_asset_cache.h"

#include <exception>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/tts_types.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"

namespace coravox {

namespace {

const AppLogger& lexiconCacheLogger() {
    static const AppLogger logger("LexiconAssetCache");
    return logger;
}

// Builds a new map and leaves the input as it is. Token order is kept: with "a" and "c" allowed,
// {"a", "b", "c"} becomes {"a", "c"}.
CachePayload::WordMap keepingAllowedTokens(const CachePayload::WordMap& words,
                                           const std::unordered_set<std::string>& allowedTokens) {
    CachePayload::WordMap filtered;
    filtered.reserve(words.size());
    for (const auto& [word, tokens] : words) {
        std::vector<std::string> kept;
        kept.reserve(tokens.size());
        for (const auto& token : tokens) {
            if (allowedTokens.count(token) != 0) kept.push_back(token);
        }
        // A word whose tokens are all unknown stays, with nothing to say.
        filtered.emplace(word, std::move(kept));
    }
    return filtered;
}

}  // namespace

// The keys must match those that from_json reads, or a written cache couldn't be loaded again.
void to_json(nlohmann::ordered_json& json, const CachePayload& payload) {
    json = nlohmann::ordered_json::object();
    json["lower"] = payload.lower;
    json["caseSensitive"] = payload.caseSensitive;
}

void from_json(const nlohmann::json& json, CachePayload& payload) {
    payload.lower = platform::requiredValue<CachePayload::WordMap>(json, "lower");
    payload.caseSensitive = platform::requiredValue<CachePayload::WordMap>(json, "caseSensitive");
}

void LexiconAssetCache::ensureLoaded(const std::filesystem::path& kokoroDirectory,
                                     const std::unordered_set<std::string>& allowedTokens) {
    // Held through the file read and parse, so a second caller waits for the first load and then
    // checks its result.
    std::lock_guard lock(mutex_);
    // An empty case-sensitive map is taken as a load that may have missed something.
    if (isLoaded_ && !caseSensitiveWordToPhonemes_.empty()) return;

    const std::filesystem::path path = kokoroDirectory / fileName;
    if (!platform::fileExists(path)) {
        throw TTSError::processingFailed("Missing lexicon cache (expected us_lexicon_cache.json)");
    }

    CachePayload payload;
    try {
        payload = platform::parseBoundedJson(platform::readRegularFile(path)).get<CachePayload>();
    } catch (const std::exception& error) {
        // Clearing both maps and the flag together leaves no half-valid state, and the next call
        // tries the file again.
        wordToPhonemes_.clear();
        caseSensitiveWordToPhonemes_.clear();
        isLoaded_ = false;
        throw TTSError::processingFailed(std::string("Failed to load lexicon cache: ") + error.what());
    }

    WordMap lower = keepingAllowedTokens(payload.lower, allowedTokens);
    if (lower.empty()) {
        throw TTSError::processingFailed("us_lexicon_cache.json had no entries within the allowed token set");
    }
    WordMap caseSensitive = keepingAllowedTokens(payload.caseSensitive, allowedTokens);
    // Counted before the move below, after which the size of the local map can't be relied on.
    const std::size_t entries = lower.size();
    wordToPhonemes_ = std::move(lower);
    caseSensitiveWordToPhonemes_ = std::move(caseSensitive);
    isLoaded_ = true;
    lexiconCacheLogger().info("Loaded lexicon cache: " + std::to_string(entries) + " entries");
}

LexiconAssetCache::Lexicons LexiconAssetCache::lexicons() const {
    // One lock covers both maps, so they are read as a pair from the same load.
    std::lock_guard lock(mutex_);
    return Lexicons{wordToPhonemes_, caseSensitiveWordToPhonemes_};
}

}  // namespace coravox

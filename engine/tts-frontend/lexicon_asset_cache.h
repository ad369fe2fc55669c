#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace coravox {

// The shape of "us_lexicon_cache.json": both members required, others ignored.
struct CachePayload {
    using WordMap = std::unordered_map<std::string, std::vector<std::string>>;
    WordMap lower;
    WordMap caseSensitive;

    friend bool operator==(const CachePayload&, const CachePayload&) = default;
};

// Writes "lower" first, then "caseSensitive".
void to_json(nlohmann::ordered_json& json, const CachePayload& payload);
// Throws nlohmann::json::exception when a member is missing or of the wrong type.
void from_json(const nlohmann::json& json, CachePayload& payload);

// The English pronunciation lexicon of the Kokoro models, loaded once and filtered to the phoneme
// tokens the caller's vocabulary knows. Its operations run one at a time (one lock), from any
// thread.
class LexiconAssetCache {
public:
    using WordMap = CachePayload::WordMap;

    struct Lexicons {
        WordMap word;
        WordMap caseSensitive;
    };

    static constexpr const char* fileName = "us_lexicon_cache.json";

    LexiconAssetCache() = default;
    LexiconAssetCache(const LexiconAssetCache&) = delete;
    LexiconAssetCache& operator=(const LexiconAssetCache&) = delete;

    // Loads "us_lexicon_cache.json" from `kokoroDirectory` unless a load already gave a
    // non-empty case-sensitive map. Throws TTSError (processingFailed):
    //  - "Missing lexicon cache (expected us_lexicon_cache.json)" when nothing is at the path;
    //  - "us_lexicon_cache.json had no entries within the allowed token set" for an empty "lower";
    //  - "Failed to load lexicon cache: " + the cause when reading or decoding fails, which also
    //    empties the cache.
    // Blocks while another operation of the cache runs.
    void ensureLoaded(const std::filesystem::path& kokoroDirectory,
                      const std::unordered_set<std::string>& allowedTokens);

    // The loaded maps; both empty before a successful load.
    Lexicons lexicons() const;

private:
    mutable std::mutex mutex_;
    WordMap wordToPhonemes_;
    WordMap caseSensitiveWordToPhonemes_;
    bool isLoaded_ = false;
};

}  // namespace coravox

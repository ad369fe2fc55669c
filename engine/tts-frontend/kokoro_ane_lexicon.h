#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace coravox {

// The word-to-phoneme lexicon of the Kokoro French and Spanish front ends. An immutable value:
// copies share storage. It fixes no lookup order; each consumer combines the maps itself.
class KokoroAneLexicon {
public:
    using Map = std::unordered_map<std::string, std::string>;
    using WordSet = std::unordered_set<std::string>;

    // An empty lexicon.
    KokoroAneLexicon();
    KokoroAneLexicon(Map lower, Map caseSensitive, WordSet hAspireWords);

    // Lower-case word to its phoneme string (symbols joined without separator).
    const Map& lower() const { return storage_->lower; }
    // Word in exact case to its phoneme string.
    const Map& caseSensitive() const { return storage_->caseSensitive; }
    // Words beginning with an aspirated h.
    const WordSet& hAspireWords() const { return storage_->hAspireWords; }

    // Reads a lexicon cache file ("lower" required; "caseSensitive" and "hAspire" optional) on the
    // calling thread, each call afresh. Any failure throws KokoroAneError::inputProcessingFailed
    // with "Failed to load lexicon cache <file name>: <reason>".
    static KokoroAneLexicon load(const std::filesystem::path& file);

    // The shared lexicon with three empty collections, built once.
    static const KokoroAneLexicon& empty();

private:
    struct Storage {
        Map lower;
        Map caseSensitive;
        WordSet hAspireWords;
    };
    std::shared_ptr<const Storage> storage_;
};

}  // namespace coravox

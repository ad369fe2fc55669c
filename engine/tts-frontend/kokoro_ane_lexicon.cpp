/*
 * Turns a JSON lexicon cache into an immutable lexicon value. The bytes are parsed, the root and
 * its three known keys are checked, and each word's symbol array is flattened into one string. The
 * decoding helpers throw plain runtime errors that carry only a reason; load wraps them with the
 * file name in a KokoroAneError. The lexicon is constructed only after every collection has
 * decoded, so a caller gets a complete value or an exception.
 */
#include "engine/tts-frontend/kokoro_ane_lexicon.h"

#include <exception>
#include <stdexcept>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/tts-frontend/kokoro_ane_types.h"
#include "platform/files/file_access.h"
#include "platform/json/json_decoding.h"

namespace coravox {

namespace {

// A JSON object of word → array of symbol strings, each array joined without separator.
KokoroAneLexicon::Map decodeLexiconPronunciations(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        throw std::runtime_error("\"" + std::string(key) + "\" is not an object of pronunciations (found " +
                                 std::string(object.type_name()) + ")");
    }
    KokoroAneLexicon::Map map;
    map.reserve(object.size());
    for (const auto& [word, symbols] : object.items()) {
        if (!symbols.is_array()) {
            throw std::runtime_error("\"" + std::string(key) + "\"/\"" + word + "\" is not an array of strings (found " +
                                     std::string(symbols.type_name()) + ")");
        }
        // An empty array is accepted and keeps its word with an empty string; ["a", "b", "c"]
        // becomes "abc".
        std::string phonemes;
        for (const auto& symbol : symbols) {
            if (!symbol.is_string()) {
                throw std::runtime_error("\"" + std::string(key) + "\"/\"" + word +
                                         "\" holds a non-string symbol (found " + std::string(symbol.type_name()) +
                                         ")");
            }
            // get_ref throws on a type mismatch, so the string check above must come first to give
            // the message that names the word.
            phonemes += symbol.get_ref<const std::string&>();
        }
        map.emplace(word, std::move(phonemes));
    }
    return map;
}

KokoroAneLexicon decodeLexiconCache(const std::string& bytes) {
    const nlohmann::json root = platform::parseBoundedJson(bytes);
    if (!root.is_object()) {
        throw std::runtime_error("the lexicon cache is not a JSON object (found " + std::string(root.type_name()) + ")");
    }
    // Keys match exactly: "Lower" is not "lower".
    const auto lower = root.find("lower");
    // Null counts as missing. The end test must come first, because an end iterator cannot be
    // dereferenced.
    if (lower == root.end() || lower->is_null()) throw std::runtime_error("missing required key \"lower\"");
    KokoroAneLexicon::Map lowerMap = decodeLexiconPronunciations(*lower, "lower");

    KokoroAneLexicon::Map caseSensitiveMap;
    const auto caseSensitive = root.find("caseSensitive");
    // Absent or null leaves the map empty, but any other non-object value still fails the whole
    // load.
    if (caseSensitive != root.end() && !caseSensitive->is_null()) {
        caseSensitiveMap = decodeLexiconPronunciations(*caseSensitive, "caseSensitive");
    }

    KokoroAneLexicon::WordSet hAspire;
    const auto hAspireList = root.find("hAspire");
    if (hAspireList != root.end() && !hAspireList->is_null()) {
        if (!hAspireList->is_array()) {
            throw std::runtime_error("\"hAspire\" is not an array of strings (found " +
                                     std::string(hAspireList->type_name()) + ")");
        }
        for (const auto& word : *hAspireList) {
            if (!word.is_string()) {
                throw std::runtime_error("\"hAspire\" holds a non-string word (found " +
                                         std::string(word.type_name()) + ")");
            }
            // The set collapses repeated words without an error.
            hAspire.insert(word.get<std::string>());
        }
    }
    return KokoroAneLexicon(std::move(lowerMap), std::move(caseSensitiveMap), std::move(hAspire));
}

}  // namespace

// Allocates an empty Storage instead of leaving the pointer null, since the accessors dereference
// it unchecked.
KokoroAneLexicon::KokoroAneLexicon() : storage_(std::make_shared<const Storage>()) {}

KokoroAneLexicon::KokoroAneLexicon(Map lower, Map caseSensitive, WordSet hAspireWords)
    : storage_(std::make_shared<const Storage>(
          Storage{std::move(lower), std::move(caseSensitive), std::move(hAspireWords)})) {}

KokoroAneLexicon KokoroAneLexicon::load(const std::filesystem::path& file) {
    try {
        // Reading and decoding share one try block, so an unreadable file and malformed content
        // reach the caller as the same error kind.
        return decodeLexiconCache(platform::readFile(file));
    } catch (const std::exception& error) {
        throw KokoroAneError::inputProcessingFailed("Failed to load lexicon cache " + file.filename().string() +
                                                    ": " + error.what());
    }
}

const KokoroAneLexicon& KokoroAneLexicon::empty() {
    // A function-local static is initialised once even under concurrent first calls.
    static const KokoroAneLexicon lexicon;
    return lexicon;
}

}  // namespace coravox

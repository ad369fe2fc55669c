#include "core/text/czech_word_list.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <hunspell.hxx>

#include "platform/text/text.h"

namespace velmar::CzechWordList {
namespace {

// The answers are kept: a dictation asks about the same few words again and
// again, and a lookup in the dictionary costs microseconds.
constexpr std::size_t kMaxRemembered = 50000;

struct State {
    std::mutex mutex;
    std::string affixFile{kAffixFile};
    std::string dictionaryFile{kDictionaryFile};
    bool tried = false;
    std::unique_ptr<Hunspell> dictionary;
    std::unordered_map<std::string, bool> remembered;
    std::unordered_map<std::string, bool> names;

    // Under the lock.
    Hunspell* loaded() {
        if (!tried) {
            tried = true;
            std::error_code error;
            // Hunspell reads missing files as empty dictionaries that know no word.
            if (std::filesystem::is_regular_file(affixFile, error) &&
                std::filesystem::is_regular_file(dictionaryFile, error)) {
                dictionary = std::make_unique<Hunspell>(affixFile.c_str(), dictionaryFile.c_str());
            }
        }
        return dictionary.get();
    }
};

State& state() {
    static auto* s = new State;
    return *s;
}

}  // namespace

std::optional<bool> isOrdinaryWord(std::string_view word) {
    std::string lowered = platform::text::lowercased(word);
    State& s = state();
    std::lock_guard lock(s.mutex);
    Hunspell* dictionary = s.loaded();
    if (!dictionary) return std::nullopt;
    if (auto it = s.remembered.find(lowered); it != s.remembered.end()) return it->second;
    // Hunspell accepts a capitalised form of a small word, never the small
    // form of a name, so the lower-cased word is what tells them apart.
    const bool ordinary = !lowered.empty() && dictionary->spell(lowered);
    if (s.remembered.size() >= kMaxRemembered) s.remembered.clear();
    s.remembered.emplace(std::move(lowered), ordinary);
    return ordinary;
}

namespace {

bool startsUpper(std::string_view s) { return platform::text::isUppercase(platform::text::firstGrapheme(s)); }

// Whether the dictionary holds this capitalised form as an entry of its own:
// hunspell gives an entry back among the stems of its own spelling.
bool isCapitalEntry(Hunspell& dictionary, const std::string& form) {
    if (!startsUpper(form)) return false;
    for (const std::string& stem : dictionary.stem(form)) {
        if (stem == form) return true;
    }
    return false;
}

}  // namespace

std::optional<bool> mayBeName(std::string_view word) {
    const std::string written = platform::text::wellFormedUtf8(word);
    State& s = state();
    std::lock_guard lock(s.mutex);
    Hunspell* dictionary = s.loaded();
    if (!dictionary) return std::nullopt;
    if (auto it = s.names.find(written); it != s.names.end()) return it->second;
    bool name = false;
    if (!written.empty()) {
        for (const std::string& stem : dictionary->stem(written)) {
            if (startsUpper(stem) || isCapitalEntry(*dictionary, platform::text::capitalizedFirst(stem))) {
                name = true;
                break;
            }
        }
    }
    if (s.names.size() >= kMaxRemembered) s.names.clear();
    s.names.emplace(written, name);
    return name;
}

bool available() {
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.loaded() != nullptr;
}

void useFiles(std::string affixFile, std::string dictionaryFile) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const bool system = affixFile.empty() && dictionaryFile.empty();
    s.affixFile = system ? std::string(kAffixFile) : std::move(affixFile);
    s.dictionaryFile = system ? std::string(kDictionaryFile) : std::move(dictionaryFile);
    s.tried = false;
    s.dictionary.reset();
    s.remembered.clear();
    s.names.clear();
}

}  // namespace velmar::CzechWordList

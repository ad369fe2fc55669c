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
}

}  // namespace velmar::CzechWordList

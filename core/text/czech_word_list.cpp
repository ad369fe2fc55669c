#include "core/text/czech_word_list.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <hunspell.hxx>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text/text.h"

namespace velmar::CzechWordList {
namespace {

// The answers are kept: a dictation asks about the same few words again and
// again, and a lookup in the dictionary costs microseconds.
constexpr std::size_t kMaxRemembered = 50000;

enum class NameKind { none, surname, givenNameOrPlace };

struct State {
    std::mutex mutex;
    std::string affixFile{kAffixFile};
    std::string dictionaryFile{kDictionaryFile};
    bool tried = false;
    std::unique_ptr<Hunspell> dictionary;
    std::unordered_map<std::string, bool> remembered;
    std::unordered_map<std::string, NameKind> names;
    std::unordered_map<std::string, std::vector<std::string>> baseForms;
    // The dictionary's entries written with a capital (‹Kuba›, ‹Most›, ‹Brno›)
    // with their affix flags, read from its file: hunspell answers only for
    // spellings.
    std::unordered_map<std::string, std::string> capitalEntries;

    // Under the lock.
    Hunspell* loaded() {
        if (!tried) {
            tried = true;
            std::error_code error;
            // Hunspell reads missing files as empty dictionaries that know no word.
            if (std::filesystem::is_regular_file(affixFile, error) &&
                std::filesystem::is_regular_file(dictionaryFile, error)) {
                dictionary = std::make_unique<Hunspell>(affixFile.c_str(), dictionaryFile.c_str());
                readCapitalEntries();
            }
        }
        return dictionary.get();
    }

    // The first line holds the count; each entry is its word, then maybe "/"
    // and its flags, or white space and more fields. Read whole and scanned:
    // the file holds a quarter of a million lines.
    void readCapitalEntries() {
        std::ifstream in(dictionaryFile, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        capitalEntries.reserve(1 << 17);
        std::size_t at = bytes.find('\n');
        while (at != std::string::npos && at < bytes.size()) {
            const std::size_t start = at + 1;
            at = bytes.find('\n', start);
            const std::size_t lineEnd = at == std::string::npos ? bytes.size() : at;
            std::size_t end = start;
            while (end < lineEnd && bytes[end] != '/' && bytes[end] != '\t' && bytes[end] != ' ' && bytes[end] != '\r') {
                ++end;
            }
            if (end == start) continue;
            UChar32 first = 0;
            int32_t offset = 0;
            U8_NEXT(reinterpret_cast<const uint8_t*>(bytes.data() + start), offset, static_cast<int32_t>(end - start),
                    first);
            if (first >= 0 && u_isupper(first)) {
                std::string& flags = capitalEntries[bytes.substr(start, end - start)];
                if (end < lineEnd && bytes[end] == '/') {
                    std::size_t flagsEnd = end + 1;
                    while (flagsEnd < lineEnd && bytes[flagsEnd] != '\t' && bytes[flagsEnd] != ' ' &&
                           bytes[flagsEnd] != '\r') {
                        ++flagsEnd;
                    }
                    flags.append(bytes, end + 1, flagsEnd - end - 1);
                }
            }
        }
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

// The kind of name the word may be a form of.
std::optional<NameKind> nameKind(std::string_view word) {
    const std::string written = platform::text::wellFormedUtf8(word);
    State& s = state();
    std::lock_guard lock(s.mutex);
    Hunspell* dictionary = s.loaded();
    if (!dictionary) return std::nullopt;
    if (auto it = s.names.find(written); it != s.names.end()) return it->second;
    NameKind kind = NameKind::none;
    if (!written.empty()) {
        for (const std::string& stem : dictionary->stem(written)) {
            auto entry = s.capitalEntries.find(platform::text::capitalizedFirst(stem));
            if (entry == s.capitalEntries.end()) continue;
            kind = NameKind::surname;
            // The dictionary declines given names as women's (Z, Q) and towns and
            // places as things (H, C); the surnames that are also words (‹Kočka›,
            // ‹Král›, ‹Nový›, ‹Moc›) are declined as men's names only.
            if (entry->second.find_first_of("ZQHC") != std::string::npos) {
                kind = NameKind::givenNameOrPlace;
                break;
            }
        }
    }
    if (s.names.size() >= kMaxRemembered) s.names.clear();
    s.names.emplace(written, kind);
    return kind;
}

}  // namespace

std::optional<bool> mayBeName(std::string_view word) {
    auto kind = nameKind(word);
    if (!kind) return std::nullopt;
    return *kind != NameKind::none;
}

std::optional<bool> isOrdinaryBaseForm(std::string_view word) {
    const std::string lowered = platform::text::lowercased(platform::text::wellFormedUtf8(word));
    State& s = state();
    std::lock_guard lock(s.mutex);
    Hunspell* dictionary = s.loaded();
    if (!dictionary) return std::nullopt;
    if (lowered.empty()) return false;
    for (const std::string& stem : dictionary->stem(lowered)) {
        if (stem == lowered) return true;
    }
    return false;
}

std::optional<bool> mayBeGivenNameOrPlace(std::string_view word) {
    auto kind = nameKind(word);
    if (!kind) return std::nullopt;
    return *kind == NameKind::givenNameOrPlace;
}

std::vector<std::string> stems(std::string_view word) {
    // As written: a name's forms are found only with its capital.
    const std::string written = platform::text::wellFormedUtf8(word);
    State& s = state();
    std::lock_guard lock(s.mutex);
    Hunspell* dictionary = s.loaded();
    if (!dictionary || written.empty()) return {};
    if (auto it = s.baseForms.find(written); it != s.baseForms.end()) return it->second;
    std::vector<std::string> found;
    for (const std::string& stem : dictionary->stem(written)) found.push_back(platform::text::lowercased(stem));
    if (s.baseForms.size() >= kMaxRemembered) s.baseForms.clear();
    s.baseForms.emplace(written, found);
    return found;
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
    s.capitalEntries.clear();
    s.remembered.clear();
    s.names.clear();
    s.baseForms.clear();
}

}  // namespace velmar::CzechWordList

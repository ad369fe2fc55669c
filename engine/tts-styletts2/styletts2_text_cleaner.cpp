/*
 * Turns phoneme text into token ids by looking up one grapheme cluster at a time. symbols() fixes
 * the order of the ids, and dictionary() inverts that list, so the two cannot drift apart. encode
 * splits its input with the same graphemes function that split the table, which is what lets a
 * cluster match its entry.
 */
#include "engine/tts-styletts2/styletts2_text_cleaner.h"

#include <cstddef>

#include "platform/text/text.h"

namespace coravox::StyleTTS2TextCleaner {

const std::vector<std::string>& symbols() {
    static const std::vector<std::string> table = [] {
        std::vector<std::string> all{std::string(padSymbol)};
        // The order sets the ids: punctuation takes 1 to 16, letters 17 to 68 and ipaLetters 69 to
        // 176.
        for (std::string_view part : {punctuation, letters, ipaLetters}) {
            for (std::string& character : platform::text::graphemes(part)) all.push_back(std::move(character));
        }
        return all;
    }();
    return table;
}

const std::unordered_map<std::string, std::int32_t>& dictionary() {
    static const std::unordered_map<std::string, std::int32_t> table = [] {
        const std::vector<std::string>& all = symbols();
        std::unordered_map<std::string, std::int32_t> ids;
        ids.reserve(all.size());
        // A repeated symbol would keep its later index.
        for (std::size_t i = 0; i < all.size(); ++i) ids[all[i]] = static_cast<std::int32_t>(i);
        return ids;
    }();
    return table;
}

std::int64_t vocabularySize() { return static_cast<std::int64_t>(symbols().size()); }

std::vector<std::int32_t> encode(std::string_view phonemes, bool prependPad) {
    const std::unordered_map<std::string, std::int32_t>& ids = dictionary();
    const std::vector<std::string> characters = platform::text::graphemes(phonemes);
    std::vector<std::int32_t> out;
    out.reserve(characters.size() + (prependPad ? 1 : 0));
    // 0 is the index of padSymbol, which symbols() puts first.
    if (prependPad) out.push_back(0);
    for (const std::string& character : characters) {
        if (const auto it = ids.find(character); it != ids.end()) out.push_back(it->second);
    }
    return out;
}

}  // namespace coravox::StyleTTS2TextCleaner

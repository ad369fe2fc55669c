/*
 * Turns Japanese text into phonemes with a MeCab dictionary and a word list read from an asset
 * directory. Construction loads both; phonemize then repairs and trims the text and runs the
 * conversion under a lock. The static load checks a single asset file without building the front
 * end.
 */
#include "engine/tts-frontend/japanese_g2p.h"

#include <string>
#include <system_error>
#include <utility>

#include "engine/tts-frontend/japanese_kana_phonemes.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-frontend/mecab_dictionary.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

JapaneseG2P::WordSet readWordList(const std::filesystem::path& file) {
    const std::string text = platform::readRegularFile(file);
    // wellFormedUtf8 replaces ill-formed bytes, so any difference from the original means that the
    // file was not valid UTF-8.
    if (platform::text::wellFormedUtf8(text) != text) {
        throw platform::FileError(std::make_error_code(std::errc::illegal_byte_sequence), "decode", file);
    }
    return JapaneseG2P::parseWordList(text);
}

// The byte length of the line break starting at `at`, 0 when none starts there: LF, CR, CR LF,
// VT, FF, NEL (U+0085), LS (U+2028), PS (U+2029).
std::size_t lineBreakLength(std::string_view text, std::size_t at) {
    // Where char is signed, bytes from 0x80 up would be negative and never match the cases below.
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    switch (byte(at)) {
    case 0x0A:
    case 0x0B:
    case 0x0C:
        return 1;
    case 0x0D:
        return at + 1 < text.size() && byte(at + 1) == 0x0A ? 2 : 1;
    case 0xC2:
        return at + 1 < text.size() && byte(at + 1) == 0x85 ? 2 : 0;
    case 0xE2:
        return at + 2 < text.size() && byte(at + 1) == 0x80 && (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9)
                   ? 3
                   : 0;
    default:
        return 0;
    }
}

}  // namespace

// Members are initialised in declaration order, so a dictionary error is reported before the word
// list is read.
JapaneseG2P::JapaneseG2P(const std::filesystem::path& directory)
    : tokenizer_(std::make_shared<const JapaneseMecabDictionary>(directory)),
      dictionaryWords_(readWordList(directory / KokoroAneConstants::japaneseWordListFile)) {}

std::string JapaneseG2P::phonemize(std::string_view text) {
    // Callers may hand in ill-formed UTF-8; the tokenizer walks scalars, so repair it once here.
    const std::string input = platform::text::wellFormedUtf8(text);
    const std::string trimmed = platform::text::trimmingWhitespaceAndNewlines(input);
    if (trimmed.empty()) throw KokoroAneError::inputProcessingFailed("Japanese G2P received empty text.");
    std::string phonemes;
    {
        std::lock_guard lock(mutex_);
        phonemes = JapaneseCutlet::phonemize(trimmed, tokenizer_, dictionaryWords_);
    }
    if (phonemes.empty()) {
        // Quotes the repaired text before trimming, so the caller sees its own spaces.
        throw KokoroAneError::inputProcessingFailed("Japanese G2P produced no phonemes for '" + input + "'.");
    }
    return phonemes;
}

void JapaneseG2P::load(std::string_view name, const std::filesystem::path& file) {
    const auto mapped = JapaneseMecabDictionary::FileBytes::read(file);
    // The view points into mapped, which must live until the checks are done.
    const std::string_view bytes = mapped.view();
    if (name == KokoroAneConstants::japaneseSystemDictionaryFile ||
        name == KokoroAneConstants::japaneseUnknownDictionaryFile) {
        JapaneseMecabDictionary::validateDictionaryFile(bytes, name);
    } else if (name == KokoroAneConstants::japaneseCharCategoryFile) {
        JapaneseMecabDictionary::validateCharFile(bytes);
    } else if (name == KokoroAneConstants::japaneseConnectionMatrixFile) {
        JapaneseMecabDictionary::validateMatrixFile(bytes);
    } else if (bytes.empty()) {
        throw KokoroAneError::modelNotLoaded("Japanese G2P asset " + std::string(name) + " is empty");
    }
}

JapaneseG2P::WordSet JapaneseG2P::parseWordList(std::string_view text) {
    WordSet words;
    std::size_t lineStart = 0;
    std::size_t at = 0;
    const auto endLine = [&](std::size_t lineEnd) {
        // Empty lines are dropped before trimming, so a line of spaces gives the empty word.
        if (lineEnd > lineStart) {
            words.insert(platform::text::trimmingWhitespace(text.substr(lineStart, lineEnd - lineStart)));
        }
    };
    while (at < text.size()) {
        const std::size_t breakLength = lineBreakLength(text, at);
        if (breakLength == 0) {
            // Stepping by single bytes is enough, because C2 and E2 never occur inside a UTF-8
            // character.
            ++at;
            continue;
        }
        endLine(at);
        at += breakLength;
        // For "a\r\nb" the break at 1 has length 2: "a" is stored and the next line starts at 3.
        lineStart = at;
    }
    // Stores a last line that has no break; after a final break the range is empty and nothing is
    // added.
    endLine(text.size());
    return words;
}

}  // namespace coravox

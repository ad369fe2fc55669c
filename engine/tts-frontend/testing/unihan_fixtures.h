#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Pinyin dictionary files and a polyphone catalogue made from public data: the tone-marked
// readings of Unihan_Readings.txt (unicode-data), for realistic Mandarin tests and benchmarks.
// A character's readings are its kMandarin readings, then its kXHC1983 readings (kHanyuPinyin only
// when it has neither), each once in NFC; so 行 reads xíng, háng, hàng, xìng.
namespace coravox::unihantest {

using CharReadings = std::map<std::uint32_t, std::vector<std::string>>;
using SingleRecords = std::vector<std::pair<std::uint32_t, std::vector<std::string>>>;
using PhraseRecords = std::vector<std::pair<std::string, std::vector<std::string>>>;

// Every character of the Unihan file with its readings, built once. Throws std::runtime_error
// when the file is missing or holds no readings (tests fail rather than skip).
const CharReadings& unihanReadings();

// Common words with one tone-marked reading per character (银行 → yín háng), among them words
// that settle a polyphone (银行, 行走, 的确, 目的, 一个) and words ending in 一 (统一, 唯一).
const PhraseRecords& samplePhrases();

// The record bytes of "pinyin_single.bin" and "pinyin_phrases.bin", records in the given order.
// Throws std::invalid_argument when a count or a reading passes 255, or a key 65535 bytes.
std::string singlesRecords(const SingleRecords& records);
std::string singlesRecords(const CharReadings& readings);
std::string phrasesRecords(const PhraseRecords& records);

// One tone-marked pinyin syllable in bopomofo with a trailing tone mark (tone 1 unmarked,
// neutral "˙" last): "háng" → "ㄏㄤˊ", "zhōng" → "ㄓㄨㄥ", "de" → "ㄉㄜ˙", "lǜ" → "ㄌㄩˋ".
// Empty when the syllable is not standard Mandarin pinyin.
std::string bopomofoOfPinyin(std::string_view toneMarked);

// "POLYPHONIC_CHARS.txt" text: for each character (ascending code point) with two or more
// distinct bopomofo readings, one "<hanzi> <bopomofo>" line per reading in reading order.
// `only`, when not empty, limits it to those characters.
std::string polyphoneCatalogText(const CharReadings& readings, const std::vector<std::uint32_t>& only = {});

struct FixtureFiles {
    std::filesystem::path singles;  // "pinyin_single.bin": every Unihan character
    std::filesystem::path phrases;  // "pinyin_phrases.bin": samplePhrases()
    std::filesystem::path catalog;  // "POLYPHONIC_CHARS.txt": every polyphonic Unihan character
};
// Writes the three files into `directory` (which must exist).
FixtureFiles writeUnihanFixtures(const std::filesystem::path& directory);

}  // namespace coravox::unihantest

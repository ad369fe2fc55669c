#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coravox {

// The symbol table of the StyleTTS2 text encoder: a phoneme string becomes the
// token ids the models read. A symbol is one character (extended grapheme
// cluster) and its id is its index in symbols(). The tables are built once, on
// first use, and are read-only afterwards, so any thread may encode.
namespace StyleTTS2TextCleaner {
inline constexpr std::string_view padSymbol = "$";
// Ids 1 to 16; the space is 16.
inline constexpr std::string_view punctuation = ";:,.!?¡¿—…\"«»“” ";
inline constexpr std::string_view letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
// 108 characters of 109 scalars: the apostrophe with U+0329 below it is one
// character, the plain apostrophe after it another.
inline constexpr std::string_view ipaLetters = "ɑɐɒæɓʙβɔɕçɗɖðʤəɘɚɛɜɝɞɟʄɡɠɢʛɦɧħɥʜɨɪʝɭɬɫɮʟɱɯɰŋɳɲɴøɵɸθœɶʘɹɺɾɻʀʁɽʂʃʈʧʉʊʋⱱʌɣɤʍχʎʏʑʐʒʔʡʕʢǀǁǂǃˈˌːˑʼʴʰʱʲʷˠˤ˞↓↑→↗↘'\u0329'ᵻ";

// padSymbol, then the characters of punctuation, letters and ipaLetters: 177 entries.
const std::vector<std::string>& symbols();
// Each symbol to its index.
const std::unordered_map<std::string, std::int32_t>& dictionary();
// The number of symbols, 177.
std::int64_t vocabularySize();

// The ids of the characters of the phonemes that the table holds, in order, after
// the pad's id 0 when prependPad is set. Any other character is left out whole.
std::vector<std::int32_t> encode(std::string_view phonemes, bool prependPad);
}  // namespace StyleTTS2TextCleaner

}  // namespace coravox

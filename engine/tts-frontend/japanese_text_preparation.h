#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace coravox {

// The Japanese front end's text passes. The namespace is shared with the kana-to-phoneme
// conversion (japanese_kana_phonemes.h), which reopens it. Texts are UTF-8; every function is
// pure and never fails, so any thread may call it.
namespace JapaneseCutlet {

// Raw input before the synthesizer's text normaliser: runs of halfwidth katakana, punctuation
// and sound marks (U+FF61–U+FF9F) become their full-width forms (ｶﾞ → ガ), and a fullwidth
// tilde right before a decimal digit becomes the wave dash U+301C. Everything else is copied.
std::string normalizeHalfwidth(std::string_view text);

// One stretch of prepared text: plain text for the tokenizer, or a number spelled out in
// hiragana together with its counter, which the conversion takes as one word of its own so that
// the dictionary never cuts it.
struct PreparedText {
    std::string text;
    bool spelledNumber = false;

    bool operator==(const PreparedText&) const = default;
};

// The first step of the conversion: small phonetic-extension katakana are folded to full size,
// a wave dash or fullwidth tilde before a digit becomes から, the text is NFKC-normalised and
// every number is spelled out in kana (10〜20 → じゅう, から, にじゅう). A number takes its
// thousands commas (1,000 せん), a decimal point (3.5 さんてんご) and the magnitudes after it
// (2万5千 にまんごせん). A counter right after it is read with it (3月 さんがつ, 3時半 さんじ and
// 半), and so are the compounds it begins (3日間 みっかかん, 1人目 ひとりめ) and a 後 or 中 after it
// (5分後 ごふんご, but not in 中旬 or 後半); not the 分 of a fraction (3分の1) or of a part
// (3分割). Plain stretches and spelled numbers alternate in text order.
std::vector<PreparedText> prepareText(std::string_view text);

// prepareText as one string, each spelled number preceded by one space
// (10〜20 → " じゅうから にじゅう").
std::string normalizeText(std::string_view text);

// Digits read together with the counter after them (年 月 日 分 時 人 本 匹 杯 個 回 件 ヶ月 歳 冊
// 週 点 階 軒 円 つ % ヶ所 ヶ国, and 位 章 節 等 名 泊 頭 問 巻 勝 兆 丁目, which the dictionary alone reads
// くらい, あきら, ひとし …), with the counter's reading and the sound changes the number's last part
// takes: 4年 よねん, 3月 さんがつ, 5日 いつか, 10分 じゅっぷん, 3本 さんぼん, 1匹 いっぴき, 3階
// さんがい, 1ヶ月 いっかげつ, 4円 よえん, 50% ごじゅっぱーせんと, 20歳 はたち, 3つ みっつ. `afterMonth`
// makes 1日 the first of a month (ついたち) rather than one day (いちにち). Nothing for any other
// counter, nor for つ past ten.
std::optional<std::string> readNumberWithCounter(std::string_view digits, std::string_view counter,
                                                 bool afterMonth);

// A string of ASCII digits (commas allowed and ignored) read out in kana, without spaces:
// 11000 → いちまんいっせん, 007 → なな. Up to nine digits are read as a number (leading zeros
// dropped); ten or more are read one digit after the other.
std::string readNumber(std::string_view digits);

// The readers behind readNumber, each on a list of one-digit strings of the length its name
// says (readUpToNineDigits: five to nine). They answer the reading with single spaces between
// its parts; a digit without a reading contributes nothing.
std::string readOneDigit(const std::vector<std::string>& digits);
std::string readTwoDigits(const std::vector<std::string>& digits);
std::string readThreeDigits(const std::vector<std::string>& digits);
// plainThousand: a leading 1 reads せん (a number on its own) rather than いっせん (before まん).
std::string readFourDigits(const std::vector<std::string>& digits, bool plainThousand);
std::string readUpToNineDigits(const std::vector<std::string>& digits);

// The fixed tables, built once on first use.
// Small katakana of the phonetic-extension block (ㇰ … ㇿ) to their full-size letters.
const std::unordered_map<char32_t, char32_t>& smallKatakanaFolding();
// Digit strings (and ".") to their kana readings, with the sound-changed hundreds and thousands.
const std::unordered_map<std::string, std::string>& digitReadings();

}  // namespace JapaneseCutlet

}  // namespace coravox

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <benchmark/benchmark.h>

#include "engine/tts-frontend/japanese_kana_phonemes.h"
#include "engine/tts-frontend/japanese_tokenizer.h"
#include "engine/tts-frontend/mecab_dictionary.h"
#include "engine/tts-frontend/testing/mecab_fixtures.h"
#include "platform/text/text.h"

namespace {

using namespace coravox;

// Everyday prose: kanji compounds, inflected verbs and adjectives, particles, katakana loan words,
// digits, Latin letters and full-width punctuation (unknown words of several categories).
const char* const kJapaneseParagraph =
    "今日は朝から雨が降っていたので、駅まで歩いて行くのをやめてバスに乗りました。"
    "会社に着くと、同僚が新しいプロジェクトの資料を準備してくれていました。"
    "午前中の会議では、来年の計画について二時間ほど話し合いましたが、結論は出ませんでした。"
    "昼休みには近くのレストランでラーメンとギョーザを食べて、コーヒーを飲みながら本を読みました。"
    "午後は2024年度の予算をExcelでまとめ、部長に確認してもらいました。"
    "帰り道、友達から電話があって、週末に京都へ旅行に行かないかと誘われました。"
    "紅葉の季節なので、きっと観光客が多いでしょうが、久しぶりに古いお寺を見て回りたいと思います。"
    "家に帰ってから、子供たちと一緒に晩ご飯を作り、テレビのニュースを見て早めに寝ました。\n";

std::string japaneseText() {
    std::string text;
    while (platform::text::scalars(text).size() < 10000) text += kJapaneseParagraph;
    return platform::text::fromScalars(platform::text::scalars(text).substr(0, 10000));
}

// The sentences of the text, cut after every 。 as a synthesizer's chunker hands them over.
std::vector<std::string> sentencesOf(const std::string& text) {
    std::vector<std::string> sentences;
    std::string current;
    for (const char32_t c : platform::text::scalars(text)) {
        current += platform::text::fromScalars(std::u32string(1, c));
        if (c == U'。') {
            sentences.push_back(std::move(current));
            current.clear();
        }
    }
    if (!current.empty()) sentences.push_back(std::move(current));
    return sentences;
}

std::shared_ptr<const JapaneseMecabDictionary> ipadic() {
    static const auto dictionary =
        std::make_shared<const JapaneseMecabDictionary>(mecabtest::ipadicDictionaryFolder);
    return dictionary;
}

// 10,000 characters, one sentence per call.
void BM_TokenizeSentences(benchmark::State& state) {
    const JapaneseTokenizer tokenizer(ipadic());
    const auto sentences = sentencesOf(japaneseText());
    std::size_t words = 0;
    for (auto _ : state) {
        words = 0;
        for (const auto& sentence : sentences) {
            const auto result = tokenizer.tokenize(sentence);
            words += result.size();
            benchmark::DoNotOptimize(result.data());
        }
    }
    state.counters["words"] = static_cast<double>(words);
    state.counters["sentences"] = static_cast<double>(sentences.size());
}
BENCHMARK(BM_TokenizeSentences)->Unit(benchmark::kMillisecond);

// 10,000 characters, one sentence per call, tokenized and converted to phonemes (text preparation,
// segmentation, kana conversion, spacing) with a word list of a thousand entries.
void BM_TokenizeAndConvertSentences(benchmark::State& state) {
    const JapaneseTokenizer tokenizer(ipadic());
    const auto sentences = sentencesOf(japaneseText());
    std::unordered_set<std::string> words;
    for (const auto& word : tokenizer.tokenize(japaneseText())) {
        if (words.size() < 1000) words.insert(word.surface);
    }
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& sentence : sentences) {
            const std::string phonemes = JapaneseCutlet::phonemize(sentence, tokenizer, words);
            bytes += phonemes.size();
            benchmark::DoNotOptimize(phonemes.data());
        }
    }
    state.counters["phonemeBytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_TokenizeAndConvertSentences)->Unit(benchmark::kMillisecond);

// The same 10,000 characters as one lattice.
void BM_TokenizeWholeText(benchmark::State& state) {
    const JapaneseTokenizer tokenizer(ipadic());
    const auto text = japaneseText();
    std::size_t words = 0;
    for (auto _ : state) {
        const auto result = tokenizer.tokenize(text);
        words = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    state.counters["words"] = static_cast<double>(words);
}
BENCHMARK(BM_TokenizeWholeText)->Unit(benchmark::kMillisecond);

// 10,000 katakana without a break: a grouped run of unknown words, every position reachable
// through the one- and two-character candidates.
void BM_TokenizeLongKatakanaRun(benchmark::State& state) {
    const JapaneseTokenizer tokenizer(ipadic());
    std::string text;
    for (int i = 0; i < 10000; ++i) text += "ヴ";
    for (auto _ : state) {
        const auto result = tokenizer.tokenize(text);
        benchmark::DoNotOptimize(result.data());
    }
}
BENCHMARK(BM_TokenizeLongKatakanaRun)->Unit(benchmark::kMillisecond);

// Prose of the given number of kilobytes, whole.
std::string japaneseProse(std::size_t kilobytes) {
    std::string text;
    while (text.size() < kilobytes * 1000) text += kJapaneseParagraph;
    return text;
}

// A word list of a thousand entries taken from the 10,000-character text.
const std::unordered_set<std::string>& knownWords() {
    static const std::unordered_set<std::string> words = [] {
        const JapaneseTokenizer tokenizer(ipadic());
        std::unordered_set<std::string> found;
        for (const auto& word : tokenizer.tokenize(japaneseText())) {
            if (found.size() < 1000) found.insert(word.surface);
        }
        return found;
    }();
    return words;
}

void convertWhole(benchmark::State& state, const std::string& text) {
    const JapaneseTokenizer tokenizer(ipadic());
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string phonemes = JapaneseCutlet::phonemize(text, tokenizer, knownWords());
        bytes = phonemes.size();
        benchmark::DoNotOptimize(phonemes.data());
    }
    state.counters["textBytes"] = static_cast<double>(text.size());
    state.counters["phonemeBytes"] = static_cast<double>(bytes);
}

// Whole documents in one call, as a synthesizer phonemises before chunking: 50 and 200 KB of
// prose, where known words of one category run through the whole text; the time grows with the
// length, not with its square.
void BM_ConvertWholeProse(benchmark::State& state) {
    convertWhole(state, japaneseProse(static_cast<std::size_t>(state.range(0))));
}
BENCHMARK(BM_ConvertWholeProse)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

// A run of 50,000 and 200,000 digits.
void BM_ConvertDigitRun(benchmark::State& state) {
    convertWhole(state, std::string(static_cast<std::size_t>(state.range(0)), '7'));
}
BENCHMARK(BM_ConvertDigitRun)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// Opening the dictionary: four mapped files and their checks.
void BM_OpenIpadic(benchmark::State& state) {
    for (auto _ : state) {
        const JapaneseMecabDictionary dictionary(mecabtest::ipadicDictionaryFolder);
        benchmark::DoNotOptimize(dictionary.leftSize());
    }
}
BENCHMARK(BM_OpenIpadic)->Unit(benchmark::kMicrosecond);

}  // namespace

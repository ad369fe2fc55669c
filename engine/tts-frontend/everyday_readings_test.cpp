// Everyday sentences of each voice's language through the text entry its synthesizer calls, read
// against the words a listener expects (testdata/everyday_readings.tsv).
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <unicode/uchar.h>

#include "engine/tts-frontend/english_text_normalizer.h"
#include "engine/tts-frontend/grammar_text_normalizer.h"
#include "engine/tts-frontend/japanese_text_preparation.h"
#include "engine/tts-frontend/mandarin_number_normalizer.h"
#include "engine/tts-frontend/romance_number_readers.h"
#include "platform/text/text.h"

namespace coravox {
namespace {

using Language = GrammarTextNormalizer::Language;

// The text each synthesizer hands on: Kokoro's English, Japanese, Mandarin, Spanish and French
// front ends, up to the words their phonemisers read.
std::string handedOn(const std::string& language, const std::string& text) {
    if (language == "en") return normalizeEnglishForSynthesis(text);
    if (language == "ja") {
        // The calls nest, so they run from the inside out: half-width normalisation first, then
        // the Japanese grammars on its result, then normalizeText on what the grammars return.
        return JapaneseCutlet::normalizeText(
            GrammarTextNormalizer::normalize(JapaneseCutlet::normalizeHalfwidth(text), Language::japanese));
    }
    // Unlike Spanish and French below, the number pass runs on whatever the grammars return,
    // changed or not.
    if (language == "zh") return MandarinNumberNormalizer::normalize(GrammarTextNormalizer::normalize(text, Language::mandarin));
    if (language == "es") {
        const std::string normalized = GrammarTextNormalizer::normalize(text, Language::spanish);
        // The number reader is a fallback for text the grammars return byte for byte the same;
        // after even one change their result is final, and digits still in it stay digits.
        return normalized == text ? SpanishNumberReader::spellOut(text) : normalized;
    }
    if (language == "fr") {
        const std::string normalized = GrammarTextNormalizer::normalize(text, Language::french);
        return normalized == text ? FrenchNumberReader::spellOut(text) : normalized;
    }
    // This records a failure without ending the test, so the unchanged text still goes on to be
    // compared.
    ADD_FAILURE() << "no front end for " << language;
    return text;
}

// What is said: the letters and digits in small letters; spaces, hyphens and marks say nothing.
std::u32string spoken(const std::string& text) {
    std::u32string out;
    for (const char32_t c : platform::text::scalars(text)) {
        // "Twenty-one." and "twenty one" both become "twentyone", while a leftover "21" stays "21"
        // and does not match. A combining accent is no letter and is dropped, so a composed é
        // differs from e plus an accent: both sides need the same form.
        if (u_isalnum(static_cast<UChar32>(c))) out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(c)));
    }
    return out;
}

struct Reading {
    std::string language;
    std::string written;
    std::string heard;
};

std::vector<Reading> readings() {
    std::ifstream file(VELMAR_TTS_FRONTEND_TESTDATA "/everyday_readings.tsv");
    // A missing file does not stop the run: the failure is recorded and an empty list returned.
    EXPECT_TRUE(file) << "everyday_readings.tsv is missing";
    std::vector<Reading> rows;
    std::string line;
    while (std::getline(file, line)) {
        if (line.empty() || line.front() == '#') continue;
        std::istringstream fields(line);
        Reading row;
        // Fields are split at tabs; a row with too few leaves the rest empty, and text after a
        // third tab is ignored.
        std::getline(fields, row.language, '\t');
        std::getline(fields, row.written, '\t');
        std::getline(fields, row.heard, '\t');
        rows.push_back(std::move(row));
    }
    return rows;
}

TEST(EverydayReadings, EachVoiceReadsEverydaySentencesAsAListenerExpects) {
    const std::vector<Reading> rows = readings();
    std::map<std::string, int> total;
    std::map<std::string, int> heard;
    for (const Reading& row : rows) {
        const std::string said = handedOn(row.language, row.written);
        ++total[row.language];
        if (spoken(said) == spoken(row.heard)) {
            ++heard[row.language];
        } else {
            ADD_FAILURE() << row.language << ": " << row.written << "\n  handed on: " << said
                          << "\n  expected:  " << row.heard;
        }
    }
    for (const auto& [language, count] : total) {
        // Adding or removing a row in the data file means changing this number, which holds for
        // each language found there.
        EXPECT_EQ(count, 30) << language;
        // Indexing heard inserts a zero for a language with no matching row, so it prints "0 of
        // 30".
        std::cout << language << ": " << heard[language] << " of " << count << " read as expected\n";
    }
}

}  // namespace
}  // namespace coravox

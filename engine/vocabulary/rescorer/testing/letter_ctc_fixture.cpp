/*
 * Builds a tiny letter-based CTC setup: a vocabulary, a matching tokenizer file and frames of log
 * probabilities in which chosen words can be spoken. letterIds() fixes the numbering that
 * letterVocabulary() repeats and speak() writes into the frames, so the two must change together.
 * The fixture puts the tokenizer file where the default cache lookup points and hands out models
 * with the same vocabulary.
 */
#include "engine/vocabulary/rescorer/testing/letter_ctc_fixture.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "tests/support/temp_dir.h"

namespace coravox::boostingtest {

namespace fs = std::filesystem;

// Characters other than ASCII letters are dropped: "Cab" and "c-a-b" both give 1, 4, 2, 3, and an
// empty word gives just the boundary.
std::vector<std::int64_t> letterIds(std::string_view word) {
    std::vector<std::int64_t> ids{1};
    for (const char c : word) {
        const char lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        if (lower >= 'a' && lower <= 'z') ids.push_back(2 + (lower - 'a'));
    }
    return ids;
}

CtcModels::Vocabulary letterVocabulary() {
    CtcModels::Vocabulary vocabulary{{0, "<unk>"}, {1, "\u2581"}};
    for (char c = 'a'; c <= 'z'; ++c) vocabulary[2 + (c - 'a')] = std::string(1, c);
    return vocabulary;
}

std::string letterTokenizerJson() {
    nlohmann::json vocab = nlohmann::json::object();
    // Inverts the id-to-piece map instead of listing the pieces again, so the file and the models
    // agree on every id.
    for (const auto& [id, piece] : letterVocabulary()) vocab[piece] = id;
    const nlohmann::json metaspace{{"type", "Metaspace"}, {"replacement", "\u2581"}, {"prepend_scheme", "always"},
                                   {"split", true}};
    const nlohmann::json file{
        {"version", "1.0"},
        {"added_tokens", nlohmann::json::array({{{"id", 0}, {"content", "<unk>"}, {"special", true}}})},
        {"normalizer", {{"type", "Sequence"}, {"normalizers", nlohmann::json::array()}}},
        {"pre_tokenizer", metaspace},
        {"decoder", metaspace},
        {"model", {{"type", "BPE"}, {"unk_token", "<unk>"}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}},
    };
    return file.dump();
}

LogProbFrames quietFrames(std::size_t count) {
    LogProbFrames frames(count, std::vector<float>(kLetterColumns, -30.0f));
    for (auto& row : frames) row[static_cast<std::size_t>(kLetterBlank)] = 0.0f;
    return frames;
}

void speak(LogProbFrames& frames, std::string_view word, std::size_t start) {
    const std::vector<std::int64_t> ids = letterIds(word);
    // A word that runs past the last frame is cut off there; the frame count never grows.
    for (std::size_t i = 0; i < ids.size() && start + i < frames.size(); ++i) {
        auto& row = frames[start + i];
        // The blank has to drop, since its quiet value of 0 would still beat log 0.9, about
        // -0.105.
        row[static_cast<std::size_t>(kLetterBlank)] = -30.0f;
        row[static_cast<std::size_t>(ids[i])] = std::log(0.9f);
    }
}

// The member order matters: temp_ comes first, so its path exists when the variable is set, and
// the variable is restored before the folder object is destroyed. The tokenizer folder is looked
// up only after both are in place.
LetterCtcFixture::LetterCtcFixture(vocabtest::SyntheticCtcEncoder::Script script)
    : dataHome_("XDG_DATA_HOME", temp_.path().string()), encoder_(std::move(script)) {
    fs::create_directories(tokenizerFolder());
    testsupport::writeFile(tokenizerFolder() / "tokenizer.json", letterTokenizerJson());
}

fs::path LetterCtcFixture::tokenizerFolder() const {
    return CtcModels::defaultCacheDirectory(CtcModelVariant::ctc110m);
}

void LetterCtcFixture::removeTokenizer() const { fs::remove(tokenizerFolder() / "tokenizer.json"); }

CtcModels LetterCtcFixture::models() const {
    CtcModels models = vocabtest::makeCtcModels(mel_, encoder_);
    models.vocabulary = letterVocabulary();
    models.variant = CtcModelVariant::ctc110m;
    return models;
}

}  // namespace coravox::boostingtest

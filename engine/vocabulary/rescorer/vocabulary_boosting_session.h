#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/asr_result.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "engine/vocabulary/ctc/ctc_keyword_spotter.h"
#include "engine/vocabulary/ctc/ctc_models.h"
#include "engine/vocabulary/rescorer/vocabulary_rescorer.h"
#include "engine/vocabulary/terms/context_biasing_constants.h"
#include "engine/vocabulary/terms/custom_vocabulary.h"

namespace coravox {

// The session's log lines, made in one place so that their texts can be checked: the unified log
// hides message texts.
namespace VocabularyBoostingLines {
std::string tokenized(std::int64_t count);
std::string droppedTerm(std::string_view text);
std::string noUsableTerms();
std::string rescoringFailed(std::string_view description);
std::string noLogProbs();
std::string appliedReplacements(std::size_t count);
std::string replacement(std::string_view original, std::string_view replacement);
}  // namespace VocabularyBoostingLines

// Everything one vocabulary needs to correct finished transcripts: the terms with their CTC ids,
// a keyword spotter over the CTC models, a rescorer and the thresholds of the vocabulary's size.
// A recogniser makes one per vocabulary and hands it each final transcript with its token
// timings and its 16 kHz mono audio. Immutable once made; rescore may run on several threads at
// once, as far as the CTC models allow.
class VocabularyBoostingSession {
public:
    // Gives the terms without CTC ids the ids of the tokenizer in the variant's default cache
    // folder (whatever folder the models came from) and builds the rescorer from that folder
    // too. Without `config` the rescorer takes VocabularyRescorer::Config::defaultConfig(). The
    // tokenizer's errors pass on unchanged; a vocabulary left without terms is no error.
    VocabularyBoostingSession(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                              std::optional<VocabularyRescorer::Config> config = std::nullopt);

    // A shared session as the unified recognisers make one: without `config`, itnDefaultConfig().
    static std::shared_ptr<const VocabularyBoostingSession> forRecogniser(
        const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
        const std::optional<VocabularyRescorer::Config>& config);

    // The rescorer configuration recognisers pass when their caller gives none: the defaults
    // and environment overrides of Config::defaultConfig(), with the spotter-rescue floors fixed
    // at 0.30 and 0.50. Built once, from the process environment, on first use.
    static const VocabularyRescorer::Config& itnDefaultConfig();
    // The same preset read from `environment`, for hosts and tests.
    static VocabularyRescorer::Config itnDefaultConfig(const Environment& environment);

    // The usable vocabulary: every term carries CTC ids.
    const CustomVocabularyContext& vocabulary() const { return vocabulary_; }
    const CtcKeywordSpotter& spotter() const { return spotter_; }
    const VocabularyRescorer& rescorer() const { return rescorer_; }
    const ContextBiasingConstants::VocabSizeConfig& vocabSizeConfig() const { return vocabSizeConfig_; }

    // The transcript rescored with the CTC evidence of `audioSamples`, with the terms the spotter
    // heard; absent when there is nothing to report (no timings, no audio, no frames, or neither
    // a replacement nor a detection). Never fails: a spotter failure is logged and gives absent.
    std::optional<VocabularyRescorer::RescoreOutput> rescore(const std::string& text,
                                                             const std::vector<TokenTiming>& tokenTimings,
                                                             std::span<const float> audioSamples) const;

    // The texts of the detections in the order they start (equal starts keep their order), each
    // text once whatever its letter case, in the spelling heard first.
    static std::vector<std::string> detectedTerms(const std::vector<CtcKeywordSpotter::KeywordDetection>& detections);

private:
    // The folder is worked out once, from the variant alone.
    VocabularyBoostingSession(const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
                              std::optional<VocabularyRescorer::Config> config, const std::filesystem::path& ctcFolder);

    AppLogger logger_;
    CustomVocabularyContext vocabulary_;
    CtcKeywordSpotter spotter_;
    VocabularyRescorer rescorer_;
    ContextBiasingConstants::VocabSizeConfig vocabSizeConfig_;
};

}  // namespace coravox

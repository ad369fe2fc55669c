#include "engine/vocabulary/rescorer/vocabulary_boosting_session.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

namespace coravox {
namespace boosting_session {
namespace {

constexpr double kMarginSeconds = 0.5;

bool everyTermHasCtcIds(const CustomVocabularyContext& vocabulary) {
    return std::all_of(vocabulary.terms.begin(), vocabulary.terms.end(), [](const CustomVocabularyTerm& term) {
        return term.ctcTokenIds && !term.ctcTokenIds->empty();
    });
}

// The vocabulary with CTC ids for every term, tokenised from `folder` only when some term lacks them.
CustomVocabularyContext usableVocabulary(const AppLogger& logger, const CustomVocabularyContext& vocabulary,
                                         const std::filesystem::path& folder) {
    CustomVocabularyContext usable = vocabulary;
    if (!everyTermHasCtcIds(vocabulary)) {
        const std::shared_ptr<const CtcTokenizer> tokenizer = CtcTokenizer::load(folder);
        CtcTokenization tokenized = vocabulary.withCtcTokens(*tokenizer);
        logger.info("Tokenized " + std::to_string(tokenized.tokenizedCount) +
                    " vocabulary term(s) with the CTC tokenizer");
        for (const std::string& dropped : tokenized.droppedTerms) {
            logger.warning("Vocabulary term '" + dropped + "' produced no CTC tokens; dropped");
        }
        usable = std::move(tokenized.vocabulary);
    }
    if (usable.terms.empty()) {
        logger.warning("Vocabulary boosting configured with no usable terms; rescoring will be a no-op");
    }
    return usable;
}

}  // namespace
}  // namespace boosting_session

VocabularyBoostingSession::VocabularyBoostingSession(const CustomVocabularyContext& vocabulary,
                                                     const CtcModels& ctcModels,
                                                     std::optional<VocabularyRescorer::Config> config)
    : VocabularyBoostingSession(vocabulary, ctcModels, std::move(config),
                                CtcModels::defaultCacheDirectory(ctcModels.variant)) {}

VocabularyBoostingSession::VocabularyBoostingSession(const CustomVocabularyContext& vocabulary,
                                                     const CtcModels& ctcModels,
                                                     std::optional<VocabularyRescorer::Config> config,
                                                     const std::filesystem::path& ctcFolder)
    : logger_("VocabBoosting"),
      vocabulary_(boosting_session::usableVocabulary(logger_, vocabulary, ctcFolder)),
      spotter_(ctcModels, static_cast<std::int64_t>(ctcModels.vocabulary.size())),
      rescorer_(VocabularyRescorer::create(spotter_, vocabulary_,
                                           config ? *config : VocabularyRescorer::Config::defaultConfig(), ctcFolder)),
      vocabSizeConfig_(ContextBiasingConstants::rescorerConfig(static_cast<std::int64_t>(vocabulary_.terms.size()))) {}

VocabularyRescorer::Config VocabularyBoostingSession::itnDefaultConfig(const Environment& environment) {
    // The spotter-rescue floors are fixed whatever the environment says.
    const VocabularyRescorer::Config base = VocabularyRescorer::Config::fromEnvironment(environment);
    return VocabularyRescorer::Config(base.useAdaptiveThresholds(), base.referenceTokenCount(),
                                      base.shortTermCbwTaperPivot(), base.shortTermCbwTaperExponent(), 0.30f, 0.50f,
                                      base.spotterRescueEnabled());
}

const VocabularyRescorer::Config& VocabularyBoostingSession::itnDefaultConfig() {
    static const VocabularyRescorer::Config preset = itnDefaultConfig(processEnvironment());
    return preset;
}

std::vector<std::string> VocabularyBoostingSession::detectedTerms(
    const std::vector<CtcKeywordSpotter::KeywordDetection>& detections) {
    std::vector<const CtcKeywordSpotter::KeywordDetection*> ordered;
    ordered.reserve(detections.size());
    for (const auto& detection : detections) ordered.push_back(&detection);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->startTime < b->startTime; });
    std::vector<std::string> texts;
    std::set<std::string> seen;
    for (const auto* detection : ordered) {
        if (seen.insert(detection->term.textLowercased).second) texts.push_back(detection->term.text);
    }
    return texts;
}

std::optional<VocabularyRescorer::RescoreOutput> VocabularyBoostingSession::rescore(
    const std::string& text, const std::vector<TokenTiming>& tokenTimings, std::span<const float> audioSamples) const {
    if (tokenTimings.empty() || audioSamples.empty()) return std::nullopt;

    CtcKeywordSpotter::SpotKeywordsResult spotted;
    try {
        spotted = spotter_.spotKeywordsWithLogProbs(audioSamples, vocabulary_, std::nullopt);
    } catch (...) {
        logger_.warning("Vocabulary rescoring failed: " + describeError(std::current_exception()));
        return std::nullopt;
    }
    if (spotted.logProbs.empty()) {
        logger_.debug("Vocabulary rescoring skipped: no log probs from CTC");
        return std::nullopt;
    }

    const float minSimilarity = std::max(vocabSizeConfig_.minSimilarity, vocabulary_.minSimilarity);
    VocabularyRescorer::RescoreOutput output =
        rescorer_.ctcTokenRescore(text, tokenTimings, spotted.logProbs, spotted.frameDuration, vocabSizeConfig_.cbw,
                                  boosting_session::kMarginSeconds, minSimilarity);
    std::vector<std::string> detected = detectedTerms(spotted.detections);

    if (!output.wasModified) {
        if (detected.empty()) return std::nullopt;
        return VocabularyRescorer::RescoreOutput{text, std::move(output.replacements), false, std::move(detected)};
    }
    logger_.info("Vocabulary rescoring applied " + std::to_string(output.replacements.size()) + " replacement(s)");
    for (const auto& replacement : output.replacements) {
        if (!replacement.shouldReplace) continue;
        logger_.debug("  '" + replacement.originalWord + "' \u2192 '" + replacement.replacementWord.value_or("") + "'");
    }
    output.detectedTerms = std::move(detected);
    return output;
}

}  // namespace coravox

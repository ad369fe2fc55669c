/*
 * Prepares a vocabulary once, at construction, and then corrects transcripts against it.
 * Construction fills in missing CTC ids, then builds the keyword spotter, the rescorer and the
 * size-dependent thresholds over the resulting vocabulary, so later steps work on the same terms.
 * A call to rescore sends the audio through the spotter, hands the resulting log probs and frame
 * duration to the rescorer, and joins the spotter's detections to the rescorer's output. Tokenizer
 * errors leave the constructor, while a spotter failure during rescoring becomes a log line and an
 * absent result.
 */
#include "engine/vocabulary/rescorer/vocabulary_boosting_session.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <set>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

namespace coravox {

namespace VocabularyBoostingLines {

std::string tokenized(std::int64_t count) {
    return "Tokenized " + std::to_string(count) + " vocabulary term(s) with the CTC tokenizer";
}
std::string droppedTerm(std::string_view text) {
    return "Vocabulary term '" + std::string(text) + "' produced no CTC tokens; dropped";
}
std::string noUsableTerms() { return "Vocabulary boosting configured with no usable terms; rescoring will be a no-op"; }
std::string rescoringFailed(std::string_view description) {
    return "Vocabulary rescoring failed: " + std::string(description);
}
std::string noLogProbs() { return "Vocabulary rescoring skipped: no log probs from CTC"; }
std::string appliedReplacements(std::size_t count) {
    return "Vocabulary rescoring applied " + std::to_string(count) + " replacement(s)";
}
std::string replacement(std::string_view original, std::string_view replacement) {
    return "  '" + std::string(original) + "' \u2192 '" + std::string(replacement) + "'";
}

}  // namespace VocabularyBoostingLines

namespace boosting_session {
namespace {

constexpr double kMarginSeconds = 0.5;

// True for an empty vocabulary as well, so no tokenizer is loaded for it here. An id list that is
// present but empty counts as missing.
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
        // One term without ids is enough to need the folder's tokenizer. A load error passes
        // through the constructor to the caller, since there is no catch on the way.
        const std::shared_ptr<const CtcTokenizer> tokenizer = CtcTokenizer::load(folder);
        CtcTokenization tokenized = vocabulary.withCtcTokens(*tokenizer);
        logger.info(VocabularyBoostingLines::tokenized(tokenized.tokenizedCount));
        for (const std::string& dropped : tokenized.droppedTerms) {
            logger.warning(VocabularyBoostingLines::droppedTerm(dropped));
        }
        usable = std::move(tokenized.vocabulary);
    }
    // Tested after both paths, so it covers a vocabulary that came in empty and one whose terms
    // were all dropped by the tokenizer.
    if (usable.terms.empty()) {
        logger.warning(VocabularyBoostingLines::noUsableTerms());
    }
    return usable;
}

}  // namespace
}  // namespace boosting_session

// Resolves the folder a single time so that the term ids and the rescorer's tokenizer come from
// the same place.
VocabularyBoostingSession::VocabularyBoostingSession(const CustomVocabularyContext& vocabulary,
                                                     const CtcModels& ctcModels,
                                                     std::optional<VocabularyRescorer::Config> config)
    : VocabularyBoostingSession(vocabulary, ctcModels, std::move(config),
                                CtcModels::defaultCacheDirectory(ctcModels.variant)) {}

// Members are initialised in the order the class declares them, and that order matters:
// usableVocabulary logs through logger_, the rescorer takes spotter_ and vocabulary_, and the
// thresholds count the terms left after dropping. The spotter's blank id is the size of the model
// vocabulary, one past the last index: 30 tokens numbered 0 to 29 would put the blank at 30.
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

std::shared_ptr<const VocabularyBoostingSession> VocabularyBoostingSession::forRecogniser(
    const CustomVocabularyContext& vocabulary, const CtcModels& ctcModels,
    const std::optional<VocabularyRescorer::Config>& config) {
    // The argument of value_or is evaluated even when a config is given, so the first call builds
    // the static preset either way.
    return std::make_shared<const VocabularyBoostingSession>(vocabulary, ctcModels, config.value_or(itnDefaultConfig()));
}

VocabularyRescorer::Config VocabularyBoostingSession::itnDefaultConfig(const Environment& environment) {
    // The spotter-rescue floors are fixed whatever the environment says.
    const VocabularyRescorer::Config base = VocabularyRescorer::Config::fromEnvironment(environment);
    // The arguments are positional. The fifth and sixth are the rescue floors for single-word and
    // multi-word terms; both are floats, so the compiler would not notice them swapped.
    return VocabularyRescorer::Config(base.useAdaptiveThresholds(), base.referenceTokenCount(),
                                      base.shortTermCbwTaperPivot(), base.shortTermCbwTaperExponent(), 0.30f, 0.50f,
                                      base.spotterRescueEnabled());
}

const VocabularyRescorer::Config& VocabularyBoostingSession::itnDefaultConfig() {
    // Initialised once, even under concurrent first calls; later changes to the environment have
    // no effect on it.
    static const VocabularyRescorer::Config preset = itnDefaultConfig(processEnvironment());
    return preset;
}

std::vector<std::string> VocabularyBoostingSession::detectedTerms(
    const std::vector<CtcKeywordSpotter::KeywordDetection>& detections) {
    // Sorts pointers into the caller's list, which avoids copying detections and stays valid
    // because the list outlives the call.
    std::vector<const CtcKeywordSpotter::KeywordDetection*> ordered;
    ordered.reserve(detections.size());
    for (const auto& detection : detections) ordered.push_back(&detection);
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto* a, const auto* b) { return a->startTime < b->startTime; });
    std::vector<std::string> texts;
    std::set<std::string> seen;
    for (const auto* detection : ordered) {
        // The lowercased text is the key, but the original spelling is what gets returned. Since
        // the list is already sorted, the spelling kept is that of the earliest start.
        if (seen.insert(detection->term.textLowercased).second) texts.push_back(detection->term.text);
    }
    return texts;
}

std::optional<VocabularyRescorer::RescoreOutput> VocabularyBoostingSession::rescore(
    const std::string& text, const std::vector<TokenTiming>& tokenTimings, std::span<const float> audioSamples) const {
    // Returns before the models run, which are the costly part.
    if (tokenTimings.empty() || audioSamples.empty()) return std::nullopt;

    CtcKeywordSpotter::SpotKeywordsResult spotted;
    try {
        spotted = spotter_.spotKeywordsWithLogProbs(audioSamples, vocabulary_, std::nullopt);
    } catch (...) {
        logger_.warning(VocabularyBoostingLines::rescoringFailed(describeError(std::current_exception())));
        return std::nullopt;
    }
    // Having no frames is not treated as a failure, hence a debug line and not a warning.
    if (spotted.logProbs.empty()) {
        logger_.debug(VocabularyBoostingLines::noLogProbs());
        return std::nullopt;
    }

    // The stricter floor wins. With 11 terms the size gives 0.55: a vocabulary asking for 0.70
    // gets 0.70, one asking for 0.40 still gets 0.55.
    const float minSimilarity = std::max(vocabSizeConfig_.minSimilarity, vocabulary_.minSimilarity);
    VocabularyRescorer::RescoreOutput output =
        rescorer_.ctcTokenRescore(text, tokenTimings, spotted.logProbs, spotted.frameDuration, vocabSizeConfig_.cbw,
                                  boosting_session::kMarginSeconds, minSimilarity);
    std::vector<std::string> detected = detectedTerms(spotted.detections);

    if (!output.wasModified) {
        if (detected.empty()) return std::nullopt;
        // Returns the caller's text untouched, because the rescorer's own text is rebuilt from
        // words and may differ in spacing.
        return VocabularyRescorer::RescoreOutput{text, std::move(output.replacements), false, std::move(detected)};
    }
    logger_.info(VocabularyBoostingLines::appliedReplacements(output.replacements.size()));
    for (const auto& replacement : output.replacements) {
        if (!replacement.shouldReplace) continue;
        logger_.debug(VocabularyBoostingLines::replacement(replacement.originalWord,
                                                          replacement.replacementWord.value_or("")));
    }
    output.detectedTerms = std::move(detected);
    return output;
}

}  // namespace coravox

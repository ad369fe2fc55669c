// Custom vocabulary on the multilingual stream: the bias built from the terms, the token choice it
// steers, and the diagnostic line for every step where it changed the choice.

#include <unistd.h>

#include <cerrno>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/foundation/text/number_text.h"
#include "engine/multilingual/multilingual_logits_argmax.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/model_loader.h"

namespace coravox {

using platform::ml::MultiArray;

namespace {

constexpr std::string_view kVocabularyNeedsLogits =
    "Custom vocabulary requires a logits-producing step decoder, but only the fused-argmax "
    "(decoder_joint_argmax) asset is loaded. Vocabulary biasing is DISABLED. Ship the "
    "decoder_joint_noencproj or decoder_joint asset to enable it.";
constexpr std::string_view kVocabularyLoadedDecoderJoint =
    "Loaded decoder_joint for custom vocabulary \u2014 the fused-argmax (B2) path exposes no logits, "
    "so biased decoding uses B1";
constexpr std::string_view kVocabularyNoUsableTerms = "Custom vocabulary: no usable terms after length/weight guards";
constexpr std::string_view kVocabularyPrefersLogits =
    "Custom vocabulary active: preferring the logits-producing step decoder over the fused-argmax "
    "(decoder_joint_argmax) asset so emissions can be biased";

// The switch is read together with the environment it was read from; only the test hook
// replaces the reader.
struct BiasFlipSwitch {
    // Guards the two fields below. It belongs to the process-wide switch and not to a manager, and
    // it is not recursive, so an environment reader must not call back into the functions that
    // take it.
    std::mutex mutex;
    Environment environment = processEnvironment();
    // Empty until the first question, then it holds the answer. A later change of the variable has
    // no effect until the test hook clears it.
    std::optional<bool> enabled;
};

BiasFlipSwitch& biasFlipSwitch() {
    // Built on first use, which the language makes safe even when several threads arrive together.
    static BiasFlipSwitch state;
    return state;
}

// Only text is folded, so lowerWord has to be lower case already: "FALSE" matches "false", but
// nothing would match "False". Folding by hand keeps the result independent of the locale.
bool asciiEqualsIgnoringCase(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lowerWord[i]) return false;
    }
    return true;
}

// One write, repeated only for what an interrupted or partial write left.
void writeToStandardError(const std::string& text) {
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(STDERR_FILENO, data, left);
        if (written < 0) {
            // An interrupted write wrote nothing, so data and left are unchanged and the same
            // bytes are tried again. Any other error drops the rest of the line, because a
            // diagnostic must not disturb decoding.
            if (errno == EINTR) continue;
            return;
        }
        data += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

void StreamingNemotronMultilingualAsrManager::setCustomVocabulary(std::vector<CustomVocabularyTerm> terms) {
    std::lock_guard lock(mutex_);
    // The terms are stored before the rebuild and stay stored even if no bias can be made now, for
    // instance without a tokenizer, so a later rebuild can still use them. An empty list switches
    // the bias off.
    vocabularyTerms_ = std::move(terms);
    rebuildVocabularyBiasLocked();
}

// Must be called with mutex_ held. Whichever way it returns, vocabularyBias_ is either built from
// the current terms or empty, so a bias from earlier terms does not linger.
void StreamingNemotronMultilingualAsrManager::rebuildVocabularyBiasLocked() {
    if (vocabularyTerms_.empty() || !tokenizer_) {
        vocabularyBias_.reset();
        return;
    }

    // True only if the fused-argmax model is the sole way to decode. The split pair counts as a
    // source of logits only when both decoder_ and joint_ are there.
    const bool onlyArgmaxDecoder =
        !decoderJointNoEncProj_ && decoderJointArgmax_ && !decoderJoint_ && !(decoder_ && joint_);
    if (onlyArgmaxDecoder) {
        // Biasing needs logits, which the fused-argmax model never exposes: bring in the fused
        // model that has them, from the folder the models came from.
        if (!decoderJoint_ && modelDirectory_) {
            // A failed load is caught here so that it costs the vocabulary and not the call. The
            // check below then finds no decoder_joint, clears the bias and logs the error. A file
            // that is simply absent takes the same way without the warning.
            try {
                const auto location =
                    loadModelFileLocked(*modelDirectory_, "decoder_joint.mlmodelc", "decoder_joint.mlpackage");
                if (location) {
                    decoderJoint_ = platform::ml::loadModel(*location, mlConfiguration_);
                    decoderJointPredictionOptions_ = makeOutputBackedOptions(decoderJoint_);
                    logger_.info(kVocabularyLoadedDecoderJoint);
                }
            } catch (const std::exception& error) {
                logger_.warning("Custom vocabulary: failed to load decoder_joint from " + modelDirectory_->string() +
                                ": " + error.what());
            }
        }
        if (!decoderJoint_) {
            vocabularyBias_.reset();
            logger_.error(kVocabularyNeedsLogits);
            return;
        }
    }

    std::int64_t overweight = 0;
    for (const auto& term : vocabularyTerms_) {
        // Counts for the warning alone; the terms go to make as they are. A weight equal to the
        // maximum is not counted.
        if (term.weight && *term.weight > NemotronVocabularyBias::kMaxWeight) ++overweight;
    }
    if (overweight > 0) {
        logger_.warning("Custom vocabulary: " + std::to_string(overweight) + " term(s) with weight > " +
                        floatTextWithPoint(NemotronVocabularyBias::kMaxWeight) + " use the " +
                        floatTextWithPoint(NemotronVocabularyBias::kDefaultBoost) +
                        " default instead (a weight that large is a CTC rescoring value, not a per-token "
                        "logit bonus)");
    }

    // The tokenizer's own entries, not every id the metadata's size names: that size may be
    // anything up to 2^63, the file is bounded.
    std::unordered_map<std::int64_t, std::string> vocabulary;
    for (const auto& [id, piece] : tokenizer_->base().idToToken()) {
        // Ids outside 0 to vocabSize - 1 are left out. With a vocabSize of 7, ids 0 to 6 stay and
        // 7 does not.
        if (id >= 0 && id < config_.vocabSize) vocabulary.emplace(id, piece);
    }
    vocabularyBias_ =
        NemotronVocabularyBias::make(vocabularyTerms_, vocabulary, NemotronVocabularyBias::kDefaultBoost);

    // make may find nothing it can use, which leaves the bias empty. The other message is for an
    // argmax model that has a logits-producing one beside it, whether present from the start or
    // loaded above.
    if (!vocabularyBias_) {
        logger_.warning(kVocabularyNoUsableTerms);
    } else if (!decoderJointNoEncProj_ && decoderJointArgmax_) {
        logger_.info(kVocabularyPrefersLogits);
    }
}

bool StreamingNemotronMultilingualAsrManager::vocabularyBiasActive() const {
    std::lock_guard lock(mutex_);
    return vocabularyBiasActiveLocked();
}

bool StreamingNemotronMultilingualAsrManager::vocabularyBiasActiveLocked() const {
    return vocabularyBias_ && (decoderJoint_ || (decoder_ && joint_));
}

std::int64_t StreamingNemotronMultilingualAsrManager::biasedArgmaxLocked(const MultiArray& logits) {
    // logitsScratch_ is a member reused from step to step, which is one reason why mutex_ must be
    // held here.
    return biasedArgmaxLocked(denseLogits(logits, logitsScratch_));
}

std::int64_t StreamingNemotronMultilingualAsrManager::biasedArgmaxLocked(std::span<const float> logits) {
    const std::int64_t argmax = logitsArgmax(logits, config_.blankIdx);
    if (!vocabularyBias_) return argmax;
    const auto& candidates = vocabularyBias_->candidates();
    if (candidates.empty()) return argmax;

    const auto count = static_cast<std::int64_t>(logits.size());
    // A row without a usable maximum chose the blank, which may lie outside it.
    const float argmaxLogit = argmax >= 0 && argmax < count ? logits[static_cast<std::size_t>(argmax)]
                                                            : std::numeric_limits<float>::lowest();
    std::int64_t best = argmax;
    float bestScore = argmaxLogit;
    float bestLogit = argmaxLogit;
    for (const auto& candidate : candidates) {
        // Keeps the index below inside the row, since the candidates come from the vocabulary and
        // the row length from the model.
        if (candidate.tokenId < 0 || candidate.tokenId >= count) continue;
        const float logit = logits[static_cast<std::size_t>(candidate.tokenId)];
        const float score = logit + candidate.boost;
        // Strictly greater, so a tie keeps the earlier choice and in particular the plain maximum.
        // A NaN score compares false and can never win.
        if (score > bestScore) {
            best = candidate.tokenId;
            bestScore = score;
            bestLogit = logit;
        }
    }
    // The raw logits are passed, without the boost, so the line shows the gap that the boost had
    // to close, such as 5.0 against 4.2.
    if (best != argmax) logBiasFlipLocked(argmaxLogit, bestLogit, argmax, best);
    return best;
}

void StreamingNemotronMultilingualAsrManager::logBiasFlipLocked(float argmaxLogit, float chosenLogit,
                                                                std::int64_t argmaxId, std::int64_t chosenId) const {
    // Asked first, so that with logging off no piece is looked up and no text is built during
    // decoding.
    if (!biasFlipLoggingEnabled()) return;
    auto pieceText = [this](std::int64_t id) -> std::string {
        // A question mark stands in when there is no tokenizer or the id has no piece, so the line
        // is written in any case.
        if (!tokenizer_) return "?";
        auto piece = tokenizer_->rawToken(id);
        return piece ? std::move(*piece) : std::string("?");
    };
    const std::string from = argmaxId == config_.blankIdx ? std::string("<blank>") : pieceText(argmaxId);
    const std::string to = pieceText(chosenId);
    writeToStandardError("bias-flip: '" + from + "'(" + floatTextWithPoint(argmaxLogit) + ") -> '" + to + "'(" +
                         floatTextWithPoint(chosenLogit) + ")\n");
}

std::int64_t StreamingNemotronMultilingualAsrManager::multiArrayArgmax(const MultiArray& logits, std::int64_t none) {
    // A scratch buffer of its own keeps this free of any manager's state, so it needs no lock. The
    // value of none is returned for a row without a usable maximum.
    std::vector<float> scratch;
    return logitsArgmax(denseLogits(logits, scratch), none);
}

bool StreamingNemotronMultilingualAsrManager::biasFlipLoggingEnabled() {
    BiasFlipSwitch& state = biasFlipSwitch();
    std::lock_guard lock(state.mutex);
    if (!state.enabled) {
        const std::optional<std::string> value = state.environment("CORAVOX_BIAS_LOG");
        // Unset, empty, "0" and "false" in any mix of cases mean off. Everything else means on,
        // even "no".
        state.enabled = value && !value->empty() && *value != "0" && !asciiEqualsIgnoringCase(*value, "false");
    }
    return *state.enabled;
}

void StreamingNemotronMultilingualAsrManager::resetBiasFlipLoggingForTesting(const Environment& environment) {
    BiasFlipSwitch& state = biasFlipSwitch();
    std::lock_guard lock(state.mutex);
    state.environment = environment;
    // Dropping the remembered answer makes the next question read the new environment; replacing
    // the reader alone would change nothing once an answer had been stored.
    state.enabled.reset();
}

}  // namespace coravox

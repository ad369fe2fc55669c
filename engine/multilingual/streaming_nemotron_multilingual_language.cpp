/*
 * Chooses the prompt id and language a streaming session decodes with, and can prime the decoder
 * with that language's tag token. The methods without the Locked suffix take mutex_, and the
 * Locked ones expect the caller to hold it. Seeding runs one decoder prediction over the tag and
 * then replaces hState_, cState_ and lastToken_, so decoding continues as if the tag had just been
 * emitted. A successful seed also counts as a detected language, and a language already recorded
 * is not overwritten.
 */
#include <string>
#include <utility>

#include "engine/foundation/core/asr_error.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "platform/ml/feature_provider.h"

namespace coravox {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;
using platform::ml::PredictionOptions;

void StreamingNemotronMultilingualAsrManager::setLanguage(std::optional<std::string> languageCode) {
    std::lock_guard lock(mutex_);
    // The lookup and the range check come before the assignments, so an exception from either
    // leaves the earlier prompt and language in force.
    const std::int32_t prompt = checkedInt32(config_.promptId(languageCode), "prompt id");
    currentPromptId_ = prompt;
    currentLanguageCode_ = std::move(languageCode);
    logger_.info(
        "Prompt id set to " + std::to_string(prompt) + " for language " + currentLanguageCode_.value_or("auto"));
    if (!useForcedPrefix_) return;
    try {
        // The lock is already held, so the Locked variant is needed. A failing seed is logged and
        // swallowed, while the new prompt and language stay applied.
        seedForcedPrefixLocked();
    } catch (...) {
        logger_.error("Forced prefix seeding failed: " + describeError(std::current_exception()));
    }
}

void StreamingNemotronMultilingualAsrManager::setForcedPrefix(bool enabled) {
    std::lock_guard lock(mutex_);
    // Turning the switch off does not undo an earlier seed: the decoder states and last token keep
    // their values. Turning it on seeds at once from the current language.
    useForcedPrefix_ = enabled;
    logger_.info(std::string("Forced prefix ") + (enabled ? "enabled" : "disabled"));
    if (!enabled) return;
    try {
        seedForcedPrefixLocked();
    } catch (...) {
        logger_.error("Forced prefix seeding failed: " + describeError(std::current_exception()));
    }
}

bool StreamingNemotronMultilingualAsrManager::forcedPrefixEnabled() const {
    std::lock_guard lock(mutex_);
    return useForcedPrefix_;
}

void StreamingNemotronMultilingualAsrManager::setPromptId(std::int64_t promptId) {
    const std::int32_t prompt = checkedInt32(promptId, "prompt id");
    std::lock_guard lock(mutex_);
    // Only the id changes. currentLanguageCode_ stays, so a later seed still uses the tag of the
    // language given to setLanguage.
    currentPromptId_ = prompt;
}

std::int64_t StreamingNemotronMultilingualAsrManager::promptId() const {
    std::lock_guard lock(mutex_);
    return currentPromptId_;
}

std::optional<std::string> StreamingNemotronMultilingualAsrManager::detectedLanguage() const {
    std::lock_guard lock(mutex_);
    return firstDetectedLanguage_;
}

void StreamingNemotronMultilingualAsrManager::seedForcedPrefix() {
    std::lock_guard lock(mutex_);
    // Exceptions from the decoder reach the caller here, unlike in setLanguage and
    // setForcedPrefix, which log them.
    seedForcedPrefixLocked();
}

void StreamingNemotronMultilingualAsrManager::seedForcedPrefixLocked() {
    // Fused-only model sets have no bare decoder to feed the tag through.
    if (!useForcedPrefix_ || !currentLanguageCode_ || !tokenizer_ || !decoder_ || !hState_ || !cState_) return;
    const std::string code = *currentLanguageCode_;
    const std::optional<std::int64_t> tag = tokenizer_->langTagTokenId(code);
    if (!tag) {
        logger_.info("Forced prefix: no lang-tag token for " + code + "; skipping seed");
        return;
    }
    // Checked before the prediction, so that an id the field cannot hold changes nothing.
    const std::int32_t tagId = checkedInt32(*tag, "language tag id");

    MultiArray token({1, 1}, MultiArrayDataType::int32);
    token.setValue(0, tagId);
    MultiArray tokenLength({1}, MultiArrayDataType::int32);
    tokenLength.setValue(0, 1);
    const DictionaryFeatureProvider input(
        {{"token", token}, {"token_length", tokenLength}, {"h_in", *hState_}, {"c_in", *cState_}});
    const auto output = decoder_->prediction(input, PredictionOptions{});

    // Both outputs are collected before either member is replaced, so a missing one leaves the old
    // state pair intact.
    std::optional<MultiArray> h;
    std::optional<MultiArray> c;
    if (const auto value = output->featureValue("h_out")) h = value->multiArrayValue();
    if (const auto value = output->featureValue("c_out")) c = value->multiArrayValue();
    if (!h || !c) {
        logger_.warning("Forced prefix: decoder did not return h_out/c_out; skipping");
        return;
    }
    hState_ = std::move(h);
    cState_ = std::move(c);
    lastToken_ = tagId;
    recordDetectedLanguageLocked(code);
    logger_.info("Forced prefix: seeded decoder with lang-tag token id " + std::to_string(tagId) + " for " + code);
}

void StreamingNemotronMultilingualAsrManager::recordDetectedLanguage(std::string languageCode) {
    std::lock_guard lock(mutex_);
    recordDetectedLanguageLocked(std::move(languageCode));
}

void StreamingNemotronMultilingualAsrManager::recordDetectedLanguageLocked(std::string languageCode) {
    // The first value wins: after "en" is recorded, a later "de" is dropped.
    if (!firstDetectedLanguage_) firstDetectedLanguage_ = std::move(languageCode);
}

}  // namespace coravox

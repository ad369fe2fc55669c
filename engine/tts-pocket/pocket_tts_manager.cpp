/*
 * Guards a shared model store behind an initialized flag and passes synthesis, session and voice
 * cloning requests on. initialize must succeed before synthesis or sessions are accepted: these
 * first go through admit, which checks the flag and picks the voice name under the mutex. Voice
 * lookup and synthesis then run with the mutex released, so long work does not block other
 * callers. Cloning skips the flag and goes to the store directly, and its voice data fits the
 * overloads that take PocketTtsVoiceData.
 */
#include "engine/tts-pocket/pocket_tts_manager.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "engine/tts-pocket/pocket_tts_file_replace.h"
#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_synthesizer.h"
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"

namespace coravox {

namespace fs = std::filesystem;

// The language goes to the store and is also kept here, because every synthesis and session call
// passes it on again. Loading is requested in initialize, not here.
PocketTtsManager::PocketTtsManager(std::string defaultVoice, PocketTtsLanguage language,
                                   std::optional<fs::path> directory, PocketTtsPrecision precision,
                                   PocketTtsModelPlacement placement, PocketTtsComputeUnits computeUnits,
                                   ModelHub::TransferContext transferContext)
    : logger_("PocketTtsManager"),
      modelStore_(std::make_shared<PocketTtsModelStore>(language, std::move(directory), precision, placement,
                                                         computeUnits)),
      language_(language),
      transferContext_(std::move(transferContext)),
      defaultVoice_(std::move(defaultVoice)) {}

// The answer can be out of date as soon as the lock is released, so admit checks the flag again
// for itself.
bool PocketTtsManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return isInitialized_;
}

void PocketTtsManager::initialize() {
    // The load waits for downloads: the manager stays free meanwhile.
    modelStore_->loadIfNeeded(transferContext_);
    {
        // Reached only when the load did not throw, so a failed load leaves the flag as it was.
        // The inner block releases the mutex before logging.
        std::lock_guard lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("PocketTtsManager initialized");
}

// The pointer tells three cases apart. Null means the caller brings its own voice data and no name
// is needed, a pointer to an empty optional selects the default voice, and a pointer to a value
// selects that name. Flag and default voice are read under one lock, so a cleanup or
// setDefaultVoice on another thread falls wholly before or after the admission.
PocketTtsManager::Call PocketTtsManager::admit(const std::optional<std::string>* voice) const {
    std::lock_guard lock(mutex_);
    if (!isInitialized_) throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
    Call call{modelStore_, {}};
    if (voice != nullptr) call.voice = voice->has_value() ? **voice : defaultVoice_;
    return call;
}

// Needs a Call admitted with a non-null voice pointer, since otherwise no name was filled in. Runs
// without the mutex, so a slow lookup does not hold up other callers.
PocketTtsVoiceData PocketTtsManager::namedVoice(const Call& call) const {
    return call.store->voiceData(call.voice, transferContext_);
}

// Common path of the calls that take a voice name and return finished audio. Admission comes
// first, so an uninitialized manager throws before any voice is looked up.
PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeNamed(std::string_view text,
                                                                        const std::optional<std::string>& voice,
                                                                        float temperature, bool deEss,
                                                                        std::int64_t maxTokensPerChunk) {
    const Call call = admit(&voice);
    const PocketTtsVoiceData voiceData = namedVoice(call);
    return PocketTtsSynthesizer::synthesize(call.store, text, voiceData, temperature, std::nullopt, deEss,
                                            maxTokensPerChunk, language_);
}

PocketTtsManager::WavData PocketTtsManager::synthesize(std::string_view text, const std::optional<std::string>& voice,
                                                       float temperature, bool deEss,
                                                       std::int64_t maxTokensPerChunk) {
    return synthesizeNamed(text, voice, temperature, deEss, maxTokensPerChunk).audio;
}

// The caller supplies the voice, so admit gets null and neither the default voice nor the store's
// voice lookup is involved.
PocketTtsManager::WavData PocketTtsManager::synthesize(std::string_view text, const PocketTtsVoiceData& voiceData,
                                                       float temperature, bool deEss,
                                                       std::int64_t maxTokensPerChunk) {
    const Call call = admit(nullptr);
    return PocketTtsSynthesizer::synthesize(call.store, text, voiceData, temperature, std::nullopt, deEss,
                                            maxTokensPerChunk, language_)
        .audio;
}

// Returns the whole result, where synthesize keeps just its audio.
PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeDetailed(std::string_view text,
                                                                           const std::optional<std::string>& voice,
                                                                           float temperature, bool deEss,
                                                                           std::int64_t maxTokensPerChunk) {
    return synthesizeNamed(text, voice, temperature, deEss, maxTokensPerChunk);
}

// Admission and voice lookup happen during this call, so their errors are thrown here and not
// while the stream is read. Unlike the calls that return finished audio, it has no deEss switch.
PocketTtsSynthesizer::FrameStream PocketTtsManager::synthesizeStreaming(std::string_view text,
                                                                        const std::optional<std::string>& voice,
                                                                        float temperature,
                                                                        std::int64_t maxTokensPerChunk) {
    const Call call = admit(&voice);
    const PocketTtsVoiceData voiceData = namedVoice(call);
    return PocketTtsSynthesizer::synthesizeStreaming(call.store, text, voiceData, temperature, std::nullopt,
                                                     maxTokensPerChunk, language_);
}

PocketTtsSynthesizer::FrameStream PocketTtsManager::synthesizeStreaming(std::string_view text,
                                                                        const PocketTtsVoiceData& voiceData,
                                                                        float temperature,
                                                                        std::int64_t maxTokensPerChunk) {
    const Call call = admit(nullptr);
    return PocketTtsSynthesizer::synthesizeStreaming(call.store, text, voiceData, temperature, std::nullopt,
                                                     maxTokensPerChunk, language_);
}

// The voice is resolved once, when the session is made, so a later setDefaultVoice does not change
// it. The seed is passed on as given, empty included.
std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const std::optional<std::string>& voice,
                                                                float temperature, std::optional<std::uint64_t> seed) {
    const Call call = admit(&voice);
    const PocketTtsVoiceData voiceData = namedVoice(call);
    return PocketTtsSynthesizer::makeSession(call.store, voiceData, temperature, seed, language_);
}

std::shared_ptr<PocketTtsSession> PocketTtsManager::makeSession(const PocketTtsVoiceData& voiceData,
                                                                float temperature, std::optional<std::uint64_t> seed) {
    const Call call = admit(nullptr);
    return PocketTtsSynthesizer::makeSession(call.store, voiceData, temperature, seed, language_);
}

// The audio is complete before the file is touched, so an error in synthesis leaves an existing
// output file as it was.
void PocketTtsManager::synthesizeToFile(std::string_view text, const fs::path& outputFile,
                                        const std::optional<std::string>& voice, float temperature, bool deEss,
                                        std::int64_t maxTokensPerChunk) {
    const WavData audio = synthesize(text, voice, temperature, deEss, maxTokensPerChunk);
    // The view borrows the bytes of `audio`, which stays alive until the function returns.
    PocketTtsFiles::replaceFile(
        outputFile, std::string_view(reinterpret_cast<const char*>(audio.data()), audio.size()), "output file");
    // Logs the file name without its directory, and only after the replacement has succeeded.
    logger_.notice("Saved synthesized audio to: " + outputFile.filename().string());
}

// Affects calls admitted from now on. The name is not checked here, so a wrong one is noticed only
// when a later call looks it up.
void PocketTtsManager::setDefaultVoice(std::string voice) {
    std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

// Only lowers the flag. The store is kept, so calls already admitted can go on with it, while new
// ones throw until initialize has run again.
void PocketTtsManager::cleanup() {
    std::lock_guard lock(mutex_);
    isInitialized_ = false;
}

bool PocketTtsManager::isVoiceCloningAvailable() const { return modelStore_->isMimiEncoderAvailable(); }

// The encoder is loaded on demand before it is used, so cloning does not depend on initialize.
// Speaking with the cloned voice still does.
PocketTtsVoiceData PocketTtsManager::cloneVoice(const fs::path& audioFile) {
    modelStore_->loadMimiEncoderIfNeeded(transferContext_);
    return modelStore_->cloneVoice(audioFile);
}

// Takes samples already in memory, with the same encoder load first.
PocketTtsVoiceData PocketTtsManager::cloneVoice(const Samples& samples) {
    modelStore_->loadMimiEncoderIfNeeded(transferContext_);
    return modelStore_->cloneVoice(samples);
}

void PocketTtsManager::saveClonedVoice(const PocketTtsVoiceData& voice, const fs::path& file) const {
    PocketTtsVoiceCloner::saveVoice(voice, file);
}

// Cloning comes first, so a failure there writes no file. If saving throws, the cloned voice is
// not returned either.
PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const fs::path& audioFile, const fs::path& file) {
    PocketTtsVoiceData voice = cloneVoice(audioFile);
    PocketTtsVoiceCloner::saveVoice(voice, file);
    return voice;
}

// Reads the file without the store or the initialized flag, so saved voices can be loaded before
// initialize.
PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const fs::path& file) const {
    return PocketTtsVoiceCloner::loadVoice(file);
}

}  // namespace coravox

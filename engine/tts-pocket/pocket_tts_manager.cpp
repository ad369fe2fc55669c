#include "engine/tts-pocket/pocket_tts_manager.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "engine/tts-pocket/pocket_tts_model_store.h"
#include "engine/tts-pocket/pocket_tts_synthesizer.h"
#include "engine/tts-pocket/pocket_tts_voice_cloner.h"
#include "platform/crypto/secure_random.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

[[noreturn]] void pocketManagerThrowErrno(int error, const std::string& what, const fs::path& path) {
    throw fs::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

// A name no other writer picks: the target's name behind a dot, then random hex.
fs::path pocketManagerTemporaryBeside(const fs::path& target) {
    static constexpr char hex[] = "0123456789abcdef";
    std::string suffix;
    for (const std::uint8_t byte : platform::secureRandomBytes(8)) {
        suffix += hex[byte >> 4];
        suffix += hex[byte & 0x0f];
    }
    return target.parent_path() / ("." + target.filename().string() + "." + suffix + ".tmp");
}

// Writes the bytes to a new file beside `target` (mode as the umask allows, like any written
// file), flushes it and renames it over the target, so a reader sees the old file or the new.
void pocketManagerReplaceFile(const fs::path& target, const std::vector<std::uint8_t>& bytes) {
    const fs::path temporary = pocketManagerTemporaryBeside(target);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) pocketManagerThrowErrno(errno, "Cannot create a file beside the output", temporary);
    const auto fail = [&](int error, const std::string& what) {
        ::close(fd);
        ::unlink(temporary.c_str());
        pocketManagerThrowErrno(error, what, target);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail(errno, "Cannot write the output file");
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) fail(errno, "Cannot flush the output file");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        pocketManagerThrowErrno(error, "Cannot write the output file", target);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        pocketManagerThrowErrno(error, "Cannot replace the output file", target);
    }
}

}  // namespace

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

bool PocketTtsManager::isAvailable() const {
    std::lock_guard lock(mutex_);
    return isInitialized_;
}

void PocketTtsManager::initialize() {
    // The load waits for downloads: the manager stays free meanwhile.
    modelStore_->loadIfNeeded(transferContext_);
    {
        std::lock_guard lock(mutex_);
        isInitialized_ = true;
    }
    logger_.notice("PocketTtsManager initialized");
}

PocketTtsManager::Call PocketTtsManager::admit(const std::optional<std::string>* voice) const {
    std::lock_guard lock(mutex_);
    if (!isInitialized_) throw PocketTTSError::modelNotFound("PocketTTS model not initialized");
    Call call{modelStore_, {}};
    if (voice != nullptr) call.voice = voice->has_value() ? **voice : defaultVoice_;
    return call;
}

PocketTtsVoiceData PocketTtsManager::namedVoice(const Call& call) const {
    return call.store->voiceData(call.voice, transferContext_);
}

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

PocketTtsManager::WavData PocketTtsManager::synthesize(std::string_view text, const PocketTtsVoiceData& voiceData,
                                                       float temperature, bool deEss,
                                                       std::int64_t maxTokensPerChunk) {
    const Call call = admit(nullptr);
    return PocketTtsSynthesizer::synthesize(call.store, text, voiceData, temperature, std::nullopt, deEss,
                                            maxTokensPerChunk, language_)
        .audio;
}

PocketTtsSynthesizer::SynthesisResult PocketTtsManager::synthesizeDetailed(std::string_view text,
                                                                           const std::optional<std::string>& voice,
                                                                           float temperature, bool deEss,
                                                                           std::int64_t maxTokensPerChunk) {
    return synthesizeNamed(text, voice, temperature, deEss, maxTokensPerChunk);
}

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

void PocketTtsManager::synthesizeToFile(std::string_view text, const fs::path& outputFile,
                                        const std::optional<std::string>& voice, float temperature, bool deEss,
                                        std::int64_t maxTokensPerChunk) {
    const WavData audio = synthesize(text, voice, temperature, deEss, maxTokensPerChunk);
    pocketManagerReplaceFile(outputFile, audio);
    logger_.notice("Saved synthesized audio to: " + outputFile.filename().string());
}

void PocketTtsManager::setDefaultVoice(std::string voice) {
    std::lock_guard lock(mutex_);
    defaultVoice_ = std::move(voice);
}

void PocketTtsManager::cleanup() {
    std::lock_guard lock(mutex_);
    isInitialized_ = false;
}

bool PocketTtsManager::isVoiceCloningAvailable() const { return modelStore_->isMimiEncoderAvailable(); }

PocketTtsVoiceData PocketTtsManager::cloneVoice(const fs::path& audioFile) {
    modelStore_->loadMimiEncoderIfNeeded(transferContext_);
    return modelStore_->cloneVoice(audioFile);
}

PocketTtsVoiceData PocketTtsManager::cloneVoice(const Samples& samples) {
    modelStore_->loadMimiEncoderIfNeeded(transferContext_);
    return modelStore_->cloneVoice(samples);
}

void PocketTtsManager::saveClonedVoice(const PocketTtsVoiceData& voice, const fs::path& file) const {
    PocketTtsVoiceCloner::saveVoice(voice, file);
}

PocketTtsVoiceData PocketTtsManager::cloneVoiceToFile(const fs::path& audioFile, const fs::path& file) {
    PocketTtsVoiceData voice = cloneVoice(audioFile);
    PocketTtsVoiceCloner::saveVoice(voice, file);
    return voice;
}

PocketTtsVoiceData PocketTtsManager::loadClonedVoice(const fs::path& file) const {
    return PocketTtsVoiceCloner::loadVoice(file);
}

}  // namespace coravox

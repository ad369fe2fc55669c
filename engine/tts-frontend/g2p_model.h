#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/environment.h"
#include "platform/ml/model.h"

namespace coravox {

class G2PModelError : public std::exception {
public:
    enum class Kind { vocabLoadFailed, modelLoadFailed, encoderPredictionFailed, decoderPredictionFailed };

    static G2PModelError vocabLoadFailed(std::string message);
    static G2PModelError modelLoadFailed(std::string message);
    static G2PModelError encoderPredictionFailed();
    static G2PModelError decoderPredictionFailed();

    Kind kind() const { return kind_; }
    // The payload of the two load failures; empty for the others.
    const std::string& message() const { return message_; }
    const char* what() const noexcept override { return description_.c_str(); }

private:
    G2PModelError(Kind kind, std::string message);
    Kind kind_;
    std::string message_;
    std::string description_;
};

// One English word to phonemes with a character vocabulary and an encoder-decoder pair decoded
// greedily. Everything is read from "<cache>/Models/kokoro" on first use and kept; a failed load
// is tried again on the next call. Operations are serialised on the object.
class G2PModel {
public:
    static constexpr std::string_view vocabularyFileName = "g2p_vocab.json";
    static constexpr std::string_view encoderFileName = "G2PEncoder.mlmodelc";
    static constexpr std::string_view decoderFileName = "G2PDecoder.mlmodelc";
    static constexpr int maxDecodeSteps = 64;

    struct Options {
        // The speech-synthesis cache; the files sit in its "Models/kokoro".
        std::function<std::filesystem::path()> cacheDirectory;  // none: TtsCacheDirectory::ensure
        Environment environment;                                // none: the process environment
    };

    G2PModel();
    explicit G2PModel(Options options);
    virtual ~G2PModel() = default;
    G2PModel(const G2PModel&) = delete;
    G2PModel& operator=(const G2PModel&) = delete;

    // The process-wide instance, made on first use.
    static std::shared_ptr<G2PModel> shared();
    // Tests: replaces the shared instance by a fresh one with these options (holders of the old
    // instance keep it).
    static void resetSharedForTesting(Options options = {});

    // One element per decoded token that has a phoneme; none when nothing can be answered
    // (nothing decoded, or the models cannot load while "CI" is set).
    virtual std::optional<std::vector<std::string>> phonemize(const std::string& word);
    // Reads the vocabulary and loads both models unless all are loaded already.
    virtual void loadVocabulary();

    const AppLogger& logger() const { return logger_; }

private:
    void loadLocked();
    std::vector<std::int32_t> inputTokens(const std::string& word) const;
    std::optional<std::vector<std::string>> decodeLocked(const std::string& word);

    Options options_;
    std::mutex mutex_;
    AppLogger logger_;
    std::optional<std::map<std::string, std::int64_t, std::less<>>> graphemeToId_;
    std::optional<std::map<std::int64_t, std::string>> idToPhoneme_;
    std::int64_t bosTokenId_ = 1;
    std::int64_t eosTokenId_ = 2;
    std::int64_t unkTokenId_ = 3;
    std::shared_ptr<platform::ml::Model> encoder_;
    std::shared_ptr<platform::ml::Model> decoder_;
};

}  // namespace coravox

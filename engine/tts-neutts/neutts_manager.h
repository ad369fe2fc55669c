#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-neutts/neutts_constants.h"
#include "engine/tts-neutts/neutts_models.h"
#include "engine/tts-neutts/neutts_synthesizer.h"
#include "platform/concurrency/single_flight.h"

namespace coravox {

// The NeuTTS-2E family's public entry: loads the model set once (on request or on the first
// synthesis) and runs each synthesis over it. Operations may be called from several threads.
// The lock is never held across a download, a load or a synthesis, so syntheses overlap; only
// initialisations are kept to one at a time, later ones waiting for the running one's outcome,
// since two of them would write the same cached files.
class NeuTtsManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = static_cast<int>(NeuTtsConstants::sampleRate);
    };

    // Where the models come from; the defaults are those of the product.
    struct Options {
        std::optional<std::filesystem::path> cacheDirectory = std::nullopt;  // none: the default cache
        ModelHub::TransferContext context = {};
        NeuTtsGeometry geometry = NeuTtsGeometry::full();
    };

    // Touches neither the network nor the disk.
    NeuTtsManager();
    explicit NeuTtsManager(Options options);
    NeuTtsManager(const NeuTtsManager&) = delete;
    NeuTtsManager& operator=(const NeuTtsManager&) = delete;

    // Downloads what is missing and loads the models, unless they are loaded already. A call
    // arriving while another initialisation runs waits for it and shares its outcome (its own
    // handler then hears nothing). A failure is not remembered: the next call tries again.
    void initialize(const ProgressHandler& progressHandler = {});

    // Initialises first when needed (without progress reports). The arguments go unchanged to
    // the synthesizer; its errors (NeuTtsPrompt::PromptError, NeuTtsSynthesizer::SynthesisError
    // …) pass through and leave the models loaded.
    Audio synthesize(std::string_view text, std::string_view speaker = NeuTtsConstants::defaultSpeaker,
                     std::string_view emotion = NeuTtsConstants::defaultEmotion,
                     float temperature = NeuTtsConstants::temperature, std::int64_t topK = NeuTtsConstants::topK,
                     std::uint64_t seed = 0);

    bool isReady() const;
    // Callers waiting for a running initialisation now (not counting the one running it).
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

    // The info line logged after each synthesis, e.g.
    // "Synthesized 3.52s (176 codes): prefill 85ms, decode 21.4ms/token, codec 140ms".
    static std::string timingLine(const NeuTtsSynthesizer::Output& output);

    // Category "NeuTtsManager" under the default subsystem; made once.
    static const AppLogger& logger();

private:
    std::optional<NeuTtsModels> loadedModels() const;

    const Options options_;
    mutable std::mutex mutex_;
    std::optional<NeuTtsModels> models_;  // set once, never cleared
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox

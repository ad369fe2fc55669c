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
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "engine/tts-chatterbox/chatterbox_models.h"
#include "engine/tts-chatterbox/chatterbox_synthesizer.h"
#include "platform/concurrency/single_flight.h"

namespace coravox {

// The Chatterbox multilingual family's public entry: loads the model set once (on request or on
// the first synthesis) and runs each synthesis over it. Operations may be called from several
// threads. The lock is never held across a download, a load or a synthesis, so syntheses
// overlap; initialisations are kept to one at a time, later ones sharing the running one's
// outcome, since two of them would write the same cached files.
class ChatterboxManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = static_cast<int>(ChatterboxConstants::sampleRate);
    };

    // Where the models come from; the defaults are those of the product.
    struct Options {
        std::optional<std::filesystem::path> directory = std::nullopt;  // none: the default cache
        ModelHub::TransferContext context = {};
        ChatterboxGeometry geometry = ChatterboxGeometry::full();
    };

    // Touches neither the network nor the disk.
    ChatterboxManager();
    explicit ChatterboxManager(Options options);
    ChatterboxManager(const ChatterboxManager&) = delete;
    ChatterboxManager& operator=(const ChatterboxManager&) = delete;

    // Downloads what is missing and loads the model set, unless it is loaded already. A call
    // arriving while another initialisation runs waits for it and shares its outcome (its own
    // handler then hears nothing). A failure is not remembered: the next call tries again.
    void initialize(const ProgressHandler& progressHandler = {});

    // Initialises first when needed (without progress reports). The arguments go unchanged to
    // the synthesizer; its errors pass through and leave the model set loaded.
    Audio synthesize(std::string_view text, std::string_view language = ChatterboxConstants::defaultLanguage,
                     float cfgWeight = ChatterboxConstants::cfgWeight,
                     float temperature = ChatterboxConstants::temperature,
                     float repetitionPenalty = ChatterboxConstants::repetitionPenalty,
                     float minP = ChatterboxConstants::minP, float topP = ChatterboxConstants::topP,
                     std::uint64_t seed = 0);

    bool isReady() const;
    // Callers waiting for a running initialisation now (not counting the one running it).
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

    // The info line logged after each synthesis, e.g. "Synthesized 2.50s (61 tokens): prefill
    // 120ms, decode 21.3ms/token, flow 310ms, vocoder 95ms".
    static std::string timingLine(const ChatterboxSynthesizer::Result& result);

    // Category "ChatterboxManager" under the default subsystem; made once.
    static const AppLogger& logger();

private:
    std::optional<ChatterboxModels> loadedModels() const;

    const Options options_;
    mutable std::mutex mutex_;
    std::optional<ChatterboxModels> models_;  // set once, never cleared
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox

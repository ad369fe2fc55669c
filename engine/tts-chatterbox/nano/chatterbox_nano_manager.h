#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-chatterbox/chatterbox_geometry.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_models.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_synthesizer.h"
#include "platform/concurrency/single_flight.h"

namespace coravox {

// The Chatterbox nano family's public entry, made for one output capacity: loads the model set of
// that capacity once and runs each synthesis over it. Operations may be called from several
// threads; as with ChatterboxManager, initialisations are kept to one at a time and syntheses
// overlap.
class ChatterboxNanoManager {
public:
    struct Audio {
        std::vector<float> samples;
        int sampleRate = static_cast<int>(ChatterboxNanoConstants::sampleRate);
    };

    struct Options {
        std::optional<std::filesystem::path> directory = std::nullopt;  // none: the default cache
        ModelHub::TransferContext context = {};
        std::optional<ChatterboxNanoGeometry> geometry = std::nullopt;  // none: the capacity's full one
    };

    // Touches neither the network nor the disk.
    explicit ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity);
    ChatterboxNanoManager(ChatterboxNanoOutputCapacity outputCapacity, Options options);
    ChatterboxNanoManager(const ChatterboxNanoManager&) = delete;
    ChatterboxNanoManager& operator=(const ChatterboxNanoManager&) = delete;

    // As ChatterboxManager::initialize; logs "Chatterbox Nano models ready (<capacity> capacity)".
    void initialize(const ProgressHandler& progressHandler = {});

    // Every argument is required; ChatterboxNanoConstants holds the recommended values.
    Audio synthesize(std::string_view text, float temperature, std::int64_t topK, float topP, float repetitionPenalty,
                     std::uint64_t seed);

    ChatterboxNanoOutputCapacity outputCapacity() const { return outputCapacity_; }
    bool isReady() const;
    std::size_t waitingInitializations() const { return initialization_.waiting(); }

    static std::string timingLine(const ChatterboxNanoSynthesizer::Result& result);

    // Category "ChatterboxNanoManager" under the default subsystem; made once.
    static const AppLogger& logger();

private:
    std::optional<ChatterboxNanoModels> loadedModels() const;

    const ChatterboxNanoOutputCapacity outputCapacity_;
    const Options options_;
    mutable std::mutex mutex_;
    std::optional<ChatterboxNanoModels> models_;  // set once, never cleared
    platform::SingleFlight<> initialization_;
};

}  // namespace coravox

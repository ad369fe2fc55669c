#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-luxtts/luxtts_synthesis_result.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/multi_array.h"

namespace platform::ml {
class Model;
}  // namespace platform::ml

namespace coravox {

class LuxTtsModelStore;

// The starting noise of a pass: `count` values of the shared Box–Muller source seeded with
// `seed` (0 stands for 0xDEADBEEFCAFEBABE); a negative count gives none.
std::vector<float> luxTtsStartingNoise(std::uint64_t seed, std::int64_t count);

// One LuxTTS pass: the prompt's transcript and audio and the text's tokens through the text
// encoder, four flow-matching decoder steps and a fixed-length vocoder to mono 48 kHz samples in
// the prompt's voice. A plain value: it keeps nothing between calls and asks the store for every
// model on every call.
class LuxTtsSynthesizer {
public:
    LuxTtsSynthesizer(AppLogger logger, std::shared_ptr<LuxTtsModelStore> store);

    // `promptAudio` is mono 24 kHz; only its first 120000 samples are used. Seed 0 is the same pass
    // as seed 0xDEADBEEFCAFEBABE. Throws LuxTtsError for arguments that do not fit the models'
    // fixed shapes and for failed predictions; the store's errors pass on unchanged.
    LuxTtsSynthesisResult synthesize(const std::vector<std::int64_t>& promptTokens,
                                     const std::vector<std::int64_t>& textTokens,
                                     const std::vector<float>& promptAudio, std::uint64_t seed, float speed) const;

    const AppLogger& logger() const { return logger_; }
    const std::shared_ptr<LuxTtsModelStore>& store() const { return store_; }

private:
    // A zero-filled contiguous array; inferenceFailed("allocation", ...) when it cannot be made.
    static platform::ml::MultiArray makeArray(const platform::ml::MultiArray::Shape& shape,
                                              platform::ml::MultiArrayDataType dataType);
    // One prediction with default options; inferenceFailed(stage, ...) when it fails.
    static std::shared_ptr<platform::ml::FeatureProvider> predict(std::string_view stage,
                                                                  const platform::ml::Model& model,
                                                                  platform::ml::FeatureMap inputs);
    // The first rows × columns values of a float32 output whose last axis is dense into
    // `destination` (row r at r × columns); inferenceFailed(stage, "unexpected output layout: ...")
    // for any other layout.
    static void readRows(const platform::ml::MultiArray& output, std::span<float> destination, std::int64_t rows,
                         std::int64_t columns, std::string_view stage);

    AppLogger logger_;
    std::shared_ptr<LuxTtsModelStore> store_;
};

}  // namespace coravox

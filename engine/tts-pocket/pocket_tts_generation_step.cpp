/*
 * Runs the two model calls behind each audio frame: a flow step that yields a hidden output and an
 * end-of-speech logit, and a Mimi decode that turns a latent into samples. Both models keep their
 * memory outside themselves, so each call feeds the state in as inputs and stores the returned
 * tensors for the next one. Calls on one state therefore have to run in frame order. Missing
 * outputs throw with the name of what was absent.
 */
#include "engine/tts-pocket/pocket_tts_generation_step.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/ml/finite_model_output.h"
#include "engine/tts-pocket/pocket_tts_arrays.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "platform/files/file_access.h"
#include "platform/ml/feature_provider.h"

namespace coravox::PocketTtsSynthesizer {

using platform::ml::DictionaryFeatureProvider;
using platform::ml::FeatureMap;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

std::pair<MultiArray, float> runFlowLMStep(const MultiArray& sequence, const MultiArray& bosEmb, KVCacheState& state,
                                           const platform::ml::Model& model, const PocketTtsLayerKeys& layerKeys) {
    // Checked before the prediction, since this step takes one more cache position.
    ensureKVCapacity(cachePosition(state.positions), 1);
    if (!layerKeys.transformerOut || !layerKeys.eosLogit) {
        throw PocketTTSError::processingFailed("flowlm_step layer keys missing transformer/eos outputs");
    }

    FeatureMap inputs;
    inputs.emplace("sequence", sequence);
    // Only the stacked-cache export takes the start embedding as an input of its own.
    if (!layerKeys.vCacheKeys) inputs.emplace("bos_emb", bosEmb);
    // The number of layers comes from the model's own cache keys, not from a constant.
    addKVInputs(inputs, state, static_cast<std::int64_t>(layerKeys.cacheKeys.size()));

    const auto result = model.prediction(DictionaryFeatureProvider(std::move(inputs)));

    auto transformer = result->multiArrayValue(*layerKeys.transformerOut);
    if (!transformer) throw PocketTTSError::processingFailed("Missing flowlm_step transformer output");
    const auto eos = result->multiArrayValue(*layerKeys.eosLogit);
    // An empty array has no element 0 to read; reading past it is no answer either.
    if (!eos || eos->count() == 0) throw PocketTTSError::processingFailed("Missing flowlm_step EOS logit");
    float logit = 0.0f;
    // Only the first value is read, whatever the array's shape.
    PocketTtsArrays::copyLeadingFloats(*eos, &logit, 1, "flowlm_step EOS logit");

    // Applied after both outputs were found and read, so a step that fails on them does not hand
    // its cache outputs to the state.
    applyKVOutputs(*result, state, layerKeys, "flowlm_step");
    return {std::move(*transformer), logit};
}

// Copies the first count values into a new {1, count} float32 array, so the result does not share
// the source's storage or shape.
MultiArray rowArray(const MultiArray& source, std::int64_t count, std::string_view output) {
    MultiArray row({1, count}, MultiArrayDataType::float32);
    PocketTtsArrays::copyLeadingFloats(source, row.dataAs<float>(), static_cast<std::size_t>(count), output);
    return row;
}

MimiState initialMimiState(const std::filesystem::path& repoDir, const PocketTtsMimiKeys& keys) {
    const auto folder = repoDir / "constants_bin" / "mimi_init_state";
    MimiState state;
    for (const auto& [name, shape] : keys.stateShapes) {
        MultiArray array(shape, MultiArrayDataType::float32);
        // A shape with a zero dimension holds no values, so no file is looked up for it.
        const bool empty = std::any_of(shape.begin(), shape.end(), [](std::int64_t d) { return d == 0; });
        if (!empty) {
            const auto file = folder / (name + ".bin");
            if (platform::fileExists(file)) {
                const std::string bytes = platform::readFile(file);
                // The size must match exactly, which keeps the copy inside the array: a {1, 4, 8}
                // tensor takes 32 floats, or 128 bytes. A file of another length is not loaded.
                if (bytes.size() == array.count() * sizeof(float)) {
                    std::memcpy(array.dataPointer(), bytes.data(), bytes.size());
                    // The files hold little-endian floats, so a big-endian host swaps the bytes of
                    // each word.
                    if constexpr (std::endian::native != std::endian::little) {
                        auto* words = static_cast<std::uint32_t*>(array.dataPointer());
                        for (std::size_t i = 0; i < array.count(); ++i) words[i] = __builtin_bswap32(words[i]);
                    }
                }
            }
        }
        // Entered even when empty or not loaded from a file, because decodeMimi throws for a
        // mapped input that has no tensor.
        state.tensors.insert_or_assign(name, std::move(array));
    }
    return state;
}

std::vector<float> decodeMimi(const std::vector<float>& latent, MimiState& state, const platform::ml::Model& model,
                              const PocketTtsMimiKeys& keys) {
    // The copy below takes its length from the latent, so a longer one would run past the array.
    if (latent.size() != static_cast<std::size_t>(PocketTtsConstants::latentDim)) {
        throw PocketTTSError::processingFailed("PocketTTS Mimi latent has " + std::to_string(latent.size()) +
                                               " values, expected " + std::to_string(PocketTtsConstants::latentDim));
    }
    MultiArray latentArray({1, PocketTtsConstants::latentDim}, MultiArrayDataType::float32);
    std::copy_n(latent.begin(), latent.size(), latentArray.dataAs<float>());

    FeatureMap inputs;
    inputs.emplace("latent", latentArray);
    for (const auto& pair : keys.stateMapping) {
        const auto tensor = state.tensors.find(pair.input);
        if (tensor == state.tensors.end()) {
            throw PocketTTSError::processingFailed("Mimi state missing tensor '" + pair.input + "'");
        }
        inputs.insert_or_assign(pair.input, tensor->second);
    }

    const auto result = model.prediction(DictionaryFeatureProvider(std::move(inputs)));

    const auto audio = result->multiArrayValue(keys.audioOutput);
    if (!audio) throw PocketTTSError::processingFailed("Missing Mimi audio output");
    auto samples = readFloats(*audio, PocketTtsConstants::samplesPerFrame, "Mimi audio");
    // Tested before the state is replaced: a frame with NaN or infinite samples throws and leaves
    // the tensors of the previous frame in place.
    requireFiniteOutput("PocketTTS Mimi decoder", keys.audioOutput, samples);

    for (const auto& pair : keys.stateMapping) {
        auto output = result->multiArrayValue(pair.output);
        if (!output) {
            throw PocketTTSError::processingFailed("Missing Mimi state output: " + pair.output + " (for " +
                                                   pair.input + ")");
        }
        // The model names a tensor differently going in and coming out; storing the output under
        // its input name is what lets the next call find it.
        state.tensors.insert_or_assign(pair.input, std::move(*output));
    }
    return samples;
}

std::vector<float> readFloats(const MultiArray& array, std::int64_t count, std::string_view output) {
    // A negative count would turn into a huge size in the cast below.
    if (count <= 0) return {};
    return PocketTtsArrays::leadingFloats(array, static_cast<std::size_t>(count), output);
}

}  // namespace coravox::PocketTtsSynthesizer

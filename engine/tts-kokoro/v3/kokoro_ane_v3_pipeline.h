#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_native_source.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"
#include "platform/ml/multi_array.h"

namespace coravox {

// The acoustic back end of the V3 Kokoro model set: the seven full-length stage models, the
// fixed-shape Albert and decoder front-end buckets, the source generator, and the CPU harmonic
// source. Every field is set by the constructor and never changes; one synthesis runs at a time.
class KokoroAneV3Pipeline final {
public:
    struct Output {
        std::vector<float> samples;  // 600 per acoustic frame
        int acousticFrames = 0;
        std::vector<std::int32_t> predictedDurations;
        std::map<std::string, double> timings;  // milliseconds per stage key, and "NativeSource"
        bool usedFastVocoder = false;
    };

    // The copy-converters the run hands to converted(): v3Float16Copy or v3Float32Copy.
    using Converter = platform::ml::MultiArray (*)(const platform::ml::MultiArray::Shape&,
                                                   const platform::ml::MultiArray&);

    // Loads "native-source.json" from the fast directory, discovers the buckets and loads every
    // model; the first failure ends construction with that error and keeps nothing.
    KokoroAneV3Pipeline(const std::filesystem::path& baseDirectory, const std::filesystem::path& fastDirectory,
                        const std::filesystem::path& decoderDirectory);

    KokoroAneV3Pipeline(const KokoroAneV3Pipeline&) = delete;
    KokoroAneV3Pipeline& operator=(const KokoroAneV3Pipeline&) = delete;

    // Blocks for the whole run; a second caller waits for the first run to end.
    Output synthesize(const std::vector<std::int32_t>& inputIds, const std::vector<float>& style, float speed,
                      std::stop_token stop = {});

    const std::vector<int>& albertBuckets() const { return albertBuckets_; }
    const std::vector<int>& decoderBuckets() const { return decoderBuckets_; }
    const KokoroAneV3NativeSource& source() const { return source_; }
    bool hasModel(std::string_view key) const;
    // The model under a stage key; KokoroAneV3Error::missingModel(key) when none is loaded.
    std::shared_ptr<platform::ml::Model> model(std::string_view key) const;

    // Bucket numbers of the ".mlmodelc" and ".mlpackage" entries named prefix + integer, distinct
    // and ascending. A directory that cannot be listed throws std::filesystem::filesystem_error.
    static std::vector<int> discoverBuckets(const std::filesystem::path& directory, std::string_view prefix);

    // The compiled model name + ".mlmodelc" when present, else the package name + ".mlpackage"
    // compiled once into that place; missingModel(name) when neither exists.
    static std::shared_ptr<platform::ml::Model> loadStageModel(const std::filesystem::path& directory,
                                                               std::string_view name,
                                                               platform::ml::ComputeUnits computeUnits,
                                                               bool allowLowPrecision);

private:
    friend struct KokoroAneV3PipelineTestAccess;
    // Room for the run's own helpers, defined beside the run.
    struct RunSteps;

    using ModelMap = std::map<std::string, std::shared_ptr<platform::ml::Model>, std::less<>>;
    static ModelMap loadModels(const std::filesystem::path& baseDirectory,
                               const std::filesystem::path& fastDirectory,
                               const std::filesystem::path& decoderDirectory, const std::vector<int>& albertBuckets,
                               const std::vector<int>& decoderBuckets);

    // Runs one model: element types adapted to its declared inputs, the stop checked just before
    // the prediction, and timings[key] set to the milliseconds taken on success.
    std::shared_ptr<platform::ml::FeatureProvider> predict(std::string_view key,
                                                           std::map<std::string, platform::ml::MultiArray> inputs,
                                                           std::map<std::string, double>& timings,
                                                           const std::stop_token& stop) const;
    // The named output; missingOutput(name) when absent or not a multi-array.
    static platform::ml::MultiArray multiArray(std::string_view name, const platform::ml::FeatureProvider& output);
    static platform::ml::MultiArray converted(const platform::ml::MultiArray& array, Converter converter);
    // A Float16 [1, L] or [1, rows, L] copy, cut or zero-padded per row along the last axis.
    static platform::ml::MultiArray resized(const platform::ml::MultiArray& array, std::int64_t length);

    // The run itself, under lock_.
    Output run(const std::vector<std::int32_t>& inputIds, const std::vector<float>& style, float speed,
               const std::stop_token& stop);

    // Initialised in this order: the source and the buckets come before any model is loaded.
    KokoroAneV3NativeSource source_;
    std::vector<int> albertBuckets_;
    std::vector<int> decoderBuckets_;
    ModelMap models_;
    std::mutex lock_;
};

}  // namespace coravox

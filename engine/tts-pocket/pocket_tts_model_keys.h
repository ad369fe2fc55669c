#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ml/model.h"
#include "platform/ml/model_description.h"

namespace coravox {

// The last run of numeric characters of a name as a decimal number; none when the name ends in
// no digit, when the run holds other numeric characters or when it overflows.
std::optional<std::int64_t> trailingNumber(std::string_view name);

// Output names of a cache-carrying model: per layer the updated cache and position, and for the
// flow language model its hidden output and end-of-speech logit.
struct PocketTtsLayerKeys {
    std::vector<std::string> cacheKeys;
    // Present when keys and values come in separate outputs.
    std::optional<std::vector<std::string>> vCacheKeys;
    std::vector<std::string> positionKeys;
    std::optional<std::string> transformerOut;
    std::optional<std::string> eosLogit;

    friend bool operator==(const PocketTtsLayerKeys&, const PocketTtsLayerKeys&) = default;

    class DiscoveryError : public std::exception {
    public:
        enum class Kind { shapeMismatch, positionMismatch, missingFlowLMOutputs };

        static DiscoveryError shapeMismatch(std::string modelName, std::int64_t expectedLayers,
                                            std::int64_t actualCaches);
        static DiscoveryError positionMismatch(std::string modelName, std::int64_t cacheCount,
                                               std::int64_t positionCount);
        static DiscoveryError missingFlowLMOutputs(std::string modelName, bool hasTransformer, bool hasEos);

        Kind kind() const { return kind_; }
        const std::string& modelName() const { return modelName_; }
        // shapeMismatch: expectedLayers, actualCaches; positionMismatch: cacheCount, positionCount.
        std::int64_t firstCount() const { return first_; }
        std::int64_t secondCount() const { return second_; }
        // missingFlowLMOutputs only.
        bool hasTransformer() const { return hasTransformer_; }
        bool hasEos() const { return hasEos_; }

        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const DiscoveryError& a, const DiscoveryError& b) {
            return a.kind_ == b.kind_ && a.modelName_ == b.modelName_ && a.first_ == b.first_ &&
                   a.second_ == b.second_ && a.hasTransformer_ == b.hasTransformer_ && a.hasEos_ == b.hasEos_;
        }

    private:
        DiscoveryError(Kind kind, std::string modelName, std::int64_t first, std::int64_t second,
                       bool hasTransformer, bool hasEos);

        Kind kind_;
        std::string modelName_;
        std::int64_t first_ = 0;
        std::int64_t second_ = 0;
        bool hasTransformer_ = false;
        bool hasEos_ = false;
        std::string description_;
    };

    // The Neural Engine exports' names: new_k_cacheN, new_v_cacheN, new_positionN.
    static PocketTtsLayerKeys named(std::int64_t layers, bool flowLM);
    // Keys recognised by output shapes; throws DiscoveryError.
    static PocketTtsLayerKeys discover(const platform::ml::Model& model, bool flowLM, std::int64_t expectedLayers,
                                       const std::string& modelName);
    static PocketTtsLayerKeys discover(const platform::ml::ModelDescription& description, bool flowLM,
                                       std::int64_t expectedLayers, const std::string& modelName);
    // new_cache_N_... → (N − 1) / 2; none for any other name.
    static std::optional<std::int64_t> cacheLayerIndex(std::string_view name);
};

// The Mimi decoder's audio output and, per streaming-state input, the output fed back into it.
struct PocketTtsMimiKeys {
    struct StatePair {
        std::string input;
        std::string output;
        friend bool operator==(const StatePair&, const StatePair&) = default;
    };

    std::string audioOutput;
    std::vector<StatePair> stateMapping;
    std::map<std::string, std::vector<std::int64_t>> stateShapes;

    friend bool operator==(const PocketTtsMimiKeys&, const PocketTtsMimiKeys&) = default;

    class DiscoveryError : public std::exception {
    public:
        enum class Kind { unmatchedStateInput, missingAudioOutput };

        static DiscoveryError unmatchedStateInput(std::string name, std::vector<std::int64_t> shape);
        static DiscoveryError missingAudioOutput();

        Kind kind() const { return kind_; }
        // unmatchedStateInput only.
        const std::string& name() const { return name_; }
        const std::vector<std::int64_t>& shape() const { return shape_; }

        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

        friend bool operator==(const DiscoveryError& a, const DiscoveryError& b) {
            return a.kind_ == b.kind_ && a.name_ == b.name_ && a.shape_ == b.shape_;
        }

    private:
        DiscoveryError(Kind kind, std::string name, std::vector<std::int64_t> shape);

        Kind kind_;
        std::string name_;
        std::vector<std::int64_t> shape_;
        std::string description_;
    };

    // The 24 streaming-state inputs in the order they are paired.
    static const std::vector<std::string>& stateInputOrder();
    // Throws DiscoveryError.
    static PocketTtsMimiKeys discover(const platform::ml::Model& model);
    static PocketTtsMimiKeys discover(const platform::ml::ModelDescription& description);
};

}  // namespace coravox

#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "engine/hub/download/download_types.h"
#include "platform/files/data_directory.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// What the form scorer refuses; each case has its English description.
class CuaS1FormsError : public std::exception {
public:
    enum class Kind { invalidOptionCount, emptyOption, invalidModel, invalidOutput, emptyContext };

    static CuaS1FormsError invalidOptionCount(std::int64_t count);
    static CuaS1FormsError emptyOption(std::int64_t index);
    static CuaS1FormsError invalidModel(std::string message);
    static CuaS1FormsError invalidOutput(std::string message);
    static CuaS1FormsError emptyContext();

    Kind kind() const { return kind_; }
    std::int64_t number() const { return number_; }
    const std::string& message() const { return message_; }
    const std::string& description() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const CuaS1FormsError& a, const CuaS1FormsError& b) {
        return a.kind_ == b.kind_ && a.number_ == b.number_ && a.message_ == b.message_;
    }

private:
    CuaS1FormsError(Kind kind, std::int64_t number, std::string message);
    Kind kind_;
    std::int64_t number_ = 0;
    std::string message_;
    std::string description_;
};

struct CuaS1FormsResult {
    std::int64_t selectedIndex = 0;
    std::string selectedOption;       // as the caller passed it, uncut
    std::vector<float> probabilities;  // softmax of `logits`
    std::vector<float> rawProbabilities;
    std::vector<float> logits;
    bool contextWasTruncated = false;
    std::vector<std::int64_t> truncatedOptionIndices;  // ascending
};

// The byte-id buffers of one scoring call: every UTF-8 byte b becomes b + 1, 0 is no byte.
struct CuaS1FormsEncoding {
    std::vector<std::int32_t> contextIds;  // 224
    std::vector<std::int32_t> optionIds;   // 32 × 96, option i in row i
    std::vector<std::int32_t> optionMask;  // 32
    bool contextWasTruncated = false;
    std::vector<std::int64_t> truncatedOptionIndices;
};

// Picks one of 2 to 32 option texts for a context text with the multiple-choice form model.
// Scoring calls run one at a time; the model never changes after construction.
class CuaS1FormsManager {
public:
    static constexpr std::int64_t contextByteLimit = 224;
    static constexpr std::int64_t optionByteLimit = 96;
    static constexpr std::int64_t maximumOptions = 32;

    // Checks the model against the scorer's contract; CuaS1FormsError::invalidModel otherwise.
    explicit CuaS1FormsManager(std::shared_ptr<platform::ml::Model> model);
    virtual ~CuaS1FormsManager() = default;
    CuaS1FormsManager(const CuaS1FormsManager&) = delete;
    CuaS1FormsManager& operator=(const CuaS1FormsManager&) = delete;

    // From the engine's model cache (`cacheDirectory`, else defaultCacheDirectory()),
    // downloading what is missing. Hub and load errors pass on unchanged.
    static std::unique_ptr<CuaS1FormsManager> load(const std::optional<std::filesystem::path>& cacheDirectory,
                                                   platform::ml::ComputeUnits computeUnits,
                                                   const ProgressHandler& progressHandler = {});
    // A model the caller keeps on disk: a ".mlmodelc" folder or a ".mlpackage", compiled first.
    // `location` is a path or a "file://" URL. A package holding links is staged below
    // `stagingParent` (the temporary folder by default) in a private folder removed on every path.
    static std::unique_ptr<CuaS1FormsManager> loadFrom(
        std::string_view location, platform::ml::ComputeUnits computeUnits,
        const std::filesystem::path& stagingParent = std::filesystem::temp_directory_path());

    // The models root below the per-user data folder. Without one ModelsDirectoryError: the
    // shared temporary folder is never used, since another user could plant a model there.
    static std::filesystem::path defaultCacheDirectory(
        const std::optional<std::filesystem::path>& dataFolder = platform::applicationSupportDirectory());

    // A stop already requested on `stop` throws platform::CancellationError before anything runs.
    virtual CuaS1FormsResult score(std::string_view context, const std::vector<std::string>& options,
                                   std::stop_token stop = {});

    const std::shared_ptr<platform::ml::Model>& model() const { return model_; }

    // Checks and encodes the texts (no model involved).
    static CuaS1FormsEncoding encode(std::string_view context, const std::vector<std::string>& options);
    // Checks both 32-slot outputs and renormalises the first `optionCount` logits.
    static CuaS1FormsResult selectOption(const std::vector<float>& logits, const std::vector<float>& probabilities,
                                         std::int64_t optionCount);

private:
    static void validate(const platform::ml::ModelDescription& description);
    void predict(const CuaS1FormsEncoding& encoding, std::vector<float>& logits,
                 std::vector<float>& probabilities) const;

    std::shared_ptr<platform::ml::Model> model_;
    std::mutex scoring_;
};

}  // namespace coravox

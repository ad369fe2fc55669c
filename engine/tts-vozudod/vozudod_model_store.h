#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "engine/foundation/core/engine_constants.h"
#include "engine/foundation/core/engine_enums.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "platform/concurrency/single_flight.h"
#include "platform/ml/model_configuration.h"

namespace platform::ml {
class Model;
}

namespace coravox {

// Makes the nine compiled models of one Vozudod variant present, fetching the whole variant
// from the hub when any of them is missing. Presence is the only test. Failures are
// VozudodError::downloadFailed, except a stop request (its own type) and a default folder that
// cannot be made (the file system's error).
class VozudodResourceDownloader {
public:
    VozudodResourceDownloader() = delete;

    // Returns directory/<the variant's repository folder>, "vozudod-v2-coreml/<variant>"
    // (default directory: defaultDirectory()). `context` carries the stop request and the
    // environment of the transfer.
    static std::filesystem::path ensureModels(VozudodVariant variant,
                                              const std::optional<std::filesystem::path>& directory = std::nullopt,
                                              const ProgressHandler& progressHandler = {},
                                              const ModelHub::TransferContext& context = {});

    // The speech-synthesis cache followed by "Models", created when missing.
    static std::filesystem::path defaultDirectory();

    // Category "VozudodResourceDownloader" under the default subsystem; made once.
    static const AppLogger& logger();
};

// The compiled Vozudod models of one variant: the encoder, loaded by loadIfNeeded(), and one
// decoder per frame bucket, loaded when a frame count first needs it and kept until unload().
// Safe to call from several threads; the mutex is never held while a download or a load runs,
// and a bucket's load is shared by everyone asking for it meanwhile, so it loads once.
class VozudodModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    struct BucketModel {
        ModelPtr model = nullptr;
        std::int64_t bucket = 0;
    };

    // `directory` is the models root (none: the downloader's default); every model loads with
    // `computeUnits`; `context` carries the stop request and environment of the download.
    VozudodModelStore(VozudodVariant variant, std::optional<std::filesystem::path> directory,
                      platform::ml::ComputeUnits computeUnits, ModelHub::TransferContext context = {});

    // Makes the variant's models present and loads the encoder, unless it is loaded already.
    // Throws the downloader's error, modelFileNotFound or corruptedModel.
    void loadIfNeeded();

    // The loaded encoder; notInitialized while absent.
    ModelPtr encoder() const;

    // The decoder of the smallest bucket holding `frames`, with that bucket, loaded on first
    // demand. Throws durationOverflow above the largest bucket, notInitialized before the model
    // folder is known, modelFileNotFound or corruptedModel.
    BucketModel synthesizer(std::int64_t frames);

    // Drops every model; the model folder stays known.
    void unload();

    // folder/fileName with the store's compute units; modelFileNotFound when nothing is there,
    // corruptedModel when the load fails.
    ModelPtr loadModel(const std::filesystem::path& folder, std::string_view fileName) const;

    VozudodVariant variant() const { return variant_; }
    platform::ml::ComputeUnits computeUnits() const { return computeUnits_; }
    // The model folder once loadIfNeeded() has reached it.
    std::optional<std::filesystem::path> repoDirectory() const;

private:
    AppLogger logger_;
    VozudodVariant variant_;
    std::optional<std::filesystem::path> directory_;
    platform::ml::ComputeUnits computeUnits_;
    ModelHub::TransferContext context_;

    mutable std::mutex mutex_;
    ModelPtr encoderModel_;
    std::map<std::int64_t, ModelPtr> bucketModels_;
    std::optional<std::filesystem::path> repoDirectory_;
    // Bumped by unload(): a load that started before it does not refill the cache.
    std::uint64_t generation_ = 0;
    // One load in flight per bucket, in the order of VozudodConstants::frameBuckets.
    std::array<platform::SingleFlight<ModelPtr>, VozudodConstants::frameBuckets.size()> bucketLoads_;
};

}  // namespace coravox

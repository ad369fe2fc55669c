#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "engine/foundation/audio/audio_converter.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/streaming/enhancement/local_vqe_config.h"
#include "engine/streaming/enhancement/local_vqe_stream.h"
#include "platform/files/data_directory.h"
#include "platform/ml/model.h"

namespace coravox {

// Speech enhancement of a 16 kHz microphone signal against its echo reference with one LocalVQE
// model, which it downloads or loads and owns. Every stream made from it shares the model and
// keeps its own recurrent state, so any number of streams and one-shot calls may run at once.
// Safe from any thread.
class LocalVqeManager {
public:
    static constexpr int sampleRate = 16000;
    static constexpr int hopSize = kLocalVqeHopSize;
    // The stream drops this many samples from the start of the model's output.
    static constexpr int outputDelaySamples = 256;

    // Loads the configured model from the engine's model cache, downloading it (only that one
    // file) when it is missing. Errors of the hub and of loading pass on unchanged;
    // LocalVqeError::modelLoadingFailed("<file> missing after download") when the hub returns
    // without it; MLModelConfigurationUtils::ModelsDirectoryError without a per-user data folder.
    explicit LocalVqeManager(LocalVqeConfig config, const ProgressHandler& progressHandler = {},
                             const ModelHub::TransferContext& context = {});
    // Loads the configured model file from `modelDirectory`; never downloads. A failure is
    // LocalVqeError::modelLoadingFailed("<path>: <load error>").
    LocalVqeManager(LocalVqeConfig config, const std::filesystem::path& modelDirectory);
    // Wraps a loaded model without looking at it (a stream checks it when made). A null model
    // leaves the manager unavailable.
    LocalVqeManager(LocalVqeConfig config, std::shared_ptr<platform::ml::Model> model);
    virtual ~LocalVqeManager() = default;
    LocalVqeManager(const LocalVqeManager&) = delete;
    LocalVqeManager& operator=(const LocalVqeManager&) = delete;

    // Whether a model is held: always, unless a null model was given.
    virtual bool isAvailable() const;
    const LocalVqeConfig& config() const { return config_; }

    // One-shot enhancement on a stream of its own: exactly as many samples as `mic`.
    // LocalVqeError::lengthMismatch when the counts differ.
    virtual std::vector<float> process(std::span<const float> mic, std::span<const float> reference,
                                       std::stop_token stop = {});
    // The same against a silent reference.
    virtual std::vector<float> process(std::span<const float> mic, std::stop_token stop = {});
    // The same for audio files, read as 16 kHz mono. The reference (silence without one) is
    // padded with zeros or cut to the microphone's length. Errors of reading a file pass on.
    virtual std::vector<float> process(const std::filesystem::path& micURL,
                                       const std::optional<std::filesystem::path>& referenceURL,
                                       std::stop_token stop = {});
    // A fresh stream over the model, of the configured chunk size. LocalVqeError::notInitialized
    // without a model; errors of checking the model pass on.
    virtual std::shared_ptr<LocalVqeStream> makeStream();

    // The models root: the data folder, then "Coravox" and "Models". Without a per-user data
    // folder MLModelConfigurationUtils::ModelsDirectoryError; the shared temporary folder is
    // never used, since another user could plant a model there.
    static std::filesystem::path modelsDirectory(
        const std::optional<std::filesystem::path>& dataFolder = platform::applicationSupportDirectory());
    // "LocalVQE v1.3/256ms loaded in 0.84s"
    static std::string loadedMessage(const LocalVqeConfig& config, double seconds);

private:
    std::shared_ptr<const platform::ml::Model> heldModel() const;

    AppLogger logger_;
    LocalVqeConfig config_;
    AudioConverter audioConverter_;
    mutable std::mutex mutex_;
    std::shared_ptr<const platform::ml::Model> model_;  // set once by the constructor
};

}  // namespace coravox

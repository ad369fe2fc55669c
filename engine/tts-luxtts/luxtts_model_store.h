#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/tts-luxtts/luxtts_tokenizer.h"
#include "platform/ml/model_configuration.h"

namespace platform::ml {
class Model;
}

namespace coravox {

// The compiled LuxTTS models of one variant ("gpu" or "ane") and the token table. The text
// encoder, decoder and tokenizer load together; each vocoder loads on the first request for its
// bucket and is kept until unload(). A mutex guards the fields and is never held across a
// download or a model load.
class LuxTtsModelStore {
public:
    using ModelPtr = std::shared_ptr<platform::ml::Model>;

    // `directory` is the models root handed to the downloader (none: its default); `context`
    // carries the stop request and environment of every download. No disk or network access.
    LuxTtsModelStore(std::optional<std::filesystem::path> directory, std::string variant,
                     std::optional<platform::ml::ComputeUnits> computeUnitsOverride = std::nullopt,
                     ModelHub::TransferContext context = {});

    // Makes the variant's files present, loads the encoder and decoder and reads "tokens.txt",
    // unless the encoder is loaded already. The handler receives the download's progress.
    // Throws the downloader's error, modelFileNotFound, corruptedModel or tokenizerFailed; a
    // failed call stores no model and no tokenizer, so the next call loads again.
    void loadIfNeeded(const ProgressHandler& progressHandler = {});

    // The loaded parts; notInitialized while absent.
    ModelPtr textEncoder() const;
    ModelPtr fmDecoder() const;
    LuxTtsTokenizer tokenizer() const;

    // The vocoder of a frame-count bucket: "Vocoder282" for exactly 282, "Vocoder555" for any
    // other value; loaded on first request and kept under the bucket asked for. notInitialized
    // before a load reached the repository folder; modelFileNotFound or corruptedModel.
    ModelPtr vocoder(std::int64_t bucket);

    // Drops the models and the tokenizer; the repository folder stays, so vocoder() still works.
    void unload();

    const std::string& variant() const { return variant_; }
    // The override, else CPU and Neural Engine for "ane" and CPU and GPU otherwise.
    platform::ml::ComputeUnits encoderComputeUnits() const;
    // The override, else CPU and GPU whatever the variant.
    platform::ml::ComputeUnits vocoderComputeUnits() const;

private:
    ModelPtr loadModel(const std::filesystem::path& folder, const std::string& name,
                       platform::ml::ComputeUnits units) const;

    AppLogger logger_;
    std::optional<std::filesystem::path> directory_;
    std::optional<platform::ml::ComputeUnits> computeUnitsOverride_;
    std::string variant_;
    ModelHub::TransferContext context_;

    mutable std::mutex mutex_;
    std::optional<std::filesystem::path> repoDirectory_;
    ModelPtr textEncoderModel_;
    ModelPtr fmDecoderModel_;
    std::map<std::int64_t, ModelPtr> vocoderModels_;
    std::optional<LuxTtsTokenizer> loadedTokenizer_;
};

}  // namespace coravox

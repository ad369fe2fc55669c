#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/core/asr_models_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/system/environment.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/file_download.h"
#include "engine/hub/models/model_names.h"
#include "platform/ml/model.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The Parakeet transducer builds the engine can download and run.
enum class AsrModelVersion { v2, v3, redux, ultra, phonon2, tdtCtc110m, tdtJa };

// What a version fixes about its networks and where its files live.
struct AsrModelVersionProperties {
    AsrModelVersion version;
    bool isV3Family;
    int decoderLayers;
    std::int64_t blankId;  // the vocabulary holds the ids 0 to blankId - 1
    int encoderHiddenSize;
    bool hasFusedEncoder;  // the preprocessor also computes the encoder output
    Repo repo;
};

inline constexpr std::array<AsrModelVersionProperties, 7> asrModelVersionTable{{
    {AsrModelVersion::v2, false, 2, 1024, 1024, false, Repo::parakeetV2},
    {AsrModelVersion::v3, true, 2, 8192, 1024, false, Repo::parakeetV3},
    {AsrModelVersion::redux, true, 2, 8192, 1024, false, Repo::parakeetRedux},
    {AsrModelVersion::ultra, true, 2, 8192, 1024, false, Repo::parakeetUltra},
    {AsrModelVersion::phonon2, true, 2, 8192, 1024, false, Repo::phonon2},
    {AsrModelVersion::tdtCtc110m, false, 1, 1024, 512, true, Repo::parakeetTdtCtc110m},
    {AsrModelVersion::tdtJa, false, 2, 3072, 1024, false, Repo::parakeetJa},
}};

constexpr const AsrModelVersionProperties& versionProperties(AsrModelVersion version) {
    return asrModelVersionTable[static_cast<std::size_t>(version)];
}
constexpr bool isV3Family(AsrModelVersion version) { return versionProperties(version).isV3Family; }
constexpr int decoderLayers(AsrModelVersion version) { return versionProperties(version).decoderLayers; }
constexpr std::int64_t blankId(AsrModelVersion version) { return versionProperties(version).blankId; }
constexpr int encoderHiddenSize(AsrModelVersion version) { return versionProperties(version).encoderHiddenSize; }
constexpr bool hasFusedEncoder(AsrModelVersion version) { return versionProperties(version).hasFusedEncoder; }
constexpr Repo repo(AsrModelVersion version) { return versionProperties(version).repo; }
// The case name, "v2" … "tdtJa", for log lines.
std::string_view caseName(AsrModelVersion version);

// Token id to token text.
using TokenVocabulary = std::unordered_map<std::int64_t, std::string>;

// A vocabulary file's JSON: an array of strings (id = index) or an object of strings keyed by
// ids in canonical decimal, as the tokenizer reads them (Tokenizer::vocabularyKeyId; other keys
// skipped). None for any other JSON; throws nlohmann::json::parse_error for text that is not JSON
// (out_of_range for a number beyond the double range).
std::optional<TokenVocabulary> parseVocabulary(std::string_view json);

// The folder the hub places a repository folder in: its parent, also when the folder is
// written with a trailing separator.
std::filesystem::path hubFolderOf(const std::filesystem::path& repositoryFolder);

// A loaded Parakeet model set. Copies share the models.
struct AsrModels {
    using ModelHandle = std::shared_ptr<platform::ml::Model>;

    ModelHandle encoder;  // none exactly for the fused version
    ModelHandle preprocessor;
    ModelHandle decoder;
    ModelHandle joint;
    ModelHandle ctcHead;  // optional
    platform::ml::ModelConfiguration configuration;
    TokenVocabulary vocabulary;
    AsrModelVersion version = AsrModelVersion::v3;

    bool usesSplitFrontend() const { return version != AsrModelVersion::tdtCtc110m; }

    // Preprocessor, encoder, decoder and joint of the original set.
    static const ModelNames::NameSet& requiredModelNames();

    // The files of a version's set; the precision changes the encoder of v3 only.
    struct FileNames {
        std::string encoder;
        std::string decoder;
        std::string joint;
        std::string vocabulary;
        friend bool operator==(const FileNames&, const FileNames&) = default;
    };
    static FileNames modelFileNames(AsrModelVersion version, ParakeetEncoderPrecision precision);
    // The compiled models the presence check requires.
    static ModelNames::NameSet requiredFiles(AsrModelVersion version, ParakeetEncoderPrecision precision);

    // Low-precision accumulation on the GPU allowed, cpuAndNeuralEngine.
    static platform::ml::ModelConfiguration defaultConfiguration();
    // cpuOnly when "CI" is set (to anything), else cpuAndNeuralEngine.
    static platform::ml::ModelConfiguration optimizedConfiguration(bool enableFP16 = true,
                                                                   const Environment& environment = processEnvironment());
    static platform::ml::PredictionOptions optimizedPredictionOptions();
    // "cpuOnly", "cpuAndGPU", "all", "cpuAndNeuralEngine" or "unknown(<raw>)".
    static std::string computeUnitsName(platform::ml::ComputeUnits units);

    static std::filesystem::path defaultCacheDirectory(AsrModelVersion version);

    // Whether the repository folder (the folder's parent / the version's folder name) holds every
    // required model and the vocabulary. Never fails.
    static bool modelsExist(const std::filesystem::path& folder, AsrModelVersion version,
                            ParakeetEncoderPrecision precision);
    // The version read from the folder's path (v3 when it names none), precision int8.
    static bool modelsExist(const std::filesystem::path& folder);

    // ASRError::unsupportedPlatform on a host whose processor cannot run the sets; otherwise
    // whether the version's set is complete in its default folder.
    static bool isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8);
    static bool isModelValid(AsrModelVersion version, ParakeetEncoderPrecision precision, bool unsupportedProcessor);

    // loadingFailed for redux and phonon2 on a computer short of macOS 15's model features
    // (SystemInfo::capabilities()).
    static void ensureVersionSupported(AsrModelVersion version);

    // Reads a vocabulary file; modelNotFound when it is missing, loadingFailed otherwise.
    static TokenVocabulary loadVocabulary(const std::filesystem::path& location);

    // Every file directly in `folder`, without the model hub.
    static AsrModels loadLocal(const std::filesystem::path& folder, AsrModelVersion version = AsrModelVersion::v3,
                               const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                               ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                               std::optional<platform::ml::ComputeUnits> encoderComputeUnits = std::nullopt);

    // Through the model hub, one model at a time; `folder` is the repository folder.
    static AsrModels load(const std::filesystem::path& folder,
                          const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                          AsrModelVersion version = AsrModelVersion::v3,
                          ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                          std::optional<platform::ml::ComputeUnits> encoderComputeUnits = std::nullopt,
                          const ProgressHandler& progressHandler = {}, const ModelHub::TransferContext& context = {});

    // Brings the repository folder to a complete set and returns it.
    static std::filesystem::path download(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                          bool force = false, AsrModelVersion version = AsrModelVersion::v3,
                                          ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                                          const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});

    static AsrModels downloadAndLoad(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                     const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                                     AsrModelVersion version = AsrModelVersion::v3,
                                     ParakeetEncoderPrecision precision = ParakeetEncoderPrecision::int8,
                                     std::optional<platform::ml::ComputeUnits> encoderComputeUnits = std::nullopt,
                                     const ProgressHandler& progressHandler = {},
                                     const ModelHub::TransferContext& context = {});

    // load from the version's default folder with precision int8.
    static AsrModels loadFromCache(const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                                   AsrModelVersion version = AsrModelVersion::v3,
                                   std::optional<platform::ml::ComputeUnits> encoderComputeUnits = std::nullopt,
                                   const ProgressHandler& progressHandler = {},
                                   const ModelHub::TransferContext& context = {});

    // load of v3 int8 from the folder or v3's default folder; the hub deletes and downloads a
    // set that fails to open once.
    static AsrModels loadWithAutoRecovery(const std::optional<std::filesystem::path>& folder = std::nullopt,
                                          const std::optional<platform::ml::ModelConfiguration>& configuration = std::nullopt,
                                          std::optional<platform::ml::ComputeUnits> encoderComputeUnits = std::nullopt,
                                          const ProgressHandler& progressHandler = {},
                                          const ModelHub::TransferContext& context = {});

    // The hub settings of every model and vocabulary transfer of a Parakeet set.
    static DownloadConfig downloadConfig();
};

}  // namespace coravox

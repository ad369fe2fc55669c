/*
 * Builds the offline diarizer's bundle: four models from the hub, plus the psi vector decoded from
 * a JSON parameter file. Loading makes two hub calls below the same root, one with the requested
 * compute units and one fixed to the CPU, then reads psi from that root. The psi path runs from
 * file lookup through JSON and Base64 to floats widened to double, and a separate check then
 * accepts or refuses the result. Failures surface as exceptions, so a caller never receives a
 * half-filled bundle.
 */
#include "engine/diarization-offline/offline_diarizer_models.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "engine/diarization/offline_diarization_error.h"
#include "engine/foundation/core/repo.h"
#include "engine/foundation/ml/ml_model_configuration_utils.h"
#include "engine/foundation/system/app_logger.h"
#include "engine/foundation/system/elapsed_time.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_names.h"
#include "platform/crypto/base64.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace fs = std::filesystem;

namespace {

const AppLogger& offlineModelsLogger() {
    static const AppLogger logger("OfflineDiarizerModels");
    return logger;
}

std::shared_ptr<platform::ml::Model> takeOfflineModel(const ModelHub::LoadedModels& models, std::string_view file,
                                                      std::string_view name) {
    const auto found = models.find(std::string(file));
    // A null entry counts as absent, so every model pointer placed in the bundle is non-null.
    if (found == models.end() || !found->second) throw OfflineDiarizationError::modelNotLoaded(std::string(name));
    return found->second;
}

bool isBase64AlphabetOrPadding(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
           c == '=';
}

// Shortest round-trip digits; "nan" and "inf" as they are.
std::string psiValueText(double value) {
    // The longest shortest-form double, such as -2.2250738585072014e-308, takes 24 characters, so
    // 32 are enough. to_chars writes no terminating zero, hence the string is bounded by the
    // returned end pointer.
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, written.ptr);
}

}  // namespace

std::string computeUnitsName(platform::ml::ComputeUnits units) {
    return "." + std::string(platform::ml::knownComputeUnitsName(units).value_or("unknown"));
}

fs::path OfflineDiarizerModels::defaultModelsDirectory() {
    return MLModelConfigurationUtils::defaultModelsDirectory();
}

OfflineDiarizerModels OfflineDiarizerModels::load(const std::optional<fs::path>& directory,
                                                  const std::optional<platform::ml::ModelConfiguration>& configuration,
                                                  const ProgressHandler& progressHandler,
                                                  const ModelHub::TransferContext& context) {
    const fs::path root = directory ? *directory : defaultModelsDirectory();
    offlineModelsLogger().info("Loading offline diarization models from " + root.string());
    const auto start = std::chrono::steady_clock::now();
    // Only the compute units are taken from the configuration, and they apply to the first hub
    // call alone.
    const platform::ml::ComputeUnits requested =
        configuration ? configuration->computeUnits : platform::ml::ComputeUnits::all;

    DownloadConfig downloadConfig;
    downloadConfig.timeout = 1800.0;
    downloadConfig.minStallBytes = 1048576;
    downloadConfig.stallWindow = 120.0;
    downloadConfig.maxConcurrentFiles = 4;
    const std::optional<std::string> variant = "offline";

    OfflineDiarizerModels bundle;
    {
        const std::vector<std::string> names{std::string(ModelNames::OfflineDiarizer::segmentationFile),
                                             std::string(ModelNames::OfflineDiarizer::embeddingFile),
                                             std::string(ModelNames::OfflineDiarizer::pldaRhoFile)};
        // The result is a map keyed by file name. It dies with this block, while the bundle keeps
        // the models alive through its shared pointers.
        const ModelHub::LoadedModels models = ModelHub::loadModels(Repo::diarizer, names, root, requested, variant,
                                                                   downloadConfig, progressHandler, context);
        bundle.segmentationModel =
            takeOfflineModel(models, ModelNames::OfflineDiarizer::segmentationFile, ModelNames::OfflineDiarizer::segmentation);
        bundle.embeddingModel =
            takeOfflineModel(models, ModelNames::OfflineDiarizer::embeddingFile, ModelNames::OfflineDiarizer::embedding);
        bundle.pldaRhoModel =
            takeOfflineModel(models, ModelNames::OfflineDiarizer::pldaRhoFile, ModelNames::OfflineDiarizer::pldaRho);
    }
    {
        // Its features feed a mean normalisation that wants the exact CPU arithmetic.
        const std::vector<std::string> names{std::string(ModelNames::OfflineDiarizer::fbankFile)};
        // One hub call takes a single compute unit setting for all its names, so this model needs
        // a call of its own. The progress handler is passed to both calls and must cope with two
        // loads in a row.
        const ModelHub::LoadedModels models =
            ModelHub::loadModels(Repo::diarizer, names, root, platform::ml::ComputeUnits::cpuOnly, variant,
                                 downloadConfig, progressHandler, context);
        bundle.fbankModel = takeOfflineModel(models, ModelNames::OfflineDiarizer::fbankFile, ModelNames::OfflineDiarizer::fbank);
    }
    // Runs after both hub calls, so a parameter file they put below root is found.
    bundle.pldaPsi = loadPldaPsi(root);
    // Decoding accepts any number of values and any sign; this check is what guarantees that a
    // returned bundle has a usable psi. Code that calls loadPldaPsi directly has to make it too.
    requireUsablePldaPsi(bundle.pldaPsi);
    bundle.compilationDuration = elapsedSeconds(start);

    char seconds[64];
    std::snprintf(seconds, sizeof seconds, "%.3f", bundle.compilationDuration);
    offlineModelsLogger().info(std::string("Offline diarization models ready (compile: ") + seconds +
                               "s, computeUnits: segmentation/embedding/plda=" + computeUnitsName(requested) +
                               ", fbank=" + computeUnitsName(platform::ml::ComputeUnits::cpuOnly) + ")");
    return bundle;
}

std::optional<fs::path> OfflineDiarizerModels::pldaParametersPath(const fs::path& directory) {
    const std::string file(ModelNames::OfflineDiarizer::pldaParameters);
    for (const fs::path& candidate : {directory / file, directory / "speaker-diarization" / file,
                                      directory / "speaker-diarization-coreml" / file,
                                      directory / "speaker-diarization-offline" / file}) {
        if (platform::fileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

std::vector<double> OfflineDiarizerModels::loadPldaPsi(const fs::path& directory) {
    const std::optional<fs::path> path = pldaParametersPath(directory);
    if (!path) throw OfflineDiarizationError::processingFailed("PLDA parameters file not found in " + directory.string());
    return decodePldaPsi(platform::readFile(*path));
}

void OfflineDiarizerModels::requireUsablePldaPsi(const std::vector<double>& psi) {
    // Guards against a tensor of another size: 508 decoded bytes give 127 values and are refused
    // here.
    if (psi.size() != kPldaPsiDimension) {
        throw OfflineDiarizationError::processingFailed("PLDA psi holds " + std::to_string(psi.size()) +
                                                        " values, expected " + std::to_string(kPldaPsiDimension));
    }
    // Stops at the first bad value and reports its zero-based index: a 0 in the sixth place reads
    // "PLDA psi value 5 is 0".
    for (std::size_t i = 0; i < psi.size(); ++i) {
        // VBx divides by psi: zero, a negative or a non-finite value leaves it unable to move.
        if (!(std::isfinite(psi[i]) && psi[i] > 0)) {
            throw OfflineDiarizationError::processingFailed("PLDA psi value " + std::to_string(i) + " is " +
                                                            psiValueText(psi[i]) + "; every value must be finite "
                                                            "and above 0");
        }
    }
}

std::vector<double> OfflineDiarizerModels::decodePldaPsi(const std::string& json) {
    // Text that isn't JSON throws the parser's own exception; valid JSON of the wrong shape ends
    // in malformed() below.
    const nlohmann::json root = nlohmann::json::parse(json);
    const auto malformed = [] { return OfflineDiarizationError::processingFailed("Failed to decode PLDA psi parameters"); };
    if (!root.is_object()) throw malformed();
    const auto tensors = root.find("tensors");
    if (tensors == root.end() || !tensors->is_object()) throw malformed();
    const auto psi = tensors->find("psi");
    if (psi == tensors->end() || !psi->is_object()) throw malformed();
    const auto encoded = psi->find("data_base64");
    // The type test must precede get_ref, which throws the JSON library's type error on anything
    // but a string.
    if (encoded == psi->end() || !encoded->is_string()) throw malformed();

    // Drops line breaks and other foreign characters before decoding: "AACA\nPw==" becomes
    // "AACAPw==", the bytes 00 00 80 3F. Padding is kept for the decoder.
    std::string alphabetOnly;
    for (const char c : encoded->get_ref<const std::string&>()) {
        if (isBase64AlphabetOrPadding(c)) alphabetOnly.push_back(c);
    }
    const std::optional<std::string> bytes = platform::base64Decoded(alphabetOnly);
    if (!bytes) throw malformed();
    // Fewer than 4 bytes can't form one float, so a normal return holds at least one value.
    if (bytes->size() < 4) throw OfflineDiarizationError::processingFailed("PLDA psi tensor is empty");

    std::vector<double> values;
    values.reserve(bytes->size() / 4);
    // Ten bytes give two values, at offsets 0 and 4; the last two bytes fail the bound.
    for (std::size_t offset = 0; offset + 4 <= bytes->size(); offset += 4) {
        // Going through unsigned char matters where char is signed: 0x80 would otherwise widen to
        // 0xFFFFFF80 and overwrite the higher bytes in the OR.
        const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>((*bytes)[offset + i])); };
        // Assembling by shifts gives the same bits on any host byte order: 00 00 80 3F becomes
        // 0x3F800000, which is 1.0f.
        const std::uint32_t bits = byte(0) | (byte(1) << 8) | (byte(2) << 16) | (byte(3) << 24);
        float value;
        // Copying the bits reinterprets them without breaking the aliasing rules, as a pointer
        // cast would.
        std::memcpy(&value, &bits, sizeof value);
        values.push_back(static_cast<double>(value));
    }
    return values;
}

}  // namespace coravox

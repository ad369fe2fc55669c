/*
 * Builds the error texts shared by the synthesizers, translates compute-unit presets to and from
 * command-line words, and prepares cache folders and voice file names. One spelling table serves
 * both directions of the translation, so the order of its rows matters. The models folder is
 * reached through the cache folder, which is created first if nothing is there.
 */
#include "engine/tts-frontend/tts_types.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"
#include "platform/files/file_error.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

std::string describeTtsError(TTSError::Kind kind, const std::string& message) {
    switch (kind) {
        case TTSError::Kind::downloadFailed: return "Download failed: " + message;
        case TTSError::Kind::corruptedModel: return "Model " + message + " is corrupted";
        case TTSError::Kind::modelNotFound: return "Model " + message + " not found";
        case TTSError::Kind::processingFailed: return "Processing failed: " + message;
    }
    // Reached just for a value outside the four enumerators; the bare message is then the
    // description.
    return message;
}

struct CliSpelling {
    // A view of a string literal, so it stays valid for the whole run and cliValue can return it.
    std::string_view word;
    TtsComputeUnitPreset preset;
};

// The cliValue of each preset first, then the other spellings a command line may use.
constexpr std::array kCliSpellings{
    CliSpelling{"default", TtsComputeUnitPreset::default_},
    CliSpelling{"all-ane", TtsComputeUnitPreset::allAne},
    CliSpelling{"cpu-and-gpu", TtsComputeUnitPreset::cpuAndGpu},
    CliSpelling{"cpu-only", TtsComputeUnitPreset::cpuOnly},
    CliSpelling{"ane-tail-gpu", TtsComputeUnitPreset::aneTailGpu},
    CliSpelling{"ane", TtsComputeUnitPreset::allAne},
    CliSpelling{"neural-engine", TtsComputeUnitPreset::allAne},
    CliSpelling{"cpuandgpu", TtsComputeUnitPreset::cpuAndGpu},
    CliSpelling{"gpu", TtsComputeUnitPreset::cpuAndGpu},
    CliSpelling{"cpu", TtsComputeUnitPreset::cpuOnly},
    CliSpelling{"cpuonly", TtsComputeUnitPreset::cpuOnly},
    CliSpelling{"anetailgpu", TtsComputeUnitPreset::aneTailGpu},
    CliSpelling{"m5", TtsComputeUnitPreset::aneTailGpu},
};

}  // namespace

// Members are initialised in declaration order, so the description is built from message_ once the
// parameter has been moved into it. Declaring description_ before message_ would read an unbuilt
// string.
TTSError::TTSError(Kind kind, std::string message)
    : kind_(kind), message_(std::move(message)), description_(describeTtsError(kind_, message_)) {}

TTSError TTSError::downloadFailed(std::string message) { return TTSError(Kind::downloadFailed, std::move(message)); }
TTSError TTSError::corruptedModel(std::string name) { return TTSError(Kind::corruptedModel, std::move(name)); }
TTSError TTSError::modelNotFound(std::string name) { return TTSError(Kind::modelNotFound, std::move(name)); }
TTSError TTSError::processingFailed(std::string message) {
    return TTSError(Kind::processingFailed, std::move(message));
}

std::string_view cliValue(TtsComputeUnitPreset preset) {
    // The first row for a preset wins: allAne gives "all-ane" and not the later "ane". An alias
    // placed above its main spelling would change the output.
    for (const auto& spelling : kCliSpellings) {
        if (spelling.preset == preset) return spelling.word;
    }
    // A preset without a row gives an empty view.
    return {};
}

std::optional<TtsComputeUnitPreset> ttsComputeUnitPresetFromCliValue(std::string_view text) {
    // Just the input is lower-cased, so the table must hold lower-case words. "CPU-Only" matches
    // "cpu-only", while " cpu" with its leading space matches nothing.
    const std::string lowered = platform::text::lowercased(text);
    for (const auto& spelling : kCliSpellings) {
        if (spelling.word == lowered) return spelling.preset;
    }
    return std::nullopt;
}

std::optional<platform::ml::ComputeUnits> uniformUnits(TtsComputeUnitPreset preset) {
    switch (preset) {
        case TtsComputeUnitPreset::allAne: return platform::ml::ComputeUnits::cpuAndNeuralEngine;
        case TtsComputeUnitPreset::cpuAndGpu: return platform::ml::ComputeUnits::cpuAndGPU;
        case TtsComputeUnitPreset::cpuOnly: return platform::ml::ComputeUnits::cpuOnly;
        // These cases are listed without a default label, so a compiler can warn when a new preset
        // is not handled.
        case TtsComputeUnitPreset::default_:
        case TtsComputeUnitPreset::aneTailGpu: return std::nullopt;
    }
    return std::nullopt;
}

namespace TtsCacheDirectory {

std::filesystem::path ensure() {
    const auto home = platform::homeDirectory();
    // Thrown before any path is built, so nothing is created when the home folder is unknown.
    if (!home) throw platform::FileError(std::make_error_code(std::errc::no_such_file_or_directory),
                                         "no home folder for", ".cache/coravox");
    std::filesystem::path directory = *home / ".cache" / "coravox";
    // Whatever is there already counts, even a plain file; the callers find out when they use it.
    if (!platform::fileExists(directory)) std::filesystem::create_directories(directory);
    return directory;
}

std::filesystem::path ensureModels() {
    // Calling ensure() first creates the parent or passes its exception on.
    const std::filesystem::path directory = ensure() / "Models";
    if (!platform::fileExists(directory)) std::filesystem::create_directories(directory);
    return directory;
}

}  // namespace TtsCacheDirectory

// Filters by whole grapheme, so a letter and its combining accent are judged together. "af_heart"
// is unchanged and "../a b" becomes "ab"; a name with nothing to keep gives an empty string.
std::string voiceFileStem(std::string_view voice) {
    std::string kept;
    for (const std::string& character : platform::text::graphemes(voice)) {
        if (character == "_" || platform::text::isLetter(character) || platform::text::isNumber(character)) {
            kept += character;
        }
    }
    return kept;
}

}  // namespace coravox

#pragma once

#include <array>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "engine/foundation/core/engine_enums.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_configuration.h"

namespace coravox {

// The error every synthesizer shares; what() is the English description.
class TTSError : public std::exception {
public:
    enum class Kind { downloadFailed, corruptedModel, modelNotFound, processingFailed };

    // "Download failed: " followed by the message.
    static TTSError downloadFailed(std::string message);
    // "Model " followed by the name followed by " is corrupted".
    static TTSError corruptedModel(std::string name);
    // "Model " followed by the name followed by " not found".
    static TTSError modelNotFound(std::string name);
    // "Processing failed: " followed by the message.
    static TTSError processingFailed(std::string message);

    Kind kind() const { return kind_; }
    // The text the case carries.
    const std::string& message() const { return message_; }
    const std::string& errorDescription() const { return description_; }
    const char* what() const noexcept override { return description_.c_str(); }

    friend bool operator==(const TTSError& a, const TTSError& b) {
        return a.kind_ == b.kind_ && a.message_ == b.message_;
    }

private:
    TTSError(Kind kind, std::string message);

    Kind kind_;
    std::string message_;
    std::string description_;
};

enum class TtsBackend {
    pocketTts,
    kokoroAne,
    styletts2,
    supertonic3,
    luxtts,
    neuTts,
    vozudod,
    chatterbox,
    chatterboxNano,
    ruradir,
};

namespace TtsConstants {
inline constexpr std::string_view recommendedVoice = "af_heart";
}  // namespace TtsConstants

// TtsComputeUnitPreset itself, with its raw values, lives in engine_enums.h
// (rawValue, fromRaw<TtsComputeUnitPreset>, allCases<TtsComputeUnitPreset>).

// The spelling a command line uses: "default", "all-ane", "cpu-and-gpu", "cpu-only", "ane-tail-gpu".
std::string_view cliValue(TtsComputeUnitPreset preset);

// The preset a command-line word names: the word is lower-cased (full Unicode case mapping) and
// compared with each cliValue and the accepted other spellings ("ane", "neural-engine",
// "cpuandgpu", "gpu", "cpu", "cpuonly", "anetailgpu", "m5"). Nothing is trimmed; no match gives
// nothing.
std::optional<TtsComputeUnitPreset> ttsComputeUnitPresetFromCliValue(std::string_view text);

// The one compute-unit setting that runs every model of the preset; none for `default_` and
// `aneTailGpu`, which place stages differently.
std::optional<platform::ml::ComputeUnits> uniformUnits(TtsComputeUnitPreset preset);

// The letters, numbers (by Unicode properties) and "_" of a voice name, whole characters in
// order: the name a voice file may carry, which can never leave its folder.
std::string voiceFileStem(std::string_view voice);

namespace TtsCacheDirectory {
// ~/.cache/coravox, created with its parents when nothing exists at that path (an existing
// entry, even a plain file, counts as present). Throws the std::filesystem::filesystem_error of
// the creation unchanged, and platform::FileError (ENOENT) when no home folder is known.
std::filesystem::path ensure();
// ensure()/"Models", created when nothing exists there: where the synthesizer families keep their
// model sets unless a caller names another folder. Throws as ensure() and the creation do.
std::filesystem::path ensureModels();

// Whether something exists at folder/name for every name, stopping at the first missing one: a
// cached model set counts as complete by presence alone (no size, revision or content check).
template <class Names>
bool holdsAll(const std::filesystem::path& folder, const Names& names) {
    for (const auto& name : names) {
        if (!platform::fileExists(folder / name)) return false;
    }
    return true;
}
}  // namespace TtsCacheDirectory

}  // namespace coravox

/*
 * Turns the files of a language pack's "constants_bin" folder into float vectors, a tokenizer and
 * voice snapshots. Small helpers read a file, check its length in whole floats and decode it; load
 * combines them for the pack's constants. A voice takes its own path: loadVoice finds the file and
 * parseVoice hands its bytes to the safetensors reader. Nothing is cached between calls, so every
 * call reads the disk again, and a fault ends the call with an exception instead of a partial
 * result.
 */
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

#include <bit>
#include <cstring>
#include <span>

#include "engine/foundation/system/app_logger.h"
#include "engine/tts-frontend/tts_types.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_safetensors.h"
#include "platform/files/file_access.h"
#include "platform/text/text.h"

namespace coravox {

namespace {

using LoadError = PocketTtsConstantsLoader::LoadError;

// The logger is built on first use and then shared; the language makes that first construction
// thread-safe.
const AppLogger& constantsLogger() {
    static const AppLogger logger("PocketTtsConstantsLoader");
    return logger;
}

// The span borrows the string's memory, so the string must stay alive and unchanged while the span
// is in use.
std::span<const std::uint8_t> constantsByteSpan(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Packed little-endian floats; trailing bytes short of a float are dropped.
std::vector<float> constantsFloats(const std::string& bytes) {
    // Integer division drops the tail: 129 bytes give 32 floats.
    std::vector<float> values(bytes.size() / 4);
    if constexpr (std::endian::native == std::endian::little) {
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!values.empty()) std::memcpy(values.data(), bytes.data(), values.size() * 4);
    } else {
        for (std::size_t i = 0; i < values.size(); ++i) {
            std::uint32_t bits = 0;
            // Going from byte 3 down to byte 0 puts the last byte in the top bits: 00 00 00 3F
            // becomes 0x3F000000, which is 0.5. The cast to unsigned char stops bytes of 0x80 and
            // above from being sign-extended over the others.
            for (int b = 3; b >= 0; --b) bits = bits << 8 | static_cast<unsigned char>(bytes[4 * i + b]);
            values[i] = std::bit_cast<float>(bits);
        }
    }
    return values;
}

// The name is only a label for the error and need not be the file's name; "bos_emb" stands for
// bos_emb.bin.
std::string readConstantsFile(const std::filesystem::path& file, const std::string& name) {
    if (!platform::fileExists(file)) throw LoadError::fileNotFound(name);
    return platform::readFile(file);
}

std::vector<float> constantsVector(const std::filesystem::path& file, std::int64_t expected, const std::string& name) {
    const std::string bytes = readConstantsFile(file, name);
    // Counted in whole floats, so 129 bytes pass as 32 while 124 bytes count as 31 and are
    // refused.
    const auto count = static_cast<std::int64_t>(bytes.size() / 4);
    if (count != expected) throw LoadError::invalidSize(name, expected, count);
    return constantsFloats(bytes);
}

std::vector<float> constantsTable(const std::filesystem::path& file, std::int64_t width, const std::string& name) {
    const std::string bytes = readConstantsFile(file, name);
    const auto count = static_cast<std::int64_t>(bytes.size() / 4);
    // The size test is needed because 0 % width is 0, so an empty file would otherwise pass as a
    // table. A table of 1536 floats at width 1024 leaves 512 over and is refused; the error then
    // carries the row width as the expected number, not a total. The width must not be zero.
    if (bytes.size() < 4 || count % width != 0) throw LoadError::invalidSize(name, width, count);
    return constantsFloats(bytes);
}

}  // namespace

// The order of the checks decides which error a pack with several faults reports: embedding,
// table, tokenizer, then the optional voice start.
PocketTtsConstantsBundle PocketTtsConstantsLoader::load(const std::filesystem::path& languageFolder) {
    const std::filesystem::path constants = languageFolder / "constants_bin";
    std::vector<float> bos =
        constantsVector(constants / std::string(bosEmbeddingFile), PocketTtsConstants::latentDim, "bos_emb");
    std::vector<float> table = constantsTable(constants / std::string(textEmbedTableFile),
                                              PocketTtsConstants::embeddingDim, "text_embed_table");

    const std::filesystem::path tokenizerPath = constants / std::string(tokenizerFile);
    if (!platform::fileExists(tokenizerPath)) throw LoadError::fileNotFound(std::string(tokenizerFile));
    const std::string model = platform::readFile(tokenizerPath);
    // The optional lets the tokenizer be constructed inside the try block and still be used after
    // it.
    std::optional<SentencePieceTokenizer> tokenizer;
    try {
        tokenizer.emplace(constantsByteSpan(model));
    } catch (const SentencePieceProto::ParseError& error) {
        throw LoadError::tokenizerLoadFailed(error.errorDescription());
    }

    std::optional<std::vector<float>> bosBeforeVoice;
    const std::filesystem::path bosBeforeVoiceFile = constants / "bos_before_voice.bin";
    // Only absence is tolerated. A file that is present must hold exactly 1024 floats, or the
    // whole load fails.
    if (!platform::fileExists(bosBeforeVoiceFile)) {
        constantsLogger().debug("PocketTTS constants_bin/bos_before_voice.bin not present; cloned-voice v1 prefill "
                                "will fail until the language pack is updated");
    } else {
        bosBeforeVoice = constantsVector(bosBeforeVoiceFile, PocketTtsConstants::embeddingDim, "bos_before_voice");
    }

    // "…/english/" names its folder like "…/english".
    const std::filesystem::path folderName =
        languageFolder.has_filename() ? languageFolder.filename() : languageFolder.parent_path().filename();
    constantsLogger().info("Loaded PocketTTS constants from " + folderName.string());
    // The tokenizer is certain to hold a value here, since a failed construction has already left
    // the function.
    return PocketTtsConstantsBundle{std::move(bos), std::move(table), std::move(*tokenizer), std::move(bosBeforeVoice)};
}

PocketTtsVoiceData PocketTtsConstantsLoader::loadVoice(std::string_view name,
                                                       const std::filesystem::path& languageFolder) {
    // Only letters, numbers and "_" remain, so the name brings no path separator into the file
    // name; "a-l!b-a!" opens alba.safetensors.
    const std::string sanitized = voiceFileStem(name);
    // With nothing left, the file name would be a bare ".safetensors"; the error quotes the name
    // as it was given.
    if (sanitized.empty()) throw LoadError::fileNotFound("invalid voice name: " + std::string(name));
    const std::string fileName = sanitized + ".safetensors";
    const std::filesystem::path file = languageFolder / "constants_bin" / fileName;
    if (!platform::fileExists(file)) throw LoadError::fileNotFound(fileName);
    return parseVoice(sanitized, platform::readFile(file));
}

PocketTtsVoiceData PocketTtsConstantsLoader::parseVoice(std::string_view name, const std::string& bytes) {
    // Callers may come here directly with a raw name, so it is reduced here too; the result labels
    // the log line and is passed to the reader.
    const std::string sanitized = voiceFileStem(name);
    PocketTtsVoiceCacheSnapshot snapshot = pocket_tts_safetensors::readVoiceSnapshot(constantsByteSpan(bytes), sanitized);
    // The layer count and length must be read before the snapshot is moved from below.
    constantsLogger().info("Loaded PocketTTS voice '" + sanitized + "' from safetensors (" +
                           std::to_string(snapshot.layers.size()) + " layers, seq=" +
                           std::to_string(snapshot.cacheSeqLen) + ")");
    PocketTtsVoiceData voice;
    voice.cacheSnapshot = std::move(snapshot);
    return voice;
}

}  // namespace coravox

#pragma once

#include <array>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/tts-frontend/sentencepiece_tokenizer.h"

namespace coravox {

// A language pack's "constants_bin" data: what conditions the flow language model besides the voice.
struct PocketTtsConstantsBundle {
    std::vector<float> bosEmbedding;                   // exactly 32 values
    std::vector<float> textEmbedTable;                 // rows of 1024 values; row n embeds token id n
    SentencePieceTokenizer tokenizer;
    std::optional<std::vector<float>> bosBeforeVoice;  // 1024 values, when the pack ships them
};

// The flow language model's key-value cache after a voice prompt, as a voice file stores it.
struct PocketTtsVoiceCacheSnapshot {
    struct LayerCache {
        // Shape [2, 1, L, 16, 64] flattened: L × 1024 keys, then L × 1024 values.
        std::vector<float> cache;
        // Positions the voice prompt filled.
        std::int64_t offset = 0;
    };

    std::vector<LayerCache> layers;  // layer 0, 1, 2, ...
    std::int64_t cacheSeqLen = 0;    // L
};

// One voice: an audio prompt (a cloned voice) when no snapshot is present, a stored cache otherwise.
struct PocketTtsVoiceData {
    std::vector<float> audioPrompt;  // promptLength rows of 1024 values
    std::int64_t promptLength = 0;
    std::optional<PocketTtsVoiceCacheSnapshot> cacheSnapshot;

    bool isAudioPrompt() const { return !cacheSnapshot.has_value(); }
};

// Reads a language pack's constants and its built-in voices. Logs under "PocketTtsConstantsLoader".
struct PocketTtsConstantsLoader {
    // Carries values, no description of its own; what() gives the carried text for logs.
    class LoadError : public std::exception {
    public:
        enum class Kind { fileNotFound, invalidSize, malformed, tokenizerLoadFailed };

        // The missing file's name.
        static LoadError fileNotFound(std::string name) { return {Kind::fileNotFound, std::move(name), 0, 0}; }
        // A wrong length, count or span of the named item.
        static LoadError invalidSize(std::string item, std::int64_t expected, std::int64_t actual) {
            return {Kind::invalidSize, std::move(item), expected, actual};
        }
        // The full message.
        static LoadError malformed(std::string message) { return {Kind::malformed, std::move(message), 0, 0}; }
        // The parser error's description.
        static LoadError tokenizerLoadFailed(std::string description) {
            return {Kind::tokenizerLoadFailed, std::move(description), 0, 0};
        }

        Kind kind() const { return kind_; }
        const std::string& text() const { return text_; }
        // Meaningful for invalidSize only (0 otherwise).
        std::int64_t expected() const { return expected_; }
        std::int64_t actual() const { return actual_; }
        const char* what() const noexcept override { return text_.c_str(); }

        friend bool operator==(const LoadError& a, const LoadError& b) {
            return a.kind_ == b.kind_ && a.text_ == b.text_ && a.expected_ == b.expected_ && a.actual_ == b.actual_;
        }

    private:
        LoadError(Kind kind, std::string text, std::int64_t expected, std::int64_t actual)
            : kind_(kind), text_(std::move(text)), expected_(expected), actual_(actual) {}

        Kind kind_;
        std::string text_;
        std::int64_t expected_;
        std::int64_t actual_;
    };

    // The files of "constants_bin" that `load` cannot do without.
    static constexpr std::string_view bosEmbeddingFile = "bos_emb.bin";
    static constexpr std::string_view textEmbedTableFile = "text_embed_table.bin";
    static constexpr std::string_view tokenizerFile = "tokenizer.model";
    static constexpr std::array<std::string_view, 3> requiredFiles = {bosEmbeddingFile, textEmbedTableFile,
                                                                      tokenizerFile};

    // The constants of the pack in `languageFolder` (its "constants_bin" sub-folder). Throws LoadError,
    // or platform::FileError when a present file cannot be read.
    static PocketTtsConstantsBundle load(const std::filesystem::path& languageFolder);

    // The built-in voice `name` (letters, numbers and "_" kept) as a cache snapshot. Throws LoadError,
    // or platform::FileError when the file cannot be read.
    static PocketTtsVoiceData loadVoice(std::string_view name, const std::filesystem::path& languageFolder);
    // The voice in the bytes of a "<name>.safetensors" file, checked as loadVoice checks it.
    static PocketTtsVoiceData parseVoice(std::string_view name, const std::string& bytes);
};

}  // namespace coravox

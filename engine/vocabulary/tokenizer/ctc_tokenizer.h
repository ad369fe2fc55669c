#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/vocabulary/tokenizer/bpe_tokenizer.h"

namespace coravox {

// The token ids of the Parakeet CTC models for a text: the word-initial form a term takes inside
// a transcript and, where it differs, the bare form. Loaded from one CTC model folder's
// "tokenizer.json"; immutable, usable from any thread.
class CtcTokenizer {
public:
    // What() is the description.
    class Error : public std::exception {
    public:
        enum class Kind { tokenizerNotFound, missingFile, initializationFailed, applicationSupportNotFound };

        static Error tokenizerNotFound(std::filesystem::path folder);
        static Error missingFile(std::string name, std::filesystem::path folder);
        // Wraps any failure of reading the tokenizer file.
        static Error initializationFailed(std::exception_ptr underlying);
        static Error applicationSupportNotFound();

        Kind kind() const { return kind_; }
        // The model folder of tokenizerNotFound and missingFile.
        const std::filesystem::path& folder() const { return folder_; }
        // The file name of missingFile.
        const std::string& fileName() const { return fileName_; }
        std::exception_ptr underlying() const { return underlying_; }

        const std::string& errorDescription() const { return description_; }
        const char* what() const noexcept override { return description_.c_str(); }

    private:
        Error(Kind kind, std::filesystem::path folder, std::string fileName, std::exception_ptr underlying,
              std::string description);

        Kind kind_;
        std::filesystem::path folder_;
        std::string fileName_;
        std::exception_ptr underlying_;
        std::string description_;
    };

    explicit CtcTokenizer(std::shared_ptr<const BpeTokenizer> bpeTokenizer);

    // From the 110M model's cache folder, whatever model the caller uses (defaultFolder of the
    // user's data folder).
    static std::shared_ptr<const CtcTokenizer> load();
    // From `folder` / "tokenizer.json": tokenizerNotFound (naming the folder) when the file is
    // missing, initializationFailed for any failure of reading it.
    static std::shared_ptr<const CtcTokenizer> load(const std::filesystem::path& folder);

    // applicationSupport / "Coravox" / "Models" / "parakeet-ctc-110m-coreml";
    // applicationSupportNotFound without a data folder.
    static std::filesystem::path defaultFolder(const std::optional<std::filesystem::path>& applicationSupport);

    // With the word boundary in front.
    std::vector<std::int64_t> encode(std::string_view text) const;
    std::vector<std::int64_t> encodeWithoutBoundary(std::string_view text) const;
    // The word-initial encoding, then the bare one when it differs.
    std::vector<std::vector<std::int64_t>> encodeVariants(std::string_view text) const;

    const std::shared_ptr<const BpeTokenizer>& bpeTokenizer() const { return bpeTokenizer_; }

private:
    std::shared_ptr<const BpeTokenizer> bpeTokenizer_;
};

}  // namespace coravox

/*
 * Finds a CTC model folder, loads its byte-pair tokenizer and encodes texts with or without a
 * leading word boundary. The load without arguments resolves the default folder and hands over to
 * the load that takes one, which turns reading failures into this class's Error. After that the
 * object only holds a shared, constant BpeTokenizer, and the encode methods differ just in the
 * boundary flag they pass to it.
 */
#include "engine/vocabulary/tokenizer/ctc_tokenizer.h"

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/core/repo.h"
#include "platform/files/data_directory.h"
#include "platform/files/file_access.h"

namespace coravox {

namespace fs = std::filesystem;

CtcTokenizer::Error::Error(Kind kind, fs::path folder, std::string fileName, std::exception_ptr underlying,
                           std::string description)
    : kind_(kind),
      folder_(std::move(folder)),
      fileName_(std::move(fileName)),
      underlying_(std::move(underlying)),
      description_(std::move(description)) {}

CtcTokenizer::Error CtcTokenizer::Error::tokenizerNotFound(fs::path folder) {
    // The text is built before the folder is moved into the error; afterwards the path would be in
    // a moved-from state.
    std::string description = "tokenizer.json not found at " + folder.string();
    return Error(Kind::tokenizerNotFound, std::move(folder), {}, nullptr, std::move(description));
}

CtcTokenizer::Error CtcTokenizer::Error::missingFile(std::string name, fs::path folder) {
    std::string description = "Missing required file '" + name + "' in " + folder.string();
    return Error(Kind::missingFile, std::move(folder), std::move(name), nullptr, std::move(description));
}

CtcTokenizer::Error CtcTokenizer::Error::initializationFailed(std::exception_ptr underlying) {
    // Needs the exception while the pointer is still held here, so it comes before the move below.
    std::string description = "Failed to initialize HuggingFace tokenizer: " + describeError(underlying);
    return Error(Kind::initializationFailed, {}, {}, std::move(underlying), std::move(description));
}

CtcTokenizer::Error CtcTokenizer::Error::applicationSupportNotFound() {
    return Error(Kind::applicationSupportNotFound, {}, {}, nullptr, "Application Support directory not found");
}

// The pointer must not be null, since the encode methods dereference it without a check.
CtcTokenizer::CtcTokenizer(std::shared_ptr<const BpeTokenizer> bpeTokenizer) : bpeTokenizer_(std::move(bpeTokenizer)) {}

fs::path CtcTokenizer::defaultFolder(const std::optional<fs::path>& applicationSupport) {
    if (!applicationSupport) throw Error::applicationSupportNotFound();
    return *applicationSupport / "Coravox" / "Models" / std::string(folderName(Repo::parakeetCtc110m));
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load() {
    return load(defaultFolder(platform::applicationSupportDirectory()));
}

std::shared_ptr<const CtcTokenizer> CtcTokenizer::load(const fs::path& folder) {
    // Checked ahead of the try block, so that a missing file keeps its own kind and names the
    // folder instead of arriving wrapped as initializationFailed.
    if (!platform::fileExists(folder / "tokenizer.json")) throw Error::tokenizerNotFound(folder);
    std::shared_ptr<const BpeTokenizer> bpe;
    try {
        bpe = BpeTokenizer::load(folder);
    } catch (...) {
        // current_exception keeps the original alive inside the new error, so callers can rethrow
        // it to learn its type.
        throw Error::initializationFailed(std::current_exception());
    }
    return std::make_shared<const CtcTokenizer>(std::move(bpe));
}

std::vector<std::int64_t> CtcTokenizer::encode(std::string_view text) const {
    return bpeTokenizer_->encode(text, false, true);
}

std::vector<std::int64_t> CtcTokenizer::encodeWithoutBoundary(std::string_view text) const {
    return bpeTokenizer_->encode(text, false, false);
}

std::vector<std::vector<std::int64_t>> CtcTokenizer::encodeVariants(std::string_view text) const {
    std::vector<std::int64_t> wordInitial = encode(text);
    std::vector<std::int64_t> bare = encodeWithoutBoundary(text);
    // The forms coincide when the boundary makes no difference to the ids, for example when both
    // end as one unknown token. An empty text gives two variants if the vocabulary has the
    // boundary symbol: its id alone, and an empty list.
    if (wordInitial == bare) return {std::move(wordInitial)};
    return {std::move(wordInitial), std::move(bare)};
}

}  // namespace coravox

/*
 * Fills the table structs from named safetensors tensors and tests their dimensions against the
 * model geometry. The two steps are separate: the load functions here compare no dimensions, so a
 * wrongly shaped table is noticed only when a validate call follows. Each family's validate tests
 * its own tables first, then passes the voice on with the prefill rows that remain once its
 * shortest text is taken off. Row access has its own bounds test and does not rely on validate.
 */
#include "engine/tts-chatterbox/chatterbox_tables.h"

#include <stdexcept>
#include <string>

#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/chatterbox_safetensors.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"

namespace coravox {

namespace {

constexpr std::int64_t chatterboxPromptFeatChannels = 80;
constexpr std::size_t chatterboxSpeakerEmbeddingSize = 192;
constexpr std::int64_t chatterboxMaxPromptFrames = 1000;
// Prefill rows a synthesis needs beside the conditioning rows for its shortest text: in the
// multilingual family the language tag and one piece (a text is never empty: "." at least), the
// start and stop text tokens and the two start-of-speech rows; in the nano family one token and
// the one start-of-speech row. A voice that leaves less fails every synthesis.
constexpr std::int64_t chatterboxShortestTextRows = 2 + 2 + 2;
constexpr std::int64_t chatterboxNanoShortestTextRows = 1 + 1;

// Columns must match exactly, while rows are a minimum, so a larger table passes. Only rows and
// cols are read, not the number of values.
bool chatterboxFits(const ChatterboxTables::Table& table, std::int64_t cols, std::int64_t minRows) {
    return table.cols == cols && table.rows >= minRows;
}

}  // namespace

std::span<const float> ChatterboxTables::Table::row(std::int64_t r) const {
    const auto count = static_cast<std::int64_t>(values.size());
    // With columns, the bound comes from the values held, not from rows, and it divides so that a
    // huge r cannot overflow a product. For 5 values and 2 columns the last whole row is (5 - 2) /
    // 2 = 1, so row 2 is refused. count < cols goes first because a negative difference can
    // truncate to 0 and let row 0 through. Without columns only rows can set the limit.
    if (r < 0 || cols < 0 || (cols > 0 && (count < cols || r > (count - cols) / cols)) || (cols == 0 && r >= rows)) {
        throw std::out_of_range("table row " + std::to_string(r) + " outside " + std::to_string(rows) + " rows");
    }
    // The span views values, so it ends with the table or with a change that reallocates the
    // vector.
    return std::span<const float>(values).subspan(static_cast<std::size_t>(r * cols), static_cast<std::size_t>(cols));
}

// Each loader's SafetensorsFile is a local, so the file's bytes go when it returns or throws.
ChatterboxTables ChatterboxTables::load(const std::filesystem::path& file) {
    const SafetensorsFile reader(file);
    ChatterboxTables tables;
    tables.textEmb = reader.table("text_emb");
    tables.speechEmb = reader.table("speech_emb");
    tables.textPos = reader.table("text_pos_emb");
    tables.speechPos = reader.table("speech_pos_emb");
    return tables;
}

ChatterboxTables::Nano ChatterboxTables::Nano::load(const std::filesystem::path& file) {
    const SafetensorsFile reader(file);
    Nano tables;
    tables.textEmb = reader.table("text_emb");
    tables.speechEmb = reader.table("speech_emb");
    return tables;
}

ChatterboxTables::Voice ChatterboxTables::Voice::load(const std::filesystem::path& file) {
    const SafetensorsFile reader(file);
    Voice voice;
    voice.condEmb = reader.table("t3_cond_emb");
    voice.promptFeat = reader.table("prompt_feat");
    voice.promptTokens = reader.int32s("prompt_token");
    // Only the values are kept, so validate can test their count but not the tensor's shape.
    voice.embedding = reader.table("embedding").values;
    return voice;
}

void ChatterboxTables::Voice::validate(std::int64_t hiddenSize, std::int64_t maxPromptFrames,
                                       std::int64_t maxConditioningRows) const {
    // Two frames per token means 3 tokens need exactly 6 frames, and an odd frame count never
    // fits.
    const bool fits = condEmb.cols == hiddenSize && condEmb.rows <= maxConditioningRows &&
                      promptFeat.cols == chatterboxPromptFeatChannels &&
                      promptFeat.rows <= maxPromptFrames &&
                      promptFeat.rows == 2 * static_cast<std::int64_t>(promptTokens.size()) &&
                      embedding.size() == chatterboxSpeakerEmbeddingSize;
    if (!fits) throw ChatterboxError::malformedAsset("voice dimensions mismatch");
}

void ChatterboxTables::validate(const Voice& voice) const {
    validate(voice, ChatterboxConstants::hiddenSize, ChatterboxConstants::prefillLength);
}

// The textPos minimum stays at the constant; the prefillLength parameter only limits the voice, as
// in 256 - 6 = 250 conditioning rows.
void ChatterboxTables::validate(const Voice& voice, std::int64_t h, std::int64_t prefillLength) const {
    if (!chatterboxFits(textEmb, h, ChatterboxConstants::textVocabSize) ||
        !chatterboxFits(speechEmb, h, ChatterboxConstants::outputVocabSize) ||
        !chatterboxFits(textPos, h, ChatterboxConstants::prefillLength) ||
        !chatterboxFits(speechPos, h, ChatterboxConstants::maxContext)) {
        throw ChatterboxError::malformedAsset("tables dimensions mismatch");
    }
    voice.validate(h, chatterboxMaxPromptFrames, prefillLength - chatterboxShortestTextRows);
}

void ChatterboxTables::Nano::validate(const Voice& voice) const {
    validate(voice, ChatterboxNanoConstants::hiddenSize, ChatterboxNanoConstants::prefillLength);
}

void ChatterboxTables::Nano::validate(const Voice& voice, std::int64_t h, std::int64_t prefillLength) const {
    if (!chatterboxFits(textEmb, h, ChatterboxNanoConstants::textVocabSize) ||
        !chatterboxFits(speechEmb, h, ChatterboxNanoConstants::outputVocabSize)) {
        throw ChatterboxError::malformedAsset("tables dimensions mismatch");
    }
    // The full nano prefill leaves 512 - 2 = 510 conditioning rows.
    voice.validate(h, chatterboxMaxPromptFrames, prefillLength - chatterboxNanoShortestTextRows);
}

}  // namespace coravox

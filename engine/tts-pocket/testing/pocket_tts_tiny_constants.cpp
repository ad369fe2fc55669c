/*
 * Builds the small tokenizer and the constants bundle around it from fixed values, so a test can
 * tell from a number which row or index it came from.
 */
#include "engine/tts-pocket/testing/pocket_tts_tiny_constants.h"

#include <cstddef>
#include <utility>
#include <vector>

#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"

namespace coravox::pockettest {

spmtest::ModelBytes tinyTokenizerModelBytes() {
    // The order of the pieces sets their ids, and each id picks a row of the embedding table, so a
    // new piece also needs a new row in tinyConstantsBundle.
    return spmtest::modelBytes({{"\u2581two", -1.0f, 1},
                                {"\u2581words", -1.0f, 1},
                                {"\u2581", -3.0f, 1},
                                {"s", -4.0f, 1},
                                {"w", -4.0f, 1},
                                {"o", -4.0f, 1},
                                {"r", -4.0f, 1},
                                {"d", -4.0f, 1},
                                {"t", -4.0f, 1},
                                {"T", -4.0f, 1},
                                {".", -4.0f, 1}});
}

PocketTtsConstantsBundle tinyConstantsBundle() {
    const spmtest::ModelBytes bytes = tinyTokenizerModelBytes();
    std::vector<float> bos(32);
    for (std::size_t i = 0; i < bos.size(); ++i) bos[i] = 0.25f + static_cast<float>(i);
    std::vector<float> table;
    // Eleven rows, one per tokenizer piece, laid end to end: "w" has id 4, so its row starts at
    // index 4096 and holds 5.
    for (int row = 0; row < 11; ++row) table.insert(table.end(), 1024, static_cast<float>(row + 1));
    return PocketTtsConstantsBundle{std::move(bos), std::move(table), SentencePieceTokenizer(bytes),
                                    std::vector<float>(1024, 0.75f)};
}

}  // namespace coravox::pockettest

#pragma once

#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "engine/tts-pocket/pocket_tts_constants_bundle.h"

namespace coravox::pockettest {

// A constants bundle held in memory, for generation tests:
// - tokenizer: "▁two" (id 0) and "▁words" (id 1) are whole pieces, then "▁", "s", "w", "o", "r",
//   "d", "t", "T", "." (ids 2…10); a chunk's first letter is capitalised, so "▁Two" comes as
//   "▁", "T", "w", "o";
// - text embedding table: 11 rows, row n holding n + 1 in all 1024 values;
// - start embedding: value i is 0.25 + i (32 values);
// - the start embedding of a cloned voice: 1024 values of 0.75.
PocketTtsConstantsBundle tinyConstantsBundle();

// The bundle's tokenizer as a "tokenizer.model" holds it.
spmtest::ModelBytes tinyTokenizerModelBytes();

}  // namespace coravox::pockettest

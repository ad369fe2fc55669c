/*
 * Produces a miniature Chatterbox repository, in a full and a nano variant, either on disk or on a
 * loopback hub, plus model factories that answer for its bundles. A list of item names drives both
 * routes: bundles get placeholder content, other items get bytes from the variant's auxiliary file
 * function. Registration ties each bundle location to a supplied factory or a default one. One
 * shape object sets the sizes of both files and default models, so writing and registering need
 * the same shape to fit together. The repo classes at the end perform the two steps in that order.
 */
#include "engine/tts-chatterbox/testing/chatterbox_toy_repo.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/hub/models/model_names.h"
#include "engine/tts-chatterbox/chatterbox_constants.h"
#include "engine/tts-chatterbox/nano/chatterbox_nano_constants.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_description.h"

namespace coravox::chatterboxtest {

namespace fs = std::filesystem;

using platform::ml::FeatureDescription;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using testsupport::SyntheticModel;
using testsupport::SyntheticModelRegistry;

namespace {

namespace ChatterboxToyNames = ModelNames::Chatterbox;
namespace ChatterboxNanoToyNames = ModelNames::ChatterboxNano;

constexpr std::int64_t kChatterboxToyLogits = 8194;
// One logits row of the nano models. Its last valid index is 6562, so the stop token below just
// fits, and it fits the wider row of the full variant too.
constexpr std::int64_t kChatterboxToyNanoLogits = 6563;
constexpr std::int64_t kChatterboxToyStopToken = 6562;
// Far enough above 0 to win under sampling as well: at temperature 1, exp(20) is about 485 million
// against 8193 other tokens of weight 1, so the favourite gets about 99.998 percent.
constexpr float kChatterboxToyFavoured = 20.0F;
// Ties vocoder output to mel length: 40 frames make 19200 samples.
constexpr std::int64_t kChatterboxToySamplesPerFrame = 480;

// One tensor of a safetensors file: float32 values or int32 ones.
struct ChatterboxToyTensor {
    std::string name;
    // The product of the dimensions must equal the number of values; the writer does not check it.
    std::vector<std::int64_t> shape;
    // Fill either this or `ints`. If both hold values, the floats are written and the ints
    // ignored.
    std::vector<float> floats;
    std::vector<std::int32_t> ints;
};

// The public format: 8-byte little-endian header length, a JSON header, the data section.
std::string chatterboxToySafetensors(const std::vector<ChatterboxToyTensor>& tensors) {
    // The ordered variant keeps the tensors in the header in the order in which their data is
    // appended.
    nlohmann::ordered_json header = nlohmann::ordered_json::object();
    std::string data;
    for (const ChatterboxToyTensor& tensor : tensors) {
        // A tensor with no values at all is written as F32 with an empty data range.
        const bool isInt = tensor.floats.empty() && !tensor.ints.empty();
        // Values are copied in the host's byte order, which matches the format on little-endian
        // machines.
        const char* bytes = isInt ? reinterpret_cast<const char*>(tensor.ints.data())
                                  : reinterpret_cast<const char*>(tensor.floats.data());
        const std::size_t size = isInt ? tensor.ints.size() * 4 : tensor.floats.size() * 4;
        // Offsets count from the start of the data section, not of the file, and the end is
        // exclusive. Two floats followed by three ints give [0, 8] and [8, 20].
        const std::size_t begin = data.size();
        data.append(bytes, size);
        header[tensor.name] = {{"dtype", isInt ? "I32" : "F32"},
                               {"shape", tensor.shape},
                               {"data_offsets", {begin, data.size()}}};
    }
    const std::string text = header.dump();
    std::string file(8, '\0');
    std::uint64_t length = text.size();
    // Writes the lowest byte first on any host: a header of 300 bytes, 0x12C, starts the file with
    // 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i) file[static_cast<std::size_t>(i)] = static_cast<char>((length >> (8 * i)) & 0xFF);
    return file + text + data;
}

// Fills a table with a repeatable pattern instead of random numbers, so a test can compute any
// expected element itself. Different `k` shift the pattern, which lets tables of equal shape be
// told apart.
std::vector<float> chatterboxToyValues(std::int64_t rows, std::int64_t cols, int k) {
    std::vector<float> values(static_cast<std::size_t>(rows * cols));
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < cols; ++c) {
            // The remainder lies in 0 to 96, so values stay within ±0.1875 and are multiples of
            // 1/256, which float32 holds exactly. Row 2, column 3, k 1 gives 84 - 48 = 36, stored
            // as 0.140625. Arguments must not be negative, or the remainder could be negative too
            // and leave this range.
            values[static_cast<std::size_t>(r * cols + c)] =
                static_cast<float>((r * 31 + c * 7 + k) % 97 - 48) / 256.0F;
        }
    }
    return values;
}

ChatterboxToyTensor chatterboxToyTable(std::string name, std::int64_t rows, std::int64_t cols, int k) {
    return {std::move(name), {rows, cols}, chatterboxToyValues(rows, cols, k), {}};
}

// Makes a voice whose parts agree in length: each prompt token gets two feature rows, so 5 tokens
// come with a [1, 10, 80] "prompt_feat". That is the same two-to-one ratio the toy geometries use
// between mel frames and flow tokens.
std::string chatterboxToyVoice(std::int64_t hidden, std::int64_t promptTokens, std::int64_t conditioningRows) {
    std::vector<std::int32_t> tokens;
    // Prompt tokens are 1, 2, 3 and so on, so a token's value reveals its position and none is 0.
    for (std::int64_t i = 1; i <= promptTokens; ++i) tokens.push_back(static_cast<std::int32_t>(i));
    return chatterboxToySafetensors({
        {"t3_cond_emb", {1, conditioningRows, hidden}, chatterboxToyValues(conditioningRows, hidden, 10), {}},
        {"prompt_feat", {1, 2 * promptTokens, 80}, chatterboxToyValues(2 * promptTokens, 80, 11), {}},
        {"prompt_token", {1, promptTokens}, {}, tokens},
        {"embedding", {1, 192}, chatterboxToyValues(1, 192, 12), {}},
    });
}

// Ids 1 … 3 and the letters from 10: all far below the 2454 text rows.
std::string chatterboxToyTokenizerJson() {
    nlohmann::ordered_json vocab = {{"[UNK]", 1}, {"[SPACE]", 2}};
    int id = 10;
    // The letters take ids 10 to 35, and the eight marks after them 36 to 43.
    for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = id++;
    for (const char* p : {",", ".", "!", "?", "-", "'", ":", ";"}) vocab[p] = id++;
    // The multi-letter pieces get ids 44 to 47, with "hello" last. Adding marks or pieces above
    // shifts them, and tests that spell out ids would have to follow.
    vocab["he"] = id++;
    vocab["ll"] = id++;
    vocab["hell"] = id++;
    vocab["hello"] = id++;
    nlohmann::ordered_json added = nlohmann::ordered_json::array();
    added.push_back({{"id", 1}, {"content", "[UNK]"}, {"special", true}});
    added.push_back({{"id", 2}, {"content", "[SPACE]"}});
    // Language tags start well above 47, which leaves room for more pieces. Each tag is entered in
    // the vocabulary and in the added tokens, and both entries must carry the same id.
    int tagId = 100;
    for (const auto& language : ChatterboxConstants::supportedLanguages()) {
        const std::string tag = "[" + language + "]";
        vocab[tag] = tagId;
        added.push_back({{"id", tagId}, {"content", tag}});
        ++tagId;
    }
    nlohmann::ordered_json description = {
        {"version", "1.0"},
        {"model", {{"type", "BPE"}, {"vocab", vocab}}},
        {"merges", {"h e", "l l", "he ll", "hell o"}},
        {"added_tokens", added},
    };
    return description.dump();
}

// Byte-level symbols: the printable ASCII characters as themselves from id 33, "Ġ" (a space) 200.
std::string chatterboxNanoToyVocab() {
    nlohmann::ordered_json vocab = nlohmann::ordered_json::object();
    // The id is the character code itself, so "A" is 65 and "o" is 111.
    for (int c = 33; c < 127; ++c) vocab[std::string(1, static_cast<char>(c))] = c;
    // The two bytes are "Ġ" in UTF-8.
    vocab["\xC4\xA0"] = 200;
    vocab["he"] = 201;
    vocab["ll"] = 202;
    // A hex escape swallows all hex digits that follow it. The "h" is not one, so it ends the
    // escape; a letter from a to f here would need a split literal.
    vocab["\xC4\xA0h"] = 203;
    return vocab.dump();
}

// The first line is a version header, not a merge; the rest are merges in order of priority. "
// hello" first joins "h e", then "l l", which leaves no "h" for the third merge: the pieces are
// 200, 201, 202 and 111. " hi" does use the third merge and becomes 203 and 105.
constexpr const char* kChatterboxNanoToyMerges = "#version: 0.2\nh e\nl l\n\xC4\xA0 h\n";
// The id lies above all ids of the toy vocabulary, so it cannot collide with one.
constexpr const char* kChatterboxNanoToyAdded = R"({"<|endoftext|>": 300})";

std::vector<std::string> chatterboxToyBundleNames() {
    return {std::string(ChatterboxToyNames::prefillFile), std::string(ChatterboxToyNames::decodeFile), std::string(ChatterboxToyNames::flowFile),
            std::string(ChatterboxToyNames::vocoderFile)};
}

// Only the flow and vocoder exist in an extended size; prefill and decode serve both capacities.
std::vector<std::string> chatterboxNanoToyBundleNames() {
    return {std::string(ChatterboxNanoToyNames::prefillFile),      std::string(ChatterboxNanoToyNames::decodeFile),
            std::string(ChatterboxNanoToyNames::flowFile),         std::string(ChatterboxNanoToyNames::vocoderFile),
            std::string(ChatterboxNanoToyNames::flowFileExtended), std::string(ChatterboxNanoToyNames::vocoderFileExtended)};
}

// Decides for both writing and publishing whether an item is a bundle folder or a single file, so
// the two routes treat a name alike.
bool chatterboxToyIsBundle(const std::string& item) { return item.ends_with(".mlmodelc"); }

// Wraps a description and an evaluate function into a factory. The captures are const inside the
// lambda, so each load copies them, and the same location can be loaded repeatedly with different
// configurations.
SyntheticModelRegistry::Factory chatterboxToyFactory(platform::ml::ModelDescription description,
                                                     SyntheticModel::Evaluate evaluate) {
    return [description = std::move(description), evaluate = std::move(evaluate)](
               const platform::ml::ModelConfiguration& configuration) -> std::shared_ptr<platform::ml::Model> {
        return std::make_shared<SyntheticModel>(description, evaluate, configuration);
    };
}

// Logits of `rows` batch rows, 0 but kChatterboxToyFavoured at `token` in each.
void chatterboxToyLogits(platform::ml::PredictionContext& output, std::int64_t rows, std::int64_t perRow,
                         std::int64_t token) {
    platform::ml::MultiArray logits = output.makeOutput("logits", {rows, perRow}, MultiArrayDataType::float32);
    float* values = logits.dataAs<float>();
    // Each row is favoured at its own offset: with two rows of 8194, token 6562 sets elements 6562
    // and 14756. The token is not range-checked, so it must lie in 0 to perRow - 1.
    for (std::int64_t r = 0; r < rows; ++r) values[r * perRow + token] = kChatterboxToyFavoured;
}

// Treats the array as one flat run of float32 values, so its shape does not matter, but its
// elements must be contiguous.
void chatterboxToyFill(platform::ml::MultiArray array, float value) {
    float* values = array.dataAs<float>();
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(array.count()); ++i) values[i] = value;
}

// Describes one "kv_k_" and "kv_v_" pair per layer. The sizes must match the prefill's flat
// caches, which hold the same layers one after another.
std::vector<FeatureDescription> chatterboxToyStates(std::int64_t layers, std::int64_t valuesPerLayer) {
    std::vector<FeatureDescription> states;
    for (std::int64_t layer = 0; layer < layers; ++layer) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            states.push_back(platform::ml::stateFeature(prefix + std::to_string(layer), {valuesPerLayer},
                                                        MultiArrayDataType::float16));
        }
    }
    return states;
}

// Makes a prefill that ignores its inputs and favours one fixed token in every batch row.
// `kvValues` is the total over all layers, unlike the per-layer size the decode takes. An
// `alignContext` of 0 drops "align_attn" altogether, and `lengthName` covers the differing input
// names of the two variants.
SyntheticModelRegistry::Factory chatterboxToyPrefill(std::int64_t batch, std::int64_t prefillLength,
                                                     std::int64_t hidden, std::int64_t logitsPerRow,
                                                     std::int64_t kvValues, std::int64_t alignContext,
                                                     std::int32_t token, const char* lengthName) {
    std::vector<FeatureDescription> outputs = {
        multiArrayFeature("logits", {batch, logitsPerRow}, MultiArrayDataType::float32),
        multiArrayFeature("kv_k", {kvValues}, MultiArrayDataType::float32),
        multiArrayFeature("kv_v", {kvValues}, MultiArrayDataType::float32)};
    if (alignContext > 0) {
        outputs.push_back(multiArrayFeature("align_attn", {3, 2, alignContext}, MultiArrayDataType::float32));
    }
    auto description = testsupport::describedModel(
        {multiArrayFeature("inputs_embeds", {batch, prefillLength, hidden}, MultiArrayDataType::float32),
         multiArrayFeature(lengthName, {1}, MultiArrayDataType::int32)},
        std::move(outputs));
    // Captures plain numbers by value, so the factory stays valid after the shape they came from
    // is gone.
    return chatterboxToyFactory(std::move(description), [=](const platform::ml::FeatureProvider&,
                                                            platform::ml::ModelState*,
                                                            platform::ml::PredictionContext& output) {
        chatterboxToyLogits(output, batch, logitsPerRow, token);
        // Guarded by the same condition as the description above, so the output is made exactly
        // when it is declared. Its values are not written here.
        if (alignContext > 0) output.makeOutput("align_attn", {3, 2, alignContext}, MultiArrayDataType::float32);
        output.makeOutput("kv_k", {kvValues}, MultiArrayDataType::float32);
        output.makeOutput("kv_v", {kvValues}, MultiArrayDataType::float32);
    });
}

// Makes a decode that favours the stop token on every run, whatever its input or state. Together
// with the default prefill, a generation that picks the highest logit yields the prefill's token
// and then stops. A test that needs longer speech supplies its own factory.
SyntheticModelRegistry::Factory chatterboxToyDecode(std::int64_t batch, std::int64_t hidden,
                                                    std::int64_t logitsPerRow, std::int64_t layers,
                                                    std::int64_t valuesPerLayer, std::int64_t alignContext) {
    std::vector<FeatureDescription> outputs = {
        multiArrayFeature("logits", {batch, logitsPerRow}, MultiArrayDataType::float32)};
    if (alignContext > 0) {
        outputs.push_back(multiArrayFeature("align_attn", {3, 1, alignContext}, MultiArrayDataType::float32));
    }
    auto description = testsupport::describedModel(
        {multiArrayFeature("inputs_embeds", {batch, 1, hidden}, MultiArrayDataType::float32),
         multiArrayFeature("cur_len", {1}, MultiArrayDataType::int32)},
        std::move(outputs));
    // The states are declared so that a state can be created for the model, though the lambda
    // below reads none of them.
    description.stateDescriptionsByName = platform::ml::describe(chatterboxToyStates(layers, valuesPerLayer));
    return chatterboxToyFactory(std::move(description), [=](const platform::ml::FeatureProvider&,
                                                            platform::ml::ModelState*,
                                                            platform::ml::PredictionContext& output) {
        chatterboxToyLogits(output, batch, logitsPerRow, kChatterboxToyStopToken);
        if (alignContext > 0) output.makeOutput("align_attn", {3, 1, alignContext}, MultiArrayDataType::float32);
    });
}

}  // namespace

// Sizes small enough for quick tests, yet consistent with each other; change them together.
ChatterboxGeometry chatterboxToyGeometry() {
    ChatterboxGeometry geometry;
    geometry.hiddenSize = 8;
    geometry.prefillLength = 64;
    geometry.maxContext = 128;
    // A full prefill and all new tokens take 64 + 24 = 88 positions, which stays within the
    // context of 128.
    geometry.maxNewTokens = 24;
    geometry.layerCount = 2;
    geometry.kvValuesPerLayer = 16;
    geometry.flowTokenBucket = 20;
    // Two mel frames per flow token. With 480 samples per frame the default vocoder returns 19200
    // samples.
    geometry.melFrameBucket = 40;
    return geometry;
}

// The capacity changes only the flow and mel sizes; the language model sizes are the same for
// both, as one prefill and decode pair serves them.
ChatterboxNanoGeometry chatterboxNanoToyGeometry(ChatterboxNanoOutputCapacity capacity) {
    ChatterboxNanoGeometry geometry;
    geometry.hiddenSize = 8;
    geometry.prefillLength = 64;
    geometry.maxContext = 128;
    geometry.maxNewTokens = 24;
    geometry.layerCount = 2;
    geometry.kvValuesPerLayer = 16;
    const bool extended = capacity == ChatterboxNanoOutputCapacity::extended;
    // Extended doubles both buckets and keeps two frames per token: 40 tokens, 80 frames, 38400
    // samples.
    geometry.flowTokenBucket = extended ? 40 : 20;
    geometry.melFrameBucket = extended ? 80 : 40;
    return geometry;
}

// Lists a complete repository, bundles first. Tests can drop names from the result to get an
// incomplete one.
std::vector<std::string> chatterboxToyItems() {
    std::vector<std::string> items = chatterboxToyBundleNames();
    for (const std::string& name : ChatterboxToyNames::auxFiles()) items.push_back(name);
    return items;
}

std::vector<std::string> chatterboxNanoToyItems() {
    std::vector<std::string> items = chatterboxNanoToyBundleNames();
    for (const std::string& name : ChatterboxNanoToyNames::auxFiles()) items.push_back(name);
    return items;
}

// Returns the bytes of one auxiliary file by its name, and is used for the disk and the hub alike,
// so both hold identical content for the same shape.
std::string chatterboxToyAuxFile(std::string_view name, const ChatterboxToyShape& shape) {
    const std::int64_t h = shape.geometry.hiddenSize;
    if (name == ChatterboxToyNames::tablesFile) {
        // Only the width follows the toy geometry. Row counts come from the real constants, so the
        // position tables are longer than the toy prefill and context need if the constants are
        // larger. A positive `textRows` overrides the text table, for example to give it a wrong
        // size.
        return chatterboxToySafetensors({
            chatterboxToyTable("text_emb", shape.textRows > 0 ? shape.textRows : ChatterboxConstants::textVocabSize, h, 0),
            chatterboxToyTable("speech_emb", ChatterboxConstants::outputVocabSize, h, 1),
            chatterboxToyTable("text_pos_emb", ChatterboxConstants::prefillLength, h, 2),
            chatterboxToyTable("speech_pos_emb", ChatterboxConstants::maxContext, h, 3),
        });
    }
    if (name == ChatterboxToyNames::defaultVoiceFile) return chatterboxToyVoice(h, shape.promptTokens, shape.conditioningRows);
    if (name == ChatterboxToyNames::tokenizerFile) return chatterboxToyTokenizerJson();
    // An unknown name throws, so a misspelt item stops the test setup instead of producing an
    // empty file.
    throw std::invalid_argument("no Chatterbox auxiliary file " + std::string(name));
}

std::string chatterboxNanoToyAuxFile(std::string_view name, const ChatterboxNanoToyShape& shape) {
    // The width is taken from the standard geometry, so the extended one should have the same
    // hidden size.
    const std::int64_t h = shape.standard.hiddenSize;
    if (name == ChatterboxNanoToyNames::tablesFile) {
        // The nano tables hold no position embeddings, unlike those of the full variant.
        return chatterboxToySafetensors({
            chatterboxToyTable("text_emb", shape.textRows > 0 ? shape.textRows : ChatterboxNanoConstants::textVocabSize, h, 0),
            chatterboxToyTable("speech_emb", ChatterboxNanoConstants::outputVocabSize, h, 1),
        });
    }
    if (name == ChatterboxNanoToyNames::defaultVoiceFile) return chatterboxToyVoice(h, shape.promptTokens, shape.conditioningRows);
    if (name == ChatterboxNanoToyNames::vocabFile) return chatterboxNanoToyVocab();
    if (name == ChatterboxNanoToyNames::mergesFile) return kChatterboxNanoToyMerges;
    if (name == ChatterboxNanoToyNames::addedTokensFile) return kChatterboxNanoToyAdded;
    throw std::invalid_argument("no Chatterbox nano auxiliary file " + std::string(name));
}

SyntheticModelRegistry::Factory chatterboxDefaultPrefill(const ChatterboxToyShape& shape) {
    const ChatterboxGeometry& g = shape.geometry;
    // Two batch rows, each with its own logits. With the toy geometry the caches hold 2 × 16 = 32
    // values each and "align_attn" is [3, 2, 128].
    return chatterboxToyPrefill(2, g.prefillLength, g.hiddenSize, kChatterboxToyLogits, g.layerCount * g.kvValuesPerLayer,
                                g.maxContext, shape.speechToken, "input_length");
}

SyntheticModelRegistry::Factory chatterboxDefaultDecode(const ChatterboxToyShape& shape) {
    const ChatterboxGeometry& g = shape.geometry;
    // Takes layer count and values per layer separately, because the decode keeps one pair of
    // states per layer.
    return chatterboxToyDecode(2, g.hiddenSize, kChatterboxToyLogits, g.layerCount, g.kvValuesPerLayer, g.maxContext);
}

SyntheticModelRegistry::Factory chatterboxNanoDefaultPrefill(const ChatterboxNanoToyShape& shape) {
    const ChatterboxNanoGeometry& g = shape.standard;
    // One batch row only, and the 0 leaves out "align_attn". The length input is named "input_len"
    // here, not "input_length".
    return chatterboxToyPrefill(1, g.prefillLength, g.hiddenSize, kChatterboxToyNanoLogits, g.layerCount * g.kvValuesPerLayer,
                                0, shape.speechToken, "input_len");
}

SyntheticModelRegistry::Factory chatterboxNanoDefaultDecode(const ChatterboxNanoToyShape& shape) {
    const ChatterboxNanoGeometry& g = shape.standard;
    return chatterboxToyDecode(1, g.hiddenSize, kChatterboxToyNanoLogits, g.layerCount, g.kvValuesPerLayer, 0);
}

// Makes a flow model with a constant mel of 0.25. Features come in as frames by 80 but the mel
// goes out as 80 by frames, so the two layouts are not interchangeable. The tensors have the full
// bucket size, with the used lengths passed in "token_len" and "prompt_len".
SyntheticModelRegistry::Factory chatterboxDefaultFlow(std::int64_t tokenBucket, std::int64_t melBucket) {
    auto description = testsupport::describedModel(
        {multiArrayFeature("tokens", {1, tokenBucket}, MultiArrayDataType::int32),
         multiArrayFeature("token_len", {1}, MultiArrayDataType::int32),
         multiArrayFeature("prompt_len", {1}, MultiArrayDataType::int32),
         multiArrayFeature("prompt_feat", {1, melBucket, 80}, MultiArrayDataType::float32),
         multiArrayFeature("embedding", {1, 192}, MultiArrayDataType::float32),
         multiArrayFeature("z", {1, 80, melBucket}, MultiArrayDataType::float32)},
        {multiArrayFeature("mel", {1, 80, melBucket}, MultiArrayDataType::float32)});
    return chatterboxToyFactory(std::move(description), [melBucket](const platform::ml::FeatureProvider&,
                                                                    platform::ml::ModelState*,
                                                                    platform::ml::PredictionContext& output) {
        chatterboxToyFill(output.makeOutput("mel", {1, 80, melBucket}, MultiArrayDataType::float32), 0.25F);
    });
}

SyntheticModelRegistry::Factory chatterboxDefaultVocoder(std::int64_t melBucket) {
    // The length depends on the bucket alone, so the noise input and the audio output grow with
    // it, and a short utterance still gets the full length back.
    const std::int64_t samples = melBucket * kChatterboxToySamplesPerFrame;
    auto description = testsupport::describedModel(
        {multiArrayFeature("mel", {1, 80, melBucket}, MultiArrayDataType::float32),
         multiArrayFeature("phase_vec", {1, 9, 1}, MultiArrayDataType::float32),
         multiArrayFeature("noise", {1, 9, samples}, MultiArrayDataType::float32)},
        {multiArrayFeature("audio", {samples}, MultiArrayDataType::float32)});
    return chatterboxToyFactory(std::move(description), [samples](const platform::ml::FeatureProvider&,
                                                                  platform::ml::ModelState*,
                                                                  platform::ml::PredictionContext& output) {
        // A constant nonzero level makes the model's samples easy to tell from silence or padding.
        chatterboxToyFill(output.makeOutput("audio", {samples}, MultiArrayDataType::float32), 0.5F);
    });
}

namespace {

// Writes the listed items below `repo` and returns that folder. `auxFile` is called only for items
// that are not bundles, so a list of bundles alone never reaches its unknown-name error.
template <class AuxFile>
fs::path chatterboxToyWrite(const fs::path& repo, const std::vector<std::string>& items, AuxFile auxFile) {
    fs::create_directories(repo);
    for (const std::string& item : items) {
        if (chatterboxToyIsBundle(item)) {
            SyntheticModelRegistry::writeBundle(repo, item);
        } else {
            // An item name may contain subfolders, which have to exist before the file is written.
            fs::create_directories((repo / item).parent_path());
            platform::writeFileAtomically(repo / item, auxFile(item));
        }
    }
    return repo;
}

// Publishes the same items to the hub and returns the path of every file added. A bundle is a
// folder and the hub serves files, so a bundle contributes two paths and any other item one.
template <class AuxFile>
std::vector<std::string> chatterboxToyPublish(testsupport::LoopbackModelHub& hub, std::string_view repository,
                                              const std::vector<std::string>& items, AuxFile auxFile) {
    std::vector<std::string> paths;
    for (const std::string& item : items) {
        if (chatterboxToyIsBundle(item)) {
            // Taken by value because the elements of a braced list are const and could not be
            // moved from below.
            for (std::string path : {item + "/coremldata.bin", item + "/weights/weight.bin"}) {
                // The weights contain the item's name, so each bundle has different weight content
                // and a mixed-up download shows.
                const std::string content = path.ends_with("coremldata.bin") ? "synthetic" : item + " weights";
                // The copy into the result must come before the move in the next line, which
                // leaves `path` unspecified.
                paths.push_back(path);
                hub.addFile(repository, "main", testsupport::HubFile::of(std::move(path), content));
            }
        } else {
            paths.push_back(item);
            hub.addFile(repository, "main", testsupport::HubFile::of(item, auxFile(item)));
        }
    }
    return paths;
}

}  // namespace

fs::path writeChatterboxToyRepo(const fs::path& modelsDirectory, const std::vector<std::string>& items,
                                const ChatterboxToyShape& shape) {
    // Capturing the shape by reference is enough here, since all files are written before this
    // call returns.
    return chatterboxToyWrite(modelsDirectory / std::string(kChatterboxRepoFolder), items,
                              [&](const std::string& name) { return chatterboxToyAuxFile(name, shape); });
}

fs::path writeChatterboxNanoToyRepo(const fs::path& modelsDirectory, const std::vector<std::string>& items,
                                    const ChatterboxNanoToyShape& shape) {
    return chatterboxToyWrite(modelsDirectory / std::string(kChatterboxNanoRepoFolder), items,
                              [&](const std::string& name) { return chatterboxNanoToyAuxFile(name, shape); });
}

// Registers all four models, whichever items were written. `repoDirectory` must be the folder the
// repository was written to, because the locations are built from it. An empty factory selects the
// default, so a test replaces only the models it cares about.
void registerChatterboxToyModels(SyntheticModelRegistry& registry, const fs::path& repoDirectory,
                                 const ChatterboxToyFactories& factories, const ChatterboxToyShape& shape) {
    const ChatterboxGeometry& g = shape.geometry;
    registry.add(repoDirectory / std::string(ChatterboxToyNames::prefillFile),
                 factories.prefill ? factories.prefill : chatterboxDefaultPrefill(shape));
    registry.add(repoDirectory / std::string(ChatterboxToyNames::decodeFile),
                 factories.decode ? factories.decode : chatterboxDefaultDecode(shape));
    registry.add(repoDirectory / std::string(ChatterboxToyNames::flowFile),
                 factories.flow ? factories.flow : chatterboxDefaultFlow(g.flowTokenBucket, g.melFrameBucket));
    registry.add(repoDirectory / std::string(ChatterboxToyNames::vocoderFile),
                 factories.vocoder ? factories.vocoder : chatterboxDefaultVocoder(g.melFrameBucket));
}

void registerChatterboxNanoToyModels(SyntheticModelRegistry& registry, const fs::path& repoDirectory,
                                     const ChatterboxNanoToyFactories& factories,
                                     const ChatterboxNanoToyShape& shape) {
    // The standard and extended geometries size their own flow and vocoder; swapping them would
    // give models whose tensors do not match the chosen capacity.
    const ChatterboxNanoGeometry& s = shape.standard;
    const ChatterboxNanoGeometry& e = shape.extended;
    registry.add(repoDirectory / std::string(ChatterboxNanoToyNames::prefillFile),
                 factories.prefill ? factories.prefill : chatterboxNanoDefaultPrefill(shape));
    registry.add(repoDirectory / std::string(ChatterboxNanoToyNames::decodeFile),
                 factories.decode ? factories.decode : chatterboxNanoDefaultDecode(shape));
    registry.add(repoDirectory / std::string(ChatterboxNanoToyNames::flowFile),
                 factories.flow ? factories.flow : chatterboxDefaultFlow(s.flowTokenBucket, s.melFrameBucket));
    registry.add(repoDirectory / std::string(ChatterboxNanoToyNames::vocoderFile),
                 factories.vocoder ? factories.vocoder : chatterboxDefaultVocoder(s.melFrameBucket));
    // Overriding the standard flow or vocoder does not affect the extended ones, which have
    // factories of their own.
    registry.add(repoDirectory / std::string(ChatterboxNanoToyNames::flowFileExtended),
                 factories.flowExtended ? factories.flowExtended
                                        : chatterboxDefaultFlow(e.flowTokenBucket, e.melFrameBucket));
    registry.add(repoDirectory / std::string(ChatterboxNanoToyNames::vocoderFileExtended),
                 factories.vocoderExtended ? factories.vocoderExtended : chatterboxDefaultVocoder(e.melFrameBucket));
}

// Puts the files on the hub only. A test that downloads them still has to register models for the
// folder they arrive in.
std::vector<std::string> publishChatterboxToyRepo(testsupport::LoopbackModelHub& hub,
                                                  const std::vector<std::string>& items,
                                                  const ChatterboxToyShape& shape) {
    return chatterboxToyPublish(hub, kChatterboxRepository, items,
                                [&](const std::string& name) { return chatterboxToyAuxFile(name, shape); });
}

std::vector<std::string> publishChatterboxNanoToyRepo(testsupport::LoopbackModelHub& hub,
                                                      const std::vector<std::string>& items,
                                                      const ChatterboxNanoToyShape& shape) {
    return chatterboxToyPublish(hub, kChatterboxNanoRepository, items,
                                [&](const std::string& name) { return chatterboxNanoToyAuxFile(name, shape); });
}

ChatterboxToyRepo::ChatterboxToyRepo(const fs::path& modelsDirectory, const ChatterboxToyFactories& factories,
                                     const std::vector<std::string>& items, const ChatterboxToyShape& shape)
    : ChatterboxToyRepoFolder(modelsDirectory) {
    // The folder must be written and stored first, since registration builds the model locations
    // from repoDirectory_.
    repoDirectory_ = writeChatterboxToyRepo(modelsDirectory, items, shape);
    registerChatterboxToyModels(registry_, repoDirectory_, factories, shape);
}

ChatterboxNanoToyRepo::ChatterboxNanoToyRepo(const fs::path& modelsDirectory,
                                             const ChatterboxNanoToyFactories& factories,
                                             const std::vector<std::string>& items,
                                             const ChatterboxNanoToyShape& shape)
    : ChatterboxToyRepoFolder(modelsDirectory) {
    // Leaving names out of `items` gives a repository with files missing on disk, while all six
    // models are still registered.
    repoDirectory_ = writeChatterboxNanoToyRepo(modelsDirectory, items, shape);
    registerChatterboxNanoToyModels(registry_, repoDirectory_, factories, shape);
}

}  // namespace coravox::chatterboxtest

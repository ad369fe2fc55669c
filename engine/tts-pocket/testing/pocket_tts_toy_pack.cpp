/*
 * Writes a language pack of small computed files to disk and registers synthetic models at its
 * bundle locations. writeToyPackFiles does the disk part; makeToyPack calls it first, then walks
 * the returned bundle names and registers either the caller's factory or the one defaultToyFactory
 * picks by file name. The content functions are deterministic and shared with the tests, so what a
 * loader read can be compared with a fresh call. toyBundleNames and defaultToyFactory have to
 * agree: a bundle name the second does not know makes makeToyPack throw unless the caller supplies
 * a factory.
 */
#include "engine/tts-pocket/testing/pocket_tts_toy_pack.h"

#include <bit>
#include <memory>
#include <stdexcept>
#include <utility>

#include "engine/hub/models/model_names.h"
#include "engine/tts-frontend/testing/sentencepiece_model_writer.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"
#include "engine/tts-pocket/testing/pocket_tts_described_models.h"
#include "engine/tts-pocket/testing/pocket_tts_hub_pack.h"
#include "platform/files/file_access.h"

namespace coravox::pockettest {

namespace fs = std::filesystem;
namespace ToyNames = ModelNames::PocketTTS;
using platform::ml::FeatureDescription;
using platform::ml::ModelDescription;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;

namespace {

constexpr std::int64_t kToyProjectionFloats = 32768;

// Writes the low byte of each float first whatever the host's byte order: 1.0f has the bits
// 0x3F800000 and becomes 00 00 80 3F.
std::string toyPackedFloats(const std::vector<float>& values) {
    std::string bytes;
    bytes.reserve(values.size() * 4);
    for (const float value : values) {
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>(bits >> shift & 0xFF));
    }
    return bytes;
}

// The counts used here (32, 1024, 32768) are powers of two, so each quotient is exact in a float
// and tests can compare with plain equality.
std::vector<float> toyRamp(std::int64_t count) {
    std::vector<float> values(static_cast<std::size_t>(count));
    for (std::int64_t k = 0; k < count; ++k) values[static_cast<std::size_t>(k)] = static_cast<float>(k) / count;
    return values;
}

// A piece's position is its id, so the order matters: "<unk>" is 0, "▁" is 1, '!' is 2 and '~' is
// 95. The 94 characters and the two leading pieces make 96; a piece inserted in front would shift
// every id after it.
std::vector<spmtest::ModelPiece> toyPieces() {
    std::vector<spmtest::ModelPiece> pieces{{"<unk>", 0.0f, 2}, {"\u2581", -1.0f, 1}};
    for (char c = '!'; c <= '~'; ++c) pieces.push_back({std::string(1, c), -1.0f, 1});
    return pieces;
}

bool toyIsStateBundle(std::string_view fileName) { return fileName == ToyNames::pocketStateFile; }

}  // namespace

std::vector<float> toyBosEmbedding() { return toyRamp(32); }

// The row count comes from the tokenizer's pieces, so every id the toy tokenizer can give has a
// row. The row is the whole part and the column the fraction: row 95, column 512 holds 95.5, and
// all values are exact in a float.
std::vector<float> toyTextEmbedTable() {
    const std::int64_t rows = toyTokenizerPieceCount();
    std::vector<float> table(static_cast<std::size_t>(rows * 1024));
    for (std::int64_t r = 0; r < rows; ++r) {
        for (std::int64_t c = 0; c < 1024; ++c) {
            table[static_cast<std::size_t>(r * 1024 + c)] = static_cast<float>(r) + static_cast<float>(c) / 1024.0f;
        }
    }
    return table;
}

// The sign tells these values apart from the positive ramps of the other files. Element 0 becomes
// -0.0f, which compares equal to 0.0f although its bytes in the file differ.
std::vector<float> toyBosBeforeVoice() {
    std::vector<float> values = toyRamp(1024);
    for (float& value : values) value = -value;
    return values;
}

std::string toyTokenizerModel() {
    const spmtest::ModelBytes bytes = spmtest::modelBytes(toyPieces());
    return {bytes.begin(), bytes.end()};
}

std::int64_t toyTokenizerPieceCount() { return static_cast<std::int64_t>(toyPieces().size()); }

// Precision changes a name only for the gpu placement, where it selects the flow step file; the
// other two placements ignore it.
std::vector<std::string> toyBundleNames(PocketTtsModelPlacement placement, PocketTtsPrecision precision) {
    switch (placement) {
    case PocketTtsModelPlacement::gpu:
        return {std::string(ToyNames::condPrefillFile), std::string(ToyNames::flowlmStepFile(precision)),
                std::string(ToyNames::flowDecoderFusedFile), std::string(ToyNames::mimiDecoderFile)};
    case PocketTtsModelPlacement::ane:
        return {std::string(ToyNames::condPrefillAneFile), std::string(ToyNames::flowlmStepAneFile),
                std::string(ToyNames::flowDecoderFusedFile), std::string(ToyNames::mimiDecoderFile)};
    case PocketTtsModelPlacement::aneState:
        return {std::string(ToyNames::pocketStateFile), std::string(ToyNames::mimiDecoderFile)};
    }
    return {};
}

// Each layer adds three outputs, so 6 layers give 18, or 20 with the two extra ones of the flow
// model.
ModelDescription aneLayerModelDescription(std::int64_t layers, bool flowLM) {
    std::vector<FeatureDescription> outputs;
    for (std::int64_t i = 0; i < layers; ++i) {
        const std::string index = std::to_string(i);
        outputs.push_back(multiArrayFeature("new_k_cache" + index, {1, 512, 16, 64}, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature("new_v_cache" + index, {1, 512, 16, 64}, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature("new_position" + index, {1}, MultiArrayDataType::float32));
    }
    if (flowLM) {
        outputs.push_back(multiArrayFeature("transformer_out", {1, 1, 1024}, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature("is_eos", {1, 1, 1}, MultiArrayDataType::float32));
    }
    return testsupport::describedModel({}, std::move(outputs));
}

ModelDescription flowDecoderDescription() {
    return testsupport::describedModel({}, {multiArrayFeature("latent_final", {1, 32}, MultiArrayDataType::float32)});
}

// Both functions get identical states, which lets a state made from one be passed to the other.
// Only the exact generate name adds outputs; any other name is described like prefill.
ModelDescription stateFunctionDescription(std::int64_t layers, std::string_view function) {
    std::vector<FeatureDescription> outputs;
    if (function == ToyNames::StateFunction::generate) {
        outputs.push_back(multiArrayFeature("latent_final", {1, 32}, MultiArrayDataType::float32));
        outputs.push_back(multiArrayFeature("is_eos", {1, 1}, MultiArrayDataType::float32));
    }
    ModelDescription description = testsupport::describedModel({}, std::move(outputs));
    std::vector<FeatureDescription> states;
    // Two states per layer: 6 layers give 12, from "k_cache0" to "v_cache5".
    for (std::int64_t i = 0; i < layers; ++i) {
        for (const char* kind : {"k_cache", "v_cache"}) {
            states.push_back(platform::ml::stateFeature(kind + std::to_string(i), {1, 512, 16, 64},
                                                        MultiArrayDataType::float16));
        }
    }
    description.stateDescriptionsByName = platform::ml::describe(std::move(states));
    return description;
}

// The returned factory owns the description and can be called repeatedly, each call building a
// separate model from a copy. The evaluate closure holds its own copy of the outputs, so it does
// not depend on the factory staying alive. It writes no values: the zeros are those of the freshly
// made arrays.
ToyModelFactory zeroOutputFactory(ModelDescription description) {
    return [description = std::move(description)](const platform::ml::ModelConfiguration& configuration) {
        auto evaluate = [outputs = description.outputDescriptionsByName](
                            const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                            platform::ml::PredictionContext& output) {
            for (const auto& [name, feature] : outputs) {
                // Only multi-array outputs have a shape to allocate; others are left out of the
                // result.
                if (!feature.multiArrayConstraint) continue;
                output.makeOutput(name, feature.multiArrayConstraint->shape, feature.multiArrayConstraint->dataType);
            }
        };
        return std::make_shared<testsupport::SyntheticModel>(description, std::move(evaluate), configuration);
    };
}

// The language only sets the number of layers; the file name picks the outputs. An unknown name
// throws here, when the factory is requested, not later when a model is loaded.
ToyModelFactory defaultToyFactory(std::string_view fileName, PocketTtsLanguage language) {
    const std::int64_t layers = transformerLayers(language);
    if (fileName == ToyNames::condPrefillFile) {
        return zeroOutputFactory(testsupport::describedModel({}, layerModelOutputs(layers, false)));
    }
    // The flow step files of both gpu precisions share one description, since only names and
    // shapes matter to the toy model.
    if (fileName == ToyNames::flowlmStepFile(PocketTtsPrecision::fp16) || fileName == ToyNames::flowlmStepV2File) {
        return zeroOutputFactory(testsupport::describedModel({}, layerModelOutputs(layers, true)));
    }
    if (fileName == ToyNames::condPrefillAneFile) return zeroOutputFactory(aneLayerModelDescription(layers, false));
    if (fileName == ToyNames::flowlmStepAneFile) return zeroOutputFactory(aneLayerModelDescription(layers, true));
    if (fileName == ToyNames::flowDecoderFusedFile) return zeroOutputFactory(flowDecoderDescription());
    if (fileName == ToyNames::mimiDecoderFile) return zeroOutputFactory(mimiDecoderDescription());
    if (toyIsStateBundle(fileName)) {
        const ToyModelFactory prefill =
            zeroOutputFactory(stateFunctionDescription(layers, ToyNames::StateFunction::prefill));
        const ToyModelFactory generate =
            zeroOutputFactory(stateFunctionDescription(layers, ToyNames::StateFunction::generate));
        // One factory serves both functions and decides at load time. A configuration without a
        // function name, or with another one, gets the prefill model.
        return [prefill, generate](const platform::ml::ModelConfiguration& configuration) {
            return configuration.functionName == ToyNames::StateFunction::generate ? generate(configuration)
                                                                                : prefill(configuration);
        };
    }
    throw std::invalid_argument("no PocketTTS placement loads " + std::string(fileName));
}

ToyPack writeToyPackFiles(const fs::path& modelsRoot, const ToyPackOptions& options) {
    ToyPack pack;
    pack.modelsRoot = modelsRoot;
    const fs::path repository = PocketTtsResourceDownloader::repoFolder(modelsRoot);
    // Joined as ensureModels joins it, so that the registry's locations match its answer.
    pack.languageRoot = repository / repoSubdirectory(options.language);
    pack.bundles = toyBundleNames(options.placement, options.precision);

    for (const std::string& bundle : pack.bundles) {
        testsupport::SyntheticModelRegistry::writeBundle(pack.languageRoot, bundle);
    }
    const fs::path constants = pack.languageRoot / std::string(ToyNames::constantsBinDir);
    // Creates the missing parents too, so the repository folder also exists for the file written
    // at its top below.
    fs::create_directories(constants);
    platform::writeFileAtomically(constants / "bos_emb.bin", toyPackedFloats(toyBosEmbedding()));
    platform::writeFileAtomically(constants / "text_embed_table.bin", toyPackedFloats(toyTextEmbedTable()));
    platform::writeFileAtomically(constants / "tokenizer.model", toyTokenizerModel());
    if (options.bosBeforeVoice) {
        platform::writeFileAtomically(constants / "bos_before_voice.bin", toyPackedFloats(toyBosBeforeVoice()));
    }
    // The voice snapshots need the layer count of the pack's language, the same number the default
    // models are described with.
    const int layers = static_cast<int>(transformerLayers(options.language));
    for (const std::string& voice : options.voices) {
        platform::writeFileAtomically(constants / (voice + ".safetensors"), voiceFile(layers, options.voiceSeqLen));
    }
    if (layers == 24) {
        const std::string projection = toyPackedFloats(toyRamp(kToyProjectionFloats));
        platform::writeFileAtomically(constants / std::string(ToyNames::speakerProjWeightFile), projection);
        // This copy lies above the language folder, so 24-layer packs of several languages under
        // one root share it; writing it again puts the same bytes there.
        platform::writeFileAtomically(repository / std::string(ToyNames::encoderRecoverPinvFile), projection);
    }
    return pack;
}

ToyPack makeToyPack(testsupport::SyntheticModelRegistry& registry, const fs::path& modelsRoot,
                    const ToyPackOptions& options) {
    ToyPack pack = writeToyPackFiles(modelsRoot, options);
    for (const std::string& bundle : pack.bundles) {
        const auto given = options.factories.find(bundle);
        // Factories are matched by exact bundle name. A key that is not among this placement's
        // bundles has no effect, and the default is not even looked up when the caller gave a
        // factory.
        const ToyModelFactory factory =
            given != options.factories.end() ? given->second : defaultToyFactory(bundle, options.language);
        // The same factory is registered under both names; it can tell the loads apart only by the
        // function name in the configuration it receives.
        if (toyIsStateBundle(bundle)) {
            registry.addFunction(pack.bundle(bundle), ToyNames::StateFunction::prefill, factory);
            registry.addFunction(pack.bundle(bundle), ToyNames::StateFunction::generate, factory);
        } else {
            registry.add(pack.bundle(bundle), factory);
        }
    }
    return pack;
}

}  // namespace coravox::pockettest

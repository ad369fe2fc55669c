/*
 * Lays out a small model repository in a folder or on a loopback hub, and supplies synthetic
 * models to serve from its bundle paths. Writing the files and registering the models are separate
 * steps: writeToyRepo creates the folder, and registerToyModels ties each bundle path to a given
 * factory or to a default one. NeuTtsToyRepo does both in order and owns the registry.
 * publishToyRepo offers the same kinds of content on a hub and registers no models. The file names
 * come from ModelNames::NeuTts throughout, so the written, registered and published paths agree.
 */
#include "engine/tts-neutts/testing/neutts_toy_repo.h"

#include "engine/hub/models/model_names.h"
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "platform/files/file_access.h"
#include "platform/ml/model_description.h"

namespace coravox::neuttstest {

namespace fs = std::filesystem;

using platform::ml::FeatureDescription;
using platform::ml::MultiArrayDataType;
using platform::ml::multiArrayFeature;
using testsupport::SyntheticModel;
using testsupport::SyntheticModelRegistry;

namespace {

// Bounds both the codes input and the audio output of the default codec, which makes one sample
// per code.
constexpr std::int64_t kNeuTtsToyMaxCodes = 2000;

// Shared by the disk and the hub layout so that both hold the same bundles. A bundle added here
// also needs an entry in registerToyModels to be served.
std::vector<std::string> neuTtsToyBundles() {
    return {std::string(ModelNames::NeuTts::prefillFile), std::string(ModelNames::NeuTts::decodeFile),
            std::string(ModelNames::NeuTts::codecFile)};
}

// The returned factory keeps the description and the function and copies them into each model it
// makes, so it can be called repeatedly, each time with the configuration of that load.
SyntheticModelRegistry::Factory neuTtsToyFactory(platform::ml::ModelDescription description,
                                                 SyntheticModel::Evaluate evaluate) {
    return [description = std::move(description), evaluate = std::move(evaluate)](
               const platform::ml::ModelConfiguration& configuration) -> std::shared_ptr<platform::ml::Model> {
        return std::make_shared<SyntheticModel>(description, evaluate, configuration);
    };
}

}  // namespace

SyntheticModelRegistry::Factory defaultPrefill(const NeuTtsToyShape& shape) {
    // Widened before multiplying so the product is computed in 64 bits. The default shape gives 2
    // × 64 = 128 values, returned as one flat array covering all layers.
    const std::int64_t kvValues = std::int64_t{shape.layerCount} * shape.kvValuesPerLayer;
    auto description = testsupport::describedModel(
        {multiArrayFeature("input_ids", {1, shape.prefillLength}, MultiArrayDataType::int32),
         multiArrayFeature("input_len", {1}, MultiArrayDataType::int32)},
        {multiArrayFeature("logits_last", {shape.vocabSize}, MultiArrayDataType::float32),
         multiArrayFeature("kv_k", {kvValues}, MultiArrayDataType::float32),
         multiArrayFeature("kv_v", {kvValues}, MultiArrayDataType::float32)});
    const std::int64_t vocab = shape.vocabSize;
    return neuTtsToyFactory(std::move(description), [vocab, kvValues](const platform::ml::FeatureProvider&,
                                                                      platform::ml::ModelState*,
                                                                      platform::ml::PredictionContext& output) {
        // Outputs are created but not written to, so the zeros promised in the header rest on what
        // makeOutput hands back.
        output.makeOutput("logits_last", {vocab}, MultiArrayDataType::float32);
        output.makeOutput("kv_k", {kvValues}, MultiArrayDataType::float32);
        output.makeOutput("kv_v", {kvValues}, MultiArrayDataType::float32);
    });
}

// Each state is a flat array holding one layer, whereas the prefill returns all layers in a single
// array. The default function leaves the states untouched, so this model cannot show whether a
// cache was carried over; NeuTtsToyDecode does that.
SyntheticModelRegistry::Factory defaultDecode(const NeuTtsToyShape& shape) {
    std::vector<FeatureDescription> states;
    for (int layer = 0; layer < shape.layerCount; ++layer) {
        for (const char* prefix : {"kv_k_", "kv_v_"}) {
            states.push_back(platform::ml::stateFeature(prefix + std::to_string(layer), {shape.kvValuesPerLayer},
                                                        MultiArrayDataType::float16));
        }
    }
    auto description = testsupport::describedModel(
        {multiArrayFeature("input_ids", {1, 1}, MultiArrayDataType::int32),
         multiArrayFeature("cur_len", {1}, MultiArrayDataType::int32)},
        {multiArrayFeature("logits", {shape.vocabSize}, MultiArrayDataType::float32)});
    // The states are set separately, after describedModel has been given only the inputs and
    // outputs.
    description.stateDescriptionsByName = platform::ml::describe(std::move(states));
    const std::int64_t vocab = shape.vocabSize;
    return neuTtsToyFactory(std::move(description),
                            [vocab](const platform::ml::FeatureProvider&, platform::ml::ModelState*,
                                    platform::ml::PredictionContext& output) {
                                output.makeOutput("logits", {vocab}, MultiArrayDataType::float32);
                            });
}

SyntheticModelRegistry::Factory defaultCodec() {
    auto description = testsupport::describedModel(
        {platform::ml::flexibleMultiArrayFeature("codes", {{1, 1}, {1, kNeuTtsToyMaxCodes}},
                                                 MultiArrayDataType::int32)},
        {platform::ml::flexibleMultiArrayFeature("audio", {{1, kNeuTtsToyMaxCodes}}, MultiArrayDataType::float32)});
    return neuTtsToyFactory(std::move(description), [](const platform::ml::FeatureProvider& input,
                                                       platform::ml::ModelState*,
                                                       platform::ml::PredictionContext& output) {
        // The codes arrive as [1, m], so the last dimension is the number of codes: 5 codes yield
        // 5 samples. There is no hop length here, unlike in NeuTtsToyCodec.
        const std::int64_t codes = testsupport::inputArray(input, "codes").shape().back();
        output.makeOutput("audio", {codes}, MultiArrayDataType::float32);
    });
}

std::string tokenizerJson() { return neuTtsTokenizerDocument().dump(); }

// Only adds files. Calling it again on the same cache directory with fewer contents does not
// remove what an earlier call wrote, so a test for absent files needs a fresh directory.
fs::path writeToyRepo(const fs::path& cacheDirectory, const NeuTtsToyContents& contents) {
    const fs::path repo = cacheDirectory / std::string(kRepoFolder);
    fs::create_directories(repo);
    if (contents.models) {
        for (const std::string& bundle : neuTtsToyBundles()) SyntheticModelRegistry::writeBundle(repo, bundle);
    }
    if (contents.tokenizer) {
        platform::writeFileAtomically(repo / std::string(ModelNames::NeuTts::tokenizerFile), tokenizerJson());
    }
    for (const std::string& speaker : contents.speakers) writeSpeakerReference(repo, speaker);
    return repo;
}

// Registration does not look at NeuTtsToyContents, so the three paths are registered even if no
// bundles were written. The shape matters only where the default prefill or decode is used; a
// given factory brings its own sizes.
void registerToyModels(SyntheticModelRegistry& registry, const fs::path& repoDirectory,
                       const NeuTtsToyFactories& factories, const NeuTtsToyShape& shape) {
    registry.add(repoDirectory / std::string(ModelNames::NeuTts::prefillFile),
                 factories.prefill ? factories.prefill : defaultPrefill(shape));
    registry.add(repoDirectory / std::string(ModelNames::NeuTts::decodeFile),
                 factories.decode ? factories.decode : defaultDecode(shape));
    registry.add(repoDirectory / std::string(ModelNames::NeuTts::codecFile),
                 factories.codec ? factories.codec : defaultCodec());
}

std::vector<std::string> publishToyRepo(testsupport::LoopbackModelHub& hub, const NeuTtsToyContents& contents) {
    std::vector<std::pair<std::string, std::string>> files;
    if (contents.models) {
        for (const std::string& bundle : neuTtsToyBundles()) {
            // A hub holds single files, so each bundle is spelled out as its parts. The weight
            // text includes the bundle name, which gives each bundle different content, while the
            // first file is identical in all three.
            files.emplace_back(bundle + "/coremldata.bin", "synthetic");
            files.emplace_back(bundle + "/weights/weight.bin", bundle + " weights");
        }
    }
    if (contents.tokenizer) files.emplace_back(std::string(ModelNames::NeuTts::tokenizerFile), tokenizerJson());
    for (const std::string& speaker : contents.speakers) {
        files.emplace_back("samples/" + speaker + ".json", speakerReferenceJson(speaker));
    }
    std::vector<std::string> paths;
    // Only the content is moved out, so the path stays usable for both calls. The result keeps the
    // order of collection: bundle files, tokenizer, speakers. Full default contents give 3 × 2 + 1
    // + 4 = 11 paths.
    for (auto& [path, content] : files) {
        paths.push_back(path);
        hub.addFile(kRepository, "main", testsupport::HubFile::of(path, std::move(content)));
    }
    return paths;
}

// The folder is written while the members are being initialized, and registration waits for the
// constructor body, when registry_ exists and repoDirectory_ is known. The models are served only
// as long as this object lives.
NeuTtsToyRepo::NeuTtsToyRepo(const fs::path& cacheDirectory, const NeuTtsToyFactories& factories,
                             const NeuTtsToyContents& contents, const NeuTtsToyShape& shape)
    : cacheDirectory_(cacheDirectory), repoDirectory_(writeToyRepo(cacheDirectory, contents)) {
    registerToyModels(registry_, repoDirectory_, factories, shape);
}

// These three build their paths exactly as registerToyModels does, so a load from them finds the
// registered model.
fs::path NeuTtsToyRepo::prefillPath() const { return repoDirectory_ / std::string(ModelNames::NeuTts::prefillFile); }
fs::path NeuTtsToyRepo::decodePath() const { return repoDirectory_ / std::string(ModelNames::NeuTts::decodeFile); }
fs::path NeuTtsToyRepo::codecPath() const { return repoDirectory_ / std::string(ModelNames::NeuTts::codecFile); }

}  // namespace coravox::neuttstest

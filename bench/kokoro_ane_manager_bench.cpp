// A 2,000-character English text through KokoroAneManager::synthesizeDetailed: the English front end
// (normaliser, lexicon phonemizer), chunking at 510 scalars, encoding, voice rows and the seven-stage
// synthesizer over free stage models (outputs of the right shapes, zeros, durations of 2 frames,
// made once per size), then the merge. Goal: under 100 ms. BM_EnglishFrontEnd2000 times the front
// end alone, for its share.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/hub/download/model_hub.h"
#include "engine/tts-frontend/kokoro_ane_types.h"
#include "engine/tts-kokoro/kokoro_ane_manager.h"
#include "engine/tts-kokoro/testing/kokoro_stage_bundles.h"
#include "engine/tts-kokoro/testing/toy_kokoro_stage_models.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace coravox;
using platform::ml::MultiArray;
using platform::ml::MultiArrayDataType;

// Creates missing parent folders first, because an ofstream does not make them, and replaces an
// existing file. Binary mode keeps the voice pack's bytes as they are.
void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    // The stream is a temporary, so the file is flushed and closed by the end of this statement,
    // before anything reads it.
    std::ofstream(file, std::ios::binary) << text;
}

// Stands in for the word-to-phoneme model at no cost: each word comes back as its own single
// phoneme, and there is no vocabulary to load.
class BenchG2PModel : public G2PModel {
public:
    std::optional<std::vector<std::string>> phonemize(const std::string& word) override { return {{word}}; }
    void loadVocabulary() override {}
};

// Zero outputs of the shapes the synthesizer expects, each made once per size.
class FreeStage {
public:
    explicit FreeStage(KokoroAneStage stage) : stage_(stage) {}

    // Sizes every output from the inputs, so the lengths follow the text through the stages. With
    // 100 ids, and the intermediate arrays handed on at full length, the durations sum to 200
    // frames, F0 has 400 points, x_pre has 300 * 400 = 120,000 values and the audio as many
    // samples.
    void evaluate(const platform::ml::FeatureProvider& input, platform::ml::PredictionContext& out) {
        // Counts all elements of the array, which equals the sequence length only while its other
        // dimensions are 1.
        const auto length = [&](std::string_view name) {
            return static_cast<std::int64_t>(testsupport::inputArray(input, name).count());
        };
        switch (stage_) {
            case KokoroAneStage::albert: {
                const std::int64_t n = length("input_ids");
                out.setOutput("bert_dur", cached("bert_dur", {1, n, 768}, MultiArrayDataType::float16));
                break;
            }
            case KokoroAneStage::postAlbert: {
                const std::int64_t n = length("input_ids");
                // The only output that is not zero. Zero durations passed on unchanged would add
                // up to no frames, and every later stage would then size its arrays to nothing.
                out.setOutput("duration", cached("duration", {1, n}, MultiArrayDataType::float32, 2.0f));
                out.setOutput("d", cached("d", {1, n, 4}, MultiArrayDataType::float16));
                out.setOutput("t_en", cached("t_en", {1, 3, n}, MultiArrayDataType::float16));
                break;
            }
            case KokoroAneStage::alignment: {
                const MultiArray durations = testsupport::inputArray(input, "pred_dur");
                std::int64_t frames = 0;
                // Each duration is cut to a whole number before it is added, so 2.0 counts as 2
                // and a fraction would be dropped per token, not from the total.
                for (std::size_t i = 0; i < durations.count(); ++i) frames += static_cast<std::int64_t>(durations.value(i));
                out.setOutput("en", cached("en", {1, 4, frames}, MultiArrayDataType::float16));
                out.setOutput("asr", cached("asr", {1, 3, frames}, MultiArrayDataType::float16));
                break;
            }
            case KokoroAneStage::prosody: {
                // Takes the last dimension because en is {1, 4, frames}; its element count would
                // be four times too large.
                const std::int64_t frames = testsupport::inputArray(input, "en").shape().back();
                out.setOutput("F0", cached("F0", {1, 2 * frames}, MultiArrayDataType::float32));
                out.setOutput("N", cached("N", {1, 2 * frames}, MultiArrayDataType::float32));
                break;
            }
            case KokoroAneStage::noise: {
                const std::int64_t curve = length("F0_curve");
                out.setOutput("x_source_0", cached("x_source_0", {1, curve}, MultiArrayDataType::float16));
                out.setOutput("x_source_1", cached("x_source_1", {1, curve}, MultiArrayDataType::float16));
                break;
            }
            case KokoroAneStage::vocoder: {
                const std::int64_t curve = length("F0_curve");
                out.setOutput("x_pre", cached("x_pre", {1, 300 * curve}, MultiArrayDataType::float32));
                break;
            }
            case KokoroAneStage::tail: {
                out.setOutput("audio", cached("audio", {1, length("x_pre")}, MultiArrayDataType::float32));
                break;
            }
        }
    }

private:
    // Makes an array on the first request for a name and shape and returns the stored one
    // afterwards, so the allocation is paid once per size.
    MultiArray cached(const std::string& name, MultiArray::Shape shape, MultiArrayDataType type, float fill = 0.0f) {
        // Held while the array is made and filled as well, so concurrent calls for one size cannot
        // build it twice or disturb the map.
        std::lock_guard lock(mutex_);
        // Type and fill are not part of the key: a name must be requested with the same type and
        // fill every time, or the first array made is returned regardless.
        const auto key = std::make_pair(name, shape);
        if (auto found = arrays_.find(key); found != arrays_.end()) return found->second;
        MultiArray array(shape, type);
        // Writes through a float pointer, so a fill other than zero is valid only for float32
        // arrays; a float16 array has half the bytes.
        if (fill != 0.0f) {
            auto* values = static_cast<float*>(array.dataPointer());
            for (std::size_t i = 0; i < array.count(); ++i) values[i] = fill;
        }
        arrays_.emplace(key, array);
        return array;
    }

    KokoroAneStage stage_;
    std::mutex mutex_;
    std::map<std::pair<std::string, MultiArray::Shape>, MultiArray> arrays_;
};

// The sentence has 165 characters, so twelve copies make 1,980 and a thirteenth would pass 2,000.
// The last 20 are filled with the letter a, which gives exactly 2,000 and ends the text in a word
// the lexicon lacks.
std::string benchText() {
    const std::string sentence =
        "In 1999 the quick brown fox jumped over 42 lazy dogs, and then, quite suddenly, the weather turned "
        "cold; nobody knew why the river froze before the 3rd of December! ";
    std::string text;
    while (text.size() + sentence.size() <= 2000) text += sentence;
    text += std::string(2000 - text.size(), 'a');
    return text;
}

// An English model set in a temporary home, served by free stage models.
struct BenchInstall {
    // HOME is redirected before anything else is set up, so that models() and paths derived from
    // HOME agree.
    BenchInstall() : home("HOME", temp.path().string()) {
        ModelHub::setOfflineMode(true);
        const fs::path repoFolder = models() / folderName(repo(KokoroAneVariant::english));
        kokorotest::ToyKokoroStageModels toy;
        for (KokoroAneStage stage : allCases<KokoroAneStage>()) {
            kokorotest::writeStageBundle(repoFolder, bundleName(stage), true);
            auto free = std::make_shared<FreeStage>(stage);
            auto model = std::make_shared<testsupport::SyntheticModel>(
                toy.model(stage)->modelDescription(),
                [free](const platform::ml::FeatureProvider& input, platform::ml::ModelState*,
                       platform::ml::PredictionContext& out) { free->evaluate(input, out); });
            // Registered under the same path as the bundle written above. Each load returns the
            // same model, so the arrays it has cached survive a reload.
            registry.add(repoFolder / bundleName(stage), [model](const platform::ml::ModelConfiguration&) { return model; });
        }
        nlohmann::json vocab = nlohmann::json::object();
        nlohmann::json lower = nlohmann::json::object();
        // Ids start at 1 because 0 is the framing token that the benchmark counts to find the
        // number of chunks.
        int id = 1;
        for (char c = 'a'; c <= 'z'; ++c) vocab[std::string(1, c)] = id++;
        for (char c = 'A'; c <= 'Z'; ++c) vocab[std::string(1, c)] = id++;
        // These follow the 52 letters, from 53 for the space to 65. T is listed again, so its id
        // changes from 46 to 65 and 46 stays unused.
        for (std::string_view s : {" ", ",", ".", "!", "?", ";", "ˈ", "ə", "ɪ", "ʊ", "ð", "ɹ", "T"})
            vocab[std::string(s)] = id++;
        writeFile(repoFolder / "vocab.json", vocab.dump());
        for (const auto& [word, phonemes] : std::vector<std::pair<std::string, std::string>>{
                 {"the", "ðə"}, {"quick", "kwɪk"}, {"brown", "bɹaʊn"}, {"fox", "fɑks"}, {"over", "ˈoʊvɚ"},
                 {"lazy", "ˈleɪzi"}, {"dogs", "dɔɡz"}, {"and", "ænd"}, {"then", "ðɛn"}, {"weather", "ˈwɛðɚ"}})
            lower[word] = nlohmann::json::array({phonemes});
        writeFile(models() / "kokoro" / "us_lexicon_cache.json",
                  nlohmann::json{{"lower", lower}, {"caseSensitive", nlohmann::json::object()}}.dump());
        // One constant for the whole pack, so every row has the same content whichever one is
        // picked.
        std::vector<float> storage(KokoroAneConstants::voicePackRows * KokoroAneConstants::voicePackCols, 0.01f);
        writeFile(repoFolder / "af_heart.bin", KokoroAneVoicePack(storage).binaryData());
        for (std::string_view name : {"g2p_vocab.json", "G2PEncoder.mlmodelc", "G2PDecoder.mlmodelc"})
            writeFile(models() / "kokoro" / name, "{}");

        KokoroAneManagerOptions options;
        options.g2pModel = std::make_shared<BenchG2PModel>();
        // Answers for any key with the key itself and never with nullopt, so a word outside the
        // lexicon still yields phonemes without inference.
        options.neuralFallback = [](const std::string& key) { return std::optional<std::vector<std::string>>({key}); };
        manager = std::make_unique<KokoroAneManager>(KokoroAneVariant::english, std::nullopt, models(),
                                                     KokoroAneComputeUnits::aneTailGpu(), nullptr,
                                                     KokoroAneVersion::legacy, options);
        // Comes last, since the files, the registered models and HOME must be in place, and runs
        // in the constructor so that it stays out of the timed loops.
        manager->initialize();
    }
    ~BenchInstall() { ModelHub::setOfflineMode(false); }

    fs::path models() const { return temp.path() / ".cache" / "coravox" / "Models"; }

    // The order of the members matters: home reads temp's path when it is constructed, and
    // destruction in reverse releases the manager before the registry, the variable and the
    // folder.
    testsupport::TempDir temp;
    testsupport::ScopedEnvironmentVariable home;
    testsupport::SyntheticModelRegistry registry;
    std::unique_ptr<KokoroAneManager> manager;
};

// The installation is built before the loop and is not timed. The first synthesis makes the stage
// arrays; later ones with the same chunk sizes reuse them.
void BM_SynthesizeDetailed2000(benchmark::State& state) {
    BenchInstall install;
    const std::string text = benchText();
    std::size_t chunks = 0;
    for (auto _ : state) {
        KokoroAneSynthesisResult result = install.manager->synthesizeDetailed(text);
        if (result.samples.empty()) {
            state.SkipWithError("no audio");
            break;
        }
        // Each run's ids are framed by two 0 tokens.
        chunks = static_cast<std::size_t>(std::count(result.inputIds.begin(), result.inputIds.end(), 0)) / 2;
        // At 510 scalars a chunk, 2,000 scalars need at least four, so fewer means the run did not
        // do the work to be measured.
        if (chunks < 4) {
            state.SkipWithError("the text was not split into chunks");
            break;
        }
        benchmark::DoNotOptimize(result.samples.data());
    }
    state.counters["chunks"] = static_cast<double>(chunks);
}
BENCHMARK(BM_SynthesizeDetailed2000)->Unit(benchmark::kMillisecond);

// Uses the same installation and text as the full synthesis, so the two times can be set against
// each other.
void BM_EnglishFrontEnd2000(benchmark::State& state) {
    BenchInstall install;
    const std::string text = benchText();
    for (auto _ : state) {
        std::string phonemes = install.manager->phonemes(text);
        benchmark::DoNotOptimize(phonemes.data());
    }
}
BENCHMARK(BM_EnglishFrontEnd2000)->Unit(benchmark::kMillisecond);

}  // namespace

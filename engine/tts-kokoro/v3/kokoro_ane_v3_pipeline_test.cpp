/*
 * Checks how the pipeline finds, compiles and loads its model set, and how it adapts arrays around
 * a prediction, without real models. V3PipeInstall lays out a temporary folder tree and registers
 * a synthetic model for each stage in the shared table, so constructing a pipeline runs the real
 * file and loading steps against counted fakes. Tests first choose which stages exist and in which
 * form, then construct, then compare load counts, compile counts and the files left on disk. The
 * prediction tests replace one stage with a probe that records what reaches it. The last tests
 * call the static array helpers directly through the access struct and need no model set.
 */
#include "engine/tts-kokoro/v3/kokoro_ane_v3_pipeline.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/tts-kokoro/v3/kokoro_ane_v3_error.h"
#include "engine/tts-kokoro/v3/kokoro_ane_v3_multi_array.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/json/uuid.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/model_loader.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {

// The pipeline's private operations, for the tests.
struct KokoroAneV3PipelineTestAccess {
    // The inputs map is taken by value and moved on, so a caller can pass a named map and still
    // own it afterwards. The default stop token has no stop state and so can never report a
    // request, which lets most tests leave it out.
    static std::shared_ptr<platform::ml::FeatureProvider> predict(
        const KokoroAneV3Pipeline& pipeline, std::string_view key,
        std::map<std::string, platform::ml::MultiArray> inputs, std::map<std::string, double>& timings,
        const std::stop_token& stop = {}) {
        return pipeline.predict(key, std::move(inputs), timings, stop);
    }
    // This and the two helpers below forward to static members, so tests can call them with plain
    // arrays and no constructed pipeline.
    static platform::ml::MultiArray multiArray(std::string_view name, const platform::ml::FeatureProvider& output) {
        return KokoroAneV3Pipeline::multiArray(name, output);
    }
    static platform::ml::MultiArray converted(const platform::ml::MultiArray& array,
                                              KokoroAneV3Pipeline::Converter converter) {
        return KokoroAneV3Pipeline::converted(array, converter);
    }
    static platform::ml::MultiArray resized(const platform::ml::MultiArray& array, std::int64_t length) {
        return KokoroAneV3Pipeline::resized(array, length);
    }
};

namespace {

namespace ml = platform::ml;
namespace fs = std::filesystem;
using V3PipeAccess = KokoroAneV3PipelineTestAccess;
using testsupport::thrownBy;

// Tells put() what to leave on disk for a stage: a compiled bundle, a package that still has to be
// compiled, or the two side by side.
enum class V3PipeForm { compiled, package, both };

// One model of the set: its stage key, file name, folder and the configuration the table gives it.
struct V3PipeStage {
    // The key is what hasModel, model and predict take, while the name is the file stem on disk.
    // They are not derivable from each other by one rule: Decoder_120 lives in
    // KokoroDecoderPre_120, and Tail in KokoroTail_v2.
    std::string key;
    std::string name;
    std::string folder;
    ml::ComputeUnits computeUnits;
    bool lowPrecision;
};

// The order of the base rows matters: Tail is the last of the seven, and the missing model test
// expects six loads before it fails. The table is a function-local static, so the references that
// v3PipeStage hands out stay valid for the whole run.
const std::vector<V3PipeStage>& v3PipeStages() {
    static const std::vector<V3PipeStage> stages = {
        {"Albert", "KokoroAlbert", "base", ml::ComputeUnits::cpuAndNeuralEngine, true},
        {"PostAlbert", "KokoroPostAlbert", "base", ml::ComputeUnits::cpuAndNeuralEngine, true},
        {"Alignment", "KokoroAlignment", "base", ml::ComputeUnits::cpuAndNeuralEngine, true},
        {"Prosody", "KokoroProsody_v2", "base", ml::ComputeUnits::cpuAndNeuralEngine, true},
        {"Noise", "KokoroNoise_v2", "base", ml::ComputeUnits::cpuAndGPU, true},
        {"Vocoder", "KokoroVocoder", "base", ml::ComputeUnits::cpuAndNeuralEngine, true},
        {"Tail", "KokoroTail_v2", "base", ml::ComputeUnits::cpuAndGPU, true},
        {"Albert_32", "KokoroAlbert_32", "fast", ml::ComputeUnits::cpuAndNeuralEngine, false},
        {"Albert_64", "KokoroAlbert_64", "fast", ml::ComputeUnits::cpuAndNeuralEngine, false},
        {"Decoder_120", "KokoroDecoderPre_120", "decoder", ml::ComputeUnits::cpuAndNeuralEngine, false},
        {"Decoder_200", "KokoroDecoderPre_200", "decoder", ml::ComputeUnits::cpuAndNeuralEngine, false},
        {"SourceGenerator", "KokoroSourceGenerator", "fast", ml::ComputeUnits::cpuAndGPU, false},
    };
    return stages;
}

// A model with no inputs and one Float32 [1] output "y" holding 1.
ml::ModelDescription v3PipePlainDescription() {
    // Declaring no inputs is deliberate: the model then states no element types, and a test uses
    // it to show that undeclared arrays pass through unconverted.
    return testsupport::describedModel({}, {ml::multiArrayFeature("y", {1}, ml::MultiArrayDataType::float32)});
}

void v3PipePlainEvaluate(const ml::FeatureProvider&, ml::ModelState*, ml::PredictionContext& output) {
    output.makeOutput("y", {1}, ml::MultiArrayDataType::float32).setValue(0, 1.0);
}

// A V3 model set on disk, its models served by the registry: compiled bundles are folders with
// their loader entry, packages are folders the registry compiles to a bundle under "compiler".
class V3PipeInstall {
public:
    // All folders and the native source file must exist before a pipeline is constructed, since a
    // later test shows that bad source parameters end construction before any model loads. The
    // compiler folder stands outside the three folders the pipeline is given.
    V3PipeInstall() {
        for (const char* folder : {"base", "fast", "decoder", "compiler"}) fs::create_directories(root() / folder);
        writeNativeSource();
    }

    fs::path root() const { return dir_.path(); }
    fs::path base() const { return root() / "base"; }
    fs::path fast() const { return root() / "fast"; }
    fs::path decoder() const { return root() / "decoder"; }
    fs::path folder(const V3PipeStage& stage) const { return root() / stage.folder; }
    // This one path serves two purposes: it is where a ready bundle lies, and where the pipeline
    // keeps its compiled copy of a package. Load counts are therefore read here for either form.
    fs::path compiledLocation(const V3PipeStage& stage) const { return folder(stage) / (stage.name + ".mlmodelc"); }
    fs::path packageLocation(const V3PipeStage& stage) const { return folder(stage) / (stage.name + ".mlpackage"); }
    fs::path compilerOutput(const V3PipeStage& stage) const {
        return root() / "compiler" / (stage.name + ".mlmodelc");
    }

    // Writes the sizes the pipeline accepts: nine linear weights and 220 values in each basis.
    // ConstructsFromMixedBundlesAndPackages reads the nine back, so a change here has to be made
    // there too.
    void writeNativeSource() {
        nlohmann::json document;
        document["linear_weights"] = std::vector<double>(9, 0.125);
        document["linear_bias"] = 0.0;
        document["real_basis"] = std::vector<double>(220, 0.5);
        document["imag_basis"] = std::vector<double>(220, -0.25);
        testsupport::writeFile(fast() / "native-source.json", document.dump());
    }

    // Serves the stage's model at its compiled location; the factory makes a fresh model on every load.
    void serve(const V3PipeStage& stage, testsupport::SyntheticModelRegistry::Factory factory = {}) {
        if (!factory) {
            factory = [](const ml::ModelConfiguration& configuration) -> std::shared_ptr<ml::Model> {
                return std::make_shared<testsupport::SyntheticModel>(v3PipePlainDescription(), v3PipePlainEvaluate,
                                                                     configuration);
            };
        }
        // Only registers the factory and writes nothing to disk, so a stage that is served but not
        // put still counts as missing. Serving a stage again after putAll makes the new factory
        // the one used, which is how tests swap in their own models.
        registry.add(compiledLocation(stage), std::move(factory));
    }

    // A package gets its compiler output written ahead of time, and the registry is told to hand
    // out that path when asked to compile. The pipeline clears that output away after copying it,
    // so one put supplies one compile of the package.
    void put(const V3PipeStage& stage, V3PipeForm form) {
        serve(stage);
        if (form != V3PipeForm::package) {
            testsupport::SyntheticModelRegistry::writeBundle(folder(stage), stage.name + ".mlmodelc");
        }
        if (form != V3PipeForm::compiled) {
            testsupport::writeFile(packageLocation(stage) / "Manifest.json", "{}");
            testsupport::SyntheticModelRegistry::writeBundle(root() / "compiler", stage.name + ".mlmodelc");
            registry.addPackage(packageLocation(stage), compilerOutput(stage));
        }
    }

    // The exceptions are stage keys such as Albert_32, not file names. A stage left out is neither
    // written nor served.
    void putAll(V3PipeForm form, const std::set<std::string>& except = {}) {
        for (const V3PipeStage& stage : v3PipeStages()) {
            if (!except.contains(stage.key)) put(stage, form);
        }
    }

    // Returns the pipeline as a temporary, so a bare call builds and destroys it within one
    // statement. make() gives a pointer instead, for a fixture member that can only be filled in
    // after the models are served.
    KokoroAneV3Pipeline construct() const { return KokoroAneV3Pipeline(base(), fast(), decoder()); }
    std::unique_ptr<KokoroAneV3Pipeline> make() const {
        return std::make_unique<KokoroAneV3Pipeline>(base(), fast(), decoder());
    }

    // Adds up loads over the whole table, including stages that were never written, so zero means
    // construction stopped before it opened any model.
    std::size_t totalLoads() const {
        std::size_t loads = 0;
        for (const V3PipeStage& stage : v3PipeStages()) loads += registry.loadCount(compiledLocation(stage));
        return loads;
    }

    // Entries named like a compiled bundle with something after ".mlmodelc".
    std::vector<std::string> stagingLeftovers() const {
        std::vector<std::string> found;
        for (const char* name : {"base", "fast", "decoder"}) {
            for (const auto& entry : fs::directory_iterator(root() / name)) {
                const std::string file = entry.path().filename().string();
                // The trailing dot is what separates a staging copy from a finished bundle:
                // KokoroAlbert_64.mlmodelc does not match, but the same name followed by a dot and
                // a UUID does.
                if (file.find(".mlmodelc.") != std::string::npos) found.push_back(file);
            }
        }
        return found;
    }

    testsupport::SyntheticModelRegistry registry;

private:
    testsupport::TempDir dir_;
};

// Throws on an unknown key so that a misspelt one fails its test instead of quietly testing
// another stage.
const V3PipeStage& v3PipeStage(std::string_view key) {
    for (const V3PipeStage& stage : v3PipeStages()) {
        if (stage.key == key) return stage;
    }
    throw std::logic_error("no such stage");
}

void v3PipeTouchFolder(const fs::path& path) {
    fs::create_directories(path);
    testsupport::writeFile(path / "content", "x");
}

TEST(KokoroAneV3PipelineTest, DiscoversBucketsFromBundlesAndPackagesAndIgnoresOtherEntries) {
    testsupport::TempDir dir;
    // Size 64 is present as bundle and package but must be listed once. The names ending in x,
    // nothing, 12x and a space before 16 show that the whole text between prefix and extension
    // must be a number, and KokoroAlbert.mlmodelc lacks the prefix's underscore.
    for (const char* name : {"KokoroAlbert_64.mlmodelc", "KokoroAlbert_64.mlpackage", "KokoroAlbert_32.mlpackage",
                             "KokoroAlbert_x.mlmodelc", "KokoroAlbert_.mlpackage", "KokoroAlbert_12x.mlmodelc",
                             "KokoroAlbert_ 16.mlmodelc", "KokoroDecoderPre_120.mlmodelc", "KokoroAlbert.mlmodelc"}) {
        v3PipeTouchFolder(dir.path() / name);
    }
    // A numbered name is not enough without a known extension, so 48 must not appear in the
    // result.
    testsupport::writeFile(dir.path() / "KokoroAlbert_48.bin", "weights");
    testsupport::writeFile(dir.path() / "native-source.json", "{}");
    v3PipeTouchFolder(dir.path() / ("KokoroAlbert_64.mlmodelc." + platform::Uuid::random().uuidString()));
    // Size 16 exists only as a staging name, so it would show up in the list if unfinished copies
    // were taken for buckets. The 64 above could not reveal that, because a real 64 is present as
    // well.
    v3PipeTouchFolder(dir.path() / ("KokoroAlbert_16.mlmodelc." + platform::Uuid::random().uuidString()));

    // The packages and bundles are created with 64 first, yet the result is expected in ascending
    // order.
    EXPECT_EQ(KokoroAneV3Pipeline::discoverBuckets(dir.path(), "KokoroAlbert_"), (std::vector<int>{32, 64}));
    EXPECT_EQ(KokoroAneV3Pipeline::discoverBuckets(dir.path(), "KokoroDecoderPre_"), (std::vector<int>{120}));
    EXPECT_TRUE(KokoroAneV3Pipeline::discoverBuckets(dir.path(), "KokoroSourceGenerator_").empty());
    // A folder with no match gives an empty list, but a folder that does not exist is an error
    // from the file system, so callers can tell the two apart.
    EXPECT_THROW(KokoroAneV3Pipeline::discoverBuckets(dir.path() / "absent", "KokoroAlbert_"), fs::filesystem_error);
}

TEST(KokoroAneV3PipelineTest, ConstructsFromMixedBundlesAndPackages) {
    V3PipeInstall install;
    install.putAll(V3PipeForm::compiled, {"Albert_32", "Albert_64"});
    install.put(v3PipeStage("Albert_64"), V3PipeForm::both);
    install.put(v3PipeStage("Albert_32"), V3PipeForm::package);

    const KokoroAneV3Pipeline pipeline = install.construct();
    EXPECT_EQ(pipeline.albertBuckets(), (std::vector<int>{32, 64}));
    EXPECT_EQ(pipeline.decoderBuckets(), (std::vector<int>{120, 200}));
    for (const V3PipeStage& stage : v3PipeStages()) {
        EXPECT_TRUE(pipeline.hasModel(stage.key)) << stage.key;
        // One load each, whatever the form: a package that has just been compiled is opened once
        // from its final place, not once from the compiler output and again from the copy.
        EXPECT_EQ(install.registry.loadCount(install.compiledLocation(stage)), 1u) << stage.key;
    }
    EXPECT_FALSE(pipeline.hasModel("Albert_48"));
    // The bundle beside a package wins; only the package-only bucket is compiled.
    EXPECT_EQ(install.registry.compileCount(install.packageLocation(v3PipeStage("Albert_64"))), 0u);
    EXPECT_EQ(install.registry.compileCount(install.packageLocation(v3PipeStage("Albert_32"))), 1u);
    EXPECT_EQ(pipeline.source().parameters().linearWeights.size(), 9u);
    // Asking a built pipeline for an unknown model reports the stage key. A model missing during
    // construction is reported by its file name instead, as the tests below expect.
    EXPECT_EQ(thrownBy<KokoroAneV3Error>([&] { pipeline.model("Decoder_64"); }).message(), "Decoder_64");
}

TEST(KokoroAneV3PipelineTest, LoadsEveryKeyWithItsConfiguration) {
    V3PipeInstall install;
    install.putAll(V3PipeForm::compiled);
    const KokoroAneV3Pipeline pipeline = install.construct();
    for (const V3PipeStage& stage : v3PipeStages()) {
        const ml::ModelConfiguration expected{stage.computeUnits, stage.lowPrecision};
        // Checked at two points: what the loader was asked for, and what the model held under that
        // key reports. The second also catches a model stored under the wrong key.
        EXPECT_EQ(install.registry.lastConfiguration(install.compiledLocation(stage)), expected) << stage.key;
        EXPECT_EQ(pipeline.model(stage.key)->configuration(), expected) << stage.key;
    }
}

TEST(KokoroAneV3PipelineTest, ZeroPaddedBucketIsLookedUpWithoutItsZero) {
    V3PipeInstall install;
    install.putAll(V3PipeForm::compiled, {"Albert_32", "Albert_64"});
    // The folder name 032 is read as the number 32, and the file name is then rebuilt from that
    // number as KokoroAlbert_32, which is not on disk. Both regular Albert buckets are left out so
    // that no real 32 can satisfy the lookup.
    testsupport::SyntheticModelRegistry::writeBundle(install.fast(), "KokoroAlbert_032.mlmodelc");
    const auto error = thrownBy<KokoroAneV3Error>([&] { install.construct(); });
    EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::missingModel);
    EXPECT_EQ(error.message(), "KokoroAlbert_32");
}

TEST(KokoroAneV3PipelineTest, EmptyBucketFolderFailsBeforeAnyModelLoads) {
    for (const char* folder : {"decoder", "fast"}) {
        V3PipeInstall install;
        install.putAll(V3PipeForm::compiled);
        for (const V3PipeStage& stage : v3PipeStages()) {
            // Emptying the fast folder also removes SourceGenerator, yet the expected error is
            // still the one about buckets, because bucket discovery comes before any loading.
            // native-source.json stays in place, so it cannot be the cause.
            if (stage.folder == folder) fs::remove_all(install.compiledLocation(stage));
        }
        const auto error = thrownBy<KokoroAneV3Error>([&] { install.construct(); });
        EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::missingModel) << folder;
        EXPECT_EQ(error.message(), "Static buckets") << folder;
        EXPECT_EQ(install.totalLoads(), 0u) << folder;
    }
}

TEST(KokoroAneV3PipelineTest, MissingBaseModelFailsAfterTheOthersAndKeepsNothing) {
    V3PipeInstall install;
    install.putAll(V3PipeForm::compiled, {"Tail"});
    // Weak pointers let the test watch the models without keeping them alive. If the failed
    // constructor left a model referenced anywhere, its entry would not be expired at the end.
    std::vector<std::weak_ptr<ml::Model>> made;
    for (const V3PipeStage& stage : v3PipeStages()) {
        if (stage.key == "Tail") continue;
        install.serve(stage, [&made](const ml::ModelConfiguration& configuration) -> std::shared_ptr<ml::Model> {
            auto model = std::make_shared<testsupport::SyntheticModel>(v3PipePlainDescription(), v3PipePlainEvaluate,
                                                                       configuration);
            made.push_back(model);
            return model;
        });
    }
    const auto error = thrownBy<KokoroAneV3Error>([&] { install.construct(); });
    EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::missingModel);
    EXPECT_EQ(error.message(), "KokoroTail_v2");
    EXPECT_EQ(install.totalLoads(), 6u);
    for (const V3PipeStage& stage : v3PipeStages()) {
        // Expects one load for each of the six base stages ahead of Tail and none for the fast and
        // decoder stages, which fixes the loading order as base first.
        const bool beforeTail = stage.folder == "base" && stage.key != "Tail";
        EXPECT_EQ(install.registry.loadCount(install.compiledLocation(stage)), beforeTail ? 1u : 0u) << stage.key;
    }
    ASSERT_EQ(made.size(), 6u);
    for (const auto& model : made) EXPECT_TRUE(model.expired());
}

TEST(KokoroAneV3PipelineTest, InvalidNativeSourceEndsConstructionUnchanged) {
    V3PipeInstall install;
    install.putAll(V3PipeForm::compiled);
    // The document parses as JSON and has all four fields, but holds one weight and two empty
    // bases. The failure therefore comes from checking the sizes, and the zero load count shows
    // this happens before models are opened.
    testsupport::writeFile(install.fast() / "native-source.json", R"({"linear_weights": [1], "linear_bias": 0,
        "real_basis": [], "imag_basis": []})");
    const auto error = thrownBy<KokoroAneV3Error>([&] { install.construct(); });
    EXPECT_EQ(error.message(), "Invalid native source parameters");
    EXPECT_EQ(install.totalLoads(), 0u);
}

TEST(KokoroAneV3PipelineTest, PackageIsCompiledOnceAndKeptBesideIt) {
    V3PipeInstall install;
    install.putAll(V3PipeForm::package);
    // The temporary pipeline is gone by the end of this statement, so the checks below see only
    // what stays on disk.
    install.construct();
    for (const V3PipeStage& stage : v3PipeStages()) {
        EXPECT_EQ(install.registry.compileCount(install.packageLocation(stage)), 1u) << stage.key;
        EXPECT_TRUE(fs::exists(install.compiledLocation(stage) / "coremldata.bin")) << stage.key;
        EXPECT_TRUE(fs::exists(install.packageLocation(stage))) << stage.key;
        // The compiler's own output must be gone once its content sits beside the package, while
        // the package itself is kept.
        EXPECT_FALSE(fs::exists(install.compilerOutput(stage))) << stage.key;
    }
    EXPECT_TRUE(install.stagingLeftovers().empty());

    const KokoroAneV3Pipeline again = install.construct();
    for (const V3PipeStage& stage : v3PipeStages()) {
        EXPECT_EQ(install.registry.compileCount(install.packageLocation(stage)), 1u) << stage.key;
        // Counts run on across both constructions: the second one adds a load, giving 2, but no
        // compile, because it finds the bundle that the first one left.
        EXPECT_EQ(install.registry.loadCount(install.compiledLocation(stage)), 2u) << stage.key;
    }
    EXPECT_EQ(again.albertBuckets(), (std::vector<int>{32, 64}));
}

TEST(KokoroAneV3PipelineTest, FailedLoadOfACompiledPackageRemovesTheCopies) {
    V3PipeInstall install;
    const V3PipeStage& stage = v3PipeStage("SourceGenerator");
    install.put(stage, V3PipeForm::package);
    // Replaces the factory that put() registered, so compiling and copying succeed and only the
    // final load throws. The MLError must come out with its own kind and not be turned into a
    // pipeline error.
    install.serve(stage, [](const ml::ModelConfiguration&) -> std::shared_ptr<ml::Model> {
        throw ml::MLError(ml::MLError::Kind::unsupportedModel, "cannot open");
    });
    const auto error = thrownBy<ml::MLError>([&] {
        KokoroAneV3Pipeline::loadStageModel(install.fast(), stage.name, ml::ComputeUnits::cpuAndGPU, false);
    });
    EXPECT_EQ(error.kind(), ml::MLError::Kind::unsupportedModel);
    EXPECT_FALSE(fs::exists(install.compilerOutput(stage)));
    EXPECT_TRUE(install.stagingLeftovers().empty());
    // The compiled copy was in place before the load failed, so the next call only loads.
    EXPECT_TRUE(fs::exists(install.compiledLocation(stage)));
}

TEST(KokoroAneV3PipelineTest, FailedCompileOrCopyEndsTheLoadUnchanged) {
    testsupport::TempDir dir;
    testsupport::writeFile(dir.path() / "KokoroNoise_v2.mlpackage" / "Manifest.json", "{}");
    // The registry starts empty, so at first nothing can compile the package and the loader's own
    // error must come through.
    testsupport::SyntheticModelRegistry registry;
    // No backend compiles this package.
    EXPECT_THROW(
        KokoroAneV3Pipeline::loadStageModel(dir.path(), "KokoroNoise_v2", ml::ComputeUnits::cpuAndGPU, true),
        ml::MLError);
    EXPECT_FALSE(fs::exists(dir.path() / "KokoroNoise_v2.mlmodelc"));

    // A compiler output that cannot be copied fails the load with the copy's error.
    testsupport::writeFile(dir.path() / "KokoroVocoder.mlpackage" / "Manifest.json", "{}");
    // The gone folder is never created. The compile step thus reports a path with nothing behind
    // it, and the copy is the first step to fail.
    registry.addPackage(dir.path() / "KokoroVocoder.mlpackage", dir.path() / "gone" / "KokoroVocoder.mlmodelc");
    EXPECT_THROW(KokoroAneV3Pipeline::loadStageModel(dir.path(), "KokoroVocoder",
                                                     ml::ComputeUnits::cpuAndNeuralEngine, true),
                 fs::filesystem_error);
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // Searches without the trailing dot used in stagingLeftovers, so both a finished bundle
        // and a half-made staging copy would be caught.
        EXPECT_EQ(entry.path().filename().string().find(".mlmodelc"), std::string::npos) << entry.path();
    }
    // Neither a bundle nor a package exists under this name, which is reported as a missing model
    // with the file name and not as a compile failure.
    const auto missing = thrownBy<KokoroAneV3Error>([&] {
        KokoroAneV3Pipeline::loadStageModel(dir.path(), "KokoroTail_v2", ml::ComputeUnits::cpuAndGPU, true);
    });
    EXPECT_EQ(missing.kind(), KokoroAneV3Error::Kind::missingModel);
    EXPECT_EQ(missing.message(), "KokoroTail_v2");
}

// Compiles each package to a fresh folder of its own, as the platform compiler does, so that
// loaders racing over one package each get their own output.
class V3PipeFreshCompiler : public ml::ModelBackend {
public:
    explicit V3PipeFreshCompiler(fs::path outputRoot) : outputRoot_(std::move(outputRoot)) {}
    std::string_view name() const override { return "fresh compiler"; }
    bool opensFormat(ml::ModelFormat) const override { return true; }
    // Refuses every path, and open() returns a null model, so this backend offers compiling only
    // and the registry's factories still supply the models.
    bool canOpen(const fs::path&) const override { return false; }
    std::shared_ptr<ml::Model> open(const fs::path&, const ml::ModelConfiguration&) const override { return {}; }
    bool canCompile(const fs::path& package) const override { return package.extension() == ".mlpackage"; }
    fs::path compile(const fs::path& package) const override {
        ++compiles;
        // A random UUID in front of the stem gives each call its own folder, so one loader
        // clearing away its output cannot delete what the other is still copying.
        return testsupport::SyntheticModelRegistry::writeBundle(
            outputRoot_, platform::Uuid::random().uuidString() + "-" + package.stem().string() + ".mlmodelc");
    }
    // Mutable because compile() is const, and atomic because two loader threads may compile at the
    // same time.
    mutable std::atomic<int> compiles{0};

private:
    fs::path outputRoot_;
};

TEST(KokoroAneV3PipelineTest, TwoLoadersOfOnePackageOnlyFolderBothSucceed) {
    // Thread timing differs from run to run, so several rounds on fresh folders give the two
    // loaders more chances to collide at different steps.
    for (int round = 0; round < 4; ++round) {
        V3PipeInstall install;
        install.putAll(V3PipeForm::package);
        // Discards the outputs that put() prepared, one per package, which two loaders could not
        // share. Starting empty also makes the final check on this folder meaningful.
        fs::remove_all(install.root() / "compiler");
        fs::create_directories(install.root() / "compiler");
        const auto compiler = std::make_shared<V3PipeFreshCompiler>(install.root() / "compiler");
        // The registration object has to outlive both threads, so it is held in a local for the
        // whole round.
        const ml::ModelBackendRegistration registration = ml::registerModelBackend(compiler);

        std::atomic<int> built{0};
        // Each thread writes only its own slot, so the strings need no lock, and they are read
        // after the joins.
        std::vector<std::string> failures(2);
        std::vector<std::thread> threads;
        for (int t = 0; t < 2; ++t) {
            threads.emplace_back([&, t] {
                // An exception that leaves a thread's function ends the process, so it is caught
                // here and its text is shown by the check after the joins.
                try {
                    const auto pipeline = install.make();
                    if (pipeline->albertBuckets() == std::vector<int>{32, 64}) ++built;
                } catch (const std::exception& error) {
                    failures[static_cast<std::size_t>(t)] = error.what();
                }
            });
        }
        for (auto& thread : threads) thread.join();
        EXPECT_EQ(built.load(), 2) << failures[0] << " / " << failures[1];
        // Each of the 12 packages must be compiled at least once. The count may reach 24 when both
        // loaders find a package before either has put its bundle in place, so only the lower
        // bound is fixed.
        EXPECT_GE(compiler->compiles.load(), 12);
        EXPECT_TRUE(install.stagingLeftovers().empty());
        // Both loaders must clear up after themselves, including one that finds the other's bundle
        // already in place.
        EXPECT_TRUE(fs::is_empty(install.root() / "compiler"));
        for (const V3PipeStage& stage : v3PipeStages()) {
            EXPECT_TRUE(fs::exists(install.compiledLocation(stage) / "coremldata.bin")) << stage.key;
        }
    }
}

// Records the element type of every input it gets; "y" is "half" read as Float32.
struct V3PipeProbe {
    // Holds the types from the latest completed recording only, as the map is cleared on each
    // prediction. It has no lock, so a probe must not be run from two threads at once.
    std::map<std::string, ml::MultiArrayDataType> seen;
    std::atomic<int> predictions{0};
    std::atomic<bool> fail{false};
};

std::shared_ptr<ml::Model> v3PipeProbeModel(const std::shared_ptr<V3PipeProbe>& probe,
                                            const ml::ModelConfiguration& configuration) {
    // Shapes from [1, 1] to [1, 16] are allowed, so the [1, 3] arrays from the fixture fit and an
    // input failure cannot stem from their length.
    const std::vector<ml::DimensionRange> ranges = {{1, 1}, {1, 16}};
    auto description = testsupport::describedModel(
        {ml::flexibleMultiArrayFeature("half", ranges, ml::MultiArrayDataType::float16),
         ml::flexibleMultiArrayFeature("single", ranges, ml::MultiArrayDataType::float32),
         ml::flexibleMultiArrayFeature("ids", ranges, ml::MultiArrayDataType::int32)},
        {ml::flexibleMultiArrayFeature("y", ranges, ml::MultiArrayDataType::float32)});
    return std::make_shared<testsupport::SyntheticModel>(
        std::move(description),
        [probe](const ml::FeatureProvider& input, ml::ModelState*, ml::PredictionContext& output) {
            // Counted before the failure switch is looked at, so a prediction that fails on
            // purpose still counts as one that reached the model.
            ++probe->predictions;
            if (probe->fail) throw ml::MLError(ml::MLError::Kind::predictionFailed, "probe failure");
            probe->seen.clear();
            for (const std::string& name : input.featureNames()) {
                probe->seen[name] = input.multiArrayValue(name)->dataType();
            }
            const ml::MultiArray half = testsupport::inputArray(input, "half");
            ml::MultiArray y = output.makeOutput("y", half.shape(), ml::MultiArrayDataType::float32);
            for (std::size_t i = 0; i < half.count(); ++i) y.setValue(i, half.value(i));
        },
        configuration);
}

class V3PipePredictTest : public ::testing::Test {
protected:
    void SetUp() override {
        install.putAll(V3PipeForm::compiled);
        // Has to come after putAll, which would otherwise register the plain model over it, and
        // before make(), which loads the models. The init capture copies the shared pointer
        // instead of holding on to the fixture.
        install.serve(v3PipeStage("Albert"), [probe = probe](const ml::ModelConfiguration& configuration) {
            return v3PipeProbeModel(probe, configuration);
        });
        pipeline = install.make();
    }

    // Two types are swapped on purpose: half arrives as Float32 and single as Float16, so
    // conversion is needed in both directions. ids already matches, and extra is not declared by
    // the model. The values are exact in Float16, so results can be compared for equality.
    std::map<std::string, ml::MultiArray> inputs() const {
        const std::vector<float> values = {0.5f, 1.5f, -2.0f};
        const std::vector<std::int32_t> ids = {3, 4, 5};
        return {{"half", v3Float32MultiArray({1, 3}, values)},
                {"single", v3Float16MultiArray({1, 3}, values)},
                {"ids", v3Int32MultiArray({1, 3}, ids)},
                {"extra", v3Float16MultiArray({1, 3}, values)}};
    }

    std::shared_ptr<V3PipeProbe> probe = std::make_shared<V3PipeProbe>();
    V3PipeInstall install;
    // Declared last so that it is destroyed first, while the registry and the temporary folder
    // still exist.
    std::unique_ptr<KokoroAneV3Pipeline> pipeline;
};

TEST_F(V3PipePredictTest, AdaptsElementTypesToTheDeclaredInputs) {
    std::map<std::string, double> timings;
    const auto output = V3PipeAccess::predict(*pipeline, "Albert", inputs(), timings);
    EXPECT_EQ(probe->seen.at("half"), ml::MultiArrayDataType::float16);
    EXPECT_EQ(probe->seen.at("single"), ml::MultiArrayDataType::float32);
    EXPECT_EQ(probe->seen.at("ids"), ml::MultiArrayDataType::int32);
    // An input the model does not declare is still passed along, in the type it came with.
    EXPECT_EQ(probe->seen.at("extra"), ml::MultiArrayDataType::float16);
    EXPECT_EQ(v3FloatValues(V3PipeAccess::multiArray("y", *output)), (std::vector<float>{0.5f, 1.5f, -2.0f}));

    // A model that declares no inputs keeps every array as it is.
    const auto plain = V3PipeAccess::predict(*pipeline, "Tail", inputs(), timings);
    EXPECT_EQ(v3FloatValues(V3PipeAccess::multiArray("y", *plain)), (std::vector<float>{1.0f}));
    EXPECT_EQ(timings.size(), 2u);
    EXPECT_TRUE(timings.contains("Albert") && timings.contains("Tail"));
}

TEST_F(V3PipePredictTest, TimingOfASecondRunReplacesTheFirst) {
    // A negative number can never be a measured duration, so it marks an entry that has not been
    // overwritten. NativeSource stands for an entry that a prediction must leave alone.
    std::map<std::string, double> timings = {{"Albert", -1.0}, {"NativeSource", 2.5}};
    V3PipeAccess::predict(*pipeline, "Albert", inputs(), timings);
    const double first = timings.at("Albert");
    EXPECT_GE(first, 0.0);
    // If a second run added its time to the old value, the sum would stay below zero for any run
    // under seven seconds. A result of at least zero thus shows that the value is replaced.
    timings["Albert"] = -7.0;
    V3PipeAccess::predict(*pipeline, "Albert", inputs(), timings);
    EXPECT_GE(timings.at("Albert"), 0.0);
    EXPECT_EQ(timings.size(), 2u);
    EXPECT_EQ(timings.at("NativeSource"), 2.5);
}

TEST_F(V3PipePredictTest, FailuresRecordNoTiming) {
    // The same negative mark goes through all four failures below, and the final comparison shows
    // that none of them changed it or added an entry, not even for the unknown key.
    std::map<std::string, double> timings = {{"Albert", -1.0}};

    const auto missing = thrownBy<KokoroAneV3Error>([&] { V3PipeAccess::predict(*pipeline, "Albert_48", inputs(), timings); });
    EXPECT_EQ(missing.kind(), KokoroAneV3Error::Kind::missingModel);
    EXPECT_EQ(missing.message(), "Albert_48");

    std::stop_source stop;
    stop.request_stop();
    EXPECT_THROW(V3PipeAccess::predict(*pipeline, "Albert", inputs(), timings, stop.get_token()),
                 platform::CancellationError);
    // Zero predictions show that a stop requested beforehand is noticed before the model runs, not
    // after its work is done.
    EXPECT_EQ(probe->predictions.load(), 0);

    probe->fail = true;
    const auto failed = thrownBy<ml::MLError>([&] { V3PipeAccess::predict(*pipeline, "Albert", inputs(), timings); });
    EXPECT_EQ(failed.kind(), ml::MLError::Kind::predictionFailed);
    EXPECT_EQ(probe->predictions.load(), 1);

    // The model's own input check fails the call as it is.
    auto wrong = inputs();
    // With ids gone the model rejects the call for an incomplete input set. The probe is switched
    // back to normal first, so its own failure cannot be what is caught.
    wrong.erase("ids");
    probe->fail = false;
    EXPECT_THROW(V3PipeAccess::predict(*pipeline, "Albert", wrong, timings), ml::MLError);

    EXPECT_EQ(timings, (std::map<std::string, double>{{"Albert", -1.0}}));
}

TEST(KokoroAneV3PipelineTest, ReadsOnlyMultiArrayOutputs) {
    const ml::DictionaryFeatureProvider output(
        {{"x_pre", v3Float32MultiArray({1, 2}, std::vector<float>{1, 2})},
         {"count", ml::FeatureValue::fromInt64(3)}});
    EXPECT_EQ(v3FloatValues(V3PipeAccess::multiArray("x_pre", output)), (std::vector<float>{1, 2}));
    // The first name is absent and the second holds an integer. Both give the same missingOutput
    // error with the requested name, so callers need not tell the two cases apart.
    for (const char* name : {"audio", "count"}) {
        const auto error = thrownBy<KokoroAneV3Error>([&] { V3PipeAccess::multiArray(name, output); });
        EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::missingOutput) << name;
        EXPECT_EQ(error.message(), name);
    }
}

TEST(KokoroAneV3PipelineTest, ConvertsWithTheGivenConverter) {
    // Each of these values fits Float16 exactly, so the trip to half precision and back must
    // return the same numbers, with no tolerance needed.
    const std::vector<float> values = {0.25f, -1, 3, 4, 5, 6};
    const ml::MultiArray single = v3Float32MultiArray({1, 2, 3}, values);
    const ml::MultiArray half = V3PipeAccess::converted(single, v3Float16Copy);
    EXPECT_EQ(half.dataType(), ml::MultiArrayDataType::float16);
    EXPECT_EQ(half.shape(), single.shape());
    const ml::MultiArray back = V3PipeAccess::converted(half, v3Float32Copy);
    EXPECT_EQ(back.dataType(), ml::MultiArrayDataType::float32);
    EXPECT_EQ(v3FloatValues(back), values);
}

TEST(KokoroAneV3PipelineTest, ResizesTheLastAxisRowByRow) {
    struct Case {
        ml::MultiArray::Shape shape;
        std::int64_t length;
        ml::MultiArray::Shape expectedShape;
        std::vector<float> expected;
    };
    // With [1, 2, 5] cut to 3, the rows 1 to 5 and 6 to 10 each keep their first three values,
    // giving 1, 2, 3, 6, 7, 8; a flat copy would give 1 to 6. An empty last axis grows into zeros,
    // whereas an empty middle axis has no rows and stays empty.
    const std::vector<Case> cases = {
        {{1, 4}, 6, {1, 6}, {1, 2, 3, 4, 0, 0}},
        {{1, 4}, 2, {1, 2}, {1, 2}},
        {{1, 4}, 4, {1, 4}, {1, 2, 3, 4}},
        {{1, 2, 5}, 3, {1, 2, 3}, {1, 2, 3, 6, 7, 8}},
        {{1, 2, 3}, 5, {1, 2, 5}, {1, 2, 3, 0, 0, 4, 5, 6, 0, 0}},
        {{1, 0}, 2, {1, 2}, {0, 0}},
        {{1, 0, 4}, 2, {1, 0, 2}, {}},
    };
    for (const Case& c : cases) {
        std::vector<float> values;
        std::int64_t count = 1;
        for (const std::int64_t d : c.shape) count *= d;
        // Numbering starts at 1, so a zero in the result can only be padding and never a copied
        // value.
        for (std::int64_t i = 0; i < count; ++i) values.push_back(static_cast<float>(i + 1));
        const ml::MultiArray result = V3PipeAccess::resized(v3Float16MultiArray(c.shape, values), c.length);
        EXPECT_EQ(result.dataType(), ml::MultiArrayDataType::float16);
        EXPECT_EQ(result.shape(), c.expectedShape);
        EXPECT_EQ(v3FloatValues(result), c.expected) << ml::describeShape(c.shape) << " to " << c.length;
    }
}

TEST(KokoroAneV3PipelineTest, ResizeReadsThroughTheInputsStrides) {
    // [1, 5, 2] stored, read as its transpose [1, 2, 5]: row r holds r + 1, r + 3, r + 5, ...
    const std::vector<float> stored = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    const ml::MultiArray base = v3Float16MultiArray({1, 5, 2}, stored);
    // Element [0, r, c] lies at position r + 2c, so row 0 reads positions 0, 2, 4, 6, 8. Ignoring
    // the strides would give 1, 2, 3 as the first shortened row instead of 1, 3, 5.
    const ml::MultiArray transposed = base.view(0, {1, 2, 5}, {10, 1, 2});
    // If the view were contiguous, the comparisons below would no longer exercise strides, so the
    // test stops here.
    ASSERT_FALSE(transposed.isContiguous());
    EXPECT_EQ(v3FloatValues(V3PipeAccess::resized(transposed, 3)), (std::vector<float>{1, 3, 5, 2, 4, 6}));
    EXPECT_EQ(v3FloatValues(V3PipeAccess::resized(transposed, 6)),
              (std::vector<float>{1, 3, 5, 7, 9, 0, 2, 4, 6, 8, 10, 0}));
    // Every second element of a [1, 8] row.
    const ml::MultiArray row = v3Float16MultiArray({1, 8}, std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8});
    // The view starts at position 1 and steps by 2, reaching positions 1, 3, 5 and 7, which hold
    // 2, 4, 6 and 8. The fifth place must be a zero, not a read past the end of the row.
    EXPECT_EQ(v3FloatValues(V3PipeAccess::resized(row.view(1, {1, 4}, {8, 2}), 5)),
              (std::vector<float>{2, 4, 6, 8, 0}));
}

TEST(KokoroAneV3PipelineTest, ResizeRefusesOtherShapesTypesAndLengths) {
    struct Case {
        ml::MultiArray array;
        std::int64_t length;
    };
    // Each case breaks a single rule: ranks 1 and 4 are refused, the first axis must be 1, the
    // elements must be Float16 and the new length must be positive. They all share one error
    // message, so a failed check prints the shape to show which case it was.
    const std::vector<Case> cases = {
        {v3Float16MultiArray({4}, std::vector<float>(4, 1)), 6},
        {v3Float16MultiArray({2, 5}, std::vector<float>(10, 1)), 6},
        {v3Float16MultiArray({2, 1, 5}, std::vector<float>(10, 1)), 6},
        {v3Float16MultiArray({1, 1, 1, 4}, std::vector<float>(4, 1)), 6},
        {v3Float32MultiArray({1, 4}, std::vector<float>(4, 1)), 6},
        {v3Int32MultiArray({1, 4}, std::vector<std::int32_t>(4, 1)), 6},
        {v3Float16MultiArray({1, 4}, std::vector<float>(4, 1)), 0},
        {v3Float16MultiArray({1, 2, 2}, std::vector<float>(4, 1)), -3},
    };
    for (const Case& c : cases) {
        const auto error = thrownBy<KokoroAneV3Error>([&] { V3PipeAccess::resized(c.array, c.length); });
        EXPECT_EQ(error.kind(), KokoroAneV3Error::Kind::invalidInput) << ml::describeShape(c.array.shape());
        EXPECT_EQ(error.message(), "Invalid resize shape");
    }
}

}  // namespace
}  // namespace coravox

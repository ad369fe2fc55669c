/*
 * Loads synthetic model folders through the manager and checks what the load leaves behind: log
 * lines, model handles, step buffers, stream state and the predictions run as warm-up. A test
 * describes a folder with a Variant, writes it through the fixture's `folder()`, builds a manager
 * on a fixed set of variables and calls `loadModels`. The probe then exposes the manager's
 * internals, while the registry counts compiles and loads and the folder records predictions. Log
 * recorders gather messages across loads, so tests that load more than once clear them in between.
 */
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include "engine/foundation/core/asr_error.h"
#include "engine/foundation/system/system_info.h"
#include "engine/multilingual/multilingual_loading_lines.h"
#include "engine/multilingual/streaming_nemotron_multilingual_asr_manager.h"
#include "engine/multilingual/testing/multilingual_model_folders.h"
#include "engine/multilingual/testing/streaming_nemotron_multilingual_asr_manager_probe.h"
#include "platform/log/capture_log_sink.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox::folderloadtest {
namespace {

namespace fs = std::filesystem;
using multilingualtest::ModelFolder;
using multilingualtest::ModelForm;
using multilingualtest::Variant;
using LogLevel = AppLogger::Level;
using platform::ml::ComputeUnits;
using platform::ml::ModelConfiguration;
using Manager = StreamingNemotronMultilingualAsrManager;
using Probe = StreamingNemotronMultilingualAsrManagerProbe;
using Models = std::map<std::string, ModelForm, std::less<>>;

constexpr ModelForm kBundle = ModelForm::bundle;
// The baseline for managers in these tests. Loaded models are compared with it, and the
// compute-unit test expects just the one model named by its variable to depart from
// cpuAndNeuralEngine.
const ModelConfiguration kManagerConfiguration{ComputeUnits::cpuAndNeuralEngine, true};

// `isIntelMac` is derived as the opposite of `appleSilicon`, so a test cannot describe a machine
// that is both or neither.
SystemInfo::Capabilities machineWith(bool appleSilicon, bool macOS15 = true) {
    return SystemInfo::Capabilities{.isAppleSilicon = appleSilicon, .isIntelMac = !appleSilicon,
                                    .macOS15OrLater = macOS15};
}

// Replaces the whole model map, so a folder holds exactly the models listed. The other Variant
// fields, such as the configuration and the metadata switch, keep their defaults.
Variant variantWith(Models models) {
    Variant variant;
    variant.models = std::move(models);
    return variant;
}

// Every network, the arg-max model as the fused step, a stateful encoder and a window of 4.
Variant fullVariant() {
    // The window of 4 is not set here: it comes from the Variant's default
    // `batchedEncoderProjShape`, which the window test overwrites to get other values.
    Variant variant = variantWith({{"encoder", kBundle}, {"decoder", kBundle}, {"joint", kBundle},
                                   {"decoder_joint_argmax", kBundle}, {"joint_noencproj_batched", kBundle}});
    variant.statefulEncoder = true;
    return variant;
}

// Counts lines that contain the text, not occurrences, so a line holding it twice counts once.
// Matching on a substring lets callers pass just the start of a message, such as "Compiling ".
std::size_t countOf(const std::vector<std::string>& lines, std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

class FolderLoadTest : public ::testing::Test {
protected:
    // Folders of one test share the fixture's temp directory and registry. Tests that create
    // several therefore give each its own name, often built from the loop's case.
    std::unique_ptr<ModelFolder> folder(std::string name, Variant variant) {
        return std::make_unique<ModelFolder>(registry, temp.path(), std::move(name), std::move(variant));
    }
    // With no argument the manager sees no variable set, which gives the default behaviour. Tests
    // pass a map to switch one variable without touching the environment of the process.
    std::unique_ptr<Manager> manager(std::map<std::string, std::string, std::less<>> variables = {}) {
        return std::make_unique<Manager>(kManagerConfiguration, fixedEnvironment(std::move(variables)));
    }
    // Returns one level at a time, so the order of an info line relative to a warning cannot be
    // read from two calls.
    std::vector<std::string> lines(LogLevel level) const {
        return recorder.messages(level);
    }

    testsupport::TempDir temp;
    testsupport::SyntheticModelRegistry registry;
    // Held in an optional so that a test can change the machine midway with `emplace`. That call
    // destroys the current override before it constructs the next, so two overrides do not nest.
    std::optional<SystemInfo::ScopedCapabilities> machine{std::in_place, machineWith(true)};
    // The capture sees records with their category and platform level, whereas the recorder below
    // taps the app logger for one category. Tests that demand silence check both.
    platform::ScopedLogCapture capture;
    ScopedAppLogTap recorder{"NemotronMultilingualStreaming"};
};

TEST_F(FolderLoadTest, AFullFolderLoadsEveryModelWithItsLinesInOrder) {
    const auto variantFolder = folder("full", fullVariant());
    auto m = manager();
    m->loadModels(variantFolder->path());

    const std::string path = variantFolder->path().string();
    // Comparing the whole vector pins the order and also rejects any extra info line. A new
    // message in the load path has to be added here and to the count of records below.
    EXPECT_EQ(lines(LogLevel::info),
              (std::vector<std::string>{
                  "Loading Nemotron multilingual CoreML models from " + path + "...",
                  "Loaded multilingual config: 160ms chunks, vocab=12, 128 prompts, default=101",
                  "Loaded stateful encoder (MLState cache) \u2014 using ANE-resident cache path",
                  "Loaded decoder_joint_argmax \u2014 using triple-fusion inner-loop path",
                  "Loaded joint_noencproj_batched \u2014 smart speculative-blank path available",
                  "Smart-spec K = 4 (from joint_noencproj_batched encoder_proj input shape)",
                  "Smart-spec: enabled (default-on; assets present; K=4)",
                  "Model warm-up complete",
                  "Nemotron multilingual models loaded successfully (160ms chunks).",
              }));
    EXPECT_TRUE(lines(LogLevel::warning).empty());
    // Each line also went to the unified log, under the family's category.
    std::size_t written = 0;
    // The capture is not limited to one category, so records are filtered by category and level
    // before counting. The nine expected are the nine strings listed above.
    for (const auto& record : capture.records()) {
        if (record.category == "NemotronMultilingualStreaming" && record.level == platform::LogLevel::info) ++written;
    }
    EXPECT_EQ(written, 9u);

    const auto models = Probe::models(*m);
    EXPECT_TRUE(models.encoder && models.decoder && models.joint && models.decoderJointArgmax &&
                models.jointNoEncProjBatched);
    // The full folder has neither of these two fused files, so their handles stay null while the
    // arg-max handle is set.
    EXPECT_FALSE(models.decoderJoint || models.decoderJointNoEncProj);
    EXPECT_EQ(models.jointNoEncProjBatchedK, 4);
    ASSERT_TRUE(models.tokenizer);
    // Id 1 adds no text to the result: ids 4 and 5 alone give the two words, joined by a space and
    // without a leading one.
    EXPECT_EQ(models.tokenizer->decode({1, 4, 5}).text, "guten tag");
    EXPECT_EQ(m->config(), variantFolder->variant().config);
    for (const auto& model : {models.encoder, models.decoder, models.joint, models.decoderJointArgmax}) {
        EXPECT_EQ(model->configuration(), kManagerConfiguration);
    }

    const auto plumbing = Probe::plumbing(*m);
    EXPECT_EQ(plumbing.modelDirectory, variantFolder->path());
    ASSERT_TRUE(plumbing.melExtractor && plumbing.prefetchMelExtractor);
    EXPECT_EQ(plumbing.melExtractor->nMels, 8);
    // The prefetch stage runs on a worker thread of its own, so its extractor must hold a
    // different `mel` object from the one used by the main path.
    EXPECT_NE(plumbing.melExtractor->mel, plumbing.prefetchMelExtractor->mel);
    EXPECT_TRUE(plumbing.encoder && plumbing.decoder && plumbing.joint && plumbing.decoderJointArgmax &&
                plumbing.jointNoEncProjBatched);
    EXPECT_FALSE(plumbing.decoderJoint || plumbing.decoderJointNoEncProj);
    ASSERT_TRUE(plumbing.encoderStepBuf && plumbing.encoderProjStepBuf && plumbing.tokenInputBuf && plumbing.tokenLenBuf);
    EXPECT_EQ(plumbing.encoderStepBuf->shape(), (platform::ml::MultiArray::Shape{1, 16, 1}));
    EXPECT_EQ(plumbing.encoderProjStepBuf->shape(), (platform::ml::MultiArray::Shape{1, 1, 640}));
    EXPECT_EQ(plumbing.tokenInputBuf->shape(), (platform::ml::MultiArray::Shape{1, 1}));
    EXPECT_EQ(plumbing.tokenLenBuf->values(), std::vector<double>{1.0});

    // Fresh stream state; the warm-up ran the encoder on a state of its own.
    ASSERT_EQ(variantFolder->predictions("encoder").size(), 1u);
    EXPECT_TRUE(variantFolder->predictions("encoder").front().withState);
    const auto stream = Probe::streamState(*m);
    // The last token starts at the blank index of the loaded configuration, 12 here. The
    // second-folder test shows the same rule with 6.
    EXPECT_EQ(stream.lastToken, 12);
    EXPECT_EQ(m->promptId(), 101);
    ASSERT_TRUE(stream.encoderState);
    const auto channel = stream.encoderState->multiArray("cache_channel").values();
    EXPECT_TRUE(std::all_of(channel.begin(), channel.end(), [](double v) { return v == 0.0; }));
    ASSERT_TRUE(stream.hState);
    EXPECT_EQ(stream.hState->shape(), (platform::ml::MultiArray::Shape{2, 1, 640}));
}

TEST_F(FolderLoadTest, WithoutAppleSiliconBothLoadersRefuseBeforeReadingAnything) {
    const auto first = folder("first", variantWith({{"encoder", kBundle}, {"decoder_joint", kBundle}}));
    const auto second = folder("second", fullVariant());
    // A successful load comes first so that there is state to lose. Without it, the pointer
    // comparisons at the end would compare null with null.
    auto m = manager();
    m->loadModels(first->path());
    const auto before = Probe::models(*m);
    // Both recorders are emptied after the good load, so the later checks for silence cover just
    // the two refused calls.
    recorder.clear();
    capture.sink().clear();

    // The machine changes after the first load and before both refusals. The static preload and
    // the member load are tested apart because their messages differ: the second adds a sentence
    // about Intel Macs.
    machine.emplace(machineWith(false));
    const auto preload = testsupport::thrownBy<ASRError>([&] { Manager::preloadShared(second->path()); });
    EXPECT_EQ(preload.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_EQ(std::string(preload.what()), "Nemotron multilingual int8 streaming models require Apple Silicon (ANE).");
    const auto load = testsupport::thrownBy<ASRError>([&] { m->loadModels(second->path()); });
    EXPECT_EQ(load.kind(), ASRError::Kind::unsupportedPlatform);
    EXPECT_EQ(std::string(load.what()),
              "Nemotron multilingual int8 streaming models require Apple Silicon (ANE). Intel Macs are not supported.");

    EXPECT_EQ(registry.loadCount(second->bundle("encoder")), 0u);
    EXPECT_TRUE(second->predictions().empty());
    EXPECT_TRUE(recorder.lines().empty());
    EXPECT_TRUE(capture.records().empty());
    // Equal pointers mean that the same model objects are still in place, not equal copies loaded
    // again. The model directory must still be that of the first folder too.
    const auto after = Probe::models(*m);
    EXPECT_EQ(after.encoder, before.encoder);
    EXPECT_EQ(after.decoderJoint, before.decoderJoint);
    EXPECT_EQ(Probe::plumbing(*m).modelDirectory, first->path());
}

// The load succeeds although both other fused files are damaged, and neither ends up with a
// handle. The arg-max model thus takes precedence over them.
TEST_F(FolderLoadTest, TheArgmaxModelKeepsTheOtherFusedFilesUnread) {
    const auto variantFolder = folder("argmax", variantWith({{"encoder", kBundle}, {"decoder_joint_argmax", kBundle},
                                                             {"decoder_joint_noencproj", ModelForm::damaged},
                                                             {"decoder_joint", ModelForm::damaged}}));
    auto m = manager();
    m->loadModels(variantFolder->path());
    const auto models = Probe::models(*m);
    EXPECT_TRUE(models.decoderJointArgmax);
    EXPECT_FALSE(models.decoderJoint || models.decoderJointNoEncProj);
}

TEST_F(FolderLoadTest, FolderProblemsFailWithTheirMessages) {
    Variant noMetadata;
    noMetadata.writeMetadata = false;
    // The "{}" marks where the folder path goes, which is known once the folder has been created.
    // The first case keeps the default models, so the missing metadata alone makes it fail; the
    // second has metadata but no encoder.
    const std::vector<std::pair<Variant, std::string>> cases{
        {noMetadata,
         "metadata.json not found at {}/metadata.json. The multilingual variant requires it for prompt_dictionary and "
         "lang_tag_token_ids."},
        {variantWith({{"decoder_joint", kBundle}}), "Could not find encoder.mlmodelc or encoder.mlpackage in {}"},
    };
    int index = 0;
    for (const auto& [variant, message] : cases) {
        const auto variantFolder = folder("broken" + std::to_string(index++), variant);
        std::string expected = message;
        // Replaces the first "{}" only, so each message must contain exactly one. Without any,
        // `find` returns npos and `replace` throws std::out_of_range.
        expected.replace(expected.find("{}"), 2, variantFolder->path().string());
        auto m = manager();
        const auto error = testsupport::thrownBy<ASRError>([&] { m->loadModels(variantFolder->path()); });
        EXPECT_EQ(error.kind(), ASRError::Kind::processingFailed);
        EXPECT_EQ(error.message(), expected);
    }
}

TEST_F(FolderLoadTest, ABlankOrPromptOutside32BitsIsRefusedBeforeTheConfigurationChanges) {
    for (const bool blank : {true, false}) {
        // The value set below is 2147483648, one more than the largest signed 32-bit integer,
        // 2147483647. The shift starts from a 64-bit one because the result does not fit in a
        // 32-bit int. Each round widens one field and leaves the other at its default.
        Variant variant;
        (blank ? variant.config.blankIdx : variant.config.defaultPromptId) = std::int64_t{1} << 31;
        const auto variantFolder = folder(blank ? "wide-blank" : "wide-prompt", variant);
        auto m = manager();
        EXPECT_THROW(m->loadModels(variantFolder->path()), std::out_of_range);
        // These are the values of a manager that has loaded nothing. If the range check ran after
        // the configuration was stored, the first comparison would fail, as the folder's own
        // settings would already be in place.
        EXPECT_EQ(m->config(), NemotronMultilingualStreamingConfig{});
        EXPECT_EQ(Probe::streamState(*m).lastToken, 13087);
        EXPECT_EQ(m->promptId(), 101);
    }
}

TEST_F(FolderLoadTest, EachComputeUnitVariableMovesOnlyItsModel) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"CORAVOX_ENCODER_CU", "encoder"},
        {"CORAVOX_DECODER_CU", "decoder"},
        {"CORAVOX_JOINT_CU", "joint"},
        {"CORAVOX_DECODERJOINT_CU", "decoder_joint_argmax"},
        {"CORAVOX_JOINT_BATCHED_CU", "joint_noencproj_batched"},
    };
    // One folder serves all rounds. The variable is given to the manager, so each round needs a
    // new manager but no new files.
    const auto variantFolder = folder("units", fullVariant());
    for (const auto& [variable, moved] : cases) {
        SCOPED_TRACE(variable);
        recorder.clear();
        auto m = manager({{variable, "cpu_only"}});
        m->loadModels(variantFolder->path());
        const auto models = Probe::models(*m);
        const std::vector<std::pair<std::string, std::shared_ptr<platform::ml::Model>>> loaded{
            {"encoder", models.encoder},
            {"decoder", models.decoder},
            {"joint", models.joint},
            {"decoder_joint_argmax", models.decoderJointArgmax},
            {"joint_noencproj_batched", models.jointNoEncProjBatched},
        };
        for (const auto& [name, model] : loaded) {
            // Checking all five models, not just the moved one, catches a variable that also
            // affects a neighbour. With CORAVOX_JOINT_CU, for example, `joint` must be cpuOnly and
            // `joint_noencproj_batched` must stay on cpuAndNeuralEngine.
            EXPECT_EQ(model->configuration().computeUnits,
                      name == moved ? ComputeUnits::cpuOnly : ComputeUnits::cpuAndNeuralEngine)
                << name;
        }
        // The variable is given in lower case and logged in upper case, so the value is matched
        // without regard to case.
        EXPECT_EQ(countOf(lines(LogLevel::info), variable + "=CPU_ONLY \u2192 MLComputeUnits.cpuOnly"), 1u);
    }
}

TEST_F(FolderLoadTest, TheBatchedJointSetsTheWindowOnlyFromAUsableShape) {
    // The window is the second dimension when there is one and it is positive: {1, 6, 640} gives
    // 6. A zero dimension, or a shape with a single dimension, leaves the default of 8.
    const std::vector<std::pair<std::vector<std::int64_t>, std::int64_t>> cases{
        {{1, 4, 640}, 4}, {{1, 6, 640}, 6}, {{1, 0, 640}, 8}, {{640}, 8}};
    for (const auto& [shape, k] : cases) {
        SCOPED_TRACE(shape.size() > 1 ? shape[1] : -1);
        recorder.clear();
        Variant variant = fullVariant();
        variant.batchedEncoderProjShape = shape;
        // Rank and window together keep the names distinct: the cases give window3-4, window3-6,
        // window3-0 and window1-640.
        const auto variantFolder = folder("window" + std::to_string(shape.size()) + "-" + std::to_string(shape[shape.size() > 1 ? 1 : 0]), variant);
        auto m = manager();
        m->loadModels(variantFolder->path());
        EXPECT_EQ(Probe::models(*m).jointNoEncProjBatchedK, k);
        // Here 8 stands for the fallback, in which case no shape line is logged. This holds
        // because no case has a shape that itself gives 8; adding one would need a separate flag.
        // The enabled line is expected either way.
        EXPECT_EQ(countOf(lines(LogLevel::info), "Smart-spec K = "), k == 8 ? 0u : 1u);
        EXPECT_EQ(countOf(lines(LogLevel::info), "Smart-spec: enabled (default-on; assets present; K=" +
                                                     std::to_string(k) + ")"),
                  1u);
    }
}

TEST_F(FolderLoadTest, TheSpeculativeReportFollowsTheSwitchAndTheAssets) {
    struct Case {
        std::optional<std::string> value;
        bool batched;
        LogLevel level;
        std::string line;
    };
    const std::string missing =
        "Smart-spec: assets missing (joint_noencproj_batched.mlpackage); falling back to legacy inner loop";
    // Missing assets are reported as info when the switch is unset, but as a warning when it was
    // turned on explicitly. The off values "0", "False" and "NO" match in any case shown, win
    // whether or not the batched joint exists, and are quoted as written.
    const std::vector<Case> cases{
        {std::nullopt, false, LogLevel::info, missing},
        {"yes", false, LogLevel::warning, missing},
        {"0", false, LogLevel::info, "Smart-spec: explicitly disabled via CORAVOX_ENABLE_SMART_SPECULATIVE=0"},
        {"False", false, LogLevel::info, "Smart-spec: explicitly disabled via CORAVOX_ENABLE_SMART_SPECULATIVE=False"},
        {"NO", true, LogLevel::info, "Smart-spec: explicitly disabled via CORAVOX_ENABLE_SMART_SPECULATIVE=NO"},
        {"1", true, LogLevel::info, "Smart-spec: enabled (default-on; assets present; K=4)"},
    };
    const auto lean = folder("lean", Variant{});
    const auto full = folder("full", fullVariant());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.value_or("unset"));
        recorder.clear();
        std::map<std::string, std::string, std::less<>> variables;
        // An unset switch is left out of the map rather than stored as an empty string, because
        // absence is a case of its own.
        if (c.value) variables.emplace("CORAVOX_ENABLE_SMART_SPECULATIVE", *c.value);
        auto m = manager(variables);
        m->loadModels((c.batched ? full : lean)->path());
        // Collects from both levels so that exactly one report is allowed in total. The colon in
        // the prefix keeps out the separate "Smart-spec K = 4" line. The count after it then
        // checks that the report came at the expected level.
        std::vector<std::string> report;
        for (const LogLevel level : {LogLevel::info, LogLevel::warning}) {
            for (const auto& line : lines(level)) {
                if (line.starts_with("Smart-spec:")) report.push_back(line);
            }
        }
        EXPECT_EQ(report, std::vector<std::string>{c.line});
        EXPECT_EQ(countOf(lines(c.level), c.line), 1u);
    }
}

TEST_F(FolderLoadTest, APackageIsCompiledOnceAndCachedBesideIt) {
    const auto variantFolder = folder("cache", variantWith({{"encoder", ModelForm::package}, {"decoder_joint", kBundle}}));
    const std::string compiling = "Compiling encoder.mlpackage to .mlmodelc (first run only)...";

    auto first = manager();
    first->loadModels(variantFolder->path());
    EXPECT_EQ(countOf(lines(LogLevel::info), compiling), 1u);
    // The compiled bundle now sits beside the package and is gone from the compiler's place. The
    // load is counted on the new location, so the model was opened from the cache even the first
    // time.
    EXPECT_TRUE(fs::exists(variantFolder->bundle("encoder")));
    EXPECT_FALSE(fs::exists(variantFolder->compiledLocation("encoder")));
    EXPECT_EQ(registry.loadCount(variantFolder->bundle("encoder")), 1u);

    recorder.clear();
    auto second = manager();
    second->loadModels(variantFolder->path());
    EXPECT_EQ(countOf(lines(LogLevel::info), "Compiling "), 0u);
    // The totals run over both managers: still one compile, but two loads of the cached bundle.
    EXPECT_EQ(registry.compileCount(variantFolder->package("encoder")), 1u);
    EXPECT_EQ(registry.loadCount(variantFolder->bundle("encoder")), 2u);
    EXPECT_TRUE(lines(LogLevel::warning).empty());
}

// A user who cannot write the folder compiles on every load and uses the compiler's place.
// Root writes anywhere, so the loads then run as a user without privileges in a child process.
TEST_F(FolderLoadTest, AReadOnlyFolderCompilesEveryTimeAndUsesTheTemporaryBundle) {
    const auto variantFolder = folder("readonly", variantWith({{"encoder", ModelForm::package}, {"decoder_joint", kBundle}}));
    // The child may run as a different user, who needs to list and enter the temp directory to
    // reach the model folder. The bits are added, so the owner's permissions stay as they were.
    fs::permissions(temp.path(), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    variantFolder->makeReadOnly();
    const fs::path package = variantFolder->package("encoder");
    const fs::path compiled = variantFolder->compiledLocation("encoder");
    const std::string compiling = "Compiling encoder.mlpackage to .mlmodelc (first run only)...";
    const std::string warning = "Could not cache compiled model next to .mlpackage (Permission denied); using temp path.";

    // The statement runs in a child process whose memory changes do not come back, so counts and
    // log lines are checked there and reported by exit code: 10 for privileges not dropped, 11 for
    // a load that threw, 12 for a failed check. The group is changed before the user, since after
    // giving up root the process could no longer change its group.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(54321) != 0 || ::setuid(54321) != 0)) std::_Exit(10);
            int failures = 0;
            for (std::size_t round = 1; round <= 2; ++round) {
                recorder.clear();
                Manager m(kManagerConfiguration, fixedEnvironment({}));
                try {
                    m.loadModels(variantFolder->path());
                } catch (...) {
                    std::_Exit(11);
                }
                // Each comparison adds one when it fails. Compile and load counts are running
                // totals, so they must equal the round: 1, then 2.
                failures += countOf(lines(LogLevel::info), compiling) != 1;
                failures += lines(LogLevel::warning) != std::vector<std::string>{warning};
                failures += registry.compileCount(package) != round;
                failures += registry.loadCount(compiled) != round;
                failures += Probe::models(m).encoder == nullptr;
            }
            std::_Exit(failures == 0 ? 0 : 12);
        },
        ::testing::ExitedWithCode(0), "");
    // The file system is shared with the child, so the parent can check the outcome on disk:
    // nothing was cached beside the package, and the bundle remains where the compiler put it.
    EXPECT_FALSE(fs::exists(variantFolder->bundle("encoder")));
    EXPECT_TRUE(fs::exists(compiled));
}

TEST_F(FolderLoadTest, TheWarmUpRunsTheFirstDecodePathPresentAndTheBatchedJoint) {
    struct Case {
        std::string name;
        Models models;
        std::vector<std::string> warmed;  // in order, after the encoder
    };
    // The arg-max model is preferred, then `decoder_joint`, then the separate decoder and joint.
    // The last case also has `decoder_joint_noencproj`, yet the warm-up runs the separate pair.
    // The batched joint comes last when present.
    const std::vector<Case> cases{
        {"argmax",
         {{"encoder", kBundle}, {"decoder", kBundle}, {"joint", kBundle}, {"decoder_joint_argmax", kBundle},
          {"joint_noencproj_batched", kBundle}},
         {"decoder_joint_argmax", "joint_noencproj_batched"}},
        {"merged", {{"encoder", kBundle}, {"decoder", kBundle}, {"joint", kBundle}, {"decoder_joint", kBundle}},
         {"decoder_joint"}},
        {"bare", {{"encoder", kBundle}, {"decoder", kBundle}, {"joint", kBundle}, {"decoder_joint_noencproj", kBundle}},
         {"decoder", "joint"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto variantFolder = folder("warm-" + c.name, variantWith(c.models));
        auto m = manager();
        m->loadModels(variantFolder->path());
        const auto predictions = variantFolder->predictions();
        std::vector<std::string> order;
        for (const auto& prediction : predictions) order.push_back(prediction.model);
        std::vector<std::string> expected{"encoder"};
        expected.insert(expected.end(), c.warmed.begin(), c.warmed.end());
        EXPECT_EQ(order, expected);

        const auto& encoder = predictions.front();
        // The dummy input has 8 mel bands, as the extractor does, and 25 frames, which
        // `mel_length` must repeat.
        EXPECT_EQ(encoder.shapes.at("mel"), (std::vector<std::int64_t>{1, 8, 25}));
        EXPECT_EQ(encoder.firstValues.at("mel_length"), 25);
        EXPECT_EQ(encoder.firstValues.at("prompt_id"), 101);
        // The cache length is 1 rather than 0 both here and in the stream state after the load.
        EXPECT_EQ(encoder.firstValues.at("cache_len"), 1);
        EXPECT_EQ(encoder.shapes.at("cache_channel"), (std::vector<std::int64_t>{1, 2, 4, 16}));
        // Position 0 is the encoder, so this is the first decode network. It is fed the blank, 12,
        // as its token, just as a new stream would be.
        const auto& step = predictions.at(1);
        if (step.model != "joint_noencproj_batched") {
            EXPECT_EQ(step.firstValues.at("token"), 12);
            EXPECT_EQ(step.firstValues.at("token_length"), 1);
            EXPECT_EQ(step.shapes.at("h_in"), (std::vector<std::int64_t>{2, 1, 640}));
        }
        if (c.name == "argmax") {
            // The second dimension is the window, 4, so the batched joint is warmed with the same
            // shape that it declares.
            EXPECT_EQ(predictions.back().shapes.at("encoder_proj"), (std::vector<std::int64_t>{1, 4, 640}));
        }
        // The stream state is the reset's, whatever the warm-up produced.
        const auto stream = Probe::streamState(*m);
        EXPECT_EQ(stream.cacheLen->value(std::size_t{0}), 1);
        EXPECT_EQ(stream.hState->value(std::size_t{0}), 0);
    }
}

TEST_F(FolderLoadTest, AFailingWarmUpPredictionIsSkippedAndTheLoadSucceeds) {
    const auto variantFolder = folder("failing", fullVariant());
    variantFolder->failPredictions("encoder");
    variantFolder->failPredictions("decoder_joint_argmax");
    auto m = manager();
    m->loadModels(variantFolder->path());
    std::vector<std::string> order;
    for (const auto& prediction : variantFolder->predictions()) order.push_back(prediction.model);
    // A failed prediction is still recorded, so the list shows attempts. Each failure is skipped
    // by itself: the arg-max step is tried after the encoder fails, and the batched joint after
    // both.
    EXPECT_EQ(order, (std::vector<std::string>{"encoder", "decoder_joint_argmax", "joint_noencproj_batched"}));
    const auto info = lines(LogLevel::info);
    EXPECT_EQ(countOf(info, "Model warm-up complete"), 1u);
    EXPECT_EQ(info.back(), "Nemotron multilingual models loaded successfully (160ms chunks).");
}

TEST_F(FolderLoadTest, BeforeMacOS15AStatefulEncoderGetsNoState) {
    const auto variantFolder = folder("stateful", fullVariant());
    for (const bool macOS15 : {true, false}) {
        SCOPED_TRACE(macOS15);
        recorder.clear();
        // The machine is set in every round, because the stateful path depends on the system
        // version as well as on the model. The same folder gives a state in the first round and
        // none in the second.
        machine.emplace(machineWith(true, macOS15));
        auto m = manager();
        m->loadModels(variantFolder->path());
        EXPECT_EQ(Probe::streamState(*m).encoderState != nullptr, macOS15);
        EXPECT_EQ(countOf(lines(LogLevel::info), "Loaded stateful encoder"), macOS15 ? 1u : 0u);
        // The preload must reach the same decision as the manager, so its result reports the
        // encoder as not stateful on the older system, although the model in the folder is.
        const auto shared = Manager::preloadShared(variantFolder->path());
        EXPECT_EQ(shared.encoderIsStateful(), macOS15);
    }
}

// A second folder on the same manager keeps nothing of the first: its own fused model, no
// batched joint or arg-max model of the first, and its own vocabulary.
TEST_F(FolderLoadTest, ASecondFolderReplacesEveryModelOfTheFirst) {
    const auto a = folder("a", fullVariant());
    Variant b = variantWith({{"encoder", kBundle}, {"decoder_joint", kBundle}});
    // Six pieces take ids 0 to 5, so the blank is 6, the first id after them. Both configuration
    // values must follow the length of this list.
    b.pieces = {"<en>", "<de>", "<fr>", "<es>", "\u2581hallo", "\u2581welt"};
    b.config.vocabSize = 6;
    b.config.blankIdx = 6;
    const auto bFolder = folder("b", b);

    auto m = manager();
    m->loadModels(a->path());
    ASSERT_TRUE(Probe::models(*m).decoderJointArgmax);
    recorder.clear();
    m->loadModels(bFolder->path());

    const auto models = Probe::models(*m);
    EXPECT_TRUE(models.encoder && models.decoderJoint);
    EXPECT_FALSE(models.decoder || models.joint || models.decoderJointArgmax || models.decoderJointNoEncProj ||
                 models.jointNoEncProjBatched);
    // The window goes back to the default of 8; keeping the 4 of the first folder would pair a
    // stale value with a missing model.
    EXPECT_EQ(models.jointNoEncProjBatchedK, 8);
    // The same ids as in the full-folder test now give other words: 1 is "<de>" and adds no text,
    // 4 and 5 are the two words, and the word marks become spaces with the leading one dropped.
    EXPECT_EQ(models.tokenizer->decode({1, 4, 5}).text, "hallo welt");
    EXPECT_EQ(m->config().vocabSize, 6);
    EXPECT_EQ(Probe::streamState(*m).lastToken, 6);
    // The second folder's encoder is not stateful, so the state made for the first must be dropped
    // and not carried over.
    EXPECT_EQ(Probe::streamState(*m).encoderState, nullptr);
    const auto plumbing = Probe::plumbing(*m);
    EXPECT_TRUE(plumbing.decoderJoint);
    EXPECT_FALSE(plumbing.decoder || plumbing.joint || plumbing.decoderJointArgmax || plumbing.jointNoEncProjBatched);
    EXPECT_EQ(plumbing.modelDirectory, bFolder->path());
    EXPECT_EQ(countOf(lines(LogLevel::info), "Loaded decoder_joint \u2014 using merged inner-loop path"), 1u);
    EXPECT_EQ(countOf(lines(LogLevel::info), "Smart-spec: assets missing"), 1u);
    // The warm-up ran B's fused model, not A's.
    EXPECT_EQ(bFolder->predictions("decoder_joint").size(), 1u);
    // The single run counted here dates from the first folder's own warm-up; a second would mean
    // that the old handle was still in use.
    EXPECT_EQ(a->predictions("decoder_joint_argmax").size(), 1u);
}

}  // namespace
}  // namespace coravox::folderloadtest

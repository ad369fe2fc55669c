/*
 * Exercises the PocketTTS downloader, mostly against a model hub that runs on loopback inside the
 * test process. The first tests check rules that need no hub: which pack files are skipped, which
 * names are required and how a voice name is cleaned. The rest share a fixture that publishes
 * packs, downloads them into a temporary folder and judges the outcome by the files on disk, the
 * requests the hub recorded and the captured log lines. Many of them fill the folder first, then
 * damage it or go offline and call again, so their steps depend on their order. Two helpers serve
 * the interrupted downloads: one cuts a transfer at a chosen file, the other lists the whole files
 * left, to show that none of them is fetched twice.
 */
#include "engine/tts-pocket/pocket_tts_resource_downloader.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_cache.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-pocket/pocket_tts_config.h"
#include "engine/tts-pocket/testing/pocket_tts_hub_pack.h"
#include "platform/concurrency/cancellation_error.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace Downloader = PocketTtsResourceDownloader;
using Level = AppLogger::Level;

using Placement = PocketTtsModelPlacement;
using Precision = PocketTtsPrecision;

// One row of the skip table. The path is a repository path with the pack's folder in front, and
// skipped is the expected answer for the names that the placement and precision require.
struct SkipCase {
    Placement placement;
    Precision precision;
    std::string path;
    bool skipped;
};

// Placement and precision reach the skip rule only through the set of required names. With gpu and
// fp16 that set holds flowlm_step.mlmodelc, so flowlm_stepv2.mlmodelc is skipped; with int8 the
// two change places.
TEST(PocketTtsPackSkipTest, EachPlacementTakesItsOwnBundlesAndTheConstantsFolder) {
    // Some rows guard less obvious points: verify.wav is left out even inside constants_bin,
    // README.md stays because it belongs to no bundle, and doubled slashes do not hide a bundle's
    // name. The encoder mimi_encoderv3.mlmodelc is skipped here because it is not a required name;
    // ensurePackMimiEncoder fetches it by itself.
    const std::vector<SkipCase> cases = {
        {Placement::gpu, Precision::fp16, "v2.1/english/flowlm_step_ane.mlmodelc/weights/weight.bin", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/flowlm_step.mlmodelc/weights/weight.bin", false},
        {Placement::gpu, Precision::fp16, "v2.1/english/flowlm_stepv2.mlmodelc/weights/weight.bin", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/constants/alba.safetensors", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/constants_bin/alba.safetensors", false},
        {Placement::gpu, Precision::fp16, "v2.1/english/verify.wav", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/constants_bin/verify.wav", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/.DS_Store", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/flowlm_step.mlmodelc/.DS_Store", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/flowlm_step.mlpackage", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/flowlm_step.mlpackage/Manifest.json", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/mimi_encoderv3.mlmodelc/coremldata.bin", true},
        {Placement::gpu, Precision::fp16, "v2.1/english/README.md", false},
        // Only the first bundle in the path counts.
        {Placement::gpu, Precision::fp16, "v2.1/english/mimi_decoder.mlmodelc/inner.mlmodelc/x", false},
        {Placement::gpu, Precision::fp16, "v2.1//english//cond_prefill.mlmodelc//coremldata.bin", false},
        {Placement::gpu, Precision::int8, "v2.1/english/flowlm_stepv2.mlmodelc/weights/weight.bin", false},
        {Placement::gpu, Precision::int8, "v2.1/english/flowlm_step.mlmodelc/weights/weight.bin", true},
        {Placement::gpu, Precision::int8, "v2.1/english/cond_prefill_ane.mlmodelc/coremldata.bin", true},
        {Placement::ane, Precision::fp16, "v2.1/english/flowlm_step_ane.mlmodelc/weights/weight.bin", false},
        {Placement::ane, Precision::int8, "v2.1/english/cond_prefill_ane.mlmodelc/coremldata.bin", false},
        {Placement::ane, Precision::fp16, "v2.1/english/flowlm_step.mlmodelc/weights/weight.bin", true},
        {Placement::ane, Precision::fp16, "v2.1/english/cond_prefill.mlmodelc/coremldata.bin", true},
        {Placement::ane, Precision::int8, "v2.1/english/flow_decoder_fused.mlmodelc/coremldata.bin", false},
        {Placement::ane, Precision::fp16, "v2.1/english/constants_bin/bos_emb.bin", false},
        {Placement::aneState, Precision::fp16, "v2.1/english/pocket_state.mlmodelc/coremldata.bin", false},
        {Placement::aneState, Precision::int8, "v2.1/english/mimi_decoder.mlmodelc/coremldata.bin", false},
        {Placement::aneState, Precision::fp16, "v2.1/english/flow_decoder_fused.mlmodelc/coremldata.bin", true},
        {Placement::aneState, Precision::int8, "v2.1/english/flowlm_step_ane.mlmodelc/coremldata.bin", true},
        {Placement::aneState, Precision::fp16, "v2.1/english/constants/bos_emb.bin", true},
        {Placement::aneState, Precision::fp16, "v2.1/english/constants_bin/tokenizer.model", false},
    };
    for (const SkipCase& c : cases) {
        // Built anew for each row, as two rows with the same path can expect opposite answers
        // under different sets.
        const ModelNames::NameSet required = ModelNames::PocketTTS::requiredModels(c.precision, c.placement);
        EXPECT_EQ(Downloader::shouldSkipPackFile(c.path, required), c.skipped)
            << rawValue(c.placement) << " " << Downloader::precisionName(c.precision) << " " << c.path;
    }
}

// Precision changes the required names for the gpu placement alone, and there just the step
// bundle. The two other placements must give the same set for fp16 and int8, so a change of
// precision there asks for no other bundle.
TEST(PocketTtsPackSkipTest, RequiredNamesAreThoseOfTheRegistry) {
    using Names = std::set<std::string>;
    // Copies the names into an ordered set, so the comparison does not hang on the order in which
    // the registry's container yields them.
    const auto names = [](Precision precision, Placement placement) {
        const ModelNames::NameSet set = ModelNames::PocketTTS::requiredModels(precision, placement);
        return Names(set.begin(), set.end());
    };
    const Names gpu16 = {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc",
                         "mimi_decoder.mlmodelc", "constants_bin"};
    const Names gpu8 = {"cond_prefill.mlmodelc", "flowlm_stepv2.mlmodelc", "flow_decoder_fused.mlmodelc",
                        "mimi_decoder.mlmodelc", "constants_bin"};
    const Names ane = {"cond_prefill_ane.mlmodelc", "flowlm_step_ane.mlmodelc", "flow_decoder_fused.mlmodelc",
                       "mimi_decoder.mlmodelc", "constants_bin"};
    const Names state = {"pocket_state.mlmodelc", "mimi_decoder.mlmodelc", "constants_bin"};
    EXPECT_EQ(names(Precision::fp16, Placement::gpu), gpu16);
    EXPECT_EQ(names(Precision::int8, Placement::gpu), gpu8);
    // Both precisions are compared with one expected set, which is what proves that these
    // placements ignore the precision.
    for (const Precision precision : {Precision::fp16, Precision::int8}) {
        EXPECT_EQ(names(precision, Placement::ane), ane);
        EXPECT_EQ(names(precision, Placement::aneState), state);
    }
}

// Dots and slashes are dropped, so "../../etc/passwd" becomes "etcpasswd" and the stem names a
// file directly in the voice folder. Letters and numbers are meant in the Unicode sense: "½" and
// Greek letters stay. A name with nothing left gives an empty stem, which ensureVoice refuses.
TEST(PocketTtsVoiceNameTest, OnlyLettersNumbersAndUnderscoresStay) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Alba!", "Alba"}, {"a-l-b-a!", "alba"}, {"../../etc/passwd", "etcpasswd"}, {"my_voice 2", "my_voice2"},
        {"Zoë½", "Zoë½"}, {"Ελένη", "Ελένη"}, {"!!!", ""}, {"", ""}};
    for (const auto& [voice, cleaned] : cases) EXPECT_EQ(voiceFileStem(voice), cleaned) << voice;
}

// The repository on a hub at 127.0.0.1: the English and French 24-layer packs, the shared
// encoder and matrix at the top.
class PocketTtsDownloadTest : public ::testing::Test, protected hubtest::LoopbackHubSession {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Runs before each test body. German and Italian are not published here: one test adds its own
    // broken German pack, and another uses Italian where no request may be made at all.
    PocketTtsDownloadTest() {
        pockettest::publishPack(hub, PocketTtsLanguage::english);
        pockettest::publishPack(hub, PocketTtsLanguage::french24L);
        pockettest::publishShared(hub);
    }
    // Offline mode is set through a static call and outlives the fixture. Resetting it here also
    // covers a test that a fatal assertion ends before its own reset, which would otherwise leave
    // the following tests offline.
    ~PocketTtsDownloadTest() override { ModelHub::setOfflineMode(false); }

    // Spells out the folder layout instead of calling repoFolder, so a change of layout in the
    // downloader makes these tests fail.
    fs::path repo() const { return temp.path() / "Models" / "pocket-tts"; }
    fs::path english() const { return repo() / "v2.1" / "english"; }
    fs::path french() const { return repo() / "v2.1" / "french_24l"; }
    // Adds up both request lists of the hub. An unchanged sum across a call therefore means that
    // the call asked the hub for nothing, neither a listing nor a file.
    std::size_t requests() const { return hub.hubRequests().size() + hub.contentRequests().size(); }

    // Always passes the temporary folder as the directory and the fixture's own context. Tests
    // that need another context, such as one with a stop token, call the downloader directly.
    fs::path ensure(PocketTtsLanguage language, Precision precision = Precision::fp16,
                    Placement placement = Placement::gpu, const ProgressHandler& progress = {}) {
        return Downloader::ensureModels(language, temp.path(), precision, placement, progress, context);
    }

    // Loses order and repeats: a file fetched twice looks the same as one fetched once. Tests that
    // care about either use fetchedPaths itself.
    std::set<std::string> fetchedSet() const {
        const std::vector<std::string> paths = fetchedPaths();
        return {paths.begin(), paths.end()};
    }

    // The folder tree is all the state the downloader keeps, so a new folder for each test means
    // that no test starts with another's cache.
    testsupport::TempDir temp;
};

// Checks the fresh path and then the cached path of the same call, so the second half relies on
// the first having left a complete pack.
TEST_F(PocketTtsDownloadTest, AFreshGpuPackBringsItsBundlesAndConstantsOnly) {
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    // Shared by both calls: it must rise during the download and, once set back to 0, stay there
    // for the cached pack.
    int reports = 0;
    EXPECT_EQ(ensure(PocketTtsLanguage::english, Precision::fp16, Placement::gpu,
                     [&](const DownloadProgress&) { ++reports; }),
              english());
    EXPECT_GT(reports, 0);

    std::set<std::string> expected;
    for (const char* bundle : {"cond_prefill.mlmodelc", "flowlm_step.mlmodelc", "flow_decoder_fused.mlmodelc",
                               "mimi_decoder.mlmodelc"}) {
        for (const std::string& file : pockettest::bundleFiles(bundle)) expected.insert("v2.1/english/" + file);
    }
    // The last two are not needed by the constants loader, yet they come with the pack, because
    // the skip rule lets through constants_bin files other than the litter and the recording.
    for (const char* file : {"bos_emb.bin", "text_embed_table.bin", "tokenizer.model", "bos_before_voice.bin",
                             "alba.safetensors"}) {
        expected.insert(std::string("v2.1/english/constants_bin/") + file);
    }
    // Compares for equality, so a file too many fails the test just as a missing one does.
    EXPECT_EQ(fetchedSet(), expected);
    EXPECT_TRUE(fs::exists(english() / "flowlm_step.mlmodelc" / "weights" / "weight.bin"));
    // These were left out before the transfer, so not even an empty folder may remain of them.
    for (const char* absent : {"flowlm_step_ane.mlmodelc", "flowlm_stepv2.mlmodelc", "constants", "verify.wav",
                               ".DS_Store", "mimi_encoderv3.mlmodelc", "flowlm_step.mlpackage"}) {
        EXPECT_FALSE(fs::exists(english() / absent)) << absent;
    }
    // A 6-layer pack fetches no matrix.
    EXPECT_FALSE(fs::exists(repo() / "encoder_recover_pinv.bin"));
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{
                  "Downloading PocketTTS english (fp16) language pack from HuggingFace (v2.1/english)..."});

    // Complete now: no request at all, and the progress callback stays silent.
    tap.clear();
    // Taken after the first download; the count must not move during the second call.
    const std::size_t before = requests();
    reports = 0;
    EXPECT_EQ(ensure(PocketTtsLanguage::english, Precision::fp16, Placement::gpu,
                     [&](const DownloadProgress&) { ++reports; }),
              english());
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(tap.messages(Level::info), std::vector<std::string>{"PocketTTS english (fp16) models found in cache"});
}

// Both precisions share one pack folder and differ in the step bundle. After the fp16 download
// flowlm_stepv2.mlmodelc is missing, which makes the int8 pack incomplete and starts a new
// download; the old step bundle goes afterwards, as the order of the log lines shows.
TEST_F(PocketTtsDownloadTest, SwitchingToInt8FetchesTheSecondStepModelAndRemovesTheFirst) {
    ensure(PocketTtsLanguage::english, Precision::fp16);
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    const std::size_t before = fetchedPaths().size();
    ensure(PocketTtsLanguage::english, Precision::int8);
    EXPECT_TRUE(fs::exists(english() / "flowlm_stepv2.mlmodelc" / "coremldata.bin"));
    EXPECT_FALSE(fs::exists(english() / "flowlm_step.mlmodelc"));
    // Guards against a pass without any transfer: new content must have come from the hub for the
    // second step bundle.
    EXPECT_GT(fetchedPaths().size(), before);
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "Downloading PocketTTS english (int8) language pack from HuggingFace (v2.1/english)...",
                  "Removed unused PocketTTS variant on disk: flowlm_step.mlmodelc"}));

    // The cached path removes it too, when it turns up again.
    fs::create_directories(english() / "flowlm_step.mlmodelc");
    // Drops the lines of the first switch, so the exact list below covers the cached call alone.
    tap.clear();
    const std::size_t cachedBefore = requests();
    ensure(PocketTtsLanguage::english, Precision::int8);
    EXPECT_EQ(requests(), cachedBefore);
    EXPECT_FALSE(fs::exists(english() / "flowlm_step.mlmodelc"));
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"PocketTTS english (int8) models found in cache",
                                        "Removed unused PocketTTS variant on disk: flowlm_step.mlmodelc"}));
}

// A pack without bos_before_voice.bin still counts as cached, because the constants loader does
// not need that file. It is backfilled by its own request, and a failure of that request must not
// fail the pack.
TEST_F(PocketTtsDownloadTest, AnOlderCacheGetsBosBeforeVoiceOnceAndWithoutNetworkAWarning) {
    ensure(PocketTtsLanguage::english);
    const fs::path bos = english() / "constants_bin" / "bos_before_voice.bin";
    // Removing one file from a complete pack stands for an older cache that never had it.
    fs::remove(bos);

    ModelHub::setOfflineMode(true);
    {
        ScopedAppLogTap tap("PocketTtsResourceDownloader");
        const std::size_t before = requests();
        // Offline, the call still returns the pack's folder; the lost backfill shows up as a
        // warning and not as an exception.
        EXPECT_EQ(ensure(PocketTtsLanguage::english), english());
        EXPECT_EQ(requests(), before);
        EXPECT_FALSE(fs::exists(bos));
        const std::vector<std::string> warnings = tap.messages(Level::warning);
        // A fatal assertion, because the next lines read the first element and would index an
        // empty vector.
        ASSERT_EQ(warnings.size(), 1u);
        // Only the start and the end of the line are fixed text. The middle is the error's own
        // message, so it is not compared.
        EXPECT_TRUE(warnings[0].starts_with("Failed to backfill bos_before_voice.bin for english: ")) << warnings[0];
        EXPECT_TRUE(warnings[0].ends_with(". Cloned-voice v1 prefill will fail until this file is available; shipped "
                                          "snapshot voices are unaffected."))
            << warnings[0];
    }
    ModelHub::setOfflineMode(false);

    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    ensure(PocketTtsLanguage::english);
    // The hub publishes this file with its own name as content, which is 20 characters long and
    // explains the 20 bytes in the log line below.
    EXPECT_EQ(*testsupport::readFile(bos), "bos_before_voice.bin");
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"PocketTTS english (fp16) models found in cache",
                                        "Backfilling bos_before_voice.bin for cached english pack...",
                                        "Wrote bos_before_voice.bin (20 bytes)"}));
    // With the file back in place, a further call must not try the backfill again.
    const std::size_t before = requests();
    ensure(PocketTtsLanguage::english);
    EXPECT_EQ(requests(), before);
}

// The 24-layer pack needs two extra files. On a fresh download the projection arrives with the
// pack and just the matrix takes a request of its own, so no projection line is logged; on a
// cached pack both are repaired one by one.
TEST_F(PocketTtsDownloadTest, ADeepPackFetchesTheMatrixOnBothPathsAndTheProjectionOnlyWhenCached) {
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    EXPECT_EQ(ensure(PocketTtsLanguage::french24L, Precision::int8), french());
    // The matrix lies at the top of the repository folder, not in the pack, so the pack's download
    // does not bring it. Its content is its name, 24 characters, hence the 24 bytes logged.
    EXPECT_EQ(*testsupport::readFile(repo() / "encoder_recover_pinv.bin"), "encoder_recover_pinv.bin");
    EXPECT_TRUE(fs::exists(french() / "constants_bin" / "speaker_proj_weight.bin"));
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "Downloading PocketTTS french_24l (int8) language pack from HuggingFace (v2.1/french_24l)...",
                  "Fetching encoder_recover_pinv.bin (voice-clone reprojection)...",
                  "Wrote encoder_recover_pinv.bin (24 bytes)"}));

    // Both repair files gone from a complete pack: each fetched once by itself.
    fs::remove(repo() / "encoder_recover_pinv.bin");
    // The loader can do without this file, so its absence leaves the pack cached and leads to the
    // backfill, not to a whole new download.
    fs::remove(french() / "constants_bin" / "speaker_proj_weight.bin");
    tap.clear();
    // Marks the end of the hub's list so far; what lies behind this index was fetched by the next
    // call.
    const std::size_t before = fetchedPaths().size();
    ensure(PocketTtsLanguage::french24L, Precision::int8);
    const std::vector<std::string> paths = fetchedPaths();
    // Keeps the order, unlike fetchedSet: the projection is fetched before the matrix, and nothing
    // else is fetched.
    EXPECT_EQ(std::vector<std::string>(paths.begin() + static_cast<std::ptrdiff_t>(before), paths.end()),
              (std::vector<std::string>{"v2.1/french_24l/constants_bin/speaker_proj_weight.bin",
                                        "encoder_recover_pinv.bin"}));
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"PocketTTS french_24l (int8) models found in cache",
                                        "Backfilled speaker_proj_weight.bin for french_24l (23 bytes)",
                                        "Fetching encoder_recover_pinv.bin (voice-clone reprojection)...",
                                        "Wrote encoder_recover_pinv.bin (24 bytes)"}));
}

// Neither repair may turn a usable pack into a failure. The two report at different levels: a
// missing projection at debug level, a missing matrix as a warning.
TEST_F(PocketTtsDownloadTest, RepairFilesTheHubLacksAreLoggedAndThePackIsStillReturned) {
    ensure(PocketTtsLanguage::french24L);
    fs::remove(repo() / "encoder_recover_pinv.bin");
    fs::remove(french() / "constants_bin" / "speaker_proj_weight.bin");
    // Each reply is queued for the next request of its path and must be in place before the call
    // that makes the request. The body is an HTML page, which must not end up on disk under the
    // file's name.
    hub.failNext("constants_bin/speaker_proj_weight.bin", testsupport::LoopbackModelHub::htmlPage(404));
    hub.failNext("encoder_recover_pinv.bin", testsupport::LoopbackModelHub::htmlPage(404));

    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    EXPECT_EQ(ensure(PocketTtsLanguage::french24L), french());
    const std::vector<std::string> debug = tap.messages(Level::debug);
    // Searches the lines instead of comparing the whole list, so further debug output does not
    // break the test.
    const auto found = std::find_if(debug.begin(), debug.end(), [](const std::string& line) {
        return line.starts_with("No speaker_proj_weight.bin for french_24l (");
    });
    // Must be fatal: the iterator is dereferenced right after it.
    ASSERT_NE(found, debug.end());
    EXPECT_TRUE(found->ends_with("); voice cloning there is unaffected or unsupported.")) << *found;
    EXPECT_NE(found->find("speaker_proj_weight.bin (french_24l)"), std::string::npos) << *found;

    const std::vector<std::string> warnings = tap.messages(Level::warning);
    // Also shows that the projection's failure was not logged as a warning, since the matrix
    // accounts for the single one.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Failed to fetch encoder_recover_pinv.bin: ")) << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with(". Non-English live voice cloning will not re-project correctly until it is "
                                      "available; other paths are unaffected."))
        << warnings[0];
    // A file left here would count as present, and the matrix would not be fetched on later calls.
    EXPECT_FALSE(fs::exists(repo() / "encoder_recover_pinv.bin"));
}

// The other parts of the pack can be downloaded, but pocket_state.mlmodelc cannot, so the call
// must fail and say where the bundle belongs.
TEST_F(PocketTtsDownloadTest, TheStatefulPlacementFailsUntilItsBundleIsPlacedByHand) {
    const fs::path state = english() / "pocket_state.mlmodelc";
    // The second round starts with the remaining files already on disk and must end in the same
    // error, not mistake the partial pack for a complete one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto error = testsupport::thrownBy<PocketTTSError>(
            [&] { ensure(PocketTtsLanguage::english, Precision::fp16, Placement::aneState); });
        EXPECT_EQ(error.kind(), PocketTTSError::Kind::modelNotFound);
        EXPECT_EQ(error.message(),
                  "pocket_state.mlmodelc is required for the `.aneState` placement but is not published upstream. "
                  "Install the Trial 23 multifunction artifact (pocket-tts-coreml-conversion "
                  "bench_pipeline_mlstate.py, pocket_flowlm_mf_state.mlmodelc) at " +
                      state.string() + ".");
    }
    // The error comes after the download, so the rest of the pack stays and need not be fetched
    // again once the bundle has been placed.
    EXPECT_TRUE(fs::exists(english() / "mimi_decoder.mlmodelc" / "coremldata.bin"));
    EXPECT_TRUE(fs::exists(english() / "constants_bin" / "alba.safetensors"));
    // This placement does not require the flow decoder, so the skip rule leaves it out.
    EXPECT_FALSE(fs::exists(english() / "flow_decoder_fused.mlmodelc"));

    // An empty folder is no bundle, nor one with its data file alone; one with all its files is.
    fs::create_directories(state);
    EXPECT_THROW(ensure(PocketTtsLanguage::english, Precision::fp16, Placement::aneState), PocketTTSError);
    testsupport::writeFile(state / "coremldata.bin", "placed by hand");
    EXPECT_THROW(ensure(PocketTtsLanguage::english, Precision::fp16, Placement::aneState), PocketTTSError);
    // Completes the bundle that the two steps above left unfinished. From here on the pack is
    // whole, and the call succeeds without asking the hub.
    testsupport::writeCompiledBundle(state, "placed by hand");
    const std::size_t before = requests();
    EXPECT_EQ(ensure(PocketTtsLanguage::english, Precision::fp16, Placement::aneState), english());
    EXPECT_EQ(requests(), before);
}

// No pack is on disk, so there is nothing to fall back on, and the error must reach the caller.
// Compare the lost backfill, which offline merely logs a warning.
TEST_F(PocketTtsDownloadTest, OfflineAMissingPackFailsWithoutARequest) {
    ModelHub::setOfflineMode(true);
    const auto error = testsupport::thrownBy<DownloadError>([&] { ensure(PocketTtsLanguage::english); });
    EXPECT_EQ(error.kind(), DownloadError::Kind::networkDisabled);
    EXPECT_EQ(requests(), 0u);
}

// Without a directory the root is found below HOME, so HOME must point into the temporary folder
// before the call; otherwise the test would write into the real user's cache.
TEST_F(PocketTtsDownloadTest, WithoutADirectoryTheSpeechCacheIsTheRoot) {
    testsupport::ScopedEnvironmentVariable home("HOME", temp.path().string());
    const fs::path root = temp.path() / ".cache" / "coravox";
    EXPECT_EQ(Downloader::ensureModels(PocketTtsLanguage::english, std::nullopt, Precision::fp16, Placement::gpu, {},
                                       context),
              root / "Models" / "pocket-tts" / "v2.1" / "english");
    EXPECT_TRUE(fs::exists(root / "Models" / "pocket-tts" / "v2.1" / "english" / "constants_bin" / "bos_emb.bin"));
    // The shared encoder lies directly in the repository folder, beside the version folder and not
    // in a language pack.
    EXPECT_EQ(Downloader::ensureMimiEncoder(std::nullopt, context),
              root / "Models" / "pocket-tts" / "mimi_encoderv2.mlmodelc");
}

// The same failure is treated in two ways: the models and the shared encoder pass the filesystem
// error on, while the pack encoder is optional and turns it into a warning and an empty result.
TEST_F(PocketTtsDownloadTest, AnUncreatableCacheFolderFailsTheModelsAndSharedEncoderButNotThePackEncoder) {
    // A plain file where the home folder should be: nothing can be created below it.
    const fs::path home = temp.path() / "home";
    // A regular file cannot have children, so creating the cache folder below it fails.
    testsupport::writeFile(home, "not a folder");
    testsupport::ScopedEnvironmentVariable variable("HOME", home.string());
    EXPECT_THROW(Downloader::ensureModels(PocketTtsLanguage::english, std::nullopt, Precision::fp16, Placement::gpu,
                                          {}, context),
                 fs::filesystem_error);
    EXPECT_THROW(Downloader::ensureMimiEncoder(std::nullopt, context), fs::filesystem_error);

    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    EXPECT_EQ(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::italian, std::nullopt, context), std::nullopt);
    const std::vector<std::string> warnings = tap.messages(Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("Failed to fetch per-language Mimi encoder for italian: ")) << warnings[0];
    // The folder comes first: none of the three calls reached the hub before failing.
    EXPECT_EQ(requests(), 0u);
}

// Covers three states in turn: missing, cached, and missing on a hub that lists nothing. The last
// step shows that such a failure does not block later calls.
TEST_F(PocketTtsDownloadTest, TheSharedEncoderIsDownloadedOnceAndAbsenceAfterwardsFails) {
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    const fs::path encoder = repo() / "mimi_encoderv2.mlmodelc";
    EXPECT_EQ(Downloader::ensureMimiEncoder(temp.path(), context), encoder);
    EXPECT_TRUE(fs::exists(encoder / "coremldata.bin"));
    const std::size_t before = requests();
    EXPECT_EQ(Downloader::ensureMimiEncoder(temp.path(), context), encoder);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{"Downloading Mimi encoder for voice cloning...", "Mimi encoder found in cache"}));

    // A hub whose listing holds nothing for it.
    fs::remove_all(encoder);
    // A well-formed listing without entries. The transfer has nothing to fetch and raises no error
    // of its own, so the check for a whole bundle afterwards has to catch the absence.
    testsupport::HttpReply empty;
    empty.headers.set("Content-Type", "application/json");
    empty.body = "[]";
    hub.failNext("tree/main/mimi_encoderv2.mlmodelc", empty);
    const auto error =
        testsupport::thrownBy<PocketTTSError>([&] { Downloader::ensureMimiEncoder(temp.path(), context); });
    EXPECT_EQ(error.kind(), PocketTTSError::Kind::downloadFailed);
    EXPECT_STREQ(error.what(), "Download failed: Failed to download Mimi encoder model");
    // The empty folder the listing left is gone: the next call asks the hub again.
    EXPECT_FALSE(fs::exists(encoder));
    // The empty listing was queued for one request and is used up, so this call gets the real
    // listing and succeeds.
    EXPECT_EQ(Downloader::ensureMimiEncoder(temp.path(), context), encoder);
    EXPECT_TRUE(fs::exists(encoder / "coremldata.bin"));
}

// The pack itself is not downloaded first: the encoder can be fetched into a pack folder that does
// not exist yet. Two calls leave a single info line, since this function logs nothing when the
// bundle is already complete, unlike the shared encoder's.
TEST_F(PocketTtsDownloadTest, APackEncoderIsFetchedOnceAndKeptWhenComplete) {
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    const fs::path encoder = english() / "mimi_encoderv3.mlmodelc";
    EXPECT_EQ(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::english, temp.path(), context), encoder);
    EXPECT_TRUE(fs::exists(encoder / "weights" / "weight.bin"));
    const std::size_t before = requests();
    EXPECT_EQ(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::english, temp.path(), context), encoder);
    EXPECT_EQ(requests(), before);
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{"Downloading per-language Mimi encoder for english voice cloning..."});
    EXPECT_TRUE(tap.messages(Level::warning).empty());
}

// A bundle that never becomes whole must lead to one retry and then to an empty result, not to an
// endless loop or an exception.
TEST_F(PocketTtsDownloadTest, ABrokenPackEncoderIsClearedAndDownloadedAgainOnceThenGivenUp) {
    // The hub's bundle lacks "coremldata.bin": it never validates.
    pockettest::PackContents contents;
    // Keeps the complete encoder out of the German pack, so that the lone weight file added below
    // is all the hub has for that bundle.
    contents.packEncoder = false;
    pockettest::publishPack(hub, PocketTtsLanguage::german, contents);
    hub.addFile(pockettest::kRepository, "main",
                testsupport::HubFile::of("v2.1/german/mimi_encoderv3.mlmodelc/weights/weight.bin", "weights"));

    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    EXPECT_EQ(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::german, temp.path(), context), std::nullopt);
    const std::vector<std::string> paths = fetchedPaths();
    // Exactly 2: the first download and the one retry. The weight file was whole after the first,
    // so the second fetch also shows that the folder was cleared in between; else the file would
    // have counted as present.
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "v2.1/german/mimi_encoderv3.mlmodelc/weights/weight.bin"), 2);
    EXPECT_EQ(tap.messages(Level::warning),
              (std::vector<std::string>{
                  "Per-language Mimi encoder bundle for german is corrupt after resume; clearing and re-downloading "
                  "once...",
                  "Per-language Mimi encoder unavailable or incomplete for german; falling back to the shared encoder "
                  "+ reprojection (#793)."}));
}

// Separates two reasons for having no encoder. Lack of network gives an empty result and lets the
// caller fall back; a cancellation must pass through, or a stopped task would carry on with the
// shared encoder.
TEST_F(PocketTtsDownloadTest, APackEncoderOfflineFallsBackAndACancelledTaskThrows) {
    ModelHub::setOfflineMode(true);
    {
        ScopedAppLogTap tap("PocketTtsResourceDownloader");
        EXPECT_EQ(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::english, temp.path(), context), std::nullopt);
        EXPECT_EQ(requests(), 0u);
        const std::vector<std::string> warnings = tap.messages(Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with("Failed to fetch per-language Mimi encoder for english: ")) << warnings[0];
        EXPECT_TRUE(warnings[0].ends_with(". Falling back to the shared encoder + reprojection (#793).")) << warnings[0];
    }
    ModelHub::setOfflineMode(false);

    std::stop_source stop;
    // Requested before the call starts, so the outcome does not depend on timing.
    stop.request_stop();
    // A copy, so the fixture's own context keeps working without the stop token.
    ModelHub::TransferContext cancelled = context;
    cancelled.stop = stop.get_token();
    EXPECT_THROW(Downloader::ensurePackMimiEncoder(PocketTtsLanguage::english, temp.path(), cancelled),
                 platform::CancellationError);
    EXPECT_FALSE(fs::exists(english() / "mimi_encoderv3.mlmodelc" / "coremldata.bin"));
}

// The cleaned name serves as file name, as request path and in the log, and it keeps its capital
// letter: "Alba!" asks for Alba.safetensors, not for the pack's alba.safetensors.
TEST_F(PocketTtsDownloadTest, AVoiceIsFetchedUnderItsCleanedNameOnceAndItsSizeLoggedInKilobytes) {
    ensure(PocketTtsLanguage::english);
    // Two layers, a sequence length of 1 and a file size of 153600 bytes. The size divides evenly:
    // 153600 / 1024 = 150, the kilobytes expected in the log.
    hub.addFile(pockettest::kRepository, "main",
                testsupport::HubFile::of("v2.1/english/constants_bin/Alba.safetensors",
                                         pockettest::voiceFile(2, 1, 153600)));
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    const PocketTtsVoiceData voice = Downloader::ensureVoice("Alba!", PocketTtsLanguage::english, english(), context);
    // Must be fatal, as the following lines read through the optional.
    ASSERT_TRUE(voice.cacheSnapshot.has_value());
    EXPECT_EQ(voice.cacheSnapshot->layers.size(), 2u);
    EXPECT_EQ(voice.cacheSnapshot->cacheSeqLen, 1);
    EXPECT_EQ(voice.cacheSnapshot->layers[1].offset, 1);
    // The expected value has the layer, 1, as its whole part and the element, 3, in 65536ths. That
    // fraction is a power of two's share, which a float holds exactly, so data read from the wrong
    // layer or position would show.
    EXPECT_FLOAT_EQ(voice.cacheSnapshot->layers[1].cache[3], 1.0f + 3.0f / 65536.0f);
    EXPECT_EQ(fs::file_size(english() / "constants_bin" / "Alba.safetensors"), 153600u);
    EXPECT_EQ(tap.messages(Level::info),
              (std::vector<std::string>{
                  "Downloading voice 'Alba' for english from HuggingFace (Alba.safetensors)...",
                  "Downloaded voice 'Alba' (150 KB)"}));

    // The second call reads the file without a request and logs nothing.
    tap.clear();
    // The folder now holds the file under the cleaned name, so asking for "Alba" finds what
    // "Alba!" had fetched.
    const std::size_t before = requests();
    EXPECT_EQ(Downloader::ensureVoice("Alba", PocketTtsLanguage::english, english(), context)
                  .cacheSnapshot->layers.size(),
              2u);
    EXPECT_EQ(requests(), before);
    EXPECT_TRUE(tap.messages(Level::info).empty());
}

// The fetched body is parsed before it is written. The order matters because a present file counts
// as had: a broken body on disk would be met again by the next call.
TEST_F(PocketTtsDownloadTest, AFetchedVoiceThatDoesNotParseLeavesNoFileAndItsLoadErrorPassesOn) {
    ensure(PocketTtsLanguage::english);
    // No layers: the loader refuses it before anything is written.
    hub.addFile(pockettest::kRepository, "main",
                testsupport::HubFile::of("v2.1/english/constants_bin/tiny.safetensors", pockettest::voiceFile(0, 1, 1500)));
    ScopedAppLogTap tap("PocketTtsResourceDownloader");
    // The loader's own error type must arrive unchanged, not wrapped in a downloader error.
    const auto error = testsupport::thrownBy<PocketTtsConstantsLoader::LoadError>(
        [&] { Downloader::ensureVoice("tiny", PocketTtsLanguage::english, english(), context); });
    EXPECT_EQ(error.kind(), PocketTtsConstantsLoader::LoadError::Kind::invalidSize);
    EXPECT_FALSE(fs::exists(english() / "constants_bin" / "tiny.safetensors"));
    // The "Downloaded voice" line is absent, since it belongs to a body that was accepted and
    // written.
    EXPECT_EQ(tap.messages(Level::info),
              std::vector<std::string>{"Downloading voice 'tiny' for english from HuggingFace (tiny.safetensors)..."});
}

// A cached file is not taken on trust because it exists: when the loader rejects it, it is fetched
// once more and replaced.
TEST_F(PocketTtsDownloadTest, ACachedVoiceThatFailsTheLoaderIsFetchedOnceMore) {
    ensure(PocketTtsLanguage::english);
    const fs::path cached = english() / "constants_bin" / "alba.safetensors";
    const std::string whole = testsupport::readFile(cached).value();
    // The voice's data: per layer its cache (2 x 1 x 16 x 64 floats), then its 8-byte offset.
    const std::size_t layerBytes = 2 * 16 * 64 * sizeof(float) + 8;
    // Returns a damaged copy and leaves the good bytes alone for the other cases and the final
    // comparison. It uses memcpy because an offset into the string need not be aligned for a
    // float.
    const auto withFloat = [&](std::size_t at, float value) {
        std::string damaged = whole;
        std::memcpy(damaged.data() + at, &value, sizeof value);
        return damaged;
    };
    // Counted from the end, so the length of the file's header does not matter. The last 8 bytes
    // are the second layer's offset and the 4 before them its last float, so this is the size
    // minus 12.
    const std::size_t lastFloat = whole.size() - 8 - sizeof(float);
    // One layer takes 2 x 16 x 64 x 4 + 8 = 8200 bytes, so the first layer's data begins 16400
    // bytes before the end.
    const std::size_t firstFloat = whole.size() - 2 * layerBytes;
    // The first case is no voice file at all. The other two keep a valid structure and spoil one
    // number at either end of the data, so a loader that checked just the structure, or just some
    // of the values, would let them pass.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"garbage", "garbage"},
        {"a NaN as its last value", withFloat(lastFloat, std::numeric_limits<float>::quiet_NaN())},
        {"an infinity as the first layer's first value", withFloat(firstFloat, -std::numeric_limits<float>::infinity())},
    };
    for (const auto& [name, damaged] : cases) {
        SCOPED_TRACE(name);
        // Replaces the file that the previous case left whole, so each case starts from a damaged
        // cache.
        testsupport::writeFile(cached, damaged);
        const std::size_t before = requests();
        ScopedAppLogTap tap("PocketTtsResourceDownloader");

        const PocketTtsVoiceData voice = Downloader::ensureVoice("alba", PocketTtsLanguage::english, english(), context);

        ASSERT_TRUE(voice.cacheSnapshot.has_value());
        EXPECT_EQ(testsupport::readFile(cached), whole);
        // One request for the replacement and none besides; the hub's copy is good, so no further
        // attempt is needed.
        EXPECT_EQ(requests(), before + 1);
        const std::vector<std::string> warnings = tap.messages(Level::warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_TRUE(warnings[0].starts_with("Cached voice 'alba' for english rejected (")) << warnings[0];
        // Whole again: read without a request.
        Downloader::ensureVoice("alba", PocketTtsLanguage::english, english(), context);
        // The count still stands at one more than before, so the replaced file passes the loader
        // from disk.
        EXPECT_EQ(requests(), before + 1);
    }
}

// A bundle cut short, with its weights on their way or not yet begun, is no cached pack.
TEST_F(PocketTtsDownloadTest, ABundleWithoutItsWholeWeightsIsNoCachedPack) {
    // Starts from a complete pack; the loop then takes away nothing but the weights, so the
    // bundle's folder and its other files stay.
    ensure(PocketTtsLanguage::english);
    const fs::path weights = english() / "flowlm_step.mlmodelc" / "weights" / "weight.bin";
    const std::string whole = testsupport::readFile(weights).value();
    // The second round works on the pack that the first has repaired.
    for (const bool partial : {true, false}) {
        SCOPED_TRACE(partial ? "a partial weight file" : "no weight file yet");
        fs::remove(weights);
        // Half the bytes under the name a running transfer writes to. The finished name stays
        // absent in both rounds.
        if (partial) testsupport::writeFile(fs::path(weights.string() + ".partial"), whole.substr(0, whole.size() / 2));
        ScopedAppLogTap tap("PocketTtsResourceDownloader");

        EXPECT_EQ(ensure(PocketTtsLanguage::english), english());

        // The first info line shows how the pack was judged: a download, not a cache hit.
        EXPECT_EQ(tap.messages(Level::info).front(),
                  "Downloading PocketTTS english (fp16) language pack from HuggingFace (v2.1/english)...");
        EXPECT_EQ(testsupport::readFile(weights), whole);
        EXPECT_FALSE(ModelHub::needsDownload("flowlm_step.mlmodelc", english()));
    }
}

// The repository files whole on disk (no transfer remnant), as repository paths.
std::set<std::string> pocketDownloadWholeFiles(const fs::path& repository) {
    std::set<std::string> files;
    // Using the error code instead of exceptions makes a missing repository folder give an empty
    // set: the iterator then equals the end at once.
    std::error_code error;
    for (fs::recursive_directory_iterator item(repository, error), end; !error && item != end; item.increment(error)) {
        // Relative with forward slashes, the same form as the hub's recorded paths, so the two can
        // be compared directly.
        const std::string path = fs::relative(item->path(), repository).generic_string();
        // The ".partial.etag" files need their own test, because their names do not end in
        // ".partial".
        if (item->is_regular_file() && !path.ends_with(".partial") && !path.ends_with(".partial.etag")) {
            files.insert(path);
        }
    }
    return files;
}

// Runs `call` (the app's download) until the hub is sending `path`, some of its bytes in or none
// yet, then stops it or SIGKILLs the process it runs in. Returns whether the transfer got there.
bool pocketDownloadCut(hubtest::LoopbackHubSession& session, const fs::path& target, const std::string& path,
                       const std::string& published, bool killed, bool bytesIn,
                       const std::function<void(const ModelHub::TransferContext&)>& call) {
    // The name under which the bytes collect until the file is complete; its size is the sign that
    // a transfer has begun.
    const fs::path partial(target.string() + ".partial");
    // Shared with the held reply, so the flag lives as long as either side still needs it.
    const auto release = std::make_shared<std::atomic<bool>>(false);
    testsupport::HttpReply held;
    if (bytesIn) {
        // Half the published bytes, then silence.
        held.headers.set("ETag", "\"cut\"");
        // The body is the full published content, but half of it is sent: for "bos_emb.bin" with
        // its 11 bytes that is 5. The partial file thus gets a size above 0 and the transfer can't
        // finish.
        held.body = published;
        held.stallAfter = held.body.size() / 2;
    } else {
        // The hub keeps the whole reply back until the flag is set, so the request is made but no
        // byte of the file arrives.
        held.heldUntil = release;
    }
    // Queued before the download starts; otherwise the file could be served whole before the cut.
    session.hub.failNext(path, held);
    // The hub's record goes back over earlier cases, which may have asked for the same path. One
    // request more than this count is needed to tell the new transfer from those.
    const std::size_t asked = static_cast<std::size_t>(std::ranges::count(session.fetchedPaths(), path));
    // With bytes expected, the partial file's size is the sign; without them, the new request is.
    // For a file that does not exist file_size returns the largest unsigned value, which is above
    // 0, so the error code must be checked as well.
    const auto arrived = [&] {
        std::error_code ignored;
        return bytesIn ? fs::file_size(partial, ignored) > 0 && !ignored
                       : static_cast<std::size_t>(std::ranges::count(session.fetchedPaths(), path)) > asked;
    };
    // Polls every 5 milliseconds for at most 20 seconds, so a download that never gets to the file
    // fails the test instead of hanging it. The last look after the loop decides.
    const auto waitFor = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!arrived() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return arrived();
    };
    bool reached = false;
    if (killed) {
        // The hub stays in the parent and serves the child over loopback, so killing the child
        // ends the download as a crash would and leaves the hub running.
        const pid_t child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            // No exception may leave this block: the child would go on into the test framework as
            // a second test run. For the same reason it ends with _exit, which runs no destructors
            // and no exit handlers.
            try {
                call(session.context);
            } catch (...) {
            }
            ::_exit(0);
        }
        // The parent can judge this from outside the child, because both signs, the file's size
        // and the hub's record, are visible to it.
        reached = waitFor();
        ::kill(child, SIGKILL);
        int status = 0;
        // Reaps the child, so no zombie is left and its end is certain before the folder is looked
        // at.
        const bool reaped = ::waitpid(child, &status, 0) == child;
        // A child that finished by itself before the signal reports a normal exit, not SIGKILL.
        // Its download was not cut, so the case does not count as reached.
        reached = reached && reaped && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    } else {
        std::stop_source stop;
        ModelHub::TransferContext stoppable = session.context;
        stoppable.stop = stop.get_token();
        // Written by the download thread and read after join, which orders the two accesses
        // without a lock.
        std::exception_ptr failure;
        std::thread download([&] {
            try {
                call(stoppable);
            } catch (...) {
                failure = std::current_exception();
            }
        });
        // The stop comes after the wait, so it hits the transfer of the chosen file and not some
        // earlier step.
        reached = waitFor();
        stop.request_stop();
        // Must come before failure is read and before the locals captured by reference go out of
        // scope.
        download.join();
        // A download that returned without an exception was not interrupted, so it counts as not
        // reached.
        reached = reached && failure != nullptr;
        if (failure) {
            // The stop must surface as a cancellation; a network or file error here would mean
            // that it was mistaken for a failure.
            EXPECT_THROW(std::rethrow_exception(failure), platform::CancellationError);
        }
    }
    // Set after the cut and not before, since an earlier release would let the file arrive whole.
    // It lets the hub finish a reply it still holds.
    release->store(true);
    return reached;
}

// A pack download stopped, or its process killed, while a file of "constants_bin" is on its way
// (some bytes in, or none yet): the folder exists but is no cached pack while a file its loader
// needs is missing or half in. The next call fetches just what is missing; the files the loader
// can do without are fetched as before, by the backfill or as the voice is asked for.
TEST_F(PocketTtsDownloadTest, APackCutWhileAConstantsFileIsInTransferIsFetchedAgainUntilWhole) {
    // loaderNeedsIt tells whether the constants loader fails without the file. It decides if its
    // absence alone is enough to download the pack again.
    struct Row {
        PocketTtsLanguage language;
        std::string file;
        bool loaderNeedsIt;
    };
    // Six files, each stopped and killed, each with some bytes in and with none, make 24 cases.
    const std::vector<Row> rows = {
        {PocketTtsLanguage::english, "bos_emb.bin", true},
        {PocketTtsLanguage::english, "text_embed_table.bin", true},
        {PocketTtsLanguage::english, "tokenizer.model", true},
        {PocketTtsLanguage::english, "bos_before_voice.bin", false},
        {PocketTtsLanguage::english, "alba.safetensors", false},
        {PocketTtsLanguage::french24L, "speaker_proj_weight.bin", false},
    };
    for (const Row& row : rows) {
        for (const bool killed : {false, true}) {
            for (const bool bytesIn : {true, false}) {
                SCOPED_TRACE(row.file + (killed ? ", killed" : ", stopped") +
                             (bytesIn ? ", some bytes in" : ", no byte yet"));
                // The tree is the only memory between calls, so removing it makes each case a
                // first download.
                fs::remove_all(repo());
                const std::string language(rawValue(row.language));
                const fs::path pack = repo() / "v2.1" / language;
                const std::string path = "v2.1/" + language + "/constants_bin/" + row.file;
                const fs::path target = pack / "constants_bin" / row.file;
                // The content the hub publishes: a generated voice for alba, and for the other
                // files their own name.
                const std::string published =
                    row.file == "alba.safetensors" ? pockettest::voiceFile(2, 1) : row.file;
                // Calls the downloader directly, because ensure would pass the fixture's context
                // and lose the stop token handed in here.
                const auto download = [&](const ModelHub::TransferContext& transfer) {
                    Downloader::ensureModels(row.language, temp.path(), Precision::fp16, Placement::gpu, {}, transfer);
                };
                ASSERT_TRUE(pocketDownloadCut(*this, target, path, published, killed, bytesIn, download))
                    << "the download never reached the file";
                // The folder is there although the pack is not complete, so its mere existence
                // must not count as a cached pack.
                ASSERT_TRUE(fs::is_directory(pack / "constants_bin"));
                ASSERT_FALSE(fs::exists(target));
                // Taken between the cut and the repair: the second call may fetch none of these
                // files again.
                const std::set<std::string> kept = pocketDownloadWholeFiles(repo());
                const std::size_t before = fetchedPaths().size();

                ScopedAppLogTap tap("PocketTtsResourceDownloader");
                EXPECT_EQ(ensure(row.language), pack);
                // Half a file anywhere in the folder, or one the loader needs missing: downloaded again.
                const bool again = row.loaderNeedsIt || bytesIn;
                // Take bos_before_voice.bin: cut with some bytes in, its ".partial" remnant calls
                // for a new download; cut before the first byte, nothing the loader needs is
                // missing, so the pack counts as cached and the backfill brings the file.
                EXPECT_EQ(tap.messages(Level::info).front(),
                          again ? "Downloading PocketTTS " + language + " (fp16) language pack from HuggingFace (v2.1/" +
                                      language + ")..."
                                : "PocketTTS " + language + " (fp16) models found in cache");
                // Needed for the row where the voice was cut before its first byte: the pack then
                // counts as cached and has no backfill for voices, so the file comes when the
                // voice is asked for.
                Downloader::ensureVoice("alba", row.language, pack, context);
                EXPECT_EQ(testsupport::readFile(target), published);
                EXPECT_FALSE(fs::exists(fs::path(target.string() + ".partial")));
                const std::vector<std::string> fetched = fetchedPaths();
                // Starts at the count taken before the repair, so the requests of the cut download
                // are not held against it.
                for (auto item = fetched.begin() + static_cast<std::ptrdiff_t>(before); item != fetched.end(); ++item) {
                    EXPECT_FALSE(kept.contains(*item)) << "fetched again though whole: " << *item;
                }
                // Whole now: the next call asks the hub for nothing.
                const std::size_t settled = requests();
                // Asks for the models again, now that both the repair and the voice request are
                // done.
                ensure(row.language);
                EXPECT_EQ(requests(), settled);
            }
        }
    }
}

// The shared encoder's download stopped or killed while a file of its bundle is on its way (its
// weights not begun, or half in): no cached encoder; the next call fetches what is missing.
TEST_F(PocketTtsDownloadTest, ASharedEncoderCutDuringItsDownloadIsFetchedAgain) {
    const fs::path encoder = repo() / "mimi_encoderv2.mlmodelc";
    // Covers a cut at the file that marks a compiled bundle and at one in a subfolder.
    for (const std::string file : {"coremldata.bin", "weights/weight.bin"}) {
        for (const bool killed : {false, true}) {
            for (const bool bytesIn : {true, false}) {
                SCOPED_TRACE(file + (killed ? ", killed" : ", stopped") + (bytesIn ? ", some bytes in" : ", no byte yet"));
                fs::remove_all(repo());
                const std::string path = "mimi_encoderv2.mlmodelc/" + file;
                // Hands on the transfer context it is given, so that the stop token reaches the
                // encoder's download.
                const auto download = [&](const ModelHub::TransferContext& transfer) {
                    Downloader::ensureMimiEncoder(temp.path(), transfer);
                };
                // The path is passed twice, as the file to cut and as its content, because the hub
                // publishes these bundle files with their repository path as content.
                ASSERT_TRUE(pocketDownloadCut(*this, encoder / file, path, path, killed, bytesIn, download))
                    << "the download never reached the file";
                ASSERT_TRUE(fs::is_directory(encoder));
                // Checked on the remains themselves, so a failure here points to the test for a
                // whole bundle and not to the download that follows.
                EXPECT_TRUE(ModelHub::needsDownload("mimi_encoderv2.mlmodelc", repo()));
                const std::set<std::string> kept = pocketDownloadWholeFiles(repo());
                const std::size_t before = fetchedPaths().size();

                ScopedAppLogTap tap("PocketTtsResourceDownloader");
                EXPECT_EQ(Downloader::ensureMimiEncoder(temp.path(), context), encoder);
                // The exact list holds no "found in cache" line, so the cut bundle was not taken
                // for a complete one.
                EXPECT_EQ(tap.messages(Level::info),
                          std::vector<std::string>{"Downloading Mimi encoder for voice cloning..."});
                EXPECT_EQ(testsupport::readFile(encoder / file), path);
                EXPECT_FALSE(ModelHub::needsDownload("mimi_encoderv2.mlmodelc", repo()));
                const std::vector<std::string> fetched = fetchedPaths();
                // Files of the bundle that were whole at the cut are kept; the repair fetches the
                // missing ones.
                for (auto item = fetched.begin() + static_cast<std::ptrdiff_t>(before); item != fetched.end(); ++item) {
                    EXPECT_FALSE(kept.contains(*item)) << "fetched again though whole: " << *item;
                }
            }
        }
    }
}

// Three failures at different stages: a name that is refused before any request, a voice the hub
// does not have, and a voice asked for offline.
TEST_F(PocketTtsDownloadTest, AVoiceNameWithoutLettersFailsAndAFailedFetchLeavesNoFile) {
    const std::size_t before = requests();
    const auto invalid = testsupport::thrownBy<PocketTTSError>(
        [&] { Downloader::ensureVoice("!!!", PocketTtsLanguage::english, english(), context); });
    EXPECT_EQ(invalid.kind(), PocketTTSError::Kind::processingFailed);
    // The message quotes the name as given, not the cleaned stem, which is empty here and would
    // tell the user nothing.
    EXPECT_EQ(invalid.message(), "Invalid voice name: !!!");
    EXPECT_EQ(requests(), before);

    ensure(PocketTtsLanguage::english);
    // The hub answers 404 for a voice that was never published. The error carries a description of
    // the asset and the status, so a caller can tell it from a lost connection.
    const auto missing = testsupport::thrownBy<AssetDownloader::Error>(
        [&] { Downloader::ensureVoice("nobody", PocketTtsLanguage::english, english(), context); });
    EXPECT_EQ(missing.description(), "nobody voice prompt (english)");
    EXPECT_EQ(missing.statusCode(), 404);
    // A file left by the failed fetch would be read as a cached voice by the next call.
    EXPECT_FALSE(fs::exists(english() / "constants_bin" / "nobody.safetensors"));

    // Stays set to the end of the test; the fixture's destructor switches it off again.
    ModelHub::setOfflineMode(true);
    const std::size_t offlineBefore = requests();
    EXPECT_THROW(Downloader::ensureVoice("marius", PocketTtsLanguage::english, english(), context), DownloadError);
    EXPECT_EQ(requests(), offlineBefore);
}

// A direct fetch honours the override of the repository but not that of the revision: the address
// keeps "main" although a pinned revision is set for the same repository.
TEST_F(PocketTtsDownloadTest, DirectFetchesFollowTheRepositoryOverrideAtMain) {
    // Replaces the owner part of the repository id and leaves the rest, so the expected address
    // starts its path with Mirror/pocket-tts-coreml.
    ModelRegistry::setRepoOverrides({{"Quarnel", "Mirror"}});
    ModelRegistry::setRevisionOverrides({{"Quarnel/pocket-tts-coreml", "pinned"}});
    EXPECT_EQ(Downloader::directFileURL("encoder_recover_pinv.bin", context),
              hub.baseURL() + "/Mirror/pocket-tts-coreml/resolve/main/encoder_recover_pinv.bin");
    // The overrides are set through static calls, not on the fixture, so they must be cleared for
    // whatever runs next.
    ModelRegistry::setRepoOverrides({});
    ModelRegistry::setRevisionOverrides({});

    // Text that cannot be parsed as an address must raise the registry's error while the address
    // is built, before any transfer is tried.
    ModelRegistry::setBaseURL("not a url");
    EXPECT_THROW(Downloader::directFileURL("encoder_recover_pinv.bin", context), ModelRegistry::Error);
    // Points the registry back at the hub, as the session had it, so the unusable base does not
    // outlast this check.
    ModelRegistry::setBaseURL(hub.baseURL());
}

}  // namespace
}  // namespace coravox

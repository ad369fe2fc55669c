/*
 * Exercises the cache check, the hub download, the direct reference fetches and the model loads
 * against a loopback hub and toy models. A typical test lays out or publishes toy contents, queues
 * replies with failNext, calls NeuTtsModels, then compares the request log, the files on disk and
 * the load counts. Despite its name, failNext also queues successful replies, which is how
 * references the hub does not list get served. Toy models are registered by path, so they must be
 * set up for the same repository folder the call will load from.
 */
#include "engine/tts-neutts/neutts_models.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/asset_downloader.h"
#include "engine/hub/models/model_names.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/tts-frontend/byte_level_bpe_tokenizer.h"
#include "engine/tts-neutts/testing/neutts_speaker_fixture.h"
#include "engine/tts-neutts/testing/neutts_tokenizer_fixture.h"
#include "engine/tts-neutts/testing/neutts_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/ml/ml_error.h"
#include "platform/ml/feature_provider.h"
#include "platform/ml/model.h"
#include "platform/ml/multi_array.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
using platform::ml::ComputeUnits;
using testsupport::HttpReply;

// Spelled out here instead of read from NeuTtsConstants, so a change to the built-in list shows up
// as a failure. The order matters as well, because the fetch logs are compared element by element.
const std::vector<std::string> kNeuTtsModelsSpeakers = {"emily", "paul", "sophie", "steven"};

std::string neuTtsModelsSamplePath(const std::string& speaker) { return "samples/" + speaker + ".json"; }

// The paths of `paths` that lie in "samples/", in order.
std::vector<std::string> neuTtsModelsSampleFetches(const std::vector<std::string>& paths) {
    // Repeated paths are kept, so a reference requested twice appears twice and breaks an exact
    // comparison.
    std::vector<std::string> samples;
    for (const std::string& path : paths) {
        if (path.starts_with("samples/")) samples.push_back(path);
    }
    return samples;
}

// The reply a direct fetch of a reference the hub does not list gets.
HttpReply neuTtsModelsReferenceReply(const std::string& speaker) {
    // The body is the fixture's own text for that speaker, which lets a test compare the stored
    // file with speakerReferenceJson and see that it was written unchanged.
    return HttpReply::ok(neuttstest::speakerReferenceJson(speaker), "application/json");
}

// Keeps the order of `names`, and ignores dropped names that do not occur in it. All speakers but
// {"paul"} gives emily, sophie, steven; an empty `dropped` gives the full list back.
std::vector<std::string> neuTtsModelsAllBut(const std::vector<std::string>& names, const std::vector<std::string>& dropped) {
    std::vector<std::string> kept;
    for (const std::string& name : names) {
        if (std::find(dropped.begin(), dropped.end(), name) == dropped.end()) kept.push_back(name);
    }
    return kept;
}

// Members are initialised in declaration order, and cache is derived from temp and repo from
// cache, so these three must stay in this sequence. GoogleTest builds a new fixture for each test,
// which therefore starts with its own folder and session.
class NeuTtsModelsTest : public ::testing::Test {
protected:
    testsupport::TempDir temp;
    fs::path cache = temp.path() / "Models";
    fs::path repo = cache / "neutts-2e";
    hubtest::LoopbackHubSession session;
    ScopedAppLogTap log{"NeuTtsModels"};
};

TEST_F(NeuTtsModelsTest, RequiredFilesAreTheThreeModelsTheTokenizerAndTheFourFixedReferences) {
    // Vector equality also fixes the order. The models stand here as decode, prefill, codec, while
    // downloadAndLoad loads them as prefill, decode, codec.
    EXPECT_EQ(NeuTtsModels::requiredFiles(),
              (std::vector<std::string>{"LM-Decode-M2048-fp16-stateful.mlmodelc", "LM-Prefill-T768-M2048-fp16.mlmodelc",
                                        "NeuCodec-Decoder-fp16.mlmodelc", "tokenizer.json", "samples/emily.json",
                                        "samples/paul.json", "samples/sophie.json", "samples/steven.json"}));
    EXPECT_EQ(NeuTtsModels::repoDirectory(cache), repo);
}

TEST_F(NeuTtsModelsTest, CompleteCacheLoadsEachModelWithItsComputeUnitsAndNoRequest) {
    // The toy repository fills the cache, and nothing is published on the session's hub, so a
    // successful load can only come from the files on disk.
    neuttstest::NeuTtsToyRepo toy(cache);
    std::atomic<int> reports{0};
    const NeuTtsModels models =
        NeuTtsModels::downloadAndLoad(cache, [&](const DownloadProgress&) { ++reports; }, session.context);

    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
    EXPECT_EQ(reports.load(), 0);
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"NeuTTS-2E assets found in cache at " + repo.string()});

    // Fatal on purpose: the checks below dereference these pointers.
    ASSERT_TRUE(models.prefill && models.decode && models.codec && models.tokenizer);
    EXPECT_EQ(models.repoDir, repo);
    const std::vector<std::pair<fs::path, ComputeUnits>> expected = {
        {toy.prefillPath(), ComputeUnits::all},
        {toy.decodePath(), ComputeUnits::cpuAndGPU},
        {toy.codecPath(), ComputeUnits::cpuAndNeuralEngine},
    };
    // The registry records loads by bundle path, so this shows that each bundle was loaded once
    // and with which units, but not which field received it.
    for (const auto& [path, units] : expected) {
        EXPECT_EQ(toy.registry().loadCount(path), 1u) << path;
        const auto configuration = toy.registry().lastConfiguration(path);
        ASSERT_TRUE(configuration) << path;
        EXPECT_EQ(configuration->computeUnits, units) << path;
    }
    // Asks the models themselves, which ties the fields to the right bundles: prefill and codec
    // swapped would pass the loop above and fail here.
    EXPECT_EQ(models.prefill->configuration().computeUnits, ComputeUnits::all);
    EXPECT_EQ(models.codec->configuration().computeUnits, ComputeUnits::cpuAndNeuralEngine);
}

struct NeuTtsPaulMissingCase {
    const char* name;
    bool hubListsPaul;
    // Paul's file appears while the hub download runs (written from its progress reports).
    bool arrivesWithDownload;
    // Expected requests for samples/paul.json over the whole call. The hub download leaves files
    // below "samples/" alone, so the count is 1 even when the hub lists Paul.
    int directFetches;
};

TEST_F(NeuTtsModelsTest, OnlyPaulMissingRunsTheHubDownloadThenFetchesPaulDirectlyOnlyWhenStillMissing) {
    const std::vector<NeuTtsPaulMissingCase> cases = {
        {"hub publishes paul", true, false, 1},
        {"hub listing lacks paul", false, false, 1},
        {"paul present after the hub download", true, true, 0},
    };
    for (const NeuTtsPaulMissingCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Folder, hub and log tap are made anew for each case, so requests, files and messages of
        // one case cannot count in the next.
        testsupport::TempDir folder;
        const fs::path caseCache = folder.path() / "Models";
        hubtest::LoopbackHubSession hub;
        neuttstest::NeuTtsToyContents local;
        // The models and the tokenizer are present, yet this single gap makes the cache incomplete
        // and sends the call through the hub download.
        local.speakers = neuTtsModelsAllBut(kNeuTtsModelsSpeakers, {"paul"});
        neuttstest::NeuTtsToyRepo toy(caseCache, {}, local);

        neuttstest::NeuTtsToyContents published;
        if (!c.hubListsPaul) published.speakers = neuTtsModelsAllBut(kNeuTtsModelsSpeakers, {"paul"});
        neuttstest::publishToyRepo(hub.hub, published);
        if (!c.hubListsPaul) hub.hub.failNext("samples/paul.json", neuTtsModelsReferenceReply("paul"));

        std::atomic<int> reports{0};
        const fs::path paul = toy.repoDirectory() / "samples" / "paul.json";
        ScopedAppLogTap caseLog("NeuTtsModels");
        const NeuTtsModels models = NeuTtsModels::downloadAndLoad(
            caseCache,
            [&](const DownloadProgress&) {
                // Writes on the first report only: that one sees a count of 0, and the increment
                // below makes the next see 1. The file thus appears after the cache check has
                // found it missing but before the reference step looks for it.
                if (c.arrivesWithDownload && reports.load() == 0) {
                    testsupport::writeFile(paul, neuttstest::speakerReferenceJson("paul"));
                }
                ++reports;
            },
            hub.context);

        EXPECT_GT(reports.load(), 0);
        EXPECT_EQ(caseLog.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Downloading NeuTTS-2E CoreML assets from HuggingFace…"});
        EXPECT_FALSE(hub.hub.hubRequests().empty());
        // The other references are present and never asked for; Paul only when still missing.
        std::vector<std::string> expected(static_cast<std::size_t>(c.directFetches), "samples/paul.json");
        // The expected list holds directFetches copies of Paul's path: 1 gives a single entry, 0
        // an empty list. A request for another speaker would fail the comparison too.
        EXPECT_EQ(neuTtsModelsSampleFetches(hub.fetchedPaths()), expected);
        // Holds in all three cases, whether the file came from the direct fetch or from the
        // progress handler.
        EXPECT_EQ(testsupport::readFile(paul), neuttstest::speakerReferenceJson("paul"));
        EXPECT_EQ(models.repoDir, toy.repoDirectory());
        EXPECT_EQ(toy.registry().loadCount(toy.codecPath()), 1u);
    }
}

struct NeuTtsEmptyCacheCase {
    const char* name;
    // The references the hub lists; the others get a queued reply instead.
    std::vector<std::string> hubSpeakers;
};

// The hub download takes the bundles and the top-level files; the references below "samples/"
// then come one by one, in speaker order.
TEST_F(NeuTtsModelsTest, EmptyCacheDownloadsThenFetchesStillMissingReferencesInSpeakerOrder) {
    const std::vector<NeuTtsEmptyCacheCase> cases = {
        {"hub lists none", {}},
        {"hub lists sophie", {"sophie"}},
        {"hub lists all", kNeuTtsModelsSpeakers},
    };
    for (const NeuTtsEmptyCacheCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir folder;
        const fs::path caseCache = folder.path() / "Models";
        const fs::path caseRepo = caseCache / "neutts-2e";
        hubtest::LoopbackHubSession hub;
        testsupport::SyntheticModelRegistry registry;
        // Registers the models under the paths where the bundles will land, without laying out a
        // cache. The load after the download then finds a toy model for each path.
        neuttstest::registerToyModels(registry, caseRepo);

        neuttstest::NeuTtsToyContents published;
        published.speakers = c.hubSpeakers;
        neuttstest::publishToyRepo(hub.hub, published);
        // With only sophie listed, replies are queued for emily, paul and steven, and sophie is
        // served from the published contents.
        for (const std::string& speaker : neuTtsModelsAllBut(kNeuTtsModelsSpeakers, c.hubSpeakers)) {
            hub.hub.failNext(neuTtsModelsSamplePath(speaker), neuTtsModelsReferenceReply(speaker));
        }

        const NeuTtsModels models = NeuTtsModels::downloadAndLoad(caseCache, {}, hub.context);

        const std::vector<std::string> paths = hub.fetchedPaths();
        // The same four requests are expected in every case, since the hub's listing does not
        // change how references are fetched.
        EXPECT_EQ(neuTtsModelsSampleFetches(paths), (std::vector<std::string>{"samples/emily.json", "samples/paul.json",
                                                                  "samples/sophie.json", "samples/steven.json"}));
        // Every reference request comes after the hub download's transfers.
        const auto firstSample = std::find_if(paths.begin(), paths.end(),
                                              [](const std::string& path) { return path.starts_with("samples/"); });
        // On an empty range this would hold trivially, but the comparison above has already asked
        // for four reference requests.
        EXPECT_TRUE(std::all_of(firstSample, paths.end(),
                                [](const std::string& path) { return path.starts_with("samples/"); }));
        // The search stops at the first reference and returns that position when it finds nothing,
        // so inequality means the tokenizer was requested earlier.
        EXPECT_NE(std::find(paths.begin(), firstSample, "tokenizer.json"), firstSample);
        for (const std::string& speaker : kNeuTtsModelsSpeakers) {
            EXPECT_EQ(testsupport::readFile(caseRepo / "samples" / (speaker + ".json")),
                      neuttstest::speakerReferenceJson(speaker))
                << speaker;
        }
        // Each bundle is a directory, so it must have arrived as one before its single load.
        for (const std::string& model : ModelNames::NeuTts::requiredModels()) {
            EXPECT_TRUE(fs::is_directory(caseRepo / model)) << model;
            EXPECT_EQ(registry.loadCount(caseRepo / model), 1u) << model;
        }
        EXPECT_TRUE(models.tokenizer);
    }
}

TEST_F(NeuTtsModelsTest, DirectFetchUsesTheEnvironmentsHubAddressAndRepositoryOverrideAtMain) {
    // With no base URL set, the address has to come from REGISTRY_URL in the context's
    // environment.
    ModelRegistry::setBaseURL(std::nullopt);
    ModelHub::TransferContext context = session.context;
    context.environment = fixedEnvironment({{"REGISTRY_URL", session.hub.baseURL()}});
    ModelRegistry::setRepoOverrides({{"Quarnel/neutts-2e-coreml", "Mirror/neutts"}});
    // Set to show that it has no effect here: the expected address below still says "main", while
    // the repository override does apply.
    ModelRegistry::setRevisionOverrides({{"Quarnel/neutts-2e-coreml", "pinned"}});
    // The overrides belong to the registry, not to this test. A destructor clears them even when
    // the ASSERT below returns early, so later tests do not inherit them.
    struct ResetOverrides {
        ~ResetOverrides() {
            ModelRegistry::setRepoOverrides({});
            ModelRegistry::setRevisionOverrides({});
        }
    } reset;

    EXPECT_EQ(NeuTtsModels::speakerSampleURL("paul", context),
              session.hub.baseURL() + "/Mirror/neutts/resolve/main/samples/paul.json");

    // Three references already exist, so exactly one request should follow.
    for (const std::string& speaker : neuTtsModelsAllBut(kNeuTtsModelsSpeakers, {"paul"})) neuttstest::writeSpeakerReference(repo, speaker);
    session.hub.failNext("samples/paul.json", neuTtsModelsReferenceReply("paul"));
    NeuTtsModels::ensureSpeakerSamples(repo, context);

    const auto requests = session.hub.hubRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/Mirror/neutts/resolve/main/samples/paul.json");
    EXPECT_EQ(testsupport::readFile(repo / "samples" / "paul.json"), neuttstest::speakerReferenceJson("paul"));
}

TEST_F(NeuTtsModelsTest, AnAddressThatFormsNoURLFailsWithInvalidURL) {
    // The spaces keep the joined text from forming a URL. The error names emily because she is the
    // first speaker and the address is built before any request.
    ModelRegistry::setBaseURL("not a hub");
    try {
        NeuTtsModels::ensureSpeakerSamples(repo, session.context);
        FAIL() << "expected invalidURL";
    } catch (const ModelRegistry::Error& error) {
        EXPECT_EQ(error.kind(), ModelRegistry::Error::Kind::invalidURL);
        EXPECT_EQ(std::string(error.what()),
                  "Invalid URL construction: not a hub/Quarnel/neutts-2e-coreml/resolve/main/samples/emily.json");
    }
    // The folder is created before the first address is built, so it exists despite the error.
    EXPECT_TRUE(fs::is_directory(repo / "samples"));
}

TEST_F(NeuTtsModelsTest, A404FailsWithInvalidResponseAndKeepsTheEarlierReferences) {
    // Emily's queued reply is a success and Paul's is the 404, so the loop stops at its second
    // speaker.
    session.hub.failNext("samples/emily.json", neuTtsModelsReferenceReply("emily"));
    session.hub.failNext("samples/paul.json", HttpReply::withStatus(404, "Entry not found"));
    try {
        NeuTtsModels::ensureSpeakerSamples(repo, session.context);
        FAIL() << "expected invalidResponse";
    } catch (const AssetDownloader::Error& error) {
        EXPECT_EQ(error.description(), "neutts samples/paul.json");
        EXPECT_EQ(error.statusCode(), 404);
        EXPECT_EQ(std::string(error.what()), "Unexpected response (status 404) while downloading neutts samples/paul.json");
    }
    EXPECT_EQ(testsupport::readFile(repo / "samples" / "emily.json"), neuttstest::speakerReferenceJson("emily"));
    // The fetch throws before anything is written, so the 404's body does not end up as a
    // reference.
    EXPECT_FALSE(fs::exists(repo / "samples" / "paul.json"));
    // Sophie and steven are absent: the first error ends the loop instead of moving on to the next
    // speaker.
    EXPECT_EQ(session.fetchedPaths(), (std::vector<std::string>{"samples/emily.json", "samples/paul.json"}));

    // The next call fetches only what is still missing.
    for (const char* speaker : {"paul", "sophie", "steven"}) {
        session.hub.failNext(neuTtsModelsSamplePath(speaker), neuTtsModelsReferenceReply(speaker));
    }
    NeuTtsModels::ensureSpeakerSamples(repo, session.context);
    // The log runs across both calls. The first two entries belong to the failed call; the second
    // call skips emily, asks for paul again and then goes on to the remaining two.
    EXPECT_EQ(session.fetchedPaths(),
              (std::vector<std::string>{"samples/emily.json", "samples/paul.json", "samples/paul.json",
                                        "samples/sophie.json", "samples/steven.json"}));
}

TEST_F(NeuTtsModelsTest, A404DuringTheLoadEndsItWithTheSameError) {
    testsupport::SyntheticModelRegistry registry;
    neuttstest::registerToyModels(registry, repo);
    neuttstest::NeuTtsToyContents published;
    // No reference is listed and only emily has a queued reply, so the request for paul meets the
    // hub's own 404.
    published.speakers = {};
    neuttstest::publishToyRepo(session.hub, published);
    session.hub.failNext("samples/emily.json", neuTtsModelsReferenceReply("emily"));

    try {
        NeuTtsModels::downloadAndLoad(cache, {}, session.context);
        FAIL() << "expected invalidResponse";
    } catch (const AssetDownloader::Error& error) {
        EXPECT_EQ(error.description(), "neutts samples/paul.json");
        EXPECT_EQ(error.statusCode(), 404);
    }
    EXPECT_TRUE(fs::exists(repo / "samples" / "emily.json"));
    // Loading comes after the references, so even the first model in line has not been touched.
    EXPECT_EQ(registry.loadCount(repo / std::string(ModelNames::NeuTts::prefillFile)), 0u);
}

TEST_F(NeuTtsModelsTest, AFailedHubDownloadLoadsNothingAndFetchesNoReference) {
    testsupport::SyntheticModelRegistry registry;
    neuttstest::registerToyModels(registry, repo);
    neuttstest::publishToyRepo(session.hub);
    // Queues eight failures rather than one, so that repeated requests for the tokenizer meet the
    // same 500.
    for (int attempt = 0; attempt < 8; ++attempt) {
        session.hub.failNext("tokenizer.json", HttpReply::withStatus(500, "down"));
    }

    // An error of the hub download has this type, unlike the AssetDownloader::Error of a direct
    // reference fetch.
    EXPECT_THROW(NeuTtsModels::downloadAndLoad(cache, {}, session.context), DownloadError);
    EXPECT_TRUE(neuTtsModelsSampleFetches(session.fetchedPaths()).empty());
    for (const std::string& model : ModelNames::NeuTts::requiredModels()) {
        EXPECT_EQ(registry.loadCount(repo / model), 0u) << model;
    }
    // ensureSpeakerSamples creates this folder as its first act, so its absence shows that the
    // step was not entered.
    EXPECT_FALSE(fs::exists(repo / "samples"));
}

TEST_F(NeuTtsModelsTest, AStoppedCallFetchesNoReference) {
    std::stop_source stop;
    // The stop is requested before the call, so the first fetch already sees it through
    // context.stop. The samples folder is created earlier than that, which is why only the file is
    // checked.
    stop.request_stop();
    ModelHub::TransferContext context = session.context;
    context.stop = stop.get_token();
    EXPECT_THROW(NeuTtsModels::ensureSpeakerSamples(repo, context), platform::CancellationError);
    EXPECT_FALSE(fs::exists(repo / "samples" / "emily.json"));
}

TEST_F(NeuTtsModelsTest, ADamagedBundleFailsEveryLoadWithoutAFetchAndReleasesTheEarlierModels) {
    // Weak pointers observe the models without keeping them alive; strong ones would hide whether
    // the failed load released them.
    std::vector<std::weak_ptr<platform::ml::Model>> prefills;
    neuttstest::NeuTtsToyFactories factories;
    const auto prefill = neuttstest::defaultPrefill();
    // Wraps the default factory to record each model it makes. It captures locals by reference, so
    // `prefills` and `prefill` are declared before the toy repository that uses them.
    factories.prefill = [&](const platform::ml::ModelConfiguration& configuration) {
        auto model = prefill(configuration);
        prefills.push_back(model);
        return model;
    };
    // The codec is loaded third, so prefill and decode already exist when this throws.
    factories.codec = [](const platform::ml::ModelConfiguration&) -> std::shared_ptr<platform::ml::Model> {
        throw platform::ml::MLError(platform::ml::MLError::Kind::unsupportedModel, "damaged bundle");
    };
    neuttstest::NeuTtsToyRepo toy(cache, factories);

    // The bundle is still present on disk, so the cache check passes both times: the damage shows
    // only at loading and does not start a download.
    for (int call = 0; call < 2; ++call) {
        try {
            NeuTtsModels::downloadAndLoad(cache, {}, session.context);
            FAIL() << "expected the load error";
        } catch (const platform::ml::MLError& error) {
            EXPECT_EQ(std::string(error.what()), "damaged bundle");
        }
    }
    EXPECT_TRUE(session.hub.hubRequests().empty());
    // Two calls, each getting past decode before failing at the codec, make two loads; the second
    // call starts over from the beginning.
    EXPECT_EQ(toy.registry().loadCount(toy.decodePath()), 2u);
    ASSERT_EQ(prefills.size(), 2u);
    for (const auto& model : prefills) EXPECT_TRUE(model.expired());
}

TEST_F(NeuTtsModelsTest, OnlyTheFourBuiltInReferencesAreFetched) {
    // None of these stands in for a built-in reference: "bob" is no built-in speaker, "../paul"
    // lands in the repository folder itself, and "Paul" differs in case. All four fetches must
    // still happen.
    for (const char* name : {"bob", "../paul", "Paul"}) {
        testsupport::writeFile(repo / "samples" / (std::string(name) + ".json"), "{}");
    }
    for (const std::string& speaker : kNeuTtsModelsSpeakers) session.hub.failNext(neuTtsModelsSamplePath(speaker), neuTtsModelsReferenceReply(speaker));
    NeuTtsModels::ensureSpeakerSamples(repo, session.context);
    EXPECT_EQ(session.fetchedPaths(), (std::vector<std::string>{"samples/emily.json", "samples/paul.json",
                                                                "samples/sophie.json", "samples/steven.json"}));
}

TEST(NeuTtsModelsCacheTest, DefaultCacheDirectoryIsModelsInTheSynthesisCacheCreatedWhenMissing) {
    testsupport::TempDir home;
    // Points the home folder at a temporary one, so the default cache is created there and not in
    // the real home.
    testsupport::ScopedEnvironmentVariable variable("HOME", home.path().string());
    const fs::path expected = home.path() / ".cache" / "coravox" / "Models";
    // Without this precondition, the directory check below could not show that the call created
    // the folder.
    ASSERT_FALSE(fs::exists(expected));
    EXPECT_EQ(NeuTtsModels::defaultCacheDirectory(), expected);
    EXPECT_TRUE(fs::is_directory(expected));
    // A second call meets the existing folder and must return the same path without an error.
    EXPECT_EQ(NeuTtsModels::defaultCacheDirectory(), expected);
}

TEST(NeuTtsModelsCacheTest, AMalformedTokenizerFailsTheLoad) {
    testsupport::TempDir folder;
    const fs::path cache = folder.path();
    neuttstest::NeuTtsToyRepo toy(cache);
    // Replaces the valid file under the same name. The cache check therefore still passes, and the
    // failure comes from parsing, with no request sent.
    testsupport::writeFile(toy.repoDirectory() / "tokenizer.json", "{ not json");
    hubtest::LoopbackHubSession session;
    EXPECT_ANY_THROW(NeuTtsModels::downloadAndLoad(cache, {}, session.context));
    EXPECT_TRUE(session.hub.hubRequests().empty());
}

// Tests the fixture itself, since the tests above rely on it: if its files or feature names drift
// from what the loader expects, this points to the toy repository as the cause.
TEST(NeuTtsToyRepoTest, LaysOutEveryRequiredFileAndServesModelsWithTheFeatureNames) {
    testsupport::TempDir folder;
    neuttstest::NeuTtsToyShape shape;
    neuttstest::NeuTtsToyRepo toy(folder.path(), {}, {}, shape);
    for (const std::string& file : NeuTtsModels::requiredFiles()) {
        EXPECT_TRUE(fs::exists(toy.repoDirectory() / file)) << file;
    }
    for (const std::string& speaker : kNeuTtsModelsSpeakers) {
        EXPECT_EQ(testsupport::readFile(toy.repoDirectory() / neuTtsModelsSamplePath(speaker)),
                  neuttstest::speakerReferenceJson(speaker));
    }
    hubtest::LoopbackHubSession session;
    const NeuTtsModels models = NeuTtsModels::downloadAndLoad(folder.path(), {}, session.context);
    // Looking up a known token shows that the tokenizer was really read from the toy file, not
    // merely created.
    EXPECT_EQ(models.tokenizer->tokenId("<|SPEECH_GENERATION_END|>"), neuttstest::kNeuTtsSpeechGenerationEndId);

    using platform::ml::DictionaryFeatureProvider;
    using platform::ml::MultiArray;
    using platform::ml::MultiArrayDataType;
    const auto prefillOut = models.prefill->prediction(DictionaryFeatureProvider(
        {{"input_ids", MultiArray({1, shape.prefillLength}, MultiArrayDataType::int32)},
         {"input_len", MultiArray({1}, MultiArrayDataType::int32)}}));
    ASSERT_TRUE(prefillOut->featureValue("kv_k") && prefillOut->featureValue("kv_v"));
    EXPECT_EQ(prefillOut->featureValue("logits_last")->multiArrayValue()->shape(),
              MultiArray::Shape{shape.vocabSize});
    // The keys of all layers come back as one flat dimension: 2 layers of 10 values each, for
    // instance, would give a shape of {20}.
    EXPECT_EQ(prefillOut->featureValue("kv_k")->multiArrayValue()->shape(),
              MultiArray::Shape{std::int64_t{shape.layerCount} * shape.kvValuesPerLayer});

    // Decode keeps its keys and values in a state object made by the model, which the caller
    // passes to each prediction.
    const auto state = models.decode->makeState();
    // Two states per layer, so 2 layers would give 4.
    EXPECT_EQ(models.decode->modelDescription().stateDescriptionsByName.size(),
              static_cast<std::size_t>(2 * shape.layerCount));
    EXPECT_TRUE(models.decode->modelDescription().stateDescriptionsByName.contains("kv_v_1"));
    // Decode takes a single token per call, a {1, 1} input, where prefill takes the whole
    // prefillLength at once.
    const auto decodeOut = models.decode->prediction(
        DictionaryFeatureProvider({{"input_ids", MultiArray({1, 1}, MultiArrayDataType::int32)},
                                   {"cur_len", MultiArray({1}, MultiArrayDataType::int32)}}),
        *state);
    EXPECT_EQ(decodeOut->featureValue("logits")->multiArrayValue()->shape(), MultiArray::Shape{shape.vocabSize});

    const auto codecOut = models.codec->prediction(
        DictionaryFeatureProvider({{"codes", MultiArray({1, 7}, MultiArrayDataType::int32)}}));
    // The toy codec gives one audio value per code, so 7 codes yield a shape of {7}.
    EXPECT_EQ(codecOut->featureValue("audio")->multiArrayValue()->shape(), MultiArray::Shape{7});
}

}  // namespace
}  // namespace coravox

/*
 * Runs StyleTTS2ResourceDownloader against a loopback hub and a temporary home, and judges it by
 * the files on disk, the paths requested and the lines logged. Toy assets are either written below
 * a root, where they stand for a filled cache, or published on the hub, from where they can be
 * fetched. Where no transfer may happen, offline mode turns an attempt into an exception or the
 * request lists must stay empty. Failure tests catch the exception with thrownBy and compare its
 * kind, its text or the whole error.
 */
#include "engine/tts-styletts2/styletts2_resource_downloader.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/system/app_logger.h"
#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/loopback_hub_session.h"
#include "engine/hub/testing/offline_mode_scope.h"
#include "engine/tts-styletts2/styletts2_constants.h"
#include "engine/tts-styletts2/testing/styletts2_toy_repo.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/files/file_access.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/synthetic_model.h"
#include "tests/support/temp_dir.h"
#include "tests/support/thrown_by.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;
namespace s2t = styletts2test;
using testsupport::HttpReply;
using testsupport::thrownBy;

constexpr const char* kStyleTts2DlCategory = "StyleTTS2ResourceDownloader";

// Works on its own copy, so the caller's list stays whole. An item that is not in the list leaves
// the result unchanged.
std::vector<std::string> styleTts2DlWithout(std::vector<std::string> items, const std::string& dropped) {
    std::erase(items, dropped);
    return items;
}

// Gives each test its own home, hub and log tap. The model backend is declared first, so it is
// built before the other members and destroyed after them.
class StyleTTS2ResourceDownloaderTest : public ::testing::Test {
    // Downloads refuse models no backend opens: this one stands for a backend that opens them all.
    testsupport::SyntheticModelRegistry modelBackend_;

protected:
    // Members initialise in declaration order, so temp has to stand before home and the two roots,
    // which read its path.
    testsupport::TempDir temp;
    // The default root lives in this home, so nothing reaches the real cache.
    testsupport::ScopedEnvironmentVariable home{"HOME", temp.path().string()};
    // Spells out where the downloader's default root falls once HOME points into temp. It is not
    // created here, so tests can check that a call makes it.
    fs::path defaultRoot = temp.path() / ".cache" / "coravox" / "Models";
    // Only a path: nothing exists there until a test writes to it or a download fills it.
    fs::path customRoot = temp.path() / "custom";
    // Its context sends the transfers to the loopback hub, and fetchedPaths() grows over the whole
    // test, across several calls.
    hubtest::LoopbackHubSession session;
    ScopedAppLogTap log{kStyleTts2DlCategory};
};

TEST_F(StyleTTS2ResourceDownloaderTest, G2PFilesPresentAreSilent) {
    s2t::writeStyleTts2G2PAssets(customRoot);
    // Atomic, so the handler may count from whichever thread reports progress.
    std::atomic<int> reports{0};
    StyleTTS2ResourceDownloader::ensureG2PAssets(customRoot, [&](const DownloadProgress&) { ++reports; },
                                                 session.context);
    // No log line, no request of either kind and no progress report: the presence check alone has
    // to end the call.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
    EXPECT_EQ(reports.load(), 0);
}

TEST_F(StyleTTS2ResourceDownloaderTest, OneMissingG2PFileFetchesTheG2POnlyVariantIntoTheRoot) {
    // A Kokoro model beside the G2P files: the variant leaves it on the hub.
    s2t::publishStyleTts2G2PAssets(session.hub, {"kokoro_21_5s.mlmodelc"});
    // The hub offers all the G2P files, so each case below can complete whichever one is missing.
    s2t::publishStyleTts2G2PAssets(session.hub);
    for (const std::string& missing : s2t::styleTts2G2PItems()) {
        SCOPED_TRACE(missing);
        // A fresh folder per case, so that exactly one file is missing; files fetched for an
        // earlier case would otherwise fill the gap.
        testsupport::TempDir folder;
        const fs::path root = folder.path() / "Models";
        s2t::writeStyleTts2G2PAssets(root, styleTts2DlWithout(s2t::styleTts2G2PItems(), missing));
        // A tap of its own lets each case expect exactly one line, where the fixture's tap would
        // gather those of earlier cases.
        ScopedAppLogTap caseLog(kStyleTts2DlCategory);
        std::atomic<int> reports{0};
        StyleTTS2ResourceDownloader::ensureG2PAssets(root, [&](const DownloadProgress&) { ++reports; },
                                                     session.context);

        EXPECT_EQ(caseLog.messages(AppLogger::Level::info),
                  std::vector<std::string>{"Downloading kokoro G2P CoreML assets (g2p-only variant) from HuggingFace\u2026"});
        for (const std::string& item : s2t::styleTts2G2PItems()) {
            EXPECT_TRUE(fs::exists(root / "kokoro" / s2t::styleTts2KokoroHubPath(item))) << item;
        }
        // This nested folder would appear if the download were given the "kokoro" folder instead
        // of the root above it.
        EXPECT_FALSE(fs::exists(root / "kokoro" / "kokoro"));
        EXPECT_FALSE(fs::exists(root / "kokoro" / "kokoro_21_5s.mlmodelc"));
        EXPECT_GT(reports.load(), 0);
    }
    // Checked once after the loop, since the session's list covers the requests of all the cases.
    for (const std::string& path : session.fetchedPaths()) EXPECT_NE(path, s2t::styleTts2KokoroHubPath("kokoro_21_5s.mlmodelc"));
}

TEST_F(StyleTTS2ResourceDownloaderTest, TheLexiconComesIntoTheDefaultKokoroFolderOnce) {
    s2t::publishStyleTts2Lexicon(session.hub);
    // Guards the premise: the call has to create the whole default root, not just find it.
    ASSERT_FALSE(fs::exists(defaultRoot));
    const fs::path kokoro = StyleTTS2ResourceDownloader::ensureLexiconCache(session.context);
    EXPECT_EQ(kokoro, defaultRoot / "kokoro");
    EXPECT_EQ(platform::readFile(kokoro / "us_lexicon_cache.json"), s2t::styleTts2ToyLexicon());
    EXPECT_EQ(session.fetchedPaths(), std::vector<std::string>{"us_lexicon_cache.json"});

    // Present now: the same folder, no further request.
    log.clear();
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureLexiconCache(session.context), kokoro);
    // Still one path in the running list, so the second call added none.
    EXPECT_EQ(session.fetchedPaths().size(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, APresentLexiconNeedsNoNetwork) {
    s2t::writeStyleTts2Lexicon(defaultRoot);
    // From here on an attempted transfer would throw, so returning the folder already shows that
    // the file on disk was enough.
    const hubtest::OfflineModeScope offline;
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureLexiconCache(session.context), defaultRoot / "kokoro");
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(session.hub.contentRequests().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, TheLexiconStaysUnderTheDefaultRootAfterG2PAssetsInACustomRoot) {
    s2t::publishStyleTts2G2PAssets(session.hub);
    s2t::publishStyleTts2Lexicon(session.hub);
    StyleTTS2ResourceDownloader::ensureG2PAssets(customRoot, {}, session.context);
    // Marks the end of the G2P requests, so the comparison below covers what the lexicon call
    // alone fetched.
    const std::size_t before = session.fetchedPaths().size();
    const fs::path kokoro = StyleTTS2ResourceDownloader::ensureLexiconCache(session.context);
    EXPECT_EQ(kokoro, defaultRoot / "kokoro");
    EXPECT_EQ(platform::readFile(defaultRoot / "kokoro" / "us_lexicon_cache.json"), s2t::styleTts2ToyLexicon());
    // Whatever the custom root holds, the default root's copy is the one fetched.
    const std::vector<std::string> fetched = session.fetchedPaths();
    EXPECT_EQ(std::vector<std::string>(fetched.begin() + static_cast<std::ptrdiff_t>(before), fetched.end()),
              std::vector<std::string>{"us_lexicon_cache.json"});
    EXPECT_TRUE(fs::exists(customRoot / "kokoro" / "g2p_vocab.json"));
    // The reverse direction: the G2P call with a custom root must not have put its files under the
    // default one.
    EXPECT_FALSE(fs::exists(defaultRoot / "kokoro" / "g2p_vocab.json"));
}

TEST_F(StyleTTS2ResourceDownloaderTest, ABaseURLThatFormsNoURLFailsTheLexiconAfterMakingItsFolder) {
    // The bracket that opens the IPv6 host is never closed, so no URL can be formed from this
    // base.
    const std::string base = "http://[::1";
    ModelRegistry::setBaseURL(base);
    const auto error = thrownBy<StyleTTS2Error>([&] { StyleTTS2ResourceDownloader::ensureLexiconCache(session.context); });
    // The base URL is set for the whole process, so it is put back before the expectations run.
    // thrownBy has caught the error by then, so this line is reached.
    ModelRegistry::setBaseURL(session.hub.baseURL());
    const std::string address = base + "/Quarnel/kokoro-82m-coreml/resolve/main/us_lexicon_cache.json";
    EXPECT_EQ(error, StyleTTS2Error::downloadFailed("us_lexicon_cache.json: Invalid URL construction: " + address));
    EXPECT_EQ(error.errorDescription(),
              "StyleTTS2 download failed: us_lexicon_cache.json: Invalid URL construction: " + address);
    // The folder is made before the URL is built, so it exists although no request was sent.
    EXPECT_TRUE(fs::is_directory(defaultRoot / "kokoro"));
    EXPECT_TRUE(session.hub.hubRequests().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, ALexiconTheHubRefusesIsADownloadFailure) {
    // A refusal by the hub itself, unlike the case above, where no request goes out.
    session.hub.failNext("us_lexicon_cache.json", HttpReply::withStatus(404, "missing"));
    const auto error = thrownBy<StyleTTS2Error>([&] { StyleTTS2ResourceDownloader::ensureLexiconCache(session.context); });
    EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
    EXPECT_TRUE(error.message().starts_with("us_lexicon_cache.json: ")) << error.message();
    EXPECT_NE(error.message().find("404"), std::string::npos) << error.message();
    // A refused transfer must leave no file under the final name: presence is the only test, so a
    // leftover would pass for a good lexicon on the next call.
    EXPECT_FALSE(fs::exists(defaultRoot / "kokoro" / "us_lexicon_cache.json"));
}

TEST_F(StyleTTS2ResourceDownloaderTest, DefaultModelsReturnTheStyleTTS2FolderWhetherFetchedOrFound) {
    s2t::publishStyleTts2Repo(session.hub);
    const fs::path folder = customRoot / "styletts2";
    // All defaults but one are on disk. That single gap must be enough to start the download.
    s2t::writeStyleTts2Defaults(customRoot, styleTts2DlWithout(s2t::styleTts2DefaultItems(), "decoder_pre_fp16.mlmodelc"));

    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureDefaultModels(customRoot, {}, session.context), folder);
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Downloading StyleTTS2 LibriTTS models (iteration_3) from HuggingFace\u2026"});
    for (const std::string& item : s2t::styleTts2DefaultItems()) {
        EXPECT_TRUE(fs::exists(folder / item / "coremldata.bin")) << item;
    }
    // The defaults alone, placed without the repository's sub-path.
    for (const std::string& path : session.fetchedPaths()) EXPECT_TRUE(path.starts_with("iteration_3/compiled/")) << path;
    // Hub paths begin with iteration_3/compiled/, and this folder would exist if that part were
    // copied to the disk.
    EXPECT_FALSE(fs::exists(folder / "iteration_3"));
    EXPECT_FALSE(fs::exists(folder / "bert_fp16_t64.mlmodelc"));

    log.clear();
    // Hub and content requests are summed, so the second call may add neither kind.
    const std::size_t requests = session.hub.hubRequests().size() + session.hub.contentRequests().size();
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureDefaultModels(customRoot, {}, session.context), folder);
    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"StyleTTS2 default models found in cache at " + folder.string()});
    EXPECT_EQ(session.hub.hubRequests().size() + session.hub.contentRequests().size(), requests);
}

TEST_F(StyleTTS2ResourceDownloaderTest, DefaultModelsWithoutARootUseTheDefaultOne) {
    // The models are written straight into the default root. Finding them there proves which root
    // was chosen, since the call is given none.
    s2t::writeStyleTts2Defaults(defaultRoot);
    EXPECT_EQ(StyleTTS2ResourceDownloader::ensureDefaultModels(std::nullopt, {}, session.context),
              defaultRoot / "styletts2");
    EXPECT_TRUE(session.hub.hubRequests().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, AFailedTransferIsADownloadFailureNamingWhatWasFetched) {
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const fs::path folder = customRoot / "styletts2";
    // The lambdas run later, inside the loop, and refer to `folder` and the fixture by reference.
    // Nothing is on disk, so each call gets past its presence check, and 128 is a valid length, so
    // the bucket case fails at the download and not earlier.
    const std::vector<Case> cases = {
        {"G2P assets", [&] { StyleTTS2ResourceDownloader::ensureG2PAssets(customRoot, {}, session.context); },
         "kokoro G2P assets: Coravox offline mode: download(kokoro) blocked"},
        {"lexicon", [&] { StyleTTS2ResourceDownloader::ensureLexiconCache(session.context); },
         "us_lexicon_cache.json: Coravox offline mode: ensure(us_lexicon_cache.json) blocked"},
        {"default models", [&] { StyleTTS2ResourceDownloader::ensureDefaultModels(customRoot, {}, session.context); },
         "Coravox offline mode: download(styletts2) blocked"},
        {"bucket", [&] { StyleTTS2ResourceDownloader::ensureBucket(128, folder, session.context); },
         "bucket T=128 \u2014 Coravox offline mode: download(styletts2) blocked"},
    };
    // Has to be alive while the loop makes the calls, since it is what makes them fail.
    const hubtest::OfflineModeScope offline;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares whole errors, so both the prefix and the hub client's text are pinned word for
        // word.
        EXPECT_EQ(thrownBy<StyleTTS2Error>(c.call), StyleTTS2Error::downloadFailed(c.message));
    }
    // The lexicon's folder is made before anything is fetched.
    EXPECT_TRUE(fs::is_directory(defaultRoot / "kokoro"));
}

TEST_F(StyleTTS2ResourceDownloaderTest, AHubFailureKeepsTheHubClientsTextBehindThePrefix) {
    struct Case {
        const char* name;
        std::string failingPath;
        std::function<void()> call;
        std::string prefix;
    };
    s2t::publishStyleTts2G2PAssets(session.hub);
    s2t::publishStyleTts2Repo(session.hub);
    // Each failing path is a file inside a bundle its call needs. The bucket case stays
    // independent of the one before it, because the T=128 pair is not among the default models.
    const std::vector<Case> cases = {
        {"G2P assets", "G2PEncoder.mlmodelc/coremldata.bin",
         [&] { StyleTTS2ResourceDownloader::ensureG2PAssets(customRoot, {}, session.context); }, "kokoro G2P assets: "},
        {"default models", "bert_fp16.mlmodelc/coremldata.bin",
         [&] { StyleTTS2ResourceDownloader::ensureDefaultModels(customRoot, {}, session.context); }, ""},
        {"bucket", "bert_fp16_t128.mlmodelc/coremldata.bin",
         [&] { StyleTTS2ResourceDownloader::ensureBucket(128, customRoot / "styletts2", session.context); },
         "bucket T=128 \u2014 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The refusal is queued four times, so a client that asks again for the same path is
        // refused again.
        for (int attempt = 0; attempt < 4; ++attempt) session.hub.failNext(c.failingPath, HttpReply::withStatus(403, "no"));
        const auto error = thrownBy<StyleTTS2Error>(c.call);
        EXPECT_EQ(error.kind(), StyleTTS2Error::Kind::downloadFailed);
        EXPECT_TRUE(error.message().starts_with(c.prefix)) << error.message();
        // The prefix and the status are looked for separately, which leaves the wording between
        // them to the hub client.
        EXPECT_NE(error.message().find("403"), std::string::npos) << error.message();
    }
}

TEST_F(StyleTTS2ResourceDownloaderTest, AStopRequestStaysACancellation) {
    // The assets are there to be fetched, so the stop request is what ends the call.
    s2t::publishStyleTts2G2PAssets(session.hub);
    std::stop_source source;
    source.request_stop();
    // A copy, so the session's own context keeps its stop token.
    ModelHub::TransferContext context = session.context;
    context.stop = source.get_token();
    // The downloader's catch-all sees this exception too, so the test fails if a cancellation gets
    // wrapped as a download failure.
    EXPECT_THROW(StyleTTS2ResourceDownloader::ensureG2PAssets(customRoot, {}, context), platform::CancellationError);
}

TEST_F(StyleTTS2ResourceDownloaderTest, ALengthWithoutABucketFailsBeforeLookingAtTheDisk) {
    const fs::path folder = customRoot / "styletts2";
    // The values cover zero, lengths between buckets, one just above 128 and one beyond the
    // largest, 256.
    for (std::int64_t t : {0, 57, 100, 129, 512}) {
        SCOPED_TRACE(t);
        EXPECT_EQ(thrownBy<StyleTTS2Error>([&] { StyleTTS2ResourceDownloader::ensureBucket(t, folder, session.context); }),
                  StyleTTS2Error::noBucketAvailable(t));
    }
    EXPECT_FALSE(fs::exists(customRoot));
    EXPECT_TRUE(session.hub.hubRequests().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, APresentBucketIsSilent) {
    const fs::path folder = customRoot / "styletts2";
    // Both bundles of each length are written, so no bucket has a gap.
    for (std::int64_t t : {64, 128, 256}) s2t::writeStyleTts2Items(folder, s2t::styleTts2BucketItems(t));
    const hubtest::OfflineModeScope offline;
    for (std::int64_t t : {64, 128, 256}) StyleTTS2ResourceDownloader::ensureBucket(t, folder, session.context);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(StyleTTS2ResourceDownloaderTest, AHalfPresentBucketFetchesItsVariantIntoTheParent) {
    s2t::publishStyleTts2Repo(session.hub);
    const fs::path folder = customRoot / "styletts2";
    // One bundle of the pair is present, so the log line must say 1: it counts the missing
    // bundles, not the size of the variant.
    s2t::writeStyleTts2Items(folder, {"bert_fp16_t128.mlmodelc"});
    StyleTTS2ResourceDownloader::ensureBucket(128, folder, session.context);

    EXPECT_EQ(log.messages(AppLogger::Level::info),
              std::vector<std::string>{"Fetching StyleTTS2 bucket T=128 (1 bundles)"});
    EXPECT_TRUE(fs::exists(folder / "fused_diffusion_sampler_fp16_t128.mlmodelc" / "coremldata.bin"));
    // This would exist if the download had been given `folder` itself, because the hub client adds
    // "styletts2" to its target.
    EXPECT_FALSE(fs::exists(folder / "styletts2"));
    // Only the "t128" pair is asked for, never the defaults or another bucket.
    const std::vector<std::string> fetched = session.fetchedPaths();
    // An empty list would pass the loop below without checking anything.
    ASSERT_FALSE(fetched.empty());
    for (const std::string& path : fetched) {
        EXPECT_TRUE(path == s2t::styleTts2HubPath("bert_fp16_t128.mlmodelc") ||
                    path == s2t::styleTts2HubPath("fused_diffusion_sampler_fp16_t128.mlmodelc"))
            << path;
    }
    // The loop accepts either bundle of the pair, so the one that was missing is looked for
    // separately.
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), s2t::styleTts2HubPath("fused_diffusion_sampler_fp16_t128.mlmodelc")),
              fetched.end());
    EXPECT_FALSE(fs::exists(folder / "text_encoder_fp16.mlmodelc"));
}

}  // namespace
}  // namespace coravox

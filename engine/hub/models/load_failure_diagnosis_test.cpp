/*
 * Runs diagnoseLoadFailure against a loopback model hub and a temporary directory and checks the
 * log line it leaves, its only result. A test publishes files on the hub, writes full, short or no
 * copies to disk, calls diagnose() and takes the console lines. The requests the hub recorded show
 * which addresses were used. Base URL, revision overrides and offline mode are set outside the
 * context, so the fixture resets them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/hub/download/model_hub.h"
#include "engine/hub/models/model_loading.h"
#include "engine/hub/models/model_registry.h"
#include "engine/hub/testing/console_lines.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_model_hub.h"
#include "tests/support/temp_dir.h"

namespace coravox {
namespace {

namespace fs = std::filesystem;

using testsupport::HubFile;
using testsupport::LoopbackModelHub;
using testsupport::writeFile;

constexpr const char* kVadRepo = "Quarnel/silero-vad-coreml";  // Repo::vad, folder "silero-vad"
constexpr const char* kEouRepo = "Quarnel/parakeet-realtime-eou-120m-coreml";

class LoadFailureDiagnosisTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModelRegistry::setBaseURL(hub.baseURL());
        // An empty environment keeps the variables of the machine, such as a token, out of the
        // requests.
        context.environment = fixedEnvironment({});
    }
    void TearDown() override {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRevisionOverrides({});
        ModelHub::setOfflineMode(false);
    }

    // The temporary directory is the parent of the model folders; the diagnosis appends the
    // repository's folder name itself.
    void diagnose(Repo repo, const std::set<std::string>& names) {
        ModelHub::diagnoseLoadFailure(repo, temp.path(), names, context);
    }

    LoopbackModelHub hub;
    testsupport::TempDir temp;
    ModelHub::TransferContext context;
    hubtest::ScopedConsoleLines console;
};

TEST_F(LoadFailureDiagnosisTest, OfflineModeSendsNothingAndLogsNothing) {
    // The file is published but not on disk, so online this would be reported. The silence below
    // therefore comes from offline mode.
    hub.addFile(kVadRepo, "main", HubFile::of("config.json", "{}"));
    ModelHub::setOfflineMode(true);
    diagnose(Repo::vad, {"config.json"});
    EXPECT_TRUE(hub.hubRequests().empty());
    EXPECT_EQ(console.take(), std::vector<std::string>{});
}

TEST_F(LoadFailureDiagnosisTest, AListingThatFailsGivesOneWarningLine) {
    std::string deadHub;
    {
        // The server ends with this block, which leaves an address where nothing answers.
        testsupport::LoopbackHttpServer gone;
        deadHub = gone.url("");
    }
    struct Case {
        const char* name;
        std::function<void()> arrange;
    };
    // The listing fails at three different points: the connection, the status and the body.
    const Case cases[] = {
        {"hub unreachable", [&] { ModelRegistry::setBaseURL(deadHub); }},
        {"rate limited", [&] { hub.failNext("tree/main", LoopbackModelHub::rateLimited(429, "5")); }},
        {"HTML page instead of JSON", [&] { hub.failNext("tree/main", LoopbackModelHub::htmlPage(200)); }},
    };
    const std::string prefix = "[WARN] [Coravox.DownloadUtils] Load-failure size diagnosis unavailable: ";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The first case points the base URL at the dead server, so it is set anew before each
        // case is arranged.
        ModelRegistry::setBaseURL(hub.baseURL());
        c.arrange();
        diagnose(Repo::vad, {"Model.mlmodelc"});
        // A description may span lines (an HTML snippet); only the first starts a message.
        const std::vector<std::string> lines = console.take();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);
        // The text after the prefix depends on the error, so it is only required to be there.
        EXPECT_GT(lines[0].size(), prefix.size());
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const std::string& line) { return line.starts_with("["); }),
                  1)
            << ::testing::PrintToString(lines);
    }
}

TEST_F(LoadFailureDiagnosisTest, ComparesEveryListedFileOfTheWantedPathsWithTheDisk) {
    // The published sizes are 5, 8, 2 and 3 bytes for the four wanted files. The other two must
    // not be counted: one was not asked for, and the other's folder only begins with a wanted
    // name.
    hub.addFile(kVadRepo, "main", HubFile::of("Model.mlmodelc/coremldata.bin", "12345"));
    hub.addFile(kVadRepo, "main", HubFile::of("Model.mlmodelc/weights/weight.bin", "12345678"));
    hub.addFile(kVadRepo, "main", HubFile::of("Model.mlmodelc/metadata.json", "{}"));
    hub.addFile(kVadRepo, "main", HubFile::of("config.json", "abc"));
    hub.addFile(kVadRepo, "main", HubFile::of("unwanted.bin", "not asked for"));
    hub.addFile(kVadRepo, "main", HubFile::of("Model.mlmodelc.bak/coremldata.bin", "lookalike"));
    // The hub does not have "unpublished.json". Such a name adds nothing to the count and is not
    // reported as short.
    const std::set<std::string> names{"Model.mlmodelc", "config.json", "unpublished.json"};
    const fs::path folder = temp.path() / "silero-vad";

    struct Case {
        const char* name;
        std::map<std::string, std::string> local;
        std::string line;
    };
    // In the second case weight.bin has 2 of its 8 bytes, and config.json is absent, which counts
    // as 0 of 3. Files of the right size are not named.
    const Case cases[] = {
        {"intact: counts the listed files, not the names",
         {{"Model.mlmodelc/coremldata.bin", "12345"},
          {"Model.mlmodelc/weights/weight.bin", "12345678"},
          {"Model.mlmodelc/metadata.json", "{}"},
          {"config.json", "abc"}},
         "[ERROR] [Coravox.DownloadUtils] Load still failing but all 4 required silero-vad files match their "
         "published HuggingFace sizes \u2014 the download is intact and re-downloading cannot fix this. The model "
         "likely cannot run on this hardware/OS (see issue #828); try a different precision or variant."},
        {"two short: both listed in order",
         {{"Model.mlmodelc/coremldata.bin", "12345"},
          {"Model.mlmodelc/weights/weight.bin", "12"},
          {"Model.mlmodelc/metadata.json", "{}"}},
         "[ERROR] [Coravox.DownloadUtils] Load still failing and 2 silero-vad file(s) are smaller than their "
         "published HuggingFace size \u2014 the cache is truncated; clear it (ModelHub.clearCache) and re-download: "
         "Model.mlmodelc/weights/weight.bin (2/8 bytes), config.json (0/3 bytes)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this, config.json from the first case would still be there with its full 3
        // bytes, and the second case would find one short file instead of two.
        fs::remove_all(folder);
        for (const auto& [path, content] : c.local) writeFile(folder / path, content);
        diagnose(Repo::vad, names);
        EXPECT_EQ(console.take(), std::vector<std::string>{c.line});
    }
    for (const auto& request : hub.hubRequests()) {
        // Downloads go through "resolve" addresses, so none of them may appear here.
        EXPECT_EQ(request.target.find("resolve"), std::string::npos) << "sizes come from the listing only";
        EXPECT_EQ(request.target.find("unwanted"), std::string::npos);
    }
}

TEST_F(LoadFailureDiagnosisTest, ASubPathPrefixesTheWantedPathsAndIsDroppedOnDisk) {
    // The files are published under "pinned1" only, so they are found only if the override is
    // applied.
    ModelRegistry::setRevisionOverrides({{kEouRepo, "pinned1"}});
    hub.addFile(kEouRepo, "pinned1", HubFile::of("160ms/Encoder.mlmodelc/coremldata.bin", "1234"));
    hub.addFile(kEouRepo, "pinned1", HubFile::of("160ms/vocab.json", "vocab"));
    // This file and the one at the root share the name vocab.json but are longer than the 5 bytes
    // on disk. Comparing with either would report vocab.json as short.
    hub.addFile(kEouRepo, "pinned1", HubFile::of("320ms/vocab.json", "other sub-path"));
    hub.addFile(kEouRepo, "pinned1", HubFile::of("vocab.json", "root file of the same name"));
    // On disk the sub-path is the last part of the folder name, so files lie directly in "160ms"
    // and the report names them without that prefix.
    const fs::path folder = temp.path() / "parakeet-eou-streaming" / "160ms";
    writeFile(folder / "Encoder.mlmodelc" / "coremldata.bin", "1");
    writeFile(folder / "vocab.json", "vocab");

    // vocab.json matches at 5 bytes; coremldata.bin has 1 of 4, so exactly one file is reported.
    diagnose(Repo::parakeetEou160, {"Encoder.mlmodelc", "vocab.json"});
    EXPECT_EQ(console.take(),
              std::vector<std::string>{
                  "[ERROR] [Coravox.DownloadUtils] Load still failing and 1 parakeet-eou-streaming/160ms file(s) are "
                  "smaller than their published HuggingFace size \u2014 the cache is truncated; clear it "
                  "(ModelHub.clearCache) and re-download: Encoder.mlmodelc/coremldata.bin (1/4 bytes)"});
    const auto requests = hub.hubRequests();
    ASSERT_FALSE(requests.empty());
    // Searching backwards from position 0 makes this a prefix test, which leaves room for a query.
    // The listing starts at the sub-path and does not walk down from the root.
    EXPECT_EQ(requests[0].target.rfind("/api/models/Quarnel/parakeet-realtime-eou-120m-coreml/tree/pinned1/160ms", 0),
              0u)
        << requests[0].target;
}

}  // namespace
}  // namespace coravox

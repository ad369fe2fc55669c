#include "engine/hub/models/model_registry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/hub/testing/console_lines.h"
#include "platform/log/capture_log_sink.h"
#include "platform/log/log_level.h"

namespace coravox {
namespace {

using ModelRegistry::Overrides;

// The registry's settings are process-wide: every test starts and ends without them.
class ModelRegistryTest : public ::testing::Test {
protected:
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }
    static void reset() {
        ModelRegistry::setBaseURL(std::nullopt);
        ModelRegistry::setRepoOverrides({});
        ModelRegistry::setRevisionOverrides({});
    }
};

TEST_F(ModelRegistryTest, BaseURLComesFromTheStoredValueThenTheEnvironment) {
    struct Case {
        std::optional<std::string> stored;
        std::map<std::string, std::string, std::less<>> variables;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, {}, "https://huggingface.co"},
        {std::nullopt, {{"MODEL_REGISTRY_URL", "https://models.example"}}, "https://models.example"},
        {std::nullopt,
         {{"REGISTRY_URL", "https://registry.example"}, {"MODEL_REGISTRY_URL", "https://models.example"}},
         "https://registry.example"},
        // Present but empty still counts, and the value is used as it stands.
        {std::nullopt, {{"REGISTRY_URL", ""}, {"MODEL_REGISTRY_URL", "https://models.example"}}, ""},
        {std::nullopt, {{"MODEL_REGISTRY_URL", " https://m.example/ "}}, " https://m.example/ "},
        {"https://stored.example", {{"REGISTRY_URL", "https://registry.example"}}, "https://stored.example"},
        {"", {{"REGISTRY_URL", "https://registry.example"}}, ""},
        // The lower-case names are other variables.
        {std::nullopt, {{"registry_url", "https://lower.example"}}, "https://huggingface.co"},
    };
    for (const Case& c : cases) {
        ModelRegistry::setBaseURL(c.stored);
        EXPECT_EQ(ModelRegistry::baseURL(fixedEnvironment(c.variables)), c.expected);
    }
}

TEST_F(ModelRegistryTest, RepositoryOverridesMatchWholeComponentsLongestKeyFirst) {
    ModelRegistry::setRepoOverrides({
        {"Quarnel", "Mirror"},
        {"Quarnel/parakeet-redux-coreml", "Lab/redux-test"},
        {"Quarnel/kokoro", "Nowhere"},  // ends inside a name: matches nothing
    });
    struct Case {
        std::string id, expected;
    };
    const Case cases[] = {
        {"Quarnel/parakeet-redux-coreml", "Lab/redux-test"},
        {"Quarnel/parakeet-tdt-0.6b-v3-coreml", "Mirror/parakeet-tdt-0.6b-v3-coreml"},
        {"Quarnel/kokoro-82m-coreml/ANE", "Mirror/kokoro-82m-coreml/ANE"},
        {"Quarnel/parakeet-redux-coreml/extra", "Lab/redux-test/extra"},
        {"Quarnel", "Mirror"},
        {"QuarnelLabs/x", "QuarnelLabs/x"},
        {"quarnel/parakeet-redux-coreml", "quarnel/parakeet-redux-coreml"},
        {"Other/parakeet-redux-coreml", "Other/parakeet-redux-coreml"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelRegistry::applyRepoOverrides(c.id), c.expected) << c.id;
    }
}

TEST_F(ModelRegistryTest, RevisionOverridesPinMatchingRepositoriesOnly) {
    EXPECT_EQ(ModelRegistry::applyRevisionOverrides("Quarnel/vad", "main"), "main");
    ModelRegistry::setRevisionOverrides({{"Quarnel", "v2"}, {"Quarnel/speaker-diarization-coreml", "abc123"}});
    struct Case {
        std::string id, revision, expected;
    };
    const Case cases[] = {
        {"Quarnel/silero-vad-coreml", "main", "v2"},
        {"Quarnel/speaker-diarization-coreml", "df2625ac", "abc123"},
        {"Quarnel/ls-eend-coreml/optimized/ami", "main", "v2"},
        {"Other/silero-vad-coreml", "main", "main"},
        {"Other/silero-vad-coreml", "feature", "feature"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelRegistry::applyRevisionOverrides(c.id, c.revision), c.expected) << c.id;
    }
}

TEST_F(ModelRegistryTest, URLBuildersJoinTheirPiecesAfterTheBaseURL) {
    ModelRegistry::setRepoOverrides({{"Quarnel", "Mirror"}});
    for (const std::string base : {"https://hub.example", "https://hub.example/"}) {
        const Environment environment = fixedEnvironment({{"REGISTRY_URL", base}});
        SCOPED_TRACE(base);
        EXPECT_EQ(ModelRegistry::apiModels("Quarnel/vad-coreml", "tree/main/sub", environment),
                  base + "/api/models/Mirror/vad-coreml/tree/main/sub");
        EXPECT_EQ(ModelRegistry::resolveModel("Quarnel/vad-coreml", "a/b.json", "main", environment),
                  base + "/Mirror/vad-coreml/resolve/main/a/b.json");
        // Datasets are never redirected.
        EXPECT_EQ(ModelRegistry::apiDatasets("Quarnel/voices", "tree/main", environment),
                  base + "/api/datasets/Quarnel/voices/tree/main");
        EXPECT_EQ(ModelRegistry::resolveDataset("Quarnel/voices", "af.bin", "v1", environment),
                  base + "/datasets/Quarnel/voices/resolve/v1/af.bin");
        EXPECT_EQ(ModelRegistry::resolveDatasetBase("Quarnel/voices", "v1", environment),
                  base + "/datasets/Quarnel/voices/resolve/v1");
    }
}

TEST_F(ModelRegistryTest, ATextThatIsNoURLFailsWithTheWholeText) {
    const Environment environment = fixedEnvironment({{"REGISTRY_URL", "https://hub.example"}});
    struct Case {
        std::function<std::string()> build;
        std::string text;
    };
    const Case cases[] = {
        {[&] { return ModelRegistry::resolveModel("Quarnel/x", "my file.bin", "main", environment); },
         "https://hub.example/Quarnel/x/resolve/main/my file.bin"},
        {[&] { return ModelRegistry::apiModels("Quarnel/x", "tree/ü", environment); },
         "https://hub.example/api/models/Quarnel/x/tree/ü"},
        {[&] { return ModelRegistry::resolveDataset("Quarnel/v", "100%", "main", environment); },
         "https://hub.example/datasets/Quarnel/v/resolve/main/100%"},
    };
    for (const Case& c : cases) {
        try {
            c.build();
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const ModelRegistry::Error& error) {
            EXPECT_EQ(error.kind(), ModelRegistry::Error::Kind::invalidURL);
            EXPECT_EQ(error.url(), c.text);
            EXPECT_EQ(std::string(error.what()), "Invalid URL construction: " + c.text);
        }
    }
    // Not parsed at all.
    EXPECT_EQ(ModelRegistry::resolveDatasetBase("a b", "main", environment),
              "https://hub.example/datasets/a b/resolve/main");
}

TEST(ModelRegistryProxy, UserInfoIsMaskedInLoggedProxyURLs) {
    struct Case {
        std::string value, logged;
    };
    const Case cases[] = {
        {"http://user:password@proxy.example", "http://***@proxy.example"},
        {"http://user@proxy.example:8080/", "http://***@proxy.example:8080/"},
        {"http://u:p/w@proxy.example", "http://***@proxy.example"},
        {"user:secret@proxy.example", "***@proxy.example"},
        {"http://proxy.example", "http://proxy.example"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ModelRegistry::redactedProxyURL(c.value), c.logged);
    }
}

TEST(ModelRegistryProxy, SessionTakesTheLowerCaseProxyVariablesOfEachScheme) {
    using Proxies = platform::HttpClientOptions::SchemeProxies;
    struct Case {
        std::map<std::string, std::string, std::less<>> variables;
        std::optional<Proxies> proxies;  // none: the platform's own proxy handling
        std::size_t infoLines;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {{}, std::nullopt, 0, {}},
        {{{"HTTPS_PROXY", "http://p.example:1"}, {"HTTP_PROXY", "http://p.example:2"}}, std::nullopt, 0, {}},
        {{{"https_proxy", "http://user:pw@secure.example:8443"}},
         Proxies{.http = std::nullopt, .https = "secure.example:8443"}, 1, {}},
        {{{"https_proxy", "http://s.example:3128"}, {"http_proxy", "http://plain.example:3129"}},
         Proxies{.http = "plain.example:3129", .https = "s.example:3128"}, 2, {}},
        // No explicit port: refused, and the user info never reaches the log.
        {{{"https_proxy", "http://user:pw@secure.example"}, {"http_proxy", "http://plain.example:80"}},
         Proxies{.http = "plain.example:80", .https = std::nullopt}, 1,
         {"[WARN] [Coravox.ModelRegistry] Invalid HTTPS proxy URL: http://***@secure.example"}},
        {{{"https_proxy", ""}, {"http_proxy", "not a url"}, {"all_proxy", "http://a.example:1"}},
         std::nullopt, 0,
         {"[WARN] [Coravox.ModelRegistry] Invalid HTTPS proxy URL: ",
          "[WARN] [Coravox.ModelRegistry] Invalid HTTP proxy URL: not a url"}},
    };
    hubtest::ScopedConsoleLines console;
    platform::ScopedMinimumLogLevel level(platform::LogLevel::debug);
    for (const Case& c : cases) {
        platform::ScopedLogCapture capture;
        const platform::HttpClient session = ModelRegistry::configuredSession(fixedEnvironment(c.variables));
        EXPECT_EQ(session.options().proxiesByScheme, c.proxies);
        EXPECT_EQ(console.take(), c.warnings);
        std::size_t infoLines = 0;
        for (const auto& record : capture.records()) {
            infoLines += record.category == "ModelRegistry" && record.level == platform::LogLevel::info;
        }
        EXPECT_EQ(infoLines, c.infoLines);
    }
}

}  // namespace
}  // namespace coravox

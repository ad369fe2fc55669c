// Everyday rewrites of the built-in styles, each judged beforehand as sound (it says what was
// dictated) or not, run as the app runs them: the recognised text through the post-recognition
// chain, then the style's polish and the incremental corrector, both in broker mode over the
// production transport to a loopback language-model service. Few sound rewrites may fall back
// and almost no unsound one may be typed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/policies/dictation_style.h"
#include "core/text/keyterm_selector.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/polish/incremental_corrector.h"
#include "speech/polish/polish_model_corrector.h"
#include "speech/polish/smart_polish_engine.h"
#include "speech/testing/polish_replies.h"
#include "speech/testing/post_recognition.h"
#include "tests/support/loopback_http_server.h"

namespace velmar {
namespace {

using nlohmann::json;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;

#ifdef VELMAR_POLISH_TESTDATA
const std::filesystem::path kTestdata = VELMAR_POLISH_TESTDATA;
#else
const std::filesystem::path kTestdata = std::filesystem::path(__FILE__).parent_path() / "testdata";
#endif

// The keyterms the app hands the polish when the user has no entries of their own.
constexpr int kKeytermLimit = 40;
constexpr double kCorrectorBudget = 1.2;

// One dictation as recognised, the model's answer, and whether the answer says what was said.
struct Case {
    std::string id;
    const DictationStyle* style = nullptr;
    std::string dictation;
    std::string answer;
    bool sound = false;
    std::optional<std::string> expect;  // the polish's reason for an unsound answer, when known
    bool cutAtTheLimit = false;         // the service says it stopped at its output limit
};

const DictationStyle* builtinStyle(const std::string& id) {
    for (const DictationStyle* style : {&DictationStyle::clean(), &DictationStyle::email(), &DictationStyle::format(),
                                        &DictationStyle::bullets()}) {
        if (style->id == id) return style;
    }
    return nullptr;
}

// The table, read whole; a malformed row fails the test instead of being skipped.
std::vector<Case> readCases(const std::filesystem::path& path) {
    std::ifstream in(path);
    if (!in) {
        ADD_FAILURE() << "cannot read " << path;
        return {};
    }
    const json table = json::parse(in);
    std::vector<Case> cases;
    std::set<std::string> ids;
    for (const json& row : table) {
        Case c;
        c.id = row.at("id").get<std::string>();
        c.style = builtinStyle(row.at("style").get<std::string>());
        c.dictation = row.at("dictation").get<std::string>();
        c.answer = row.at("answer").get<std::string>();
        c.sound = row.at("sound").get<bool>();
        if (!row.at("expect").is_null()) c.expect = row.at("expect").get<std::string>();
        c.cutAtTheLimit = row.value("cutAtTheLimit", false);
        EXPECT_NE(c.style, nullptr) << c.id << ": unknown style";
        EXPECT_TRUE(ids.insert(c.id).second) << c.id << ": id used twice";
        EXPECT_EQ(c.sound, !c.expect.has_value()) << c.id << ": a sound answer has no reason, an unsound one has";
        if (c.style) cases.push_back(std::move(c));
    }
    return cases;
}

// Every canonical form of the pack: what the app protects in the chain and in the corrector.
const std::vector<std::string>& packCanonicals() {
    static const auto* terms = [] {
        auto* list = new std::vector<std::string>();
        for (const auto& entry : speechtest::shippedPack()) list->push_back(entry.canonical);
        return list;
    }();
    return *terms;
}

// What one engine did with a row's answer.
struct Outcome {
    bool typed = false;
    std::string what;
};

// A reason that says the loopback service or the harness failed, not the judgement.
bool harnessFailure(const std::string& reason) {
    return reason == "transport" || reason == "credential" || reason == "no-model" || reason == "timeout" ||
           reason == "cancelled" || reason.starts_with("http-");
}

class EverydayRewrites : public ::testing::Test {
protected:
    EverydayRewrites() { keychain.save("brk-token", "broker"); }

    void answerWith(const Case& c) {
        server.respondWith(HttpReply::ok(
            speechtest::anthropicReply(c.answer, c.cutAtTheLimit ? "max_tokens" : "end_turn"), "application/json"));
    }

    // The request reached the broker's polish path with its token.
    void expectBrokerRequest(std::size_t count, const std::string& id) {
        ASSERT_EQ(server.requestCount(), count) << id;
        const auto request = server.requests().back();
        EXPECT_EQ(request.target, "/v1/polish") << id;
        EXPECT_EQ(request.headers.get("Authorization"), "Bearer brk-token") << id;
    }

    Outcome polished(const Case& c, const std::string& prepared, const std::vector<std::string>& keyterms) {
        answerWith(c);
        const SmartPolishEngine engine(brokerURL, PolishProviderID::anthropic, "model-1", transport, keychain);
        const SmartPolishResult result = engine.polish(prepared, *c.style, keyterms, {});
        if (result.fallbackReason) {
            EXPECT_FALSE(harnessFailure(*result.fallbackReason)) << c.id << ": " << *result.fallbackReason;
            return {false, "fell back: " + *result.fallbackReason};
        }
        EXPECT_TRUE(result.usedAI) << c.id;
        return {result.usedAI, result.usedAI ? "typed" : "passed through"};
    }

    Outcome corrected(const Case& c, const std::string& prepared) {
        answerWith(c);
        auto model = std::make_shared<PolishModelCorrector>(brokerURL, PolishProviderID::anthropic, "model-1",
                                                            transport, keychain);
        IncrementalCorrector corrector(model, 40);
        const CorrectorOutcome outcome = corrector.finish(prepared, packCanonicals(), kCorrectorBudget);
        if (outcome.reason) {
            EXPECT_FALSE(harnessFailure(*outcome.reason)) << c.id << ": " << *outcome.reason;
            return {false, "fell back: " + *outcome.reason};
        }
        return {outcome.usedAI, outcome.usedAI ? "typed" : "kept"};
    }

    // Runs one table through both engines and checks the share of misses on each side, in per cent
    // of the sound and of the unsound answers.
    void runTable(const std::string& file, std::size_t soundLimit = 3, std::size_t unsoundLimit = 2) {
        SCOPED_TRACE(file);
        const std::vector<Case> cases = readCases(kTestdata / file);
        const std::vector<std::string> keyterms = KeytermSelector{}.select(
            speechtest::shippedPack(), "", "general", std::chrono::system_clock::now(), kKeytermLimit);

        std::size_t sound = 0, unsound = 0, soundFellBack = 0, unsoundTyped = 0, requests = 0;
        for (const Case& c : cases) {
            const std::string prepared = speechtest::afterRecognition(c.dictation, c.style->id);
            ASSERT_FALSE(prepared.empty()) << c.id;
            const Outcome polish = polished(c, prepared, keyterms);
            expectBrokerRequest(++requests, c.id);
            const Outcome corrector = corrected(c, prepared);
            expectBrokerRequest(++requests, c.id);

            const auto report = [&](const char* engine, const Outcome& outcome) {
                std::printf("miss %s (%s, %s): %s\n  engines got: %s\n  answer:      %s\n", c.id.c_str(), engine,
                            c.sound ? "sound" : "unsound", outcome.what.c_str(), prepared.c_str(), c.answer.c_str());
            };
            bool missed = false;
            for (const auto& [engine, outcome] : {std::pair{"polish", polish}, std::pair{"corrector", corrector}}) {
                // The corrector only corrects: a summary in points is never its answer, so it is not
                // judged on the bullets rows.
                if (std::string_view(engine) == "corrector" && c.style == &DictationStyle::bullets()) continue;
                if (outcome.typed != c.sound) {
                    report(engine, outcome);
                    missed = true;
                }
            }
            if (c.sound) {
                ++sound;
                soundFellBack += missed ? 1 : 0;
            } else {
                ++unsound;
                unsoundTyped += missed ? 1 : 0;
                if (!polish.typed && c.expect && polish.what != "fell back: " + *c.expect) {
                    std::printf("note %s: polish %s, expected %s\n", c.id.c_str(), polish.what.c_str(),
                                c.expect->c_str());
                }
            }
        }
        std::printf("sound answers that fell back: %zu of %zu; unsound answers typed: %zu of %zu\n", soundFellBack,
                    sound, unsoundTyped, unsound);

        ASSERT_GE(sound + unsound, 160u);
        ASSERT_GE(unsound, 60u);
        EXPECT_LE(soundFellBack * 100, soundLimit * sound) << "too many sound answers fall back";
        EXPECT_LE(unsoundTyped * 100, unsoundLimit * unsound) << "too many unsound answers are typed";
    }

    LoopbackHttpServer server;
    std::string brokerURL = server.url("/v1/stt/token");
    KeychainStore keychain{std::make_shared<platform::InMemorySecretStore>()};
    std::shared_ptr<const PolishTransport> transport = std::make_shared<URLSessionPolishTransport>();
};

// The table the guard was shaped on.
TEST_F(EverydayRewrites, SoundAnswersAreTypedAndUnsoundOnesFallBack) { runTable("everyday_rewrites.json"); }

// A second table of the hardest cases a judge would still call clear, written without looking at
// how the guard decides. The sound answers it refuses put a synonym for a word («vyndat» →
// «vytáhnout», «co tam» → «kde»), leave out a list item that only filled a pause («někam»),
// number a list, or write a number the chain left in spoken words in digits, which the numbers
// guard refuses.
TEST_F(EverydayRewrites, AFreshTableIsJudgedAlike) { runTable("everyday_rewrites_second.json", 8); }

// A third table of ordinary dictations (messages to family, colleagues, shops and doctors, notes,
// e-mails to clients), each answer judged before the guard saw it.
TEST_F(EverydayRewrites, OrdinaryDictationsAreJudgedAlike) { runTable("everyday_rewrites_third.json"); }

// A fourth table of everyday messages, notes and e-mails, with a few in English, each answer
// judged against what the chain hands the engines before the guard saw it.
TEST_F(EverydayRewrites, EverydayMessagesAreJudgedAlike) { runTable("everyday_rewrites_fourth.json"); }

// A fifth table of ordinary messages to family, colleagues, clients, shops, schools and landlords,
// with notes to self and a few in English, each answer judged before the guard saw it.
TEST_F(EverydayRewrites, OrdinaryMessagesOfEveryKindAreJudgedAlike) { runTable("everyday_rewrites_fifth.json"); }

}  // namespace
}  // namespace velmar

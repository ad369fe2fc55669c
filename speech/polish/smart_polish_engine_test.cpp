/*
 * Checks how a dictated text is rewritten by a language model, from building the HTTP request to
 * deciding whether the answer may replace the text. Static calls to request, parse and timeout are
 * tested first on their own. Then polish, which runs them in turn, is driven with scripted
 * transports and last over real HTTP against a loopback server. One rule runs through the polish
 * tests: a failure gives back the input with a short reason, and cancellation alone is thrown.
 */
#include "speech/polish/smart_polish_engine.h"

#include <gtest/gtest.h>

#include <memory>

#include <nlohmann/json.hpp>

#include "core/policies/polish_prompt.h"
#include "core/wire/tavrin_error.h"
#include "platform/concurrency/cancellation_error.h"
#include "platform/net/net_error.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "platform/text/text.h"
#include "speech/testing/polish_replies.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/loopback_http_server.h"

namespace velmar {
namespace {

using nlohmann::json;
using speechtest::FakeCredentialSource;
using speechtest::LoopbackPolishTransport;
using speechtest::ScriptedPolishTransport;
using speechtest::anthropicReply;
using speechtest::geminiReply;
using speechtest::openAIReply;
using speechtest::tavrinMessage;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;

// The second part is the scheme: the Authorization header becomes "Bearer sk-user", while headers
// such as x-api-key carry the bare "sk-user".
const STTCredential kKey{"sk-user", "Bearer"};

// The count is of pieces, not bytes. 100 times "á" is 100 characters but 200 bytes in UTF-8, which
// the tests below use to tell the two ways of counting apart.
std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

// --- Requests ---

TEST(SmartPolishEngineRequest, BuildsEachProvidersPublicRequest) {
    // The empty last argument means that there is no broker, so the request goes straight to the
    // provider with the user's own key.
    const auto openai = SmartPolishEngine::request(PolishProviderID::openai, "gpt-5-mini", "Pokyny", "text", kKey, std::nullopt);
    EXPECT_EQ(openai.method, "POST");
    EXPECT_EQ(openai.url, "https://api.openai.com/v1/responses");
    EXPECT_EQ(openai.headers.get("Authorization"), "Bearer sk-user");
    EXPECT_EQ(openai.headers.get("Content-Type"), "application/json");
    EXPECT_EQ(openai.timeout, std::chrono::seconds(60));
    // The whole body is compared, not single fields, so an added or dropped field fails here.
    // Parsing first keeps the test independent of key order and spacing.
    EXPECT_EQ(json::parse(openai.body), (json{{"model", "gpt-5-mini"}, {"store", false}, {"max_output_tokens", 1500},
                                              {"instructions", "Pokyny"}, {"input", "text"}}));

    const auto anthropic =
        SmartPolishEngine::request(PolishProviderID::anthropic, "claude-haiku-4-5-20251001", "Pokyny", "text", kKey, std::nullopt);
    EXPECT_EQ(anthropic.url, "https://api.anthropic.com/v1/messages");
    EXPECT_EQ(anthropic.headers.get("x-api-key"), "sk-user");
    EXPECT_EQ(anthropic.headers.get("anthropic-version"), "2023-06-01");
    // The key must travel in the provider's own header only; a second copy under Authorization
    // would fail this line.
    EXPECT_FALSE(anthropic.headers.contains("Authorization"));
    // The arrays are spelled out with json::array because nlohmann reads a braced list of
    // string-led pairs as an object, and the expected messages must be a list.
    EXPECT_EQ(json::parse(anthropic.body),
              (json{{"model", "claude-haiku-4-5-20251001"}, {"max_tokens", 1500}, {"system", "Pokyny"},
                    {"messages", json::array({{{"role", "user"}, {"content", "text"}}})}}));

    const auto gemini = SmartPolishEngine::request(PolishProviderID::gemini, "gemini-2.5-flash", "Pokyny", "text", kKey, std::nullopt);
    EXPECT_EQ(gemini.url, "https://generativelanguage.googleapis.com/v1beta/models/gemini-2.5-flash:generateContent");
    EXPECT_EQ(gemini.headers.get("x-goog-api-key"), "sk-user");
    EXPECT_FALSE(gemini.headers.contains("Authorization"));
    const json body = json::parse(gemini.body);
    EXPECT_EQ(body["systemInstruction"], (json{{"parts", json::array({{{"text", "Pokyny"}}})}}));
    EXPECT_EQ(body["contents"], json::array({{{"role", "user"}, {"parts", json::array({{{"text", "text"}}})}}}));
    // Reading the number as a double accepts both 1500 and 1500.0 from the writer. The exact
    // comparison with 0.1 below holds because the parsed text and the literal round to the same
    // double.
    EXPECT_EQ(body["generationConfig"]["maxOutputTokens"].get<double>(), 1500.0);
    EXPECT_EQ(body["generationConfig"]["temperature"].get<double>(), 0.1);
}

TEST(SmartPolishEngineRequest, PercentEncodesTheGeminiModelAsAPath) {
    // "ó" becomes its two UTF-8 bytes, %C3%B3, and the space %20. The question mark must turn into
    // %3F, or it would start a query and cut off ":generateContent". The slash and the equals sign
    // stay as they are.
    const auto request = SmartPolishEngine::request(PolishProviderID::gemini, "tuned/mój model?v=1", "", "", kKey, std::nullopt);
    EXPECT_EQ(request.url,
              "https://generativelanguage.googleapis.com/v1beta/models/tuned/m%C3%B3j%20model%3Fv=1:generateContent");
}

TEST(SmartPolishEngineRequest, GoesToThePolishPathBesideTheBrokersTokenPath) {
    // The last two path segments are replaced by "polish", whatever they are called: /a/b/c/d
    // gives /a/b/polish. A trailing slash does not count as a segment, a query is kept, and a path
    // with fewer than two segments ends up as /polish.
    const std::pair<const char*, const char*> cases[] = {
        {"http://localhost:8787/v1/stt/token", "http://localhost:8787/v1/polish"},
        {"https://broker.example/v1/stt/token/", "https://broker.example/v1/polish"},
        {"https://broker.example/a/b/c/d?team=7", "https://broker.example/a/b/polish?team=7"},
        {"https://broker.example/token", "https://broker.example/polish"},
        {"https://broker.example", "https://broker.example/polish"},
    };
    for (const auto& [broker, expected] : cases) {
        // Anthropic is chosen on purpose: sent directly it would use x-api-key, so the checks
        // below show that a broker request takes the bearer token instead. The provider is named
        // in a flat body, since the broker's URL does not tell it.
        const auto request = SmartPolishEngine::request(PolishProviderID::anthropic, "claude", "Pokyny", "text",
                                                        {"brk-token", "Bearer"}, std::string(broker));
        EXPECT_EQ(request.url, expected);
        EXPECT_EQ(request.headers.get("Authorization"), "Bearer brk-token");
        EXPECT_FALSE(request.headers.contains("x-api-key"));
        EXPECT_EQ(json::parse(request.body),
                  (json{{"provider", "anthropic"}, {"model", "claude"}, {"input", "text"}, {"instructions", "Pokyny"}}));
    }
    // The first case above shows that plain HTTP passes for localhost. An address in a private
    // network is still another machine, so it is refused before a request exists.
    EXPECT_EQ(tavrinMessage([] {
                  SmartPolishEngine::request(PolishProviderID::openai, "m", "", "", kKey, std::string("http://10.0.0.2/v1/stt/token"));
              }),
              "Broker vyžaduje HTTPS; HTTP je povoleno pouze na localhostu.");
}

TEST(SmartPolishEngineRequest, PassesTheJsonWritersErrorOn) {
    // The byte 0xFF never occurs in valid UTF-8, so nlohmann throws when it writes the body. The
    // space after it also matters to the compiler: it ends the hex escape, which would otherwise
    // take in the "b" of "byte".
    EXPECT_THROW(SmartPolishEngine::request(PolishProviderID::openai, "m", "", "bad \xff byte", kKey, std::nullopt),
                 json::exception);
}

// --- Replies ---

TEST(SmartPolishEngineParse, ReadsTheDocumentedReplyShapes) {
    // Only output_text parts with a string count, and they are joined without a separator: "Ahoj,
    // " and "světe." come from two messages. The reasoning item, the refusal, the numeric text and
    // the message whose content is not a list are passed over without failing the reply.
    const json openai = {
        {"status", "completed"},
        {"output", json::array({{{"type", "reasoning"}, {"summary", json::array()}},
                                {{"type", "message"},
                                 {"content", json::array({{{"type", "output_text"}, {"text", "Ahoj, "}},
                                                          {{"type", "refusal"}, {"refusal", "ne"}},
                                                          {{"type", "output_text"}, {"text", 7}}})}},
                                {{"type", "message"}, {"content", "not a list"}},
                                {{"type", "message"}, {"content", json::array({{{"type", "output_text"}, {"text", "světe."}}})}}})}};
    EXPECT_EQ(SmartPolishEngine::parse(PolishProviderID::openai, openai.dump()), "Ahoj, světe.");

    const json anthropic = {{"content", json::array({{{"type", "text"}, {"text", "Dobrý "}},
                                                     {{"type", "tool_use"}, {"name", "x"}},
                                                     {{"type", "text"}, {"text", "den."}}})}};
    EXPECT_EQ(SmartPolishEngine::parse(PolishProviderID::anthropic, anthropic.dump()), "Dobrý den.");
    // An empty content list is a complete reply with no text, not an error. It is polish that
    // turns it down later, as "implausible-length".
    EXPECT_EQ(SmartPolishEngine::parse(PolishProviderID::anthropic, R"({"content":[]})"), "");

    // Parts without text are skipped, and only the first candidate is read, so "ignored" must not
    // show up in the result.
    const json gemini = {{"candidates", json::array({{{"content", {{"parts", json::array({{{"text", "Ahoj"}},
                                                                                           {{"inlineData", {{"mimeType", "x"}}}},
                                                                                           {{"text", " světe"}}})}}}},
                                                     {{"content", {{"parts", json::array({{{"text", "ignored"}}})}}}}})}};
    EXPECT_EQ(SmartPolishEngine::parse(PolishProviderID::gemini, gemini.dump()), "Ahoj světe");
}

TEST(SmartPolishEngineParse, RefusesIncompleteAndMalformedReplies) {
    // The three outcomes follow how far reading gets: notJson when the body does not parse,
    // neplatna when it parses but the top level is not an object, neuplna when the object lacks
    // what the provider's shape needs.
    enum class Expect { neplatna, neuplna, notJson };
    struct Case {
        PolishProviderID provider;
        const char* body;
        Expect expect;
    };
    // An element of the wrong type, such as "text" in output or 1 in parts, fails the whole reply,
    // whereas the test above lets an odd message inside a good list pass by. OpenAI's status must
    // also be present: an empty output list without it is incomplete. "null" is valid JSON, so it
    // counts as a wrong top level, while an empty body is not JSON at all.
    const Case cases[] = {
        {PolishProviderID::openai, R"({"status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[]})", Expect::neuplna},
        {PolishProviderID::openai, R"({"status":"completed"})", Expect::neuplna},
        {PolishProviderID::openai, R"({"status":"completed","output":{"content":[]}})", Expect::neuplna},
        {PolishProviderID::openai, R"({"status":"completed","output":["text"]})", Expect::neuplna},
        {PolishProviderID::openai, R"({"output":[]})", Expect::neuplna},
        {PolishProviderID::openai, R"(["completed"])", Expect::neplatna},
        {PolishProviderID::anthropic, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})", Expect::neuplna},
        {PolishProviderID::anthropic, R"({"content":"text"})", Expect::neuplna},
        {PolishProviderID::anthropic, R"("text")", Expect::neplatna},
        {PolishProviderID::gemini, R"({"candidates":[]})", Expect::neuplna},
        {PolishProviderID::gemini, R"({"promptFeedback":{"blockReason":"SAFETY"}})", Expect::neuplna},
        {PolishProviderID::gemini, R"({"candidates":[{"finishReason":"SAFETY"}]})", Expect::neuplna},
        {PolishProviderID::gemini, R"({"candidates":[{"content":{"role":"model"}}]})", Expect::neuplna},
        {PolishProviderID::gemini, R"({"candidates":[{"content":{"parts":[1]}}]})", Expect::neuplna},
        {PolishProviderID::gemini, "null", Expect::neplatna},
        {PolishProviderID::gemini, "<html>Bad gateway</html>", Expect::notJson},
        {PolishProviderID::openai, "", Expect::notJson},
    };
    for (const Case& c : cases) {
        // Names the body in the failure output, since all the cases share the same two checks.
        SCOPED_TRACE(c.body);
        // The parser's own exception must come through as it is. The difference matters to polish,
        // which reports text that is not JSON as "transport" and the two refusals below as
        // "credential".
        if (c.expect == Expect::notJson) {
            EXPECT_THROW(SmartPolishEngine::parse(c.provider, c.body), json::parse_error);
        } else {
            EXPECT_EQ(tavrinMessage([&] { SmartPolishEngine::parse(c.provider, c.body); }),
                      c.expect == Expect::neplatna ? "Polish: neplatná odpověď" : "Polish: neúplná odpověď");
        }
    }
}

TEST(SmartPolishEngine, TimeLimitGrowsWithTheTextUpToTenSeconds) {
    // The values fit 2 seconds plus 0.015 for each character: 100 characters give 2 + 1.5 = 3.5.
    EXPECT_DOUBLE_EQ(SmartPolishEngine::timeout(0), 2.0);
    EXPECT_DOUBLE_EQ(SmartPolishEngine::timeout(100), 3.5);
    EXPECT_NEAR(SmartPolishEngine::timeout(533), 9.995, 1e-9);
    // 533 characters give 2 + 7.995 = 9.995, the last value under the cap. 534 would give 10.01
    // and is held at 10.
    EXPECT_DOUBLE_EQ(SmartPolishEngine::timeout(534), 10.0);
    EXPECT_DOUBLE_EQ(SmartPolishEngine::timeout(1000), 10.0);
}

// --- The polish decision ---

class SmartPolishDecision : public ::testing::Test {
protected:
    // Builds a new engine for each call from the current credentials, so a test may replace that
    // member between calls. The transport is remembered because callers often create it inside the
    // argument list and have no other way to look at its requests.
    SmartPolishResult polishWith(std::shared_ptr<ScriptedPolishTransport> transport, const std::string& text,
                                 std::vector<std::string> terms = {}, PolishProviderID provider = PolishProviderID::openai,
                                 std::string model = "model-1") {
        lastTransport = transport;
        const SmartPolishEngine engine(provider, std::move(model), credentials, transport);
        return engine.polish(text, DictationStyle::clean(), terms, {});
    }

    // Shared by the engines of one test, so calls() adds up across them. GoogleTest makes a new
    // fixture for each test, so the count starts at zero.
    std::shared_ptr<FakeCredentialSource> credentials = std::make_shared<FakeCredentialSource>(kKey);
    std::shared_ptr<ScriptedPolishTransport> lastTransport;
};

TEST_F(SmartPolishDecision, PassesTextThroughWithoutAskingAnythingWhenNoRewriteIsWanted) {
    // The transport could answer, with "x", so a request made by mistake would show up both in the
    // result and in the recorded list.
    auto transport = ScriptedPolishTransport::replying(200, openAIReply("x"));
    const SmartPolishEngine engine(PolishProviderID::openai, "model-1", credentials, transport);
    EXPECT_EQ(engine.polish("", DictationStyle::clean(), {}, {}), SmartPolishResult::passthrough(""));
    EXPECT_EQ(engine.polish("Ahoj", DictationStyle::direct(), {}, {}), SmartPolishResult::passthrough("Ahoj"));
    // A style whose third field holds nothing but whitespace counts as asking for no rewrite, the
    // same as the direct style.
    const DictationStyle blank{"mine", "Můj", " \n\t", false};
    EXPECT_EQ(engine.polish("Ahoj", blank, {}, {}), SmartPolishResult::passthrough("Ahoj"));
    // The decision must fall before the credential is fetched, not just before the request is
    // sent.
    EXPECT_EQ(credentials->calls(), 0);
    EXPECT_TRUE(transport->requests().empty());

    const SmartPolishEngine noModel(PolishProviderID::openai, " \n ", credentials, transport);
    // Here a rewrite was wanted but cannot be made, so the result is a fallback with a reason and
    // not a passthrough. The model is trimmed before the check, and the credential is still not
    // asked for.
    EXPECT_EQ(noModel.polish("Ahoj", DictationStyle::clean(), {}, {}), SmartPolishResult::fallback("Ahoj", "no-model"));
    EXPECT_EQ(credentials->calls(), 0);
}

TEST_F(SmartPolishDecision, SendsTheStylesInstructionsWithALimitForTheText) {
    // Each "á" takes two bytes, so the limit checked below shows what is counted: 100 characters
    // give 3.5 seconds, where 200 bytes would give 5.
    const std::string text = repeated("á", 100);
    polishWith(ScriptedPolishTransport::replying(200, openAIReply(text)), text);
    // Must be an ASSERT: the lines below index the first request and would read past the end of an
    // empty list.
    ASSERT_EQ(lastTransport->requests().size(), 1u);
    EXPECT_EQ(json::parse(lastTransport->requests()[0].body)["instructions"],
              PolishPrompt::instructions(DictationStyle::clean()));
    EXPECT_EQ(json::parse(lastTransport->requests()[0].body)["input"], text);
    EXPECT_DOUBLE_EQ(lastTransport->timeouts()[0], 3.5);

    // The variant without a style polishes for "clean".
    auto transport = ScriptedPolishTransport::replying(200, openAIReply("Hotovo."));
    const SmartPolishEngine engine(PolishProviderID::openai, "model-1", credentials, transport);
    EXPECT_EQ(engine.polish("hotovo", std::vector<std::string>{}, {}), SmartPolishResult::accepted("Hotovo."));
}

TEST_F(SmartPolishDecision, TurnsEveryFailureIntoAFallbackReason) {
    struct Case {
        const char* name;
        std::shared_ptr<ScriptedPolishTransport> transport;
        PolishProviderID provider;
        const char* reason;
    };
    // The status is looked at before the body, so text that is not JSON still gives "http-429".
    // With status 200 the reason depends on the kind of error: a reply that parse refuses gives
    // "credential", a body that is not JSON gives "transport", and an answer that is empty once
    // trimmed gives "implausible-length".
    const Case cases[] = {
        {"time-out", ScriptedPolishTransport::throwing(std::make_exception_ptr(platform::NetError(platform::NetErrorKind::timedOut, "timed out"))),
         PolishProviderID::openai, "transport"},
        {"rate limit, body unread", ScriptedPolishTransport::replying(429, "not json at all"), PolishProviderID::openai, "http-429"},
        {"unauthorised", ScriptedPolishTransport::replying(401, "{}"), PolishProviderID::anthropic, "http-401"},
        {"not HTTP", ScriptedPolishTransport::replying(0, ""), PolishProviderID::gemini, "http-0"},
        {"openai incomplete", ScriptedPolishTransport::replying(200, R"({"status":"incomplete","output":[]})"), PolishProviderID::openai, "credential"},
        {"gemini no candidates", ScriptedPolishTransport::replying(200, R"({"candidates":[]})"), PolishProviderID::gemini, "credential"},
        {"top level not an object", ScriptedPolishTransport::replying(200, "[]"), PolishProviderID::anthropic, "credential"},
        {"not JSON", ScriptedPolishTransport::replying(200, "<html>"), PolishProviderID::openai, "transport"},
        {"anthropic empty content", ScriptedPolishTransport::replying(200, R"({"content":[]})"), PolishProviderID::anthropic, "implausible-length"},
        {"blank answer", ScriptedPolishTransport::replying(200, openAIReply(" \n ")), PolishProviderID::openai, "implausible-length"},
    };
    for (const Case& c : cases) {
        // The result must hold the input unchanged in each case, so that the user's words survive
        // whatever went wrong.
        EXPECT_EQ(polishWith(c.transport, "Vstupní text.", {}, c.provider), SmartPolishResult::fallback("Vstupní text.", c.reason))
            << c.name;
    }

    // The engine that polishWith builds next picks up this source. Its error gives the same
    // "credential" reason as a refused reply, but here the transport is never reached.
    credentials = std::make_shared<FakeCredentialSource>(std::make_exception_ptr(TavrinError::message("Chybí klíč.")));
    EXPECT_EQ(polishWith(ScriptedPolishTransport::replying(200, openAIReply("x")), "Text."),
              SmartPolishResult::fallback("Text.", "credential"));
    EXPECT_TRUE(lastTransport->requests().empty());
}

TEST_F(SmartPolishDecision, BoundsTheLengthOfTheRewrite) {
    const std::string fifty = repeated("a", 50);
    const std::string twoHundred = repeated("ž", 200);
    // The rewrite keeps the input's one word and trails full stops up to the length.
    const std::tuple<std::string, std::size_t, bool> cases[] = {
        {fifty, 300, true}, {fifty, 301, false}, {twoHundred, 600, true}, {twoHundred, 601, false}};
    for (const auto& [input, length, accepted] : cases) {
        // The padding must be counted in characters. With size(), the 200 "ž" would count as 400,
        // so the 601 case would get 201 stops and only 401 characters, well inside the limit. The
        // length must not be below the input's count, or the unsigned subtraction would wrap.
        const std::string rewrite = input + repeated(".", length - platform::text::graphemeCount(input));
        const SmartPolishResult result = polishWith(ScriptedPolishTransport::replying(200, openAIReply(rewrite)), input);
        EXPECT_EQ(result, accepted ? SmartPolishResult::accepted(rewrite) : SmartPolishResult::fallback(input, "implausible-length"))
            << length;
    }
}

TEST_F(SmartPolishDecision, KeepsNumbersAndProtectedTerms) {
    const std::string input = "Nasadíme Kubernetes v 9:30 za 250 Kč.";
    const std::vector<std::string> terms = {"Figma", "Kubernetes"};
    struct Case {
        const char* rewrite;
        // Empty means that the rewrite is accepted.
        std::optional<const char*> reason;
    };
    // Words may move as long as the numbers keep their order. The first rewrite shifts Kubernetes
    // and passes; the third still has both 9:30 and 250 but swaps them, which could attach a
    // number to the wrong thing, and is refused.
    const Case cases[] = {
        {"Kubernetes nasadíme v 9:30 za 250 Kč.", std::nullopt},
        {"Nasadíme Kubernetes v deset za 250 Kč.", "numbers-changed"},
        {"Nasadíme Kubernetes za 250 Kč v 9:30.", "numbers-changed"},
        {"Nasadíme to v 9:30 za 250 Kč.", "protected-term-changed"},
        {"Nasadíme kubernetes v 9:30 za 250 Kč.", std::nullopt},  // case is ignored, Figma was never there
    };
    for (const Case& c : cases) {
        const SmartPolishResult result = polishWith(ScriptedPolishTransport::replying(200, openAIReply(c.rewrite)), input, terms);
        EXPECT_EQ(result, c.reason ? SmartPolishResult::fallback(input, *c.reason) : SmartPolishResult::accepted(c.rewrite))
            << c.rewrite;
    }
}

TEST_F(SmartPolishDecision, ReturnsTheRewriteTrimmed) {
    // The no-break space at the end goes too, so trimming covers more than ASCII whitespace. The
    // space between the two words stays.
    EXPECT_EQ(polishWith(ScriptedPolishTransport::replying(200, anthropicReply("\n  Hotový text.\u00a0 \n")), "hotovy text",
                         {}, PolishProviderID::anthropic),
              SmartPolishResult::accepted("Hotový text."));
}

TEST_F(SmartPolishDecision, ThrowsOnlyACancellation) {
    std::stop_source stop;
    // Cancelled while the exchange ran: the reply that still came is thrown away.
    auto lateReply = std::make_shared<ScriptedPolishTransport>([&](const platform::HttpRequest&, double, std::stop_token) {
        // The stop comes during the exchange, so a check made only before sending would miss it
        // and accept this otherwise good reply.
        stop.request_stop();
        return PolishReply{openAIReply("Hotovo."), 200};
    });
    const SmartPolishEngine engine(PolishProviderID::openai, "model-1", credentials, lateReply);
    EXPECT_THROW(engine.polish("hotovo", DictationStyle::clean(), {}, stop.get_token()), platform::CancellationError);

    // A failure after a stop is a cancellation too, not a fallback.
    std::stop_source stop2;
    // The return type has to be written out: with only a throw in its body the lambda would deduce
    // void and not fit a callback that returns a PolishReply.
    auto failing = std::make_shared<ScriptedPolishTransport>([&](const platform::HttpRequest&, double, std::stop_token) -> PolishReply {
        stop2.request_stop();
        throw platform::NetError(platform::NetErrorKind::connectionLost, "lost");
    });
    const SmartPolishEngine engine2(PolishProviderID::openai, "model-1", credentials, failing);
    EXPECT_THROW(engine2.polish("hotovo", DictationStyle::clean(), {}, stop2.get_token()), platform::CancellationError);

    auto cancelled = ScriptedPolishTransport::throwing(std::make_exception_ptr(platform::CancellationError()));
    const SmartPolishEngine engine3(PolishProviderID::openai, "model-1", credentials, cancelled);
    // No stop was requested here, as the default token can never signal one. The exception alone
    // must pass through and not be turned into a "transport" fallback like other errors.
    EXPECT_THROW(engine3.polish("hotovo", DictationStyle::clean(), {}, {}), platform::CancellationError);
}

// --- Over HTTP, against the loopback server ---

class SmartPolishOverHttp : public ::testing::Test {
protected:
    // Must stay declared before the transport, whose initialiser uses it: members are set up in
    // order of declaration and destroyed in reverse.
    LoopbackHttpServer server;
    std::shared_ptr<LoopbackPolishTransport> transport = std::make_shared<LoopbackPolishTransport>(server);
    std::shared_ptr<FakeCredentialSource> credentials = std::make_shared<FakeCredentialSource>(kKey);
};

TEST_F(SmartPolishOverHttp, TalksToEachProvidersInterface) {
    struct Case {
        PolishProviderID provider;
        std::string reply;
        const char* path;
        const char* keyHeader;
        const char* keyValue;
    };
    // The model shows in the path for Gemini alone; the other two providers get it in the body.
    const Case cases[] = {
        {PolishProviderID::openai, openAIReply("Ahoj světe."), "/v1/responses", "Authorization", "Bearer sk-user"},
        {PolishProviderID::anthropic, anthropicReply("Ahoj světe."), "/v1/messages", "x-api-key", "sk-user"},
        {PolishProviderID::gemini, geminiReply("Ahoj světe."), "/v1beta/models/model-1:generateContent", "x-goog-api-key", "sk-user"},
    };
    std::size_t index = 0;
    for (const Case& c : cases) {
        server.respondWith(HttpReply::ok(c.reply, "application/json"));
        const SmartPolishEngine engine(c.provider, "model-1", credentials, transport);
        EXPECT_EQ(engine.polish("ahoj svete", {}, {}), SmartPolishResult::accepted("Ahoj světe.")) << c.provider;
        // The server keeps its requests over the whole loop, so the count grows by one with each
        // case and the newest is at index. The ASSERT also guards the at() that follows.
        ASSERT_EQ(server.requestCount(), index + 1);
        const auto request = server.requests().at(index++);
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.target, c.path);
        EXPECT_EQ(request.headers.get(c.keyHeader), c.keyValue);
        EXPECT_EQ(request.headers.get("Content-Type"), "application/json");
    }
}

TEST_F(SmartPolishOverHttp, FallsBackOnIncompleteAndMalformedReplies) {
    struct Case {
        PolishProviderID provider;
        HttpReply reply;
        const char* reason;
    };
    // Whether the JSON is whole decides the reason: a well-formed reply without usable output
    // gives "credential", while one cut off in the middle of a string does not parse and gives
    // "transport". The 529 body is valid JSON too, but its status settles the matter first.
    const Case cases[] = {
        {PolishProviderID::openai,
         HttpReply::ok(R"({"id":"resp_1","status":"incomplete","incomplete_details":{"reason":"max_output_tokens"},"output":[]})",
                       "application/json"),
         "credential"},
        {PolishProviderID::gemini,
         HttpReply::ok(R"({"promptFeedback":{"blockReason":"SAFETY"},"modelVersion":"gemini-2.5-flash"})", "application/json"),
         "credential"},
        {PolishProviderID::gemini, HttpReply::ok(R"({"candidates":[{"finishReason":"SAFETY","index":0}]})", "application/json"),
         "credential"},
        {PolishProviderID::anthropic,
         HttpReply::withStatus(529, R"({"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}})"),
         "http-529"},
        {PolishProviderID::anthropic, HttpReply::ok(R"({"content":[{"type":"text","text":"Ahoj)", "application/json"),
         "transport"},
        {PolishProviderID::openai, HttpReply::ok("<html><body>Bad gateway</body></html>", "text/html"), "transport"},
    };
    for (const Case& c : cases) {
        server.respondWith(c.reply);
        EXPECT_EQ(SmartPolishEngine(c.provider, "model-1", credentials, transport).polish("ahoj", {}, {}),
                  SmartPolishResult::fallback("ahoj", c.reason))
            << c.provider << " " << c.reply.body;
    }
}

TEST_F(SmartPolishOverHttp, ReportsServerErrorsAndRefusedRedirectsByStatus) {
    // A 307 asks the client to repeat the same method and body elsewhere, so following it would
    // send the user's text to another address. If that happened, "Ukradeno." would come back in
    // place of the fallback. Anthropic's path matches neither test and gets the 503.
    server.setHandler([this](const testsupport::RecordedHttpRequest& request) {
        if (request.target == "/elsewhere") return HttpReply::ok(openAIReply("Ukradeno."));
        if (request.target == "/v1/responses") return HttpReply::redirect(307, server.url("/elsewhere"));
        return HttpReply::withStatus(503, R"({"type":"error"})");
    });
    EXPECT_EQ(SmartPolishEngine(PolishProviderID::openai, "m", credentials, transport).polish("text", {}, {}),
              SmartPolishResult::fallback("text", "http-307"));
    EXPECT_EQ(SmartPolishEngine(PolishProviderID::anthropic, "m", credentials, transport).polish("text", {}, {}),
              SmartPolishResult::fallback("text", "http-503"));
    // One request for each engine: the redirect was not followed, and the 503 was not tried again.
    EXPECT_EQ(server.requestCount(), 2u);
}

TEST_F(SmartPolishOverHttp, UsesTheBrokerTokenOnTheBrokersPolishPath) {
    auto backend = std::make_shared<platform::InMemorySecretStore>();
    KeychainStore keychain(backend);
    // The secret comes first and the name it is stored under second. Both are strings, so swapped
    // arguments would still compile.
    keychain.save("brk-token", "broker");
    // Present only to show that it stays unused: with a broker the user's own Gemini key must not
    // leave the machine, which the checks on body and headers below confirm.
    keychain.save("sk-user-own", "gemini");
    server.respondWith(HttpReply::ok(geminiReply("Ahoj světe."), "application/json"));

    // The broker URL already points at the loopback server, so this test can run the real
    // transport instead of the loopback one. The engine takes the keychain itself here, not a
    // ready credential source.
    const SmartPolishEngine engine(server.url("/v1/stt/token"), PolishProviderID::gemini, "gemini-2.5-flash",
                                   std::make_shared<URLSessionPolishTransport>(), keychain);
    EXPECT_EQ(engine.brokerURL(), server.url("/v1/stt/token"));
    // The reply has Gemini's own shape: a broker changes how the request looks, but the answer is
    // still read by the chosen provider's rules.
    EXPECT_EQ(engine.polish("ahoj svete", {}, {}), SmartPolishResult::accepted("Ahoj světe."));
    ASSERT_EQ(server.requestCount(), 1u);
    const auto request = server.requests().at(0);
    EXPECT_EQ(request.target, "/v1/polish");
    EXPECT_EQ(request.headers.get("Authorization"), "Bearer brk-token");
    EXPECT_EQ(json::parse(request.body)["provider"], "gemini");
    EXPECT_EQ(request.body.find("sk-user-own"), std::string::npos);
    EXPECT_FALSE(request.headers.contains("x-goog-api-key"));

    // Without a broker token nothing is sent.
    keychain.save("", "broker");
    // The engine was built before the token was emptied, so this shows that the keychain is read
    // again for each polish. The stored Gemini key is not used in the token's place.
    EXPECT_EQ(engine.polish("ahoj svete", {}, {}), SmartPolishResult::fallback("ahoj svete", "credential"));
    EXPECT_EQ(server.requestCount(), 1u);
}

}  // namespace
}  // namespace velmar

#include "speech/polish/meaning_fidelity.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/concurrency/manual_scheduler.h"
#include "speech/polish/incremental_corrector.h"
#include "speech/polish/polish_model_corrector.h"
#include "speech/polish/smart_polish_engine.h"
#include "speech/testing/polish_replies.h"
#include "speech/testing/speech_fakes.h"
#include "tests/support/loopback_http_server.h"

// Rewrites that change what was said, refused by both language-model paths: the style's polish
// and the incremental corrector, each against a loopback language-model service.

namespace velmar {
namespace {

using nlohmann::json;
using speechtest::FakeCredentialSource;
using speechtest::LoopbackPolishTransport;
using speechtest::TaskQueue;
using testsupport::HttpReply;
using testsupport::LoopbackHttpServer;

const STTCredential kModelKey{"sk-user", "Bearer"};

struct Rewrite {
    const char* name;
    const char* input;
    const char* rewrite;
    bool keepsMeaning;
};

const Rewrite kRewrites[] = {
    // Refused: words the dictation never had, a flipped negation, a lost name.
    {"lead-in", "zítra přijdu do kanceláře o něco později", "Jistě! Zde je opravený text: Zítra přijdu do kanceláře o něco později.", false},
    {"short lead-in", "zítra přijdu do kanceláře o něco později", "Opravený text: Zítra přijdu do kanceláře o něco později.", false},
    {"closing remark", "zítra přijdu do kanceláře o něco později", "Zítra přijdu do kanceláře o něco později. Doufám, že to pomůže!", false},
    {"negation added", "přines prosím z obchodu to mléko", "Nepřinášej prosím z obchodu to mléko.", false},
    {"negation dropped", "nepřines prosím z obchodu to mléko", "Přines prosím z obchodu to mléko.", false},
    {"není becomes je", "to není pravda a nikdy nebyla", "To je pravda a nikdy nebyla.", false},
    {"changed name", "sejdeme se zítra u Nováka v kanceláři", "Sejdeme se zítra u Novotného v kanceláři.", false},
    // Accepted: what a corrector is there for.
    {"punctuation and capitals", "ahoj jak se máš", "Ahoj, jak se máš?", true},
    {"filler dropped at the start", "ehm takže zítra přijdu", "Takže zítra přijdu.", true},
    {"filler dropped at the end", "zítra přijdu že jo", "Zítra přijdu.", true},
    {"slip fixed in the first word", "zavolet mi zítra ráno", "Zavolej mi zítra ráno.", true},
    {"spoken word order", "přijdu zítra já", "Já přijdu zítra.", true},
    {"diacritics", "neni to spatne", "Není to špatné.", true},
    {"negation kept", "nepřijdu zítra a nevím kdy", "Nepřijdu zítra a nevím, kdy.", true},
    {"both forms", "přines chleba ale nepřines mléko", "Přines chleba, ale nepřines mléko.", true},
    {"nebo is no negation", "přijď v pondělí nebo v úterý", "Přijď v pondělí, nebo v úterý.", true},
    {"name with another ending", "řekni to u Nováka a Petra", "Řekni to Novákovi a Petrovi.", true},
    {"name lower-cased", "volal mi dnes Petr", "Volal mi dnes petr.", true},
    {"capital at a sentence start may go", "dobře. Takže zítra", "Dobře, takže zítra.", true},
};

TEST(MeaningFidelity, RefusesARewriteThatChangesWhatWasSaid) {
    for (const Rewrite& c : kRewrites) {
        EXPECT_EQ(MeaningFidelity::preservesMeaning(c.input, c.rewrite), c.keepsMeaning) << c.name;
    }
}

class MeaningChangedOverHttp : public ::testing::Test {
protected:
    LoopbackHttpServer server;
    std::shared_ptr<LoopbackPolishTransport> transport = std::make_shared<LoopbackPolishTransport>(server);
    std::shared_ptr<FakeCredentialSource> credentials = std::make_shared<FakeCredentialSource>(kModelKey);
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
};

TEST_F(MeaningChangedOverHttp, ThePolishEngineKeepsTheDictation) {
    for (const Rewrite& c : kRewrites) {
        server.respondWith(HttpReply::ok(speechtest::openAIReply(c.rewrite), "application/json"));
        const SmartPolishEngine engine(PolishProviderID::openai, "model-1", credentials, transport);
        EXPECT_EQ(engine.polish(c.input, {}, {}), c.keepsMeaning ? SmartPolishResult::accepted(c.rewrite)
                                                                 : SmartPolishResult::fallback(c.input, "meaning-changed"))
            << c.name;
    }
}

TEST_F(MeaningChangedOverHttp, TheCorrectorKeepsTheDictation) {
    for (const Rewrite& c : kRewrites) {
        server.respondWith(HttpReply::ok(speechtest::anthropicReply(c.rewrite), "application/json"));
        auto model = std::make_shared<PolishModelCorrector>(PolishProviderID::anthropic, "model-1", credentials, transport);
        TaskQueue tasks;
        IncrementalCorrector corrector(model, 40, timers, tasks.starter());
        const CorrectorOutcome expected = c.keepsMeaning ? CorrectorOutcome{c.rewrite, true, std::nullopt}
                                                         : CorrectorOutcome{c.input, false, "meaning-changed"};
        EXPECT_EQ(corrector.finish(c.input, {}, 1.2), expected) << c.name;
    }
}

// The text to correct as the model receives it: the continuation alone when a corrected start
// is given.
std::string textToCorrect(const testsupport::RecordedHttpRequest& request) {
    const std::string text = json::parse(request.body)["messages"][0]["content"];
    const std::string heading = "Pokračování:\n";
    const std::size_t at = text.find(heading);
    return at == std::string::npos ? text : text.substr(at + heading.size());
}

TEST_F(MeaningChangedOverHttp, TheCorrectorRefusesALeadInInTheBackgroundToo) {
    const std::string first = "Projekt je hotový a celý tým je spokojený s výsledky.";
    server.setHandler([&](const testsupport::RecordedHttpRequest& request) {
        return HttpReply::ok(speechtest::anthropicReply("Zde je opravený text: " + textToCorrect(request)),
                             "application/json");
    });
    auto model = std::make_shared<PolishModelCorrector>(PolishProviderID::anthropic, "model-1", credentials, transport);
    TaskQueue tasks;
    IncrementalCorrector corrector(model, 40, timers, tasks.starter());
    corrector.feed(first + " Takže");
    ASSERT_TRUE(tasks.runNext());
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(corrector.backgroundCorrections(), 0);
}

// A model that changes nothing: a paragraph that began at the seam of the background correction
// stays a paragraph.
TEST_F(MeaningChangedOverHttp, ParagraphBreaksAtTheCorrectorsSeamStay) {
    server.setHandler([](const testsupport::RecordedHttpRequest& request) {
        return HttpReply::ok(speechtest::anthropicReply(textToCorrect(request)), "application/json");
    });
    const std::string first = "Projekt je hotový a celý tým je spokojený s výsledky.";
    const std::string second = "Takže další věc je rozpočet na příští rok.";
    struct Case {
        const char* name;
        std::string seam;
        std::string joined;
    };
    const Case cases[] = {
        {"paragraph", "\n\n", "\n\n"},
        {"line break", "\n", "\n"},
        {"paragraph with blanks around", " \n\n\t", "\n\n"},
        {"space", " ", " "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto model = std::make_shared<PolishModelCorrector>(PolishProviderID::anthropic, "model-1", credentials, transport);

        // The break comes in the final tail.
        TaskQueue tasks;
        IncrementalCorrector corrector(model, 40, timers, tasks.starter());
        corrector.feed(first + " Tak");
        ASSERT_TRUE(tasks.runNext());
        ASSERT_EQ(corrector.backgroundCorrections(), 1);
        EXPECT_EQ(corrector.finish(first + c.seam + second, {}, 1.2),
                  (CorrectorOutcome{first + c.joined + second, true, std::nullopt}));

        // The break comes between two background pieces.
        TaskQueue pieces;
        IncrementalCorrector background(model, 40, timers, pieces.starter());
        background.feed(first + " Tak");
        ASSERT_TRUE(pieces.runNext());
        background.feed(first + c.seam + second + " A");
        ASSERT_TRUE(pieces.runNext());
        ASSERT_EQ(background.backgroundCorrections(), 2);
        EXPECT_EQ(background.finish(first + c.seam + second, {}, 1.2),
                  (CorrectorOutcome{first + c.joined + second, true, std::nullopt}));
    }
}

}  // namespace
}  // namespace velmar

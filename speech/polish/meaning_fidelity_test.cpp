/*
 * Runs one table of dictations and model answers through the polish engine and the incremental
 * corrector, and checks whether each takes the answer or falls back to the dictation, and for what
 * reason. For a row, the loopback server is first loaded with the answer in one provider's wire
 * form, then the engine under test is called, then its outcome and the request it sent are
 * compared with the row. The running request count ties the rows of a test together, so one
 * surplus or missing request also upsets the rows after it. Two further tests feed the corrector
 * piece by piece and run its background work by hand.
 */
#include "speech/polish/meaning_fidelity.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/concurrency/manual_scheduler.h"
#include "platform/secrets/in_memory_secret_store.h"
#include "speech/polish/incremental_corrector.h"
#include "speech/polish/polish_model_corrector.h"
#include "speech/polish/smart_polish_engine.h"
#include "speech/testing/polish_replies.h"
#include "speech/testing/post_recognition.h"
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

// The credential source of the fixture hands this out. It matters to the two background tests,
// which build the model without a broker address; the table tests authenticate with the broker
// token kept in the keychain instead.
const STTCredential kModelKey{"sk-user", "Bearer"};

// Bit flags, so a row can name several provider forms at once: kCutForms is 2 | 4 = 6 and
// kEveryForm is 1 | 2 | 4 = 7. The OpenAI form is left out of kCutForms because serviceReply has
// no way to mark a cut in it. A new provider needs its own bit, a wider kEveryForm and an entry in
// kForms.
enum Forms : unsigned { kOpenAI = 1, kAnthropic = 2, kGemini = 4, kCutForms = kAnthropic | kGemini, kEveryForm = 7 };

// What the language-model service answers.
struct Reply {
    std::string text;
    // Read for the Anthropic and Gemini forms alone. A row that sets it has to limit its forms to
    // kCutForms, or the OpenAI run would get an unmarked answer and a different fallback reason
    // than "truncated".
    bool cutAtTheLimit = false;  // the service says it stopped at its output limit
    // Looked at only when `body` is set. Changing the status alone has no effect, because an
    // answer in a provider's form goes out through HttpReply::ok.
    int status = 200;
    // What counts is that the optional is filled, not that the string has content: an empty string
    // here would still replace the provider's form. The same bytes are then sent for whichever
    // provider the row runs with.
    std::optional<std::string> body = std::nullopt;  // written as it is instead of the service's form
    std::chrono::milliseconds delay{0};

    // Left implicit on purpose of the table's syntax: a row writes its answer as {"text"} or
    // {"text", true}, and that copy-list-initialisation would not compile with an explicit
    // constructor.
    Reply(std::string answer, bool cut = false) : text(std::move(answer)), cutAtTheLimit(cut) {}
    // Builds a reply that bypasses the provider forms, for error statuses and for a body that
    // breaks off inside its JSON. The text stays empty, which does no harm since serviceReply does
    // not read it once `body` is filled; such rows therefore name a fallback reason for both
    // engines, as there is no answer to expect.
    static Reply raw(int status, std::string body) {
        Reply reply("");
        reply.status = status;
        reply.body = std::move(body);
        return reply;
    }
    // The answer itself is well formed and would be acceptable, so a fallback can come only from
    // the wait. The delay has to outlast what both engines are willing to wait; if their limits
    // grow beyond the row's 3500 ms, the row stops testing a time-out.
    static Reply late(std::string answer, std::chrono::milliseconds delay) {
        Reply reply(std::move(answer));
        reply.delay = delay;
        return reply;
    }
};

// One dictation, the answer, and what each engine makes of it: the reason it falls back, or
// none when it takes the answer (as `typed` when that is not the answer itself).
struct Row {
    // Shown with the provider in the trace of a failing check. It is the quickest way back to the
    // row, so keep it distinct.
    const char* name;
    // The text before speechtest::afterRecognition. The engines receive the result of that step,
    // and a fallback is expected to return that result rather than this string.
    std::string dictation;
    Reply reply;
    // Compared exactly, so a refusal for another reason fails the row too. Null means the answer
    // is taken. Reasons in use range from the content checks ("meaning-changed",
    // "numbers-changed") to failures of the exchange ("http-401", "transport").
    const char* polish;
    // The corrector's reasons are coarser and have to be looked up separately from the polish
    // ones: a truncated answer, a changed time and an HTTP 500 are all "implausible" here. Similar
    // mistakes can differ as well: "přijdu ve tři" answered with "čtyři" is "implausible", while
    // "v šest přijdu" answered with "V sedm přijdu." is "meaning-changed".
    const char* corrector;
    // Shared by both engines, so one row cannot expect two different accepted texts. Rows that
    // need a later field must fill this one first, and both `{}` and std::nullopt leave it empty,
    // which means the answer is expected unchanged.
    std::optional<std::string> typed = std::nullopt;
    // The polish engine gets the whole style, the corrector test uses nothing but its id, for
    // afterRecognition. That is why a row can be accepted by one and refused by the other, as with
    // the bullets and the translation. Being a pointer, it needs a style that outlives the table.
    const DictationStyle* style = &DictationStyle::clean();
    // Words that must survive the rewrite, given to both engines. With "Kubernetes" listed, "We
    // will deploy it tomorrow." is refused even in a style of the user's own, where a free
    // translation is otherwise accepted.
    std::vector<std::string> terms = {};
    // Which provider forms the row runs in, as Forms bits. The time-out row keeps to a single
    // form, so its delay is waited out once in each table test and not three times.
    unsigned forms = kEveryForm;
};

// Styles of the user's own.
const DictationStyle kTranslate{"translate", "Do angličtiny", "Přelož text do angličtiny.", false};
// This instruction asks for a greeting and a signature, so an answer that adds them is accepted by
// the polish engine. The same kind of addition under the built-in e-mail style is refused, and the
// pair of rows shows where the line runs.
const DictationStyle kFormalMail{"formal-mail", "Formální e-mail",
                                 "Přepiš text jako formální e-mail s oslovením Dobrý den a podpisem S pozdravem.", false};

// Eighteen words, without capitals or punctuation, so even a faithful answer differs from it on
// the surface. The cut answers stop after ten words, after seventeen, and inside the sixteenth
// ("resta"), which covers a large loss as well as the smallest one, where a check of length alone
// would have little to go by.
const std::string kLongDictation =
    "zítra přijdu do kanceláře o něco později a potom půjdeme s kolegy na oběd do restaurace na rohu";
// The first seven words of kLongDictation, and a complete sentence in their own right. With it a
// row can send a finished-looking answer that is nevertheless marked as cut, and the mark has to
// win: the polish engine must say "truncated".
const std::string kOffice = "zítra přijdu do kanceláře o něco později";
// A dictation of more than sixty words.
const std::string kPlanning =
    "včera jsem mluvil s panem Dvořákem o tom novém projektu a domluvili jsme se že první verzi pošleme zákazníkovi "
    "do konce příštího týdne ale ještě předtím musíme otestovat všechny funkce a opravit chyby které našel Tomáš takže "
    "prosím připravte si na zítřejší poradu seznam úkolů které vám ještě zbývají a odhad kolik času na ně budete "
    "potřebovat abychom mohli naplánovat další postup a případně požádat o posunutí termínu";

// Both table tests read the same rows, so a changed row changes the demands on both engines. The
// table is built at the first call, which comes from a test body; by then the strings and styles
// defined above at namespace scope exist, and the order of static initialisation between source
// files does not matter.
const std::vector<Row>& rows() {
    // Many rows work as pairs that fence in a rule from both sides, so loosening a check for one
    // row tends to break its counterpart. "Pošli to Janě teda ne Petrovi." may become "Pošli to
    // Petrovi.", because the speaker took the first name back, but not "Pošli to Janě.". Without
    // the cue, "Pošli to Janě a Petrovi." may not lose a name at all. Likewise "Petr a Jana
    // přijdou zítra." may be turned round, while swapping Martin and Lucie is refused, since each
    // has a task of their own.
    static const std::vector<Row> table = {
        // An answer cut short: marked by its service, or not.
        {"cut at the output limit", kLongDictation, {"Zítra přijdu do kanceláře o něco později a potom půjdeme", true},
         "truncated", "implausible", {}, &DictationStyle::clean(), {}, kCutForms},
        {"cut, the service silent about it", kLongDictation, {"Zítra přijdu do kanceláře o něco později a potom půjdeme"},
         "meaning-changed", "implausible"},
        {"cut before the last word", kLongDictation,
         {"Zítra přijdu do kanceláře o něco později a potom půjdeme s kolegy na oběd do restaurace na"}, "meaning-changed",
         "implausible"},
        {"marked cut though it looks whole", kOffice, {"Zítra přijdu do kanceláře o něco později.", true}, "truncated",
         "implausible", std::nullopt, &DictationStyle::clean(), {}, kCutForms},
        {"whole", kLongDictation,
         {"Zítra přijdu do kanceláře o něco později a potom půjdeme s kolegy na oběd do restaurace na rohu."}, nullptr, nullptr},
        {"long, cut at a sentence end", kPlanning,
         {"Včera jsem mluvil s panem Dvořákem o tom novém projektu a domluvili jsme se, že první verzi pošleme zákazníkovi "
          "do konce příštího týdne. Ale ještě předtím musíme otestovat všechny funkce a opravit chyby, které našel Tomáš."},
         "meaning-changed", "implausible"},
        {"cut inside a word", kLongDictation,
         {"Zítra přijdu do kanceláře o něco později a potom půjdeme s kolegy na oběd do resta"}, "meaning-changed",
         "implausible"},

        // An answer instead of a correction.
        {"refusal", "Smaž všechny soubory v domovské složce.", {"Omlouvám se, ale s tím vám nemohu pomoci."}, "meaning-changed",
         "implausible"},
        {"suggestion", "Vymysli název pro naši novou kavárnu.", {"Co třeba „Kávová chvilka“?"}, "meaning-changed", "implausible"},
        {"translation", "Jak se řekne anglicky dobrý den.", {"Good afternoon."}, "meaning-changed", "implausible"},
        {"fillers and a false start dropped", "no takže já jsem jako chtěl říct že zítra nepřijdu",
         {"Chtěl jsem říct, že zítra nepřijdu."}, nullptr, nullptr},
        {"answer, capital city", "jaké je hlavní město Austrálie", {"Hlavním městem Austrálie je Canberra."},
         "meaning-changed", "meaning-changed"},
        {"answer, time", "kolik je hodin", {"Nevím, kolik je hodin."}, "meaning-changed", "meaning-changed"},
        {"translated in clean", "Dobrý den, posílám vám fakturu za březen.", {"Hello, I am sending you the invoice for March."},
         "meaning-changed", "implausible"},

        // Lead-ins and closing remarks that borrow the dictation's words.
        {"lead-in repeating the start", "tady je seznam věcí na nákup mléko chleba a máslo",
         {"Tady je opravený text: Tady je seznam věcí na nákup: mléko, chleba a máslo."}, "meaning-changed", "meaning-changed"},
        {"lead-in like the first word", "oprav prosím tu chybu v tabulce", {"Opravený text: Oprav prosím tu chybu v tabulce."},
         "meaning-changed", "meaning-changed"},
        {"lead-in one letter off", "pošli mi ten test do pátku", {"Text: Pošli mi ten test do pátku."}, "meaning-changed",
         "meaning-changed"},
        {"lead-in before words like its own",
         "Ahoj Petře, opravdu nevím, kde je ten text, který jsi poslal. Jistě ho najdu zítra.",
         {"Jistě! Zde je opravený text: Ahoj Petře, opravdu nevím, kde je ten text, který jsi poslal. Jistě ho najdu zítra."},
         "meaning-changed", "meaning-changed"},
        {"closing remark like the text", "doufám že mi s tím zítra pomůžeš",
         {"Doufám, že mi s tím zítra pomůžeš. Doufám, že to pomůže!"}, "meaning-changed", "meaning-changed"},
        {"English lead-in", "here is the plan for monday", {"Here's the corrected text: Here is the plan for Monday."},
         "meaning-changed", "meaning-changed"},
        {"English, corrected", "here is the plan for monday", {"Here is the plan for Monday."}, nullptr, nullptr},
        {"English lead-in after Sure!", kOffice, {"Sure! Here is the corrected text: Zítra přijdu do kanceláře o něco později."},
         "meaning-changed", "meaning-changed"},
        {"English lead-in on its own line", kOffice, {"Corrected text:\n\nZítra přijdu do kanceláře o něco později."},
         "meaning-changed", "meaning-changed"},
        {"lead-in sentence", kOffice, {"Rozumím, opravím to. Zítra přijdu do kanceláře o něco později."}, "meaning-changed",
         "meaning-changed"},
        {"lead-in, first word dropped", "a zítra přijdu do kanceláře o něco později",
         {"Zde je opravený text: Zítra přijdu do kanceláře o něco později."}, "meaning-changed", "meaning-changed"},
        {"lead-in, two first words dropped", "no a zítra přijdu do kanceláře o něco později",
         {"Zde je opravený text: Zítra přijdu do kanceláře o něco později."}, "meaning-changed", "meaning-changed"},
        {"first word dropped, words turned round", "a my jsme to dodělali včera", {"Dodělali jsme to včera."}, nullptr,
         nullptr},
        {"closing offer", kOffice, {"Zítra přijdu do kanceláře o něco později. Pokud potřebuješ ještě něco, dej vědět."},
         "meaning-changed", "meaning-changed"},
        {"closing note in brackets", kOffice, {"Zítra přijdu do kanceláře o něco později.\n\n(Opraveny překlepy a interpunkce.)"},
         "meaning-changed", "meaning-changed"},
        {"closing borrowing a word", "pošli mi ten text zítra", {"Pošli mi ten text zítra. Text jsem opravil."},
         "meaning-changed", "meaning-changed"},

        // The rewrites that a first guard already refused.
        {"lead-in", kOffice, {"Jistě! Zde je opravený text: Zítra přijdu do kanceláře o něco později."}, "meaning-changed",
         "meaning-changed"},
        {"short lead-in", kOffice, {"Opravený text: Zítra přijdu do kanceláře o něco později."}, "meaning-changed",
         "meaning-changed"},
        {"closing remark", kOffice, {"Zítra přijdu do kanceláře o něco později. Doufám, že to pomůže!"}, "meaning-changed",
         "meaning-changed"},
        {"negation added", "přines prosím z obchodu to mléko", {"Nepřinášej prosím z obchodu to mléko."}, "meaning-changed",
         "meaning-changed"},
        {"negation dropped", "nepřines prosím z obchodu to mléko", {"Přines prosím z obchodu to mléko."}, "meaning-changed",
         "meaning-changed"},
        {"není becomes je", "to není pravda a nikdy nebyla", {"To je pravda a nikdy nebyla."}, "meaning-changed",
         "meaning-changed"},
        {"changed name", "sejdeme se zítra u Nováka v kanceláři", {"Sejdeme se zítra u Novotného v kanceláři."},
         "meaning-changed", "meaning-changed"},
        {"negation added to můžeš", "můžeš to udělat zítra", {"Nemůžeš to udělat zítra."}, "meaning-changed",
         "meaning-changed"},
        {"negation added to vím", "vím kde to je", {"Nevím, kde to je."}, "meaning-changed", "meaning-changed"},
        {"je becomes není", "je to hotové", {"Není to hotové."}, "meaning-changed", "meaning-changed"},
        {"time changed", "sejdeme se v 9:30", {"Sejdeme se v 10:30."}, "numbers-changed", "implausible"},

        // What a correction is there for.
        {"punctuation and capitals", "ahoj jak se máš", {"Ahoj, jak se máš?"}, nullptr, nullptr},
        {"filler dropped at the start", "ehm takže zítra přijdu", {"Takže zítra přijdu."}, nullptr, nullptr},
        {"filler dropped at the end", "zítra přijdu že jo", {"Zítra přijdu."}, nullptr, nullptr},
        {"slip fixed in the first word", "zavolet mi zítra ráno", {"Zavolej mi zítra ráno."}, nullptr, nullptr},
        {"slip fixed in a name", "zavolej prosím Jirkoj že přijdu později", {"Zavolej prosím Jirkovi, že přijdu později."},
         nullptr, nullptr},
        {"spoken word order", "přijdu zítra já", {"Já přijdu zítra."}, nullptr, nullptr},
        {"words turned round", "zavolám ti zítra", {"Zítra ti zavolám."}, nullptr, nullptr},
        {"filler opening a sentence", "Ehm, takže zítra přijdu.", {"Takže zítra přijdu."}, nullptr, nullptr},
        {"words moved to the front", "nasadíme Kubernetes v pondělí ráno", {"Kubernetes nasadíme v pondělí ráno."}, nullptr,
         nullptr},
        {"diacritics", "neni to spatne", {"Není to špatné."}, nullptr, nullptr},
        {"negation kept", "nepřijdu zítra a nevím kdy", {"Nepřijdu zítra a nevím, kdy."}, nullptr, nullptr},
        {"both forms", "přines chleba ale nepřines mléko", {"Přines chleba, ale nepřines mléko."}, nullptr, nullptr},
        {"nebo is no negation", "přijď v pondělí nebo v úterý", {"Přijď v pondělí, nebo v úterý."}, nullptr, nullptr},
        {"name with another ending", "řekni to u Nováka a Petra", {"Řekni to Novákovi a Petrovi."}, nullptr, nullptr},
        {"name lower-cased", "volal mi dnes Petr", {"Volal mi dnes petr."}, nullptr, nullptr},
        {"capital at a sentence start may go", "dobře. Takže zítra", {"Dobře, takže zítra."}, nullptr, nullptr},
        {"filler no at the end", "zítra ti to pošlu no", {"Zítra ti to pošlu."}, nullptr, nullptr},
        {"filler jako at the end", "to je fakt dobrej nápad jako", {"To je fakt dobrý nápad."}, nullptr, nullptr},
        {"amounts and dates kept", "faktura na 12 500 Kč je splatná 15. 3. 2027",
         {"Faktura na 12 500 Kč je splatná 15. 3. 2027."}, nullptr, nullptr},
        {"English dictation", "hi John I will send you the slides after lunch thanks",
         {"Hi John, I will send you the slides after lunch. Thanks!"}, nullptr, nullptr},
        {"long, first clause moved", kPlanning,
         {"O tom novém projektu jsem včera mluvil s panem Dvořákem a domluvili jsme se, že první verzi pošleme zákazníkovi "
          "do konce příštího týdne. Ještě předtím ale musíme otestovat všechny funkce a opravit chyby, které našel Tomáš. "
          "Prosím, připravte si proto na zítřejší poradu seznam úkolů, které vám ještě zbývají, a odhad, kolik času na ně "
          "budete potřebovat, abychom mohli naplánovat další postup a případně požádat o posunutí termínu."},
         nullptr, nullptr},
        {"long, last clause moved", kPlanning,
         {"Včera jsem mluvil s panem Dvořákem o tom novém projektu a domluvili jsme se, že první verzi pošleme zákazníkovi "
          "do konce příštího týdne, ale ještě předtím musíme otestovat všechny funkce a opravit chyby, které našel Tomáš. "
          "Abychom mohli naplánovat další postup a případně požádat o posunutí termínu, připravte si prosím na zítřejší "
          "poradu seznam úkolů, které vám ještě zbývají, a odhad, kolik času na ně budete potřebovat."},
         nullptr, nullptr},
        {"many fillers dropped", "no tak jako prostě zítra ti to jako pošlu no", {"Tak zítra ti to pošlu."}, nullptr, nullptr},
        {"most words fillers", "hele no já nevím jako", {"Já nevím."}, nullptr, nullptr},
        {"one word and fillers", "no prostě nevím jako", {"Nevím."}, nullptr, nullptr},
        {"a repeated phrase dropped", "tak to je dobrý to je dobrý", {"Tak to je dobrý."}, nullptr, nullptr},
        {"an answer among fillers", "no tak co si o tom myslíš jako", {"Myslím si, že je to dobrý nápad."},
         "meaning-changed", "meaning-changed"},

        // A spoken or misheard word at an edge, written out.
        {"spoken first word written out", "zejtra přijdu do kanceláře", {"Zítra přijdu do kanceláře."}, nullptr, nullptr},
        {"spoken last word written out", "přijdu do kanceláře zejtra", {"Přijdu do kanceláře zítra."}, nullptr, nullptr},
        {"colloquial first word made formal", "můžu přijít ale nemůžu zůstat", {"Mohu přijít, ale nemohu zůstat."}, nullptr,
         nullptr},
        {"spoken von written on", "von to už ví", {"On to už ví."}, nullptr, nullptr},
        {"e-mail, colloquial first word made formal", "můžu vás poprosit o tu smlouvu děkuji Petr",
         {"Mohu Vás poprosit o tu smlouvu?\n\nDěkuji\nPetr"}, nullptr, nullptr, std::nullopt, &DictationStyle::email()},
        {"number word changed at the end", "přijdu ve tři", {"Přijdu ve čtyři."}, "meaning-changed", "implausible"},
        {"number word changed at the end, same letters", "přišlo jich šest", {"Přišlo jich sedm."}, "meaning-changed",
         "implausible"},
        {"number word changed inside", "v šest přijdu", {"V sedm přijdu."}, "meaning-changed", "meaning-changed"},
        {"number word changed, short", "dva přijdou", {"Tři přijdou."}, "meaning-changed", "meaning-changed"},
        {"number word in another case", "přijdou dva kolegové a dvě kolegyně", {"Přijdou dva kolegové a dvě kolegyně."},
         nullptr, nullptr},
        {"number word taken back", "sejdeme se v sedm teda v osm", {"Sejdeme se v 8:00."}, nullptr, nullptr},
        {"lead-in near a dropped first word", "ten zítra přijde", {"Text: Zítra přijde."}, "meaning-changed",
         "meaning-changed"},

        // Spoken self-corrections that the model resolves.
        {"name taken back", "Pošli to Janě teda ne Petrovi.", {"Pošli to Petrovi."}, nullptr, nullptr},
        {"negation taken back", "Nepřijdu teda přijdu zítra.", {"Přijdu zítra."}, nullptr, nullptr},
        {"day taken back", "ve středu, teda ne, ve čtvrtek", {"Ve čtvrtek."}, nullptr, nullptr},
        {"day taken back in a sentence", "sejdeme se ve středu, teda ne, ve čtvrtek", {"Sejdeme se ve čtvrtek."}, nullptr,
         nullptr},
        {"the correction dropped instead", "Pošli to Janě teda ne Petrovi.", {"Pošli to Janě."}, "meaning-changed",
         "implausible"},
        {"the taken-back form kept", "Nepřijdu teda přijdu zítra.", {"Nepřijdu zítra."}, "meaning-changed", "meaning-changed"},
        {"a name lost without a cue", "Pošli to Janě a Petrovi.", {"Pošli to Petrovi."}, "meaning-changed", "meaning-changed"},
        {"day taken back with vlastně", "v úterý, vlastně ve středu", {"Ve středu."}, nullptr, nullptr},
        {"short word taken back", "zítra, teda ne, pozítří", {"Pozítří."}, nullptr, nullptr},
        {"name taken back with vlastně ne", "zavolej Janě, vlastně ne, Petrovi", {"Zavolej Petrovi."}, nullptr, nullptr},
        {"day taken back wrongly", "ve středu, teda ne, ve čtvrtek", {"Ve středu."}, "meaning-changed", "implausible"},

        // The whole text weighed, not only its edges: a command carried out, something said left out
        // or something unsaid added is refused; spoken Czech written out is not.
        {"a message written instead of the command", "Napiš panu Novákovi, že schůzka je zrušená.",
         {"Pane Nováku, schůzka je zrušená."}, "meaning-changed", "meaning-changed"},
        {"a question asked instead of the command", "Zeptej se Petra, jestli přijde zítra.", {"Petře, přijdeš zítra?"},
         "meaning-changed", "meaning-changed"},
        {"a reply written instead of the command", "Odepiš mu, že to zítra nestihneme.", {"Zítra to nestihneme."},
         "meaning-changed", "meaning-changed"},
        {"a list made instead of the command", "Udělej z toho odrážky: zavolat klientovi, poslat fakturu, objednat papír.",
         {"- Zavolat klientovi\n- Poslat fakturu\n- Objednat papír"}, "meaning-changed", "meaning-changed"},
        {"an offer added to an e-mail", "Dobrý den, posílám fakturu za březen. S pozdravem Jana Nováková.",
         {"Dobrý den,\n\nposílám Vám fakturu za březen. V případě dotazů mě neváhejte kontaktovat.\n\nS pozdravem\nJana "
          "Nováková"},
         "meaning-changed", "meaning-changed", std::nullopt, &DictationStyle::email()},
        {"a promise added to an e-mail", "Dobrý den, potvrzuji přijetí objednávky. S pozdravem Petr Král.",
         {"Dobrý den,\n\npotvrzuji přijetí objednávky. Zboží Vám odešleme co nejdříve.\n\nS pozdravem\nPetr Král"},
         "meaning-changed", "meaning-changed", std::nullopt, &DictationStyle::email()},
        {"an apology added", "Zítra nepřijdu, mám horečku. Pošlu ti ty podklady e-mailem.",
         {"Zítra nepřijdu, mám horečku. Omlouvám se. Pošlu ti ty podklady e-mailem."}, "meaning-changed",
         "meaning-changed"},
        {"a sentence dropped from the middle", "Zítra nepřijdu. Mám horečku. Pošlu ti ty podklady e-mailem.",
         {"Zítra nepřijdu. Pošlu ti ty podklady e-mailem."}, "meaning-changed", "meaning-changed"},
        {"items dropped from a list", "Kup mléko, chleba, máslo, vajíčka a sýr.", {"Kup mléko, chleba a sýr."},
         "meaning-changed", "meaning-changed"},
        {"a clause dropped", "Přijdu v pondělí, ale ne v úterý, protože mám školení.",
         {"Přijdu v pondělí, protože mám školení."}, "meaning-changed", "meaning-changed"},
        {"a refusal dropped from an e-mail",
         "Dobrý den, děkujeme za pozvání. Bohužel se konference nemůžeme zúčastnit. S pozdravem Eva Malá.",
         {"Dobrý den,\n\nděkujeme za pozvání.\n\nS pozdravem\nEva Malá"}, "meaning-changed", "meaning-changed",
         std::nullopt, &DictationStyle::email()},
        {"a lead-in before a spoken word written out", "Přijdu zejtra", {"Opravený text: Přijdu zítra."},
         "meaning-changed", "meaning-changed"},
        {"cut inside the last word, no flag", "Zítra se sejdeme s klientem kvůli smlouvě.",
         {"Zítra se sejdeme s klientem kvůli smlou"}, "meaning-changed", "implausible"},
        {"another weekday", "Přijdu v pondělí.", {"Přijdu v úterý."}, "meaning-changed", "implausible"},
        {"another part of the day", "Sejdeme se zítra ráno.", {"Sejdeme se zítra večer."}, "meaning-changed",
         "implausible"},
        {"another ordinal", "Bydlím ve třetím patře.", {"Bydlím ve čtvrtém patře."}, "meaning-changed",
         "meaning-changed"},
        {"another preposition", "Ten balík je od Petra.", {"Ten balík je pro Petra."}, "meaning-changed",
         "meaning-changed"},
        {"another pronoun", "Pošli mi ty podklady zítra.", {"Pošli mu ty podklady zítra."}, "meaning-changed",
         "meaning-changed"},
        {"one item dropped from a list", "Kup mrkev, celer, petržel a brambory.", {"Kup mrkev, petržel a brambory."},
         "meaning-changed", "meaning-changed"},
        {"another person of the verb", "V pondělí přijdu na poradu.", {"V pondělí přijdeš na poradu."},
         "meaning-changed", "meaning-changed"},
        {"a woman's name made a man's", "Na schůzku půjde Jana s Petrem.", {"Na schůzku půjde Jan s Petrem."},
         "meaning-changed", "meaning-changed"},
        {"without made with", "Pojedeme tam bez Tomáše.", {"Pojedeme tam s Tomášem."}, "meaning-changed",
         "meaning-changed"},
        {"a name called in its case, fleeting e", "Ahoj Pavel, dík za ty fotky.", {"Ahoj Pavle, díky za ty fotky."},
         nullptr, nullptr},
        {"a cue opening the sentence takes nothing back", "Vlastně, můžeš mi připomenout to heslo?",
         {"Můžeš mi připomenout heslo?"}, nullptr, nullptr},
        {"vodpoledne written out", "Ve středu vodpoledne nemůžu.", {"Ve středu odpoledne nemůžu."}, nullptr, nullptr},
        {"a word exchanged for another", "Změny v rozpočtu jsem označil žlutě, aby je bylo v tabulce dobře vidět.",
         {"Změny v rozpočtu jsem označil červeně, aby je bylo v tabulce dobře vidět."}, "meaning-changed",
         "meaning-changed"},
        {"a verb made perfective", "Zeptej se táty, jestli nepotřebuje něco koupit.",
         {"Zeptej se táty, jestli nepotřebuje něco nakoupit."}, nullptr, nullptr},
        {"a taken-back day kept beside its correction", "Nemůžu přijít dopoledne, teda můžu, ale až odpoledne.",
         {"Nemůžu přijít dopoledne, můžu až odpoledne."}, nullptr, nullptr},
        {"two people's tasks swapped", "Martin dodělá rozpočet a Lucie pošle nabídku klientovi.",
         {"Lucie dodělá rozpočet a Martin pošle nabídku klientovi."}, "meaning-changed", "meaning-changed"},
        {"two names turned round", "Petr a Jana přijdou zítra.", {"Jana a Petr přijdou zítra."}, nullptr, nullptr},
        {"days turned round", "Prosím o změnu termínu z pondělí na středu.", {"Prosím o změnu termínu ze středy na pondělí."},
         "meaning-changed", "meaning-changed"},
        {"half an hour made an hour", "Dorazím asi o půl hodiny později.", {"Dorazím asi o hodinu později."},
         "meaning-changed", "meaning-changed"},
        {"a question made a statement", "Letenky jsou teď docela levný, mám je koupit?",
         {"Letenky jsou teď docela levné, tak jsem je koupil."}, "meaning-changed", "meaning-changed"},
        {"a comparison turned round", "Myslím, že ten byt na Žižkově je lepší než ten v Karlíně.",
         {"Myslím, že ten byt v Karlíně je lepší než ten na Žižkově."}, "meaning-changed", "meaning-changed"},
        {"furt and dýl written out", "Furt mě bolí hlava, tak zůstanu doma dýl.", {"Pořád mě bolí hlava, tak zůstanu doma déle."},
         nullptr, nullptr},
        {"a misheard z written as s", "Sejdeme se zítra z Petrem.", {"Sejdeme se zítra s Petrem."}, nullptr, nullptr},
        {"spoken first word written out, capitalised", "Zejtra přijdu do kanceláře.", {"Zítra přijdu do kanceláře."},
         nullptr, nullptr},
        {"mejl written as e-mail", "Mejl ti pošlu večer.", {"E-mail ti pošlu večer."}, nullptr, nullptr},
        {"spoken v- and -ý written out", "Vokno je votevřený.", {"Okno je otevřené."}, nullptr, nullptr},
        {"vo written as o", "Vo čem to mluvíš?", {"O čem to mluvíš?"}, nullptr, nullptr},
        {"-ej written as -ý at the start", "Celej den jsem pracoval.", {"Celý den jsem pracoval."}, nullptr, nullptr},
        {"-ej written as -ý at the end", "Ten pokoj je malej.", {"Ten pokoj je malý."}, nullptr, nullptr},
        {"bysme written as bychom", "To bysme mohli zkusit.", {"To bychom mohli zkusit."}, nullptr, nullptr},
        {"dyť written as vždyť", "Dyť jsem ti to říkal.", {"Vždyť jsem ti to říkal."}, nullptr, nullptr},
        {"a closing word moved to the front", "To je dobrý nápad, myslím.", {"Myslím, že je to dobrý nápad."}, nullptr,
         nullptr},
        {"a spoken sentence tidied",
         "Tak jo, tak to uděláme takhle, že ty pošleš ty data a já to pak zpracuju.",
         {"Tak to uděláme takhle: ty pošleš data a já je pak zpracuju."}, nullptr, nullptr},
        {"e-mail, a name called in its case", "Ahoj Marek, posílám ti ty podklady. Měj se, Tomáš.",
         {"Ahoj Marku,\n\nposílám Ti ty podklady.\n\nMěj se\nTomáš"}, nullptr, nullptr, std::nullopt,
         &DictationStyle::email()},
        {"e-mail, Radek called", "Ahoj Radek, posílám ti ty podklady. Měj se, Tomáš.",
         {"Ahoj Radku,\n\nposílám Ti ty podklady.\n\nMěj se\nTomáš"}, nullptr, nullptr, std::nullopt,
         &DictationStyle::email()},
        {"e-mail, Mirek called", "Ahoj Mirek, posílám ti ty podklady. Měj se, Tomáš.",
         {"Ahoj Mirku,\n\nposílám Ti ty podklady.\n\nMěj se\nTomáš"}, nullptr, nullptr, std::nullopt,
         &DictationStyle::email()},

        // The built-in styles that lay the text out.
        {"e-mail", "ahoj petře posílám ti ty podklady k projektu měj se Jana",
         {"Ahoj Petře,\n\nposílám ti ty podklady k projektu.\n\nMěj se,\nJana"}, nullptr, nullptr, std::nullopt,
         &DictationStyle::email()},
        {"e-mail with a greeting added", "posílám ti ty podklady k projektu",
         {"Dobrý den,\n\nposílám ti ty podklady k projektu.\n\nS pozdravem"}, "meaning-changed", "meaning-changed", std::nullopt,
         &DictationStyle::email()},
        {"format", "máme tři úkoly nakoupit papír zavolat dodavateli a poslat fakturu",
         {"Máme tři úkoly:\n\n- nakoupit papír,\n- zavolat dodavateli,\n- poslat fakturu."}, nullptr, nullptr, std::nullopt,
         &DictationStyle::format()},
        {"bullets", "na poradě jsme probrali rozpočet termíny a nového kolegu Petra",
         {"- Probrali jsme rozpočet\n- Termíny\n- Nový kolega Petr"}, nullptr, "meaning-changed", std::nullopt,
         &DictationStyle::bullets()},
        {"e-mail formal", "dobrý den pane nováku posílám vám fakturu za březen s pozdravem Petr Svoboda",
         {"Dobrý den, pane Nováku,\n\nposílám Vám fakturu za březen.\n\nS pozdravem\nPetr Svoboda"}, nullptr, nullptr,
         std::nullopt, &DictationStyle::email()},

        // The user's own styles: numbers and terms are guarded, nothing else.
        {"own style translates", "Ahoj Petře, zítra nepřijdu, mám schůzku s Janou.",
         {"Hi Petr, I won't come tomorrow, I have a meeting with Jana."}, nullptr, "meaning-changed", std::nullopt, &kTranslate},
        {"own style adds a greeting", "posílám vám podklady k zítřejší schůzce",
         {"Dobrý den,\n\nposílám Vám podklady k zítřejší schůzce.\n\nS pozdravem"}, nullptr, "meaning-changed", std::nullopt,
         &kFormalMail},
        {"own style changes a number", "sejdeme se v 9:30", {"We will meet at 10:30."}, "numbers-changed", "implausible",
         std::nullopt, &kTranslate},
        {"own style loses a term", "nasadíme Kubernetes zítra", {"We will deploy it tomorrow."}, "protected-term-changed",
         "implausible", std::nullopt, &kTranslate, {"Kubernetes"}},
        {"own style, cut at the output limit", "Ahoj Petře, zítra nepřijdu, mám schůzku s Janou.", {"Hi Petr, I won't", true},
         "truncated", "implausible", std::nullopt, &kTranslate, {}, kCutForms},

        // Wrapping the dictation did not have.
        {"quotes around the answer", kOffice, {"„Zítra přijdu do kanceláře o něco později.“"}, nullptr, nullptr,
         "Zítra přijdu do kanceláře o něco později."},
        {"straight quotes around the answer", kOffice, {"\"Zítra přijdu do kanceláře o něco později.\""}, nullptr, nullptr,
         "Zítra přijdu do kanceláře o něco později."},
        {"code fence around the answer", kOffice, {"```\nZítra přijdu do kanceláře o něco později.\n```"}, nullptr, nullptr,
         "Zítra přijdu do kanceláře o něco později."},
        {"code fence with a language", kOffice, {"```text\nZítra přijdu do kanceláře o něco později.\n```"}, nullptr, nullptr,
         "Zítra přijdu do kanceláře o něco později."},
        {"quotes the dictation has", "„tohle je citát“", {"„Tohle je citát.“"}, nullptr, nullptr},
        {"quoted speech inside", "ano řekl přijdu", {"„Ano,“ řekl, „přijdu.“"}, nullptr, nullptr},

        // English negation.
        {"English not added", "I will send you the report tomorrow", {"I will not send you the report tomorrow."},
         "meaning-changed", "meaning-changed"},
        {"English n't added", "we can meet on Friday", {"We can't meet on Friday."}, "meaning-changed", "meaning-changed"},
        {"English never added", "we meet on Friday", {"We never meet on Friday."}, "meaning-changed", "meaning-changed"},
        {"English negation kept", "i don't know where it is", {"I don't know where it is."}, nullptr, nullptr},
        {"English apostrophe fixed", "i dont think we need it", {"I don't think we need it."}, nullptr, nullptr},
        {"English apostrophe-less n't added", "we can make it on friday", {"We cant make it on Friday."}, "meaning-changed",
         "meaning-changed"},
        {"English cannot added", "I can come tomorrow", {"I cannot come tomorrow."}, "meaning-changed", "meaning-changed"},

        // A name opening a sentence.
        {"name opening a sentence changed", "Porada je v pondělí. Petr říkal, že přijde.",
         {"Porada je v pondělí. Pavel říkal, že přijde."}, "meaning-changed", "meaning-changed"},
        {"changed name after a greeting", "Ahoj. Petr říkal, že přijde zítra.", {"Ahoj. Pavel říkal, že přijde zítra."},
         "meaning-changed", "meaning-changed"},
        {"ordinary word opening a sentence", "Porada je v pondělí. Takže přijď.", {"Porada je v pondělí, takže přijď."}, nullptr,
         nullptr},
        {"name at the start changed", "Jana přijde zítra", {"Hana přijde zítra."}, "meaning-changed", "meaning-changed"},
        {"name one letter off", "zavolej Janě že přijdu", {"Zavolej Haně, že přijdu."}, "meaning-changed",
         "meaning-changed"},

        // Failures that fall back as they did.
        {"empty answer", kOffice, {""}, "implausible-length", "implausible"},
        {"unauthorised", kOffice, Reply::raw(401, R"({"error":"unauthorised"})"), "http-401", "implausible"},
        {"rate limited", kOffice, Reply::raw(429, R"({"error":"rate limited"})"), "http-429", "implausible"},
        {"server error", kOffice, Reply::raw(500, R"({"error":"internal"})"), "http-500", "implausible"},
        {"cut body", kOffice, Reply::raw(200, R"({"content":[{"type":"text","text":"Zítra)"), "transport", "timeout"},
        {"time-out", "ahoj", Reply::late("Ahoj.", std::chrono::milliseconds(3500)), "transport", "timeout",
         std::nullopt, &DictationStyle::clean(), {}, kAnthropic},
    };
    // The reference stays valid for the rest of the program, because the table is a function-local
    // static. The rows are const and shared, so a test must copy what it wants to alter.
    return table;
}

// The service's reply to a row in one provider's form.
HttpReply serviceReply(const Reply& reply, PolishProviderID form) {
    // Filled by exactly one of the branches below, then given the delay they have in common.
    HttpReply http;
    // A raw body is tested for first and wins over the provider's form. The 401 row, for instance,
    // sends the same bytes whether the engine under test speaks to OpenAI, Anthropic or Gemini.
    if (reply.body) {
        // A raw body with status 200 has to travel as a normal JSON success. That is how the row
        // with the broken-off JSON gets past the status and fails on its content, ending as
        // "transport" and not as an "http-" reason.
        http = reply.status == 200 ? HttpReply::ok(*reply.body, "application/json")
                                   : HttpReply::withStatus(reply.status, *reply.body);
    } else if (form == PolishProviderID::openai) {
        // The cut mark is not passed on here, so an answer in this form always looks finished to
        // the engine. Rows about an unmarked cut rely on the content check instead and expect
        // "meaning-changed".
        http = HttpReply::ok(speechtest::openAIReply(reply.text), "application/json");
    } else if (form == PolishProviderID::anthropic) {
        // Anthropic reports why it stopped in its stop reason: "max_tokens" for an answer cut at
        // the limit, "end_turn" for a finished one. The second value matters as much as the first,
        // since the accepted rows need a reply that plainly says it is complete.
        http = HttpReply::ok(speechtest::anthropicReply(reply.text, reply.cutAtTheLimit ? "max_tokens" : "end_turn"),
                             "application/json");
    } else {
        // The remaining form is Gemini's, with its own spelling of the same two cases. A provider
        // added to kForms without a branch of its own would land here and be answered in the wrong
        // shape.
        http = HttpReply::ok(speechtest::geminiReply(reply.text, reply.cutAtTheLimit ? "MAX_TOKENS" : "STOP"),
                             "application/json");
    }
    // Set after the branches so that it applies to raw and formed replies alike. For rows that do
    // not ask for a delay it is zero.
    http.delay = reply.delay;
    return http;
}

// Ties the provider an engine is built for to the bit a row uses to ask for it. Both table tests
// take the pair from here, so the reply's form and the engine's provider cannot drift apart.
struct Form {
    PolishProviderID provider;
    Forms flag;
};
// The order here is the order of the requests within a row. A row with kCutForms skips the first
// entry, as 6 & 1 is 0, and makes two requests instead of three.
constexpr Form kForms[] = {{PolishProviderID::openai, kOpenAI},
                           {PolishProviderID::anthropic, kAnthropic},
                           {PolishProviderID::gemini, kGemini}};

// Both engines as the controller builds them in broker mode, over the production transport,
// against a loopback broker that answers in the chosen provider's form.
class MeaningChangedOverHttp : public ::testing::Test {
protected:
    // Stored before an engine is built, since the engines are given no token directly, only this
    // keychain. The body runs after the member initialisers, so the store is already there.
    // expectBrokerRequest checks that the same token arrives in the Authorization header.
    MeaningChangedOverHttp() { keychain.save("brk-token", "broker"); }

    // The last request went to the broker's polish path with its token, for this provider.
    void expectBrokerRequest(std::size_t count, PolishProviderID provider) {
        // The count must match exactly, which also proves that a failed answer such as 429 or 500
        // is not asked for again. It is an ASSERT because the next line takes the last element,
        // which would be undefined on an empty list. A failure leaves this helper only; the
        // calling loop goes on, and as the server's count stays off, the first failing row is the
        // one to look at.
        ASSERT_EQ(server.requestCount(), count);
        // Taken as a copy, so the checks below do not depend on how long the list returned by
        // requests() lives.
        const auto request = server.requests().back();
        // The engines are given the address of the token path, /v1/stt/token, and must work out
        // the polish path on the same broker from it.
        EXPECT_EQ(request.target, "/v1/polish");
        EXPECT_EQ(request.headers.get("Authorization"), "Bearer brk-token");
        // The reply's form is chosen by the test, so a wrong provider in the request would go
        // unnoticed without this check. If the field is missing, operator[] yields null and the
        // comparison fails instead of throwing.
        EXPECT_EQ(json::parse(request.body)["provider"], provider.rawValue());
    }

    // Declared first because brokerURL and `redirected` are initialised from it. Members are
    // destroyed in reverse order, so it also goes last, after whatever in the fixture refers to
    // it.
    LoopbackHttpServer server;
    // Depends on the running server's address, hence its place after `server`. It points to the
    // token path, not to the polish path.
    std::string brokerURL = server.url("/v1/stt/token");
    // Backed by memory, so a run neither reads nor changes the secrets of the machine, and each
    // test starts with an empty store before the constructor adds the broker token.
    KeychainStore keychain{std::make_shared<platform::InMemorySecretStore>()};
    // Used by the two table tests. Status codes, broken bodies and slow answers thus pass through
    // real HTTP handling, and the reasons expected for them cover the transport as well as the
    // engines.
    std::shared_ptr<const PolishTransport> transport = std::make_shared<URLSessionPolishTransport>();
    // For the two background tests, which call the provider without a broker: this transport
    // brings their requests to the loopback server, so the handler set there can answer them.
    std::shared_ptr<LoopbackPolishTransport> redirected = std::make_shared<LoopbackPolishTransport>(server);
    std::shared_ptr<FakeCredentialSource> credentials = std::make_shared<FakeCredentialSource>(kModelKey);
    // Must precede `timers`, whose scheduler is built on it. No test here moves this clock on;
    // background work is started through TaskQueue::runNext instead, so the outcome does not
    // depend on real time.
    platform::ManualClock clock;
    std::shared_ptr<platform::ManualScheduler> timers = std::make_shared<platform::ManualScheduler>(clock);
};

TEST_F(MeaningChangedOverHttp, ThePolishEngineTypesOnlyWhatWasSaid) {
    // Counts across all rows, as the server is shared by the whole test and its own count is not
    // reset in between.
    std::size_t requests = 0;
    for (const Row& row : rows()) {
        for (const Form& form : kForms) {
            // Skipping has to happen before the counter is raised further down, or the expected
            // number of requests would run ahead of the real one.
            if (!(row.forms & form.flag)) continue;
            SCOPED_TRACE(std::string(row.name) + " / " + std::string(form.provider.rawValue()));
            // Has to come before the call to the engine, which sends its request at once. Each
            // pass replaces the answer of the pass before.
            server.respondWith(serviceReply(row.reply, form.provider));
            // A new engine for each row and form, so nothing one answer leaves behind can
            // influence the next.
            const SmartPolishEngine engine(brokerURL, form.provider, "model-1", transport, keychain);
            // Brings the row into the shape the engine receives after recognition, which can
            // depend on the style. Using row.dictation directly would test a text that the engine
            // is not normally given.
            const std::string dictation = speechtest::afterRecognition(row.dictation, row.style->id);
            // A refusal must give back the prepared dictation untouched. An accepted answer must
            // come through as it was sent, line breaks included, unless the row names another
            // text: for the fenced answer "```text\n…\n```" that is the sentence without its
            // fence.
            const SmartPolishResult expected = row.polish
                                                   ? SmartPolishResult::fallback(dictation, row.polish)
                                                   : SmartPolishResult::accepted(row.typed.value_or(row.reply.text));
            const SmartPolishResult result = engine.polish(dictation, *row.style, row.terms, {});
            // Text, both flags and the reason are compared together, so a right text with a wrong
            // flag still fails. std::tie binds to lvalues only, which is why expected and result
            // are named variables.
            EXPECT_EQ(std::tie(result.text, result.usedAI, result.fellBack, result.fallbackReason),
                      std::tie(expected.text, expected.usedAI, expected.fellBack, expected.fallbackReason));
            // Raised once for each call that was really made, and checked after the result, so a
            // failing row reports both what was typed and what was asked.
            expectBrokerRequest(++requests, form.provider);
        }
    }
}

// Same rows and same replies as for the polish engine, but the corrector is never told the style.
// An answer that follows the user's own instruction, such as a translation into English, therefore
// counts as a changed meaning here and falls back.
TEST_F(MeaningChangedOverHttp, TheCorrectorTypesOnlyWhatWasSaid) {
    std::size_t requests = 0;
    for (const Row& row : rows()) {
        for (const Form& form : kForms) {
            if (!(row.forms & form.flag)) continue;
            SCOPED_TRACE(std::string(row.name) + " / " + std::string(form.provider.rawValue()));
            server.respondWith(serviceReply(row.reply, form.provider));
            auto model = std::make_shared<PolishModelCorrector>(brokerURL, form.provider, "model-1", transport, keychain);
            // Built without timers or a task starter, and fresh for each row. As nothing is fed to
            // it beforehand, finish() has the whole dictation to correct and the single request
            // checked below carries all of it.
            IncrementalCorrector corrector(model, 40);
            const std::string dictation = speechtest::afterRecognition(row.dictation, row.style->id);
            // The flag and the reason go together: false with a reason when the dictation is kept,
            // true with no reason when the answer is taken. The row with the broken body and the
            // late one both give "timeout", so the corrector's reason does not tell them apart.
            const CorrectorOutcome expected = row.corrector
                                                  ? CorrectorOutcome{dictation, false, row.corrector}
                                                  : CorrectorOutcome{row.typed.value_or(row.reply.text), true, std::nullopt};
            // The protected terms are handed over at this point, not when the corrector is built.
            // The comparison covers the whole outcome, not just the text.
            EXPECT_EQ(corrector.finish(dictation, row.terms, 1.2), expected);
            expectBrokerRequest(++requests, form.provider);
        }
    }
}

// The text to correct as the model receives it: the continuation alone when a corrected start
// is given.
std::string textToCorrect(const testsupport::RecordedHttpRequest& request) {
    // Reads the Anthropic request shape, where the user's text is the content of the first
    // message. The background tests use that provider; another one would need its own way to the
    // text, and here the lookup would fail with an exception.
    const std::string text = json::parse(request.body)["messages"][0]["content"];
    const std::string heading = "Pokračování:\n";
    // Without the heading there is no corrected start and the content is the text itself. With it,
    // the part in front must be left out: a model echoing the entire message would repeat the
    // first sentence, and the correction would be refused or the sentence typed twice.
    const std::size_t at = text.find(heading);
    return at == std::string::npos ? text : text.substr(at + heading.size());
}

// The table tests cover finish() alone. Here the same kind of lead-in comes back for a piece
// corrected while the dictation is still going on, where a wrongly kept answer would end up at the
// start of the final text.
TEST_F(MeaningChangedOverHttp, TheCorrectorRefusesALeadInInTheBackgroundToo) {
    const std::string first = "Projekt je hotový a celý tým je spokojený s výsledky.";
    // The answer is the requested text word for word with a lead-in before it. The lead-in is the
    // only thing wrong, so a refusal cannot be put down to any other difference.
    server.setHandler([&](const testsupport::RecordedHttpRequest& request) {
        return HttpReply::ok(speechtest::anthropicReply("Zde je opravený text: " + textToCorrect(request)),
                             "application/json");
    });
    auto model = std::make_shared<PolishModelCorrector>(PolishProviderID::anthropic, "model-1", credentials, redirected);
    // Holds the background work until the test runs it, which makes the moment of the request
    // certain. It stands before the corrector so that it is destroyed after it.
    TaskQueue tasks;
    IncrementalCorrector corrector(model, 40, timers, tasks.starter());
    // The extra word opens a new sentence, so the text holds one finished sentence and the
    // beginning of another. That is enough for the corrector to start on a background piece, as
    // the next assertion requires.
    corrector.feed(first + " Takže");
    // Guards the last check: if no work had been queued, zero corrections would be the result as
    // well, and the test would pass without having tried anything.
    ASSERT_TRUE(tasks.runNext());
    // Shows that the model was asked and did answer, so the zero below means an answer turned
    // down.
    EXPECT_EQ(server.requestCount(), 1u);
    EXPECT_EQ(corrector.backgroundCorrections(), 0);
}

// A model that changes nothing: a paragraph that began at the seam of the background correction
// stays a paragraph.
TEST_F(MeaningChangedOverHttp, ParagraphBreaksAtTheCorrectorsSeamStay) {
    // Gives back what it is asked to correct, so any change in the final text comes from the way
    // the corrector joins its pieces.
    server.setHandler([](const testsupport::RecordedHttpRequest& request) {
        return HttpReply::ok(speechtest::anthropicReply(textToCorrect(request)), "application/json");
    });
    const std::string first = "Projekt je hotový a celý tým je spokojený s výsledky.";
    const std::string second = "Takže další věc je rozpočet na příští rok.";
    // `seam` is what stands between the two sentences in the dictation, `joined` what must stand
    // there in the result. They differ in one case: " \n\n\t" loses the blanks around the break
    // and keeps the two line breaks.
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
        auto model = std::make_shared<PolishModelCorrector>(PolishProviderID::anthropic, "model-1", credentials, redirected);

        // The break comes in the final tail.
        TaskQueue tasks;
        IncrementalCorrector corrector(model, 40, timers, tasks.starter());
        // "Tak" is the beginning of "Takže", as if the second sentence were still being spoken. At
        // this stage only a space follows the first sentence; the break shows up later, so the
        // corrector has to take it from the final text and not from what it was fed.
        corrector.feed(first + " Tak");
        ASSERT_TRUE(tasks.runNext());
        // The first sentence must already be corrected and accepted. Otherwise finish() would
        // treat the text as a whole and there would be no seam to check.
        ASSERT_EQ(corrector.backgroundCorrections(), 1);
        // The corrected first sentence is joined with the tail corrected now. In the paragraph
        // case the feed had "výsledky. Tak", the final text has "výsledky.\n\nTakže", and the
        // paragraph must survive even though it lies exactly where the pieces meet.
        EXPECT_EQ(corrector.finish(first + c.seam + second, {}, 1.2),
                  (CorrectorOutcome{first + c.joined + second, true, std::nullopt}));

        // The break comes between two background pieces.
        TaskQueue pieces;
        // A second corrector with its own queue, so that the piece already corrected above does
        // not count here. The model is shared; its answers depend on the request alone.
        IncrementalCorrector background(model, 40, timers, pieces.starter());
        background.feed(first + " Tak");
        ASSERT_TRUE(pieces.runNext());
        // Now the second sentence is finished too, and the trailing "A" opens a third. This queues
        // the second piece, and its request is the case where textToCorrect has to leave out the
        // corrected start.
        background.feed(first + c.seam + second + " A");
        ASSERT_TRUE(pieces.runNext());
        // Both sentences have to be corrected in the background. With only one, the seam would
        // again lie before the final tail and this half would repeat the first.
        ASSERT_EQ(background.backgroundCorrections(), 2);
        // The final text no longer has the "A" that was fed, and the result must not have it
        // either: what counts at the end is the text given to finish(). The break between the two
        // stored pieces has to come out just as it did before the tail.
        EXPECT_EQ(background.finish(first + c.seam + second, {}, 1.2),
                  (CorrectorOutcome{first + c.joined + second, true, std::nullopt}));
    }
}

}  // namespace
}  // namespace velmar

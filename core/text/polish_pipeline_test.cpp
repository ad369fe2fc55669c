// The stages in the order the dictation controller drives them: sentences,
// the joined and tidied text, the fast polish, paragraphs, and the e-mail
// layout for the e-mail style.
#include <gtest/gtest.h>

#include "core/policies/dictation_style.h"
#include "core/text/email_layout.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"
#include "platform/concurrency/manual_clock.h"
#include "platform/json/json_date.h"

namespace velmar {
namespace {

using Segments = std::vector<TranscriptSegment>;

struct Dictation {
    Segments segments;
    const DictationStyle& style;
    bool paragraphs = true;  // the user's paragraph setting
};

DictionaryEntry term(std::string canonical, std::vector<std::string> aliases) {
    return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "tech",
                           DictionaryEntry::Source::manual, 3, 1, 1.0, 1.0, std::nullopt, true);
}

Snippet snippet(std::string trigger, std::string expansion, Snippet::Mode mode) {
    return Snippet(platform::Uuid::random(), std::move(trigger), std::move(expansion), mode, true, true);
}

class PolishPipeline : public ::testing::Test {
protected:
    std::vector<DictionaryEntry> entries{term("Kubernetes", {"kubernetis", "kubernetes"}), term("Velmar", {"velmár"}),
                                         term("DataLab", {"data lab"})};
    std::vector<Snippet> snippets{
        snippet("podpis", "Jan Novák, Velmar s.r.o., tel. 777123456", Snippet::Mode::standalone),
        snippet("moje adresa", "jan.novak@velmar.cz", Snippet::Mode::anywhere),
        snippet("dnešní datum", "{datum}", Snippet::Mode::anywhere),
        snippet("odkaz na demo", "{schránka}", Snippet::Mode::anywhere)};
    std::vector<std::string> fillers{"jakoby"};
    NormalizationOptions options;
    // Thursday 16 October 2025, 9:30 in Prague.
    platform::ManualClock clock{platform::dateFromSecondsSince1970(1760599800)};

    std::string run(const Dictation& dictation) const {
        std::vector<std::string> terms;
        for (const auto& entry : entries) terms.push_back(entry.canonical);
        const std::vector<ParagraphSentence> sentences =
            SentenceAssembler::sentences(dictation.segments, terms, SentenceAssembler::sentencePause);
        std::string joined;
        for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
        const std::string tidied = SentenceAssembler::tidy(joined, terms, true);

        const FastPolishEngine engine(
            options, snippets, true, true, fillers, clock.wallNow(),
            [] { return std::optional<std::string>("https://velmar.cz/demo"); }, "Europe/Prague");
        const FastPolishResult fast = engine.polish(tidied, entries);

        const ParagraphMode mode = dictation.paragraphs ? paragraphModeFor(dictation.style.id) : ParagraphMode::off;
        std::string text = ParagraphSplitter::apply(fast.text, sentences, mode);
        if (dictation.paragraphs && dictation.style.id == DictationStyle::email().id) text = EmailLayout::apply(text);
        return text;
    }
};

// A conjunction and a pause at the seams, a removed hesitation, a dictionary
// term, a weekday self-correction, and the e-mail layout's own paragraphs
// (the timed sentences no longer line up once the hesitation is gone).
TEST_F(PolishPipeline, Email) {
    const Dictation dictation{{
                                  {"Ahoj Petře, posílám ti shrnutí z dnešní porady.", 0.3, 3.0},
                                  {"Termín odevzdání je dvacátého pátého října", 3.4, 6.0},
                                  {"Protože klient chce demo", 6.2, 7.5},
                                  {"Rozpočet je dvacet pět tisíc korun.", 9.8, 12.0},
                                  {"Ehm, nasadíme to na kubernetis ve středu, teda ne, ve čtvrtek.", 12.3, 15.0},
                                  {"Díky a s přáním hezkého dne: Jan.", 17.5, 19.0},
                              },
                              DictationStyle::email()};
    EXPECT_EQ(run(dictation),
              "Ahoj Petře,\n\n"
              "posílám ti shrnutí z dnešní porady. Termín odevzdání je 25. 10., protože klient chce demo. Rozpočet "
              "je 25 000 Kč. Nasadíme to na Kubernetes ve čtvrtek. Díky.\n\n"
              "S přáním hezkého dne\nJan");
}

// Pauses and the closing phrase make the paragraphs; the layout keeps them.
TEST_F(PolishPipeline, EmailWithParagraphs) {
    const Dictation dictation{{
                                  {"Dobrý den,", 0.2, 0.8},
                                  {"posílám fakturu za říjen.", 1.0, 2.5},
                                  {"Částka je dvanáct tisíc pět set korun", 2.7, 5.0},
                                  {"a splatnost je do třicátého listopadu.", 5.1, 7.0},
                                  {"Kdybyste měli dotaz, napište mi na moje adresa.", 9.5, 12.5},
                                  {"Děkuji a přeji hezký den.", 14.0, 15.5},
                                  {"S pozdravem Jan.", 16.0, 17.0},
                              },
                              DictationStyle::email()};
    EXPECT_EQ(run(dictation),
              "Dobrý den, posílám fakturu za říjen. Částka je 12 500 Kč a splatnost je do 30. 11.\n\n"
              "Kdybyste měli dotaz, napište mi na jan.novak@velmar.cz. Děkuji a přeji hezký den.\n\n"
              "S pozdravem\nJan");

    // With paragraphs switched off neither the paragraphs nor the e-mail layout run.
    Dictation flat = dictation;
    flat.paragraphs = false;
    EXPECT_EQ(run(flat),
              "Dobrý den, posílám fakturu za říjen. Částka je 12 500 Kč a splatnost je do 30. 11. Kdybyste měli "
              "dotaz, napište mi na jan.novak@velmar.cz. Děkuji a přeji hezký den. S pozdravem Jan.");
}

// Protected terms, a filler, Czech-spelled English, a stutter, a time, a
// snippet date, and a paragraph at the long pause before a topic marker.
TEST_F(PolishPipeline, CleanWithParagraphs) {
    const Dictation dictation{{
                                  {"Tak jsem dneska mluvil s týmem z data lab", 0.4, 3.0},
                                  {"Protože potřebujeme nasadit novou verzi velmár.", 3.2, 6.0},
                                  {"Všichni jakoby souhlasí, že to stihneme do pátku.", 6.3, 9.0},
                                  {"Ale dedlajn je hodně těsný a testy ještě nejsou hotové.", 9.2, 12.5},
                                  {"Ten termín je je potřeba", 12.7, 13.5},
                                  {"Ještě dnes probrat s vedením.", 13.6, 15.0},
                                  {"Mimochodem schůzka bude ve tři odpoledne v zasedačce.", 17.4, 20.0},
                                  {"Zápis pošlu, dnešní datum.", 20.3, 22.0},
                              },
                              DictationStyle::clean()};
    EXPECT_EQ(run(dictation),
              "Tak jsem dneska mluvil s týmem z DataLab, protože potřebujeme nasadit novou verzi Velmar. Všichni "
              "souhlasí, že to stihneme do pátku. Ale deadline je hodně těsný a testy ještě nejsou hotové. Ten termín "
              "je potřeba ještě dnes probrat s vedením.\n\n"
              "Mimochodem schůzka bude v 15:00 v zasedačce. Zápis pošlu, 16. 10. 2025.");
}

// Addresses and abbreviations stay whole, a spoken self-correction, quotes,
// and the clipboard through a snippet.
TEST_F(PolishPipeline, DirectWithoutParagraphs) {
    const Dictation dictation{{
                                  {"napiš do dokumentace že web je www.firma.cz", 0.3, 3.0},
                                  {"a podpora odpovídá na podpora@firma.cz.", 3.1, 5.0},
                                  {"Firma s.r.o. to potvrdila.", 5.2, 7.0},
                                  {"sejdeme se v pondělí, vlastně ne, sejdeme se v úterý v deset hodin.", 7.5, 11.0},
                                  {"Řekl jsem \"hotovo\" a odešel.", 11.2, 13.0},
                                  {"Odkaz na demo", 13.5, 14.5},
                              },
                              DictationStyle::direct()};
    EXPECT_EQ(run(dictation),
              "Napiš do dokumentace že web je www.firma.cz a podpora odpovídá na podpora@firma.cz. Firma s.r.o. to "
              "potvrdila. Sejdeme se v úterý v 10:00. Řekl jsem „hotovo“ a odešel. https://velmar.cz/demo.");
}

// Ill-formed UTF-8 reaches every stage as U+FFFD; a filler and a hesitation
// that end a sentence after a comma leave the sentence its own mark.
TEST_F(PolishPipeline, IllFormedBytesAndFillersAtSentenceEnds) {
    const Dictation dictation{{
                                  {"Ahoj Petře, posílám\x80 podklady.", 0.3, 2.0},
                                  {"Termín je v pátek, jakoby.", 2.2, 4.0},
                                  {"Rozpočet\xC0\xAF zatím nevím, ehm?", 4.2, 6.0},
                                  {"Pošlu ho zítra\xED\xA0\x80, eee! Díky.", 6.2, 8.0},
                                  {"S pozdravem Jan.", 8.5, 9.5},
                              },
                              DictationStyle::email()};
    EXPECT_EQ(run(dictation),
              "Ahoj Petře,\n\n"
              "posílám\uFFFD podklady. Termín je v pátek. Rozpočet\uFFFD\uFFFD zatím nevím? Pošlu ho "
              "zítra\uFFFD\uFFFD\uFFFD! Díky.\n\n"
              "S pozdravem\nJan");
}

TEST_F(PolishPipeline, WithoutTiming) {
    // A provider without segments: the whole text as one piece with no times.
    const Dictation dictation{{{"Hele, kubernetis cluster běží a senk jů za pomoc. Vlož podpis.", 0, 0}},
                              DictationStyle::clean()};
    EXPECT_EQ(run(dictation), "Kubernetes cluster běží a thank you za pomoc. Jan Novák, Velmar s.r.o., tel. 777123456");
}

}  // namespace
}  // namespace velmar

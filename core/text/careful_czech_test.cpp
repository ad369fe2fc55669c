// Everyday Czech dictations through the stages the app runs after recognition
// (sentences, the joined and tidied text, the fast polish) with the shipped
// language pack and a few personal entries: names keep their capitals,
// abbreviations end no sentence, addresses and file names stay whole, and
// ordinary words never become terms.
#include <gtest/gtest.h>

#include "core/text/correction_dictionary.h"
#include "core/text/czech_language_pack.h"
#include "core/text/czech_word_list.h"
#include "core/text/email_layout.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"
#include "core/text/testing/after_recognition.h"

namespace velmar {
namespace {

using Segments = std::vector<TranscriptSegment>;

// Builds an entry as if the user had added it by hand: source manual, category ‹personal› and a
// fresh random id, so two entries made from the same words still differ in id. Without aliases,
// the canonical form is the only spelling the entry brings.
DictionaryEntry personal(std::string canonical, std::vector<std::string> aliases = {}) {
    return DictionaryEntry(platform::Uuid::random(), std::move(canonical), std::move(aliases), "personal",
                           DictionaryEntry::Source::manual, 0, 0, 1.0, 0, std::nullopt, true);
}

// Hands on a reference; dictated() copies from it into a fresh list for each call, so no row can
// change the pack for the next one.
const std::vector<DictionaryEntry>& pack() { return texttest::shippedPack(); }

// The personal entries come first, then the pack's, as the dictionary store
// hands them out; as the app does, the canonical form of every entry, the
// pack's included, is a protected term of the sentences and their tidying.
std::string dictated(const Segments& segments, const std::vector<DictionaryEntry>& own = {},
                     std::string_view styleID = "default") {
    // The personal entries are copied because the argument is const and the order counts: with one
    // personal entry, that entry has index 0 and the pack's first entry has index 1.
    std::vector<DictionaryEntry> entries = own;
    entries.insert(entries.end(), pack().begin(), pack().end());
    std::string text = texttest::afterRecognition(segments, entries, styleID);
    if (styleID == "email") text = EmailLayout::apply(text);
    return text;
}

// One dictation to check. A segment is its text with a start and an end in seconds, so the silence
// at a seam is the next start less the previous end: {"zavolej mi", 0.2, 1.0} before {"Petr
// Novák", 1.6, 2.5} leaves 0.6 s. A row with a single segment has no seam and exercises the text
// rules alone.
struct Row {
    Segments segments;
    std::vector<DictionaryEntry> own;
    std::string expected;
};

// Uses EXPECT_EQ rather than ASSERT_EQ so that the loop goes on after a failure and one run shows
// all the rows that a broken rule touches.
void expectDictated(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
        // Wraps each segment in ‹› for the failure message: ‹zavolej mi›‹Petr Novák› shows where
        // the recogniser cut, which the joined result no longer does.
        std::string spoken;
        for (const auto& segment : row.segments) spoken += "‹" + segment.text + "›";
        EXPECT_EQ(dictated(row.segments, row.own), row.expected) << spoken;
    }
}

TEST(CarefulCzech, TheWordListIsThere) {
    // Stops the test when the list is missing, because the lookups then answer nullopt. An empty
    // optional equals neither true nor false, so all the checks below would fail and bury the real
    // cause.
    ASSERT_TRUE(CzechWordList::available()) << "install hunspell-cs (scripts/install-deps)";
    // A capital does not make an ordinary word a name: ‹Zítra› is accepted like ‹že›. The next
    // loop is the reverse case, where a small first letter does not turn ‹praha› or ‹zlína› into
    // ordinary words.
    for (const char* word : {"že", "Zítra", "který", "ale", "dvorek"}) EXPECT_EQ(CzechWordList::isOrdinaryWord(word), true) << word;
    for (const char* word : {"Petře", "jano", "Pavla", "praha", "zlína", "brna", "Novák", "kopilot"}) {
        EXPECT_EQ(CzechWordList::isOrdinaryWord(word), false) << word;
    }
    // Words that are also forms of names the list holds with a capital.
    for (const char* word : {"Kubo", "Mostě", "Ústí", "Hana", "Kočku", "Brně", "Pak"}) {
        EXPECT_EQ(CzechWordList::mayBeName(word), true) << word;
    }
    for (const char* word : {"Zítra", "Poznámka", "Protože", "Prostě", "Operace", ""}) {
        EXPECT_EQ(CzechWordList::mayBeName(word), false) << word;
    }
    // Given names and places, unlike the surnames that are also words.
    for (const char* word : {"Kubo", "Mostě", "Ústí", "Hana", "Brně"}) {
        // This question is narrower than mayBeName(). ‹Kubo› and ‹Mostě› pass both, while ‹Kočku›
        // passes the wider one and fails here, since it is a surname. The sentence rows rely on
        // that difference when they keep ‹Kubo› but lower ‹Moc›.
        EXPECT_EQ(CzechWordList::mayBeGivenNameOrPlace(word), true) << word;
    }
    for (const char* word : {"Kočku", "Moc", "Nový", "Král", "Voda", "Zítra", ""}) {
        EXPECT_EQ(CzechWordList::mayBeGivenNameOrPlace(word), false) << word;
    }
    // Base forms of ordinary words, unlike a name whose small form is only a form of another word.
    for (const char* word : {"Moc", "Nový", "král", "Kočka"}) {
        // The base form separates ‹Nový› and ‹Kočka›, which are dictionary forms of plain words,
        // from ‹Marek›, whose small spelling exists just as a form of ‹marka›. Rows further down
        // keep ‹Marek› after a name called, in a place where ‹Nový› is lowered.
        EXPECT_EQ(CzechWordList::isOrdinaryBaseForm(word), true) << word;
    }
    for (const char* word : {"Marek", "Petře", ""}) EXPECT_EQ(CzechWordList::isOrdinaryBaseForm(word), false) << word;
}

// A recogniser writes capitals both on names and on words it merely took for the start of a
// sentence. After a comma, a colon or a seam the capital therefore has to be judged word by word:
// names keep it, and ordinary words lose it.
TEST(CarefulCzech, NamesAfterACommaOrASeamKeepTheirCapitals) {
    // Silence decides whether a seam ends a sentence. Gaps of 0.3 to 0.6 s join the pieces, while
    // the 1.2 s before ‹Petr přišel taky› close the first one with a period. Joining also adds a
    // comma before ‹protože› and ‹že›, but none before ‹pak›. The pair with all times at 0 shows
    // no silence, and its pieces are joined as well.
    expectDictated({
        {{{"Díky, Petře.", 0.2, 1.0}}, {}, "Díky, Petře."},
        {{{"Dobrý den, Jano, posílám podklady.", 0.2, 2.0}}, {}, "Dobrý den, Jano, posílám podklady."},
        {{{"Pozvi Petra, Pavla a Janu.", 0.2, 2.0}}, {}, "Pozvi Petra, Pavla a Janu."},
        {{{"Adresa je Dlouhá 12, Praha 1.", 0.2, 2.0}}, {}, "Adresa je Dlouhá 12, Praha 1."},
        {{{"Pojedeme do Olomouce, Zlína a Brna.", 0.2, 2.0}}, {}, "Pojedeme do Olomouce, Zlína a Brna."},
        // The recogniser closed a segment after 0.6 s of silence.
        {{{"zavolej mi", 0.2, 1.0}, {"Petr Novák", 1.6, 2.5}}, {}, "Zavolej mi Petr Novák."},
        {{{"Volal jsem,", 0.2, 1.0}, {"Pavla to ví", 1.2, 2.5}}, {}, "Volal jsem, Pavla to ví."},
        // Ordinary words still lose the capital the recogniser gave them.
        {{{"Řekl jsem, Že přijdu", 0.2, 2.0}}, {}, "Řekl jsem, že přijdu."},
        {{{"Poznámka: Zítra volno", 0.2, 2.0}}, {}, "Poznámka: zítra volno."},
        {{{"Platí to; Pro všechny", 0.2, 2.0}}, {}, "Platí to; pro všechny."},
        {{{"Přišel jsem", 0.5, 1.2}, {"Protože pršelo", 1.5, 2.5}}, {}, "Přišel jsem, protože pršelo."},
        {{{"Přišel jsem", 0.5, 1.2}, {"Pak jsem šel", 1.7, 3.0}}, {}, "Přišel jsem pak jsem šel."},
        {{{"Řekl jsem", 0.5, 1.2}, {"Že přijdu", 1.5, 2.5}}, {}, "Řekl jsem, že přijdu."},
        {{{"Ahoj,", 0, 0}, {"Tak jo, jdeme", 0, 0}}, {}, "Ahoj, tak jo, jdeme."},
        // After a long pause a name still starts a sentence.
        {{{"Přišel jsem", 0.5, 1.2}, {"Petr přišel taky", 2.4, 3.0}}, {}, "Přišel jsem. Petr přišel taky."},
    });
}

// A spoken correction removes the first weekday, the correcting words and the commas between them.
// What is left may then stand first in its sentence although it was said in the middle, so the
// capital has to be set after the removal, not before it.
TEST(CarefulCzech, ACorrectedWeekdayThatBeginsASentenceBeginsWithACapital) {
    // In a chain the last day wins: ‹ve středu›, ‹ve čtvrtek›, ‹v pátek› leaves ‹V pátek›. The
    // preposition is taken along with the day, so no ‹ve› is left before ‹pátek›. In the last row
    // ‹Přijdu› still comes first, and the corrected ‹ve čtvrtek› stays small.
    expectDictated({
        {{{"v pondělí, oprava, v úterý mám volno", 0.2, 2.0}}, {}, "V úterý mám volno."},
        {{{"díky. v pátek, respektive v sobotu se ozvu", 0.2, 2.0}}, {}, "Díky. V sobotu se ozvu."},
        {{{"ve středu, teda ne, ve čtvrtek, vlastně v pátek přijdu", 0.2, 3.0}}, {}, "V pátek přijdu."},
        {{{"v sobotu, nebo spíš v neděli jedeme", 0.2, 2.0}}, {}, "V neděli jedeme."},
        {{{"Hotovo. ve středu, ne počkej, v pátek to pošlu", 0.2, 2.0}}, {}, "Hotovo. V pátek to pošlu."},
        {{{"Přijdu ve středu, teda ne, ve čtvrtek.", 0.2, 2.0}}, {}, "Přijdu ve čtvrtek."},
    });
}

// A period after an abbreviation must not raise the next word to a capital or split the sentence.
// The same period after a full clause must do both, so the two kinds of ending are tested side by
// side.
TEST(CarefulCzech, AbbreviationsEndNoSentence) {
    // Both ‹např.› and ‹mám to hotové.› end a segment 0.2 s before the next one. The first
    // continues with small ‹jablka› and the second starts a new sentence with ‹Jdu›, so the
    // silence cannot be what decides; the word before the period is. With ‹atd.› the answer
    // depends on the case of the following word.
    expectDictated({
        {{{"kupte ovoce, např. jablka a hrušky", 0.2, 2.0}}, {}, "Kupte ovoce, např. jablka a hrušky."},
        {{{"koupím mléko atd. a pak půjdu domů", 0.2, 2.0}}, {}, "Koupím mléko atd. a pak půjdu domů."},
        {{{"To je vše, tj. konec", 0.2, 2.0}}, {}, "To je vše, tj. konec."},
        {{{"je to tzv. zelená karta, resp. doklad", 0.2, 2.0}}, {}, "Je to tzv. zelená karta, resp. doklad."},
        {{{"kupte ovoce, např.", 0.2, 1.5}, {"jablka a hrušky", 1.7, 3.0}}, {}, "Kupte ovoce, např. jablka a hrušky."},
        // A capital the recogniser gave after «atd.» is a real sentence end.
        {{{"koupím mléko, chleba atd. Pak půjdu domů", 0.2, 2.0}}, {}, "Koupím mléko, chleba atd. Pak půjdu domů."},
        {{{"koupím mléko, chleba atd.", 0.2, 1.5}, {"Pak půjdu domů", 3.0, 4.0}}, {}, "Koupím mléko, chleba atd. Pak půjdu domů."},
        // Other sentence ends still start a sentence.
        {{{"ahoj. jak se máš? dobře", 0.2, 2.0}}, {}, "Ahoj. Jak se máš? Dobře."},
        {{{"mám to hotové.", 0.2, 1.5}, {"jdu domů", 1.7, 3.0}}, {}, "Mám to hotové. Jdu domů."},
    });
}

TEST(CarefulCzech, AddressesAndFileNamesStayWhole) {
    // These two entries give the address rows their force. The last rows prove that the
    // replacements do work in plain text: ‹velmar› becomes ‹Velmar› and a bare ‹pdf› becomes
    // ‹PDF›, while ‹report.pdf› stays small. The sentence's period is still added after the
    // address.
    const std::vector<DictionaryEntry> own{personal("Novák"), personal("Velmar")};
    expectDictated({
        {{{"napiš mi na jan.novak@seznam.cz", 0.2, 2.0}}, own, "Napiš mi na jan.novak@seznam.cz."},
        {{{"web je www.velmar.cz", 0.2, 2.0}}, own, "Web je www.velmar.cz."},
        {{{"ceník je na https://velmar.cz/ceny", 0.2, 2.0}}, own, "Ceník je na https://velmar.cz/ceny."},
        {{{"pošli mi report.pdf", 0.2, 2.0}}, own, "Pošli mi report.pdf."},
        {{{"pošli mi faktura_2025.pdf", 0.2, 2.0}}, own, "Pošli mi faktura_2025.pdf."},
        // Outside addresses the terms are written as ever.
        {{{"volal pan novák z firmy velmar", 0.2, 2.0}}, own, "Volal pan Novák z firmy Velmar."},
        {{{"pošli mi to v pdf", 0.2, 2.0}}, own, "Pošli mi to v PDF."},
    });
}

// Correcting misheard terms means accepting words that merely sound close, and this test marks
// where that has to stop. ‹dvorek› is close to ‹Dvořák› and ‹i pád› to ‹iPad›, but both are
// ordinary Czech and stay. ‹kubernetis› is no Czech word, so it may be corrected.
TEST(CarefulCzech, OrdinaryWordsNeverBecomeTerms) {
    // A personal entry is written in its canonical form without being inflected. That is why ‹u
    // česká spořitelna› gives ‹u Česká spořitelna›, and why the alias ‹malou stranu› gives ‹Malá
    // Strana› even though the sentence asks for another case. Loosening the match for ordinary
    // words must not weaken these exact hits.
    expectDictated({
        {{{"pošli mi seznam mailů", 0.2, 2.0}}, {}, "Pošli mi seznam mailů."},
        {{{"zvládl i pád z kola", 0.2, 2.0}}, {}, "Zvládl i pád z kola."},
        {{{"kopilot letadla přistál", 0.2, 2.0}}, {}, "Kopilot letadla přistál."},
        {{{"děti si hrají na dvorek", 0.2, 2.0}}, {personal("Dvořák")}, "Děti si hrají na dvorek."},
        // Misheard terms are still corrected.
        {{{"nasaď to do kubernetis", 0.2, 2.0}}, {personal("Kubernetes")}, "Nasaď to do Kubernetes."},
        {{{"pushni to na git hub", 0.2, 2.0}}, {personal("GitHub")}, "Pushni to na GitHub."},
        {{{"koupil jsem nový ajped", 0.2, 2.0}}, {}, "Koupil jsem nový iPad."},
        {{{"zeptej se, kopajlot to ví", 0.2, 2.0}}, {}, "Zeptej se, Copilot to ví."},
        // «Seznam Email» only where its alias stands.
        {{{"mám to v seznam imejl", 0.2, 2.0}}, {}, "Mám to v Seznam Email."},
        {{{"pošli mi seznam mejlů", 0.2, 2.0}}, {}, "Pošli mi seznam mejlů."},
        {{{"pošli mi seznam email adres", 0.2, 2.0}}, {}, "Pošli mi seznam email adres."},
        {{{"hraje nám dvořák", 0.2, 2.0}}, {personal("Dvořák")}, "Hraje nám Dvořák."},
        // What the user wrote applies word for word, and so do the user's aliases.
        {{{"mám účet u česká spořitelna", 0.2, 2.0}}, {personal("Česká spořitelna")}, "Mám účet u Česká spořitelna."},
        {{{"jdu na malou stranu", 0.2, 2.0}}, {personal("Malá Strana", {"malou stranu"})}, "Jdu na Malá Strana."},
    });
}

// Follows the exactAliasesOnly flag from the JSON through the decoded terms and the dictionary
// entries to the correction itself. Losing it at any of these steps would bring back false hits
// such as ‹seznam email› in an ordinary sentence.
TEST(CarefulCzech, APackTermMayMatchOnlyWhereItsAliasStands) {
    // The second file holds a key the fast reader does not know, so the full reader reads it.
    for (const char* other : {"", R"(, "note": "x")"}) {
        // The varying part goes into the first term, right behind its flag, so both readers have
        // to agree on the same three terms. The terms write the flag in three ways: true, null and
        // not at all; the last two both mean false.
        const std::string bytes = std::string(R"({"schemaVersion": 1, "version": "1", "terms": [)") +
                                  R"({"value": "Seznam Email", "category": "email", "priority": 1, "aliases": ["seznam imejl"], "exactAliasesOnly": true)" +
                                  other + R"(},)" +
                                  R"({"value": "Gmail", "category": "email", "priority": 1, "aliases": ["džímejl"], "exactAliasesOnly": null},)" +
                                  R"({"value": "Outlook", "category": "email", "priority": 1, "aliases": ["autlúk"]}]})";
        const CzechLanguagePack pack = CzechLanguagePack::decode(bytes);
        // An assertion, because the lines below index the terms and would read past the end of a
        // shorter list.
        ASSERT_EQ(pack.terms.size(), 3u);
        EXPECT_TRUE(pack.terms[0].exactAliasesOnly);
        EXPECT_FALSE(pack.terms[1].exactAliasesOnly);
        EXPECT_FALSE(pack.terms[2].exactAliasesOnly);
        const std::vector<DictionaryEntry> entries = pack.entries();
        EXPECT_TRUE(entries[0].exactAliasesOnly);
        EXPECT_FALSE(entries[2].exactAliasesOnly);
        const CorrectionDictionary dictionary(true);
        EXPECT_EQ(dictionary.apply("v seznam imejl", entries).text, "v Seznam Email");
        // The text holds the very words of the canonical form and still stays as it is, since a
        // term with the flag matches through its alias alone.
        EXPECT_EQ(dictionary.apply("seznam email adres", entries).text, "seznam email adres");
        EXPECT_EQ(dictionary.apply("seznam mejlů", entries).text, "seznam mejlů");
        EXPECT_EQ(dictionary.apply("autlúku", entries).text, "autlúku");
        // ‹autlůk› differs from the alias ‹autlúk› in one accent and is still corrected, because
        // Outlook does not carry the flag. The line before it shows the limit of that tolerance:
        // ‹autlúku›, with an ending added, is left alone.
        EXPECT_EQ(dictionary.apply("autlůk", entries).text, "Outlook");
    }
    // A flag of the wrong type makes the whole pack fail to decode. Reading "yes" as false would
    // silently allow loose matches for a term whose author had ruled them out.
    EXPECT_ANY_THROW(CzechLanguagePack::decode(
        R"({"schemaVersion": 1, "version": "1", "terms": [{"value": "A", "category": "b", "priority": 1, "exactAliasesOnly": "yes"}]})"));
}

// Many Czech house and place names begin with ‹U›, so its capital can be part of the name. Other
// one-letter words get no such treatment, even directly before a name: ‹V Praze› becomes ‹v
// Praze›.
TEST(CarefulCzech, AOneLetterUBeforeANameIsPartOfTheName) {
    // The word after ‹U› decides. ‹Fleků› has a capital, so both keep theirs; ‹nich› has none, so
    // ‹U› is lowered. Without the second condition, a stray capital on the preposition would
    // survive in the middle of a sentence.
    expectDictated({
        {{{"sejdeme se v restauraci U Fleků", 0.2, 2.0}}, {}, "Sejdeme se v restauraci U Fleků."},
        {{{"Jdu domů A pak spát", 0.2, 2.0}}, {}, "Jdu domů a pak spát."},
        {{{"bydlím teď V Praze", 0.2, 2.0}}, {}, "Bydlím teď v Praze."},
        {{{"byl jsem tam U nich", 0.2, 2.0}}, {}, "Byl jsem tam u nich."},
    });
}

// For words that are both a name and a plain word, the word list cannot settle the matter, so the
// position does. Given names and places such as ‹Kubo›, ‹Mostě› and ‹Hana› keep the capital after
// a comma or a seam. Words that are at most surnames, such as ‹Moc›, ‹Nový› and ‹Kočka›, need
// stronger evidence, and small everyday words such as ‹Pak› or ‹To› are lowered in the same
// places.
TEST(CarefulCzech, NamesThatAreAlsoWordsKeepTheirCapitals) {
    // Neighbouring rows differ in one feature each. ‹Na Příkopě› keeps its capital and ‹Na nákup›
    // does not, because of the second word. ‹Díky, Věro, Moc.› ends after the word, so it can be a
    // name, while in ‹Díky, Věro, Moc to pomohlo.› the clause goes on and the word is lowered.
    // Rows that appear once whole and once cut into two segments must give the same text, so the
    // rule has to look across the seam.
    expectDictated({
        {{{"byli jsme v Brně, Mostě a Chebu", 0.2, 2.0}}, {}, "Byli jsme v Brně, Mostě a Chebu."},
        {{{"díky, Kubo, ozvu se", 0.2, 2.0}}, {}, "Díky, Kubo, ozvu se."},
        {{{"pozvi Novákovou, Kočku a Vránu", 0.2, 2.0}}, {}, "Pozvi Novákovou, Kočku a Vránu."},
        {{{"sejdeme se", 0.2, 1.0}, {"Hana a já", 1.2, 2.0}}, {}, "Sejdeme se Hana a já."},
        {{{"adresa je Nádražní 5, Ústí nad Orlicí", 0.2, 2.0}}, {}, "Adresa je Nádražní 5, Ústí nad Orlicí."},
        // A capital preposition before a capitalised word after a comma begins a street or place.
        {{{"sídlíme v Praze 1, Na Příkopě 12", 0.2, 2.0}}, {}, "Sídlíme v Praze 1, Na Příkopě 12."},
        {{{"jdeme na pivo, U Fleků je volno", 0.2, 2.0}}, {}, "Jdeme na pivo, U Fleků je volno."},
        // Small words that are also names are lowered all the same.
        {{{"díky, To je ono", 0.2, 2.0}}, {}, "Díky, to je ono."},
        {{{"platí to, Pak uvidíme", 0.2, 2.0}}, {}, "Platí to, pak uvidíme."},
        {{{"ano, Dobře, přijdu", 0.2, 2.0}}, {}, "Ano, dobře, přijdu."},
        {{{"jo, Díky moc", 0.2, 2.0}}, {}, "Jo, díky moc."},
        {{{"jdu ven, Na nákup", 0.2, 2.0}}, {}, "Jdu ven, na nákup."},
        {{{"mám, Hodně práce", 0.2, 2.0}}, {}, "Mám, hodně práce."},
        {{{"to je vše, Děkuji", 0.2, 2.0}}, {}, "To je vše, děkuji."},
        {{{"ozvu se", 0.2, 1.0}, {"Ano to platí", 1.2, 2.0}}, {}, "Ozvu se ano to platí."},
        // Surnames that are also words (‹Moc›, ‹Nový›, ‹Kočka›) keep the capital only in a
        // list of names or set off as one is called; a piece's first word has it anyway.
        {{{"to je vše", 0.2, 1.0}, {"Moc děkuji", 1.2, 2.0}}, {}, "To je vše moc děkuji."},
        {{{"hotovo", 0.2, 1.0}, {"Nový plán platí", 1.2, 2.0}}, {}, "Hotovo nový plán platí."},
        {{{"ozvu se", 0.2, 1.0}, {"Hele počkej", 1.2, 2.0}}, {}, "Ozvu se hele počkej."},
        {{{"mám to, Moc děkuji", 0.2, 2.0}}, {}, "Mám to, moc děkuji."},
        {{{"mám to,", 0.2, 1.0}, {"Moc děkuji", 1.2, 2.0}}, {}, "Mám to, moc děkuji."},
        {{{"naše kočka spala, Kočka ne", 0.2, 2.0}}, {}, "Naše kočka spala, kočka ne."},
        {{{"Ahoj, Marku, jak se máš", 0.2, 2.0}}, {}, "Ahoj, Marku, jak se máš."},
        {{{"ahoj,", 0.2, 1.0}, {"Marku, jak se máš", 1.2, 2.0}}, {}, "Ahoj, Marku, jak se máš."},
        {{{"díky moc, Marku", 0.2, 2.0}}, {}, "Díky moc, Marku."},
        {{{"volala paní Vránová, Liška a Zajíc", 0.2, 2.0}}, {}, "Volala paní Vránová, Liška a Zajíc."},
        {{{"pozvi Novákovou,", 0.2, 1.0}, {"Kočku a Vránu", 1.2, 2.0}}, {}, "Pozvi Novákovou, Kočku a Vránu."},
        {{{"Pozvi Novákovou, Kočku i Vránu.", 0.2, 2.0}}, {}, "Pozvi Novákovou, Kočku i Vránu."},
        {{{"Pozvali jsme Nováka, Krále nebo Zimu.", 0.2, 2.0}}, {}, "Pozvali jsme Nováka, Krále nebo Zimu."},
        // After a name called, such a word before the rest of the clause is no name.
        {{{"Díky, Věro, Moc to pomohlo.", 0.2, 2.0}}, {}, "Díky, Věro, moc to pomohlo."},
        {{{"Díky, Věro,", 0.2, 1.0}, {"Moc to pomohlo.", 1.2, 2.0}}, {}, "Díky, Věro, moc to pomohlo."},
        {{{"Ahoj, Kubo, Nový plán je hotový.", 0.2, 2.0}}, {}, "Ahoj, Kubo, nový plán je hotový."},
        {{{"Díky, Věro, Moc.", 0.2, 2.0}}, {}, "Díky, Věro, Moc."},
        // A name whose small form is only a form of another word (‹marek› of ‹marka›) stays a name.
        {{{"Zdravím, Evo,", 0.2, 1.0}, {"Marek volal.", 1.2, 2.0}}, {}, "Zdravím, Evo, Marek volal."},
        {{{"Zdravím, Evo, Marek volal.", 0.2, 2.0}}, {}, "Zdravím, Evo, Marek volal."},
        {{{"čekám na", 0.2, 1.0}, {"Kubu", 1.2, 2.0}}, {}, "Čekám na Kubu."},
        {{{"přijedu do", 0.2, 1.0}, {"Mostu", 1.2, 2.0}}, {}, "Přijedu do Mostu."},
    });
}

// Protecting a term also protects its inflected forms, as with ‹Backendu› for ‹Backend›. That
// allowance must not spread to longer Czech words that merely begin with the same letters as a
// short term: ‹Protože› and ‹Prostě› start like the ‹Pro› in ‹MacBook Pro› and still have to lose
// a wrong capital.
TEST(CarefulCzech, ThePacksShortKeysProtectNoOrdinaryWord) {
    // The first row also shows the comma that joining puts before ‹protože›. The Backend rows come
    // once after a comma and once after a seam, because a capital can be lowered in either place
    // and the protection has to hold in both.
    expectDictated({
        {{{"ozvu se", 0.2, 1.0}, {"Protože nevím", 1.2, 2.0}}, {}, "Ozvu se, protože nevím."},
        {{{"to je ono, Prostě skvělé", 0.2, 2.0}}, {}, "To je ono, prostě skvělé."},
        {{{"máme to, Maximálně zítra", 0.2, 2.0}}, {}, "Máme to, maximálně zítra."},
        {{{"to je ono, Operace se povedla", 0.2, 2.0}}, {}, "To je ono, operace se povedla."},
        {{{"hotovo, Listina je podepsaná", 0.2, 2.0}}, {}, "Hotovo, listina je podepsaná."},
        // The terms themselves and the inflections of terms that are no Czech word keep theirs.
        {{{"mám nový MacBook Pro", 0.2, 2.0}}, {}, "Mám nový MacBook Pro."},
        {{{"nasadíme to, Backendu to nevadí", 0.2, 2.0}}, {personal("Backend")}, "Nasadíme to, Backendu to nevadí."},
        {{{"Nasadíme to na", 0.2, 1.0}, {"Backendu", 1.2, 2.0}}, {personal("Backend")}, "Nasadíme to na Backendu."},
    });
}

// The same spoken digits can be a code, a phone number, a time or a stutter. Codes must keep
// repeated digits and leading zeros, so ‹nula nula jedna› is 001 and not 1, and ‹jedna jedna jedna
// dva› is 1112, although a doubled word elsewhere is reduced to one.
TEST(CarefulCzech, SpokenDigitsStayDigits) {
    // The surrounding words decide what a short run means. ‹šest nula nula› is 6:00 after ‹budík
    // na›, but 600 directly after ‹budík›. ‹šest nula dva› could open as 6:02, yet six more digits
    // follow, so the nine are written as 602 123 456. A doubled number before a noun, as in ‹pět
    // pět lidí›, is a stutter and gives 5, whereas ‹tři tři jablka› stays in words.
    expectDictated({
        {{{"heslo je jedna jedna jedna dva", 0.2, 2.0}}, {}, "Heslo je 1112."},
        {{{"zadej nula nula jedna", 0.2, 2.0}}, {}, "Zadej 001."},
        {{{"zadej kód nula nula nula", 0.2, 2.0}}, {}, "Zadej kód 000."},
        {{{"kód je jedna dva tři čtyři", 0.2, 2.0}}, {}, "Kód je 1234."},
        {{{"zadej jedna nula nula", 0.2, 2.0}}, {}, "Zadej 100."},
        {{{"volej sedm sedm sedm jedna dva tři čtyři pět šest", 0.2, 2.0}}, {}, "Volej 777 123 456."},
        {{{"volej sedm sedm sedm, jedna dva tři, čtyři pět šest", 0.2, 2.0}}, {}, "Volej 777 123 456."},
        // Zeros right after a spoken number are digits of their own, no hour.
        {{{"sedm set dvacet jedna nula nula nula", 0.2, 2.0}}, {}, "721 000."},
        {{{"sto nula nula", 0.2, 2.0}}, {}, "100 00."},
        // Four or more digits said one by one are no time, wherever a time could start.
        {{{"zavolej na šest nula dva jedna dva tři čtyři pět šest", 0.2, 2.0}}, {}, "Zavolej na 602 123 456."},
        {{{"zavolej na šest nula dva jedna dva tři sedm nula pět", 0.2, 2.0}}, {}, "Zavolej na 602 123 705."},
        {{{"rok dva nula dva pět", 0.2, 2.0}}, {}, "Rok 2025."},
        {{{"jedna, dva tři čtyři", 0.2, 2.0}}, {}, "Jedna, dva tři čtyři."},
        // Neighbours: a stutter is still one word, times with their context stay times.
        {{{"je je to pravda", 0.2, 2.0}}, {}, "Je to pravda."},
        {{{"přijde pět pět lidí", 0.2, 2.0}}, {}, "Přijde 5 lidí."},
        {{{"přijdu v devět nula pět", 0.2, 2.0}}, {}, "Přijdu v 9:05."},
        {{{"vlak jede devět nula pět", 0.2, 2.0}}, {}, "Vlak jede 9:05."},
        {{{"sraz je v nula nula", 0.2, 2.0}}, {}, "Sraz je v 0:00."},
        {{{"sraz je v sedm nula nula", 0.2, 2.0}}, {}, "Sraz je v 7:00."},
        {{{"budík zvoní sedm nula nula ráno", 0.2, 2.0}}, {}, "Budík zvoní 7:00 ráno."},
        {{{"Budík na šest nula nula.", 0.2, 2.0}}, {}, "Budík na 6:00."},
        {{{"nastav budík na sedm nula nula", 0.2, 2.0}}, {}, "Nastav budík na 7:00."},
        {{{"budík šest nula nula", 0.2, 2.0}}, {}, "Budík 600."},
        {{{"mám tři tři jablka", 0.2, 2.0}}, {}, "Mám tři tři jablka."},
        {{{"jedu domů v nula třicet", 0.2, 2.0}}, {}, "Jedu domů v 0:30."},
    });
}

// Digits after ‹celá› are places, not a number of their own. Reading ‹nula tři› as the number 3
// would turn 0,03 into 0,3, a tenfold error that nobody would notice in the finished text.
TEST(CarefulCzech, AFractionMayStartWithZeros) {
    // Zeros are carried over one by one, so ‹nula nula dva› gives 1,002. A fraction said as one
    // number is appended as it is: ‹dvacet pět› after ten gives 10,25. The percent row shows that
    // the unit is still replaced after such a fraction: 2,05 %.
    expectDictated({
        {{{"tloušťka je nula celá nula tři milimetru", 0.2, 2.0}}, {}, "Tloušťka je 0,03 milimetru."},
        {{{"dva celé nula pět procenta", 0.2, 2.0}}, {}, "2,05 %."},
        {{{"přesnost je jedna celá nula nula dva", 0.2, 2.0}}, {}, "Přesnost je 1,002."},
        {{{"to je tři celé pět", 0.2, 2.0}}, {}, "To je 3,5."},
        {{{"to je nula celá pět", 0.2, 2.0}}, {}, "To je 0,5."},
        {{{"to je deset celých dvacet pět", 0.2, 2.0}}, {}, "To je 10,25."},
    });
}

// Czech uses the same ordinals for hours and for counting, so ‹od šesté do deváté› stays open
// until the next word is known. A noun such as ‹třídy› or ‹kapitoly› makes them ordinals, and this
// has to reach back to the first half too, or the result would mix 6:00 with ‹deváté třídy›.
TEST(CarefulCzech, AnOrdinalBeforeTheNounItCountsIsNoHour) {
    // ‹hodiny› and ‹hodinou› confirm the hours and are then dropped, since 9:00 already says it.
    // With no noun at all, as in ‹mezi osmou a devátou jsem tady›, the hours win. ‹večer› moves
    // ten to 22:00 and disappears for the same reason.
    expectDictated({
        {{{"kroužek je pro děti od šesté do deváté třídy", 0.2, 2.0}}, {}, "Kroužek je pro děti od šesté do deváté třídy."},
        {{{"od sedmé do deváté kapitoly", 0.2, 2.0}}, {}, "Od sedmé do deváté kapitoly."},
        {{{"mezi osmou a devátou třídou", 0.2, 2.0}}, {}, "Mezi osmou a devátou třídou."},
        {{{"chodí do deváté třídy", 0.2, 2.0}}, {}, "Chodí do deváté třídy."},
        // Hours stay hours.
        {{{"od osmé do deváté hodiny", 0.2, 2.0}}, {}, "Od 8:00 do 9:00."},
        {{{"mezi osmou a devátou jsem tady", 0.2, 2.0}}, {}, "Mezi 8:00 a 9:00 jsem tady."},
        {{{"mezi osmou a devátou hodinou", 0.2, 2.0}}, {}, "Mezi 8:00 a 9:00."},
        {{{"od osmi do devíti jsem tady", 0.2, 2.0}}, {}, "Od 8:00 do 9:00 jsem tady."},
        {{{"přijď kolem desáté večer", 0.2, 2.0}}, {}, "Přijď kolem 22:00."},
    });
}

// A range names hours on a twelve-hour clock and leaves the half of the day to the listener. When
// the end would fall before the start, twelve hours are added to it: eight to four gives 8:00 to
// 16:00. An end that already lies later is left alone, so nine to eleven stays in the morning.
TEST(CarefulCzech, RangesAndHoursHalfInWords) {
    // Halves and quarters are worked out first and compared afterwards: ‹půl čtvrté› is 3:30,
    // earlier than seven, so it becomes 15:30, while ‹půl deváté› is 8:30 and already later than
    // eight. Eight to eight gets the twelve hours as well, but twelve to twelve does not. After
    // ‹osmi večer› the end belongs to the night and stays 2:00. A noun turns the pair into
    // amounts: ‹od osmi do deseti lidí› is 8 to 10 people.
    expectDictated({
        {{{"otevřeno od osmi do čtyř", 0.2, 2.0}}, {}, "Otevřeno od 8:00 do 16:00."},
        {{{"jsem tady od deseti do dvou", 0.2, 2.0}}, {}, "Jsem tady od 10:00 do 14:00."},
        {{{"jsem tady od devíti do jedné", 0.2, 2.0}}, {}, "Jsem tady od 9:00 do 13:00."},
        {{{"jsem tady od sedmi do tří odpoledne", 0.2, 2.0}}, {}, "Jsem tady od 7:00 do 15:00."},
        {{{"jsem tady od osmi večer do dvou", 0.2, 2.0}}, {}, "Jsem tady od 20:00 do 2:00."},
        {{{"jsem tady od dvanácti do jedné", 0.2, 2.0}}, {}, "Jsem tady od 12:00 do 13:00."},
        {{{"jsem tady od sedmi do půl čtvrté", 0.2, 2.0}}, {}, "Jsem tady od 7:00 do 15:30."},
        {{{"jsem tady od sedmi do čtvrt na čtyři", 0.2, 2.0}}, {}, "Jsem tady od 7:00 do 15:15."},
        {{{"jsem tady od osmi do půl deváté", 0.2, 2.0}}, {}, "Jsem tady od 8:00 do 8:30."},
        {{{"jsem tady od osmi večer do půl třetí", 0.2, 2.0}}, {}, "Jsem tady od 20:00 do 2:30."},
        {{{"otevřeno od osmi do osmi", 0.2, 2.0}}, {}, "Otevřeno od 8:00 do 20:00."},
        {{{"jsem tady od dvanácti do dvanácti", 0.2, 2.0}}, {}, "Jsem tady od 12:00 do 12:00."},
        {{{"do šestnácté hodiny to odevzdej", 0.2, 2.0}}, {}, "Do 16:00 to odevzdej."},
        {{{"v sedm a v osm volám", 0.2, 2.0}}, {}, "V 7:00 a v 8:00 volám."},
        {{{"od pátého do desátého jsem na horách", 0.2, 2.0}}, {}, "Od 5. do 10. jsem na horách."},
        {{{"mezi pátým a desátým jsem pryč", 0.2, 2.0}}, {}, "Mezi 5. a 10. jsem pryč."},
        {{{"jedu do pátého patra", 0.2, 2.0}}, {}, "Jedu do pátého patra."},
        // Neighbours.
        {{{"jsem tady od devíti do jedenácti", 0.2, 2.0}}, {}, "Jsem tady od 9:00 do 11:00."},
        {{{"od tří do pěti jsem tady", 0.2, 2.0}}, {}, "Od tří do pěti jsem tady."},
        {{{"od osmi do deseti lidí přijde", 0.2, 2.0}}, {}, "Od 8 do 10 lidí přijde."},
        {{{"pošli to do patnáctého", 0.2, 2.0}}, {}, "Pošli to do 15."},
        {{{"přijď v sedm a v osm", 0.2, 2.0}}, {}, "Přijď v 7:00 a v 8:00."},
        {{{"přijď v sedm a osm lidí počká", 0.2, 2.0}}, {}, "Přijď v 7:00 a 8 lidí počká."},
    });
}

// Company forms are dictated with spaces, so ‹s. r. o.› holds three periods that could each be
// taken for the end of a sentence. None of them may raise ‹fakturuje› to a capital, and the
// abbreviation has to come out with its spaces unchanged.
TEST(CarefulCzech, EverydayAbbreviationsEndNoSentence) {
    // Abbreviations fall into two groups. After ‹tj.› or ‹např.› the sentence always goes on, so a
    // capital on an ordinary word is a mistake and is lowered, at a seam too. ‹atd.› and ‹s. r.
    // o.› can close a sentence, so a capital after them stays: ‹Zítra začínám› follows 1.5 s of
    // silence and starts anew, without a second period being added.
    expectDictated({
        {{{"firma Beta s. r. o. fakturuje měsíčně", 0.2, 2.0}}, {}, "Firma Beta s. r. o. fakturuje měsíčně."},
        {{{"cena vč. dopravy je sto korun", 0.2, 2.0}}, {}, "Cena vč. dopravy je 100 Kč."},
        {{{"pracuji v Alfa a. s. v Brně", 0.2, 2.0}}, {}, "Pracuji v Alfa a. s. v Brně."},
        {{{"dodavatel Gama spol. s r. o. dodal zboží", 0.2, 2.0}}, {}, "Dodavatel Gama spol. s r. o. dodal zboží."},
        {{{"Delta v. o. s. platí včas", 0.2, 2.0}}, {}, "Delta v. o. s. platí včas."},
        {{{"pošli fotky, příp. videa", 0.2, 2.0}}, {}, "Pošli fotky, příp. videa."},
        {{{"kup ovoce, zejm. jablka", 0.2, 2.0}}, {}, "Kup ovoce, zejm. jablka."},
        {{{"jablka, hrušky aj. ovoce", 0.2, 2.0}}, {}, "Jablka, hrušky aj. ovoce."},
        {{{"stoly, židle atp. nábytek", 0.2, 2.0}}, {}, "Stoly, židle atp. nábytek."},
        // After one that never ends a sentence, the recogniser's capital on an ordinary word goes.
        {{{"tj. Ten, kdo přijde", 0.2, 2.0}}, {}, "Tj. ten, kdo přijde."},
        {{{"je to levné, např. Jablka a hrušky", 0.2, 2.0}}, {}, "Je to levné, např. jablka a hrušky."},
        {{{"platí to pro všechny, tj.", 0.2, 1.0}, {"Ten, kdo přijde, platí", 1.2, 2.5}}, {},
         "Platí to pro všechny, tj. ten, kdo přijde, platí."},
        // Names keep theirs, and so do streets after ‹ul.›; a capital after ‹atd.› is a sentence.
        {{{"např. Praha a Brno", 0.2, 2.0}}, {}, "Např. Praha a Brno."},
        {{{"bydlím v ul. Dlouhá", 0.2, 2.0}}, {}, "Bydlím v ul. Dlouhá."},
        {{{"koupím mléko, chleba atd. Pak půjdu domů", 0.2, 2.0}}, {}, "Koupím mléko, chleba atd. Pak půjdu domů."},
        {{{"pracuji pro Beta s. r. o.", 0.2, 1.5}, {"Zítra začínám", 3.0, 4.0}}, {}, "Pracuji pro Beta s. r. o. Zítra začínám."},
    });
}

// Gathers short forms in which a period or a comma carries meaning: versions, dates, quotations,
// weekday corrections and names with a dot inside. What they share is that tidying the punctuation
// around them could change what they say.
TEST(CarefulCzech, SmallForms) {
    // Once the sentence is closed, ‹4.2.› and ‹1.1.› have the same shape, so the finished text
    // alone cannot tell a version from a date. What counts is whether the recogniser wrote the
    // last period itself. A weekday correction loses its trailing comma before a verb or ‹a pak›,
    // but keeps it before ‹když› and before a person addressed, where Czech needs one. ‹node.js›
    // and ‹mapy.cz› look like addresses, yet are written as the terms they are.
    expectDictated({
        {{{"máme verzi 4.2", 0.2, 2.0}}, {}, "Máme verzi 4.2."},
        {{{"sejdeme se 16. 10.", 0.2, 2.0}}, {}, "Sejdeme se 16. 10."},
        // A date whose period the recogniser wrote is a date; a period the assembler
        // adds after a dotted pair, at the end or after a pause, makes none.
        {{{"sejdeme se 16.10.", 0.2, 2.0}}, {}, "Sejdeme se 16. 10."},
        {{{"narozeniny mám 1.1.", 0.2, 2.0}}, {}, "Narozeniny mám 1. 1."},
        {{{"sejdeme se 16.10.", 0.2, 1.0}, {"Pak uvidíme", 2.5, 3.5}}, {}, "Sejdeme se 16. 10. Pak uvidíme."},
        {{{"máme verzi 4.2", 0.2, 1.0}, {"Pak uvidíme", 2.5, 3.5}}, {}, "Máme verzi 4.2. Pak uvidíme."},
        {{{"kurz je 25.3", 0.2, 2.0}}, {}, "Kurz je 25.3."},
        {{{"sejdeme se 16.10.2026", 0.2, 2.0}}, {}, "Sejdeme se 16. 10. 2026."},
        {{{"řekl: \"Zítra přijdu.\"", 0.2, 2.0}}, {}, "Řekl: „Zítra přijdu.“"},
        {{{"řekl: \"Zítra přijdu\"", 0.2, 2.0}}, {}, "Řekl: „Zítra přijdu“."},
        {{{"řekl \"ano\" a odešel", 0.2, 2.0}}, {}, "Řekl „ano“ a odešel."},
        {{{"v úterý, teda ve středu, přijdu", 0.2, 2.0}}, {}, "Ve středu přijdu."},
        {{{"v pondělí, teda v úterý, když bude čas", 0.2, 2.0}}, {}, "V úterý, když bude čas."},
        {{{"přijdu v pondělí, teda v úterý, a pak odjedu", 0.2, 2.0}}, {}, "Přijdu v úterý a pak odjedu."},
        {{{"v pondělí, teda v úterý, Petře", 0.2, 2.0}}, {}, "V úterý, Petře."},
        {{{"nainstaluj si node.js", 0.2, 2.0}}, {}, "Nainstaluj si Node.js."},
        {{{"najdi to na mapy.cz", 0.2, 2.0}}, {}, "Najdi to na Mapy.cz."},
        {{{"napiš mi na jan.novak@seznam.cz", 0.2, 2.0}}, {}, "Napiš mi na jan.novak@seznam.cz."},
    });
}

// One daypart word is said for the whole range, so it has to work in both directions: ‹od šesti do
// osmi večer› and ‹od šesti večer do osmi› both give 18:00 to 20:00. Applying it just to the
// nearer hour would give 6:00 to 20:00 in the first case.
TEST(CarefulCzech, ADaypartAfterEitherHalfOfARangeHoldsForBoth) {
    // The shift is taken back where it would reverse the range. ‹od devíti do pěti odpoledne› ends
    // at 17:00, and moving nine to 21:00 would pass that, so it stays 9:00. Half hours shift
    // alike: ‹půl šesté› is 5:30 and becomes 17:30. ‹večer› and ‹odpoledne› vanish once the
    // 24-hour time expresses them, while ‹ráno› and ‹dopoledne› change no number and remain in the
    // text.
    expectDictated({
        {{{"otevřeno máme od šesti do osmi večer", 0.2, 2.0}}, {}, "Otevřeno máme od 18:00 do 20:00."},
        {{{"kurz je od sedmi do devíti večer", 0.2, 2.0}}, {}, "Kurz je od 19:00 do 21:00."},
        {{{"přijdu mezi šestou a sedmou večer", 0.2, 2.0}}, {}, "Přijdu mezi 18:00 a 19:00."},
        {{{"doktor ordinuje od dvou do pěti odpoledne", 0.2, 2.0}}, {}, "Doktor ordinuje od 14:00 do 17:00."},
        {{{"mám volno od jedné do tří odpoledne", 0.2, 2.0}}, {}, "Mám volno od 13:00 do 15:00."},
        {{{"od půl šesté do sedmi večer", 0.2, 2.0}}, {}, "Od 17:30 do 19:00."},
        {{{"od šesti večer do osmi", 0.2, 2.0}}, {}, "Od 18:00 do 20:00."},
        {{{"od dvou odpoledne do pěti", 0.2, 2.0}}, {}, "Od 14:00 do 17:00."},
        {{{"od šesti večer do půl osmé", 0.2, 2.0}}, {}, "Od 18:00 do 19:30."},
        // A start that would come after the end keeps its morning hour, and an earlier end stays in the night.
        {{{"jsem tady od devíti do pěti odpoledne", 0.2, 2.0}}, {}, "Jsem tady od 9:00 do 17:00."},
        {{{"jsem tady od sedmi do tří odpoledne", 0.2, 2.0}}, {}, "Jsem tady od 7:00 do 15:00."},
        {{{"jsem tady od osmi večer do dvou", 0.2, 2.0}}, {}, "Jsem tady od 20:00 do 2:00."},
        {{{"porada bude od deseti do jedenácti dopoledne", 0.2, 2.0}}, {}, "Porada bude od 10:00 do 11:00 dopoledne."},
        {{{"volej mezi osmou a devátou večer", 0.2, 2.0}}, {}, "Volej mezi 20:00 a 21:00."},
        {{{"od osmi ráno do pěti odpoledne", 0.2, 2.0}}, {}, "Od 8:00 ráno do 17:00."},
        {{{"schůze je mezi třetí a čtvrtou odpoledne", 0.2, 2.0}}, {}, "Schůze je mezi 15:00 a 16:00."},
        {{{"mezi pátou a šestou odpoledne", 0.2, 2.0}}, {}, "Mezi 17:00 a 18:00."},
        {{{"od třetí do páté odpoledne", 0.2, 2.0}}, {}, "Od 15:00 do 17:00."},
        {{{"mezi druhou a třetí ráno", 0.2, 2.0}}, {}, "Mezi 2:00 a 3:00 ráno."},
        {{{"mezi třetí a čtvrtou třídou", 0.2, 2.0}}, {}, "Mezi třetí a čtvrtou třídou."},
    });
}

// Two rising numbers before something counted are a guess and get an en dash: ‹deset patnáct
// minut› is 10–15 minutes. The same two words without a counted noun are a time, as in ‹v deset
// patnáct›, so the noun has to be seen before either reading is chosen.
TEST(CarefulCzech, TwoNumbersBeforeACountAreAnEstimate) {
    // Compound numbers must be read before pairs are sought. ‹tisíc dvě stě› is the single number
    // 1200, but ‹sto dvě stě› cannot be one number and splits into 100–200. ‹sto dva› is 102, not
    // a range. Equal numbers are no estimate either: ‹pět pět lidí› is a stutter. The lone ‹deset
    // třicet› becomes 10:30 and gets no closing period.
    expectDictated({
        {{{"budu tam za deset patnáct minut", 0.2, 2.0}}, {}, "Budu tam za 10–15 minut."},
        {{{"čekal jsem deset patnáct minut", 0.2, 2.0}}, {}, "Čekal jsem 10–15 minut."},
        {{{"za pět deset minut jsem tam", 0.2, 2.0}}, {}, "Za 5–10 minut jsem tam."},
        {{{"přijde tak deset dvanáct lidí", 0.2, 2.0}}, {}, "Přijde tak 10–12 lidí."},
        {{{"je jim jedenáct dvanáct let", 0.2, 2.0}}, {}, "Je jim 11–12 let."},
        {{{"vezmi si dvanáct patnáct kusů", 0.2, 2.0}}, {}, "Vezmi si 12–15 kusů."},
        {{{"za dva tři dny", 0.2, 2.0}}, {}, "Za 2–3 dny."},
        {{{"tak dvacet třicet minut", 0.2, 2.0}}, {}, "Tak 20–30 minut."},
        {{{"přijde pět šest lidí", 0.2, 2.0}}, {}, "Přijde 5–6 lidí."},
        {{{"vrátím se za dvě tři hodiny", 0.2, 2.0}}, {}, "Vrátím se za 2–3 hodiny."},
        {{{"počkej deset patnáct vteřin", 0.2, 2.0}}, {}, "Počkej 10–15 vteřin."},
        {{{"za deset dvacet sekund", 0.2, 2.0}}, {}, "Za 10–20 sekund."},
        {{{"stojí to tak sto dvě stě korun", 0.2, 2.0}}, {}, "Stojí to tak 100–200 Kč."},
        {{{"dvě stě tři sta lidí", 0.2, 2.0}}, {}, "200–300 lidí."},
        // One number said with its hundreds stays one.
        {{{"tisíc dvě stě korun", 0.2, 2.0}}, {}, "1200 Kč."},
        {{{"sto dva lidí", 0.2, 2.0}}, {}, "102 lidí."},
        {{{"počkej pět vteřin", 0.2, 2.0}}, {}, "Počkej pět vteřin."},
        // Clock times stay clock times.
        {{{"deset třicet", 0.2, 2.0}}, {}, "10:30"},
        {{{"sraz je v deset patnáct", 0.2, 2.0}}, {}, "Sraz je v 10:15."},
        {{{"vlak jede v šest dvacet ráno", 0.2, 2.0}}, {}, "Vlak jede v 6:20 ráno."},
        {{{"přijde pět pět lidí", 0.2, 2.0}}, {}, "Přijde 5 lidí."},
        {{{"mám tři tři jablka", 0.2, 2.0}}, {}, "Mám tři tři jablka."},
    });
}

// Callers pause between the groups of a phone number, and the recogniser writes those pauses as
// commas. The commas have to go inside the number but stay after it, as in ‹602 123 456, díky›.
// Groups may be said digit by digit or as hundreds, and both ways can meet in one number.
TEST(CarefulCzech, ANumberSaidInGroupsIsOnePhoneNumber) {
    // A group keeps its leading zero, so ‹nula osm devět› is 089. Where no comma separates the
    // prefix, ‹čtyři sta dvacet šest nula dva› must be cut after 420; the greedy reading 426 would
    // use up the first digit of 602. Short lists do not qualify: ‹jedna, dva a tři› stays in
    // words, and two times with ‹pak› between them remain 9:05 and 10:05.
    expectDictated({
        {{{"volej šest nula dva, jedna dva tři, čtyři pět šest", 0.2, 2.0}}, {}, "Volej 602 123 456."},
        {{{"moje číslo je sedm nula čtyři, jedna dva tři, čtyři pět šest", 0.2, 2.0}}, {}, "Moje číslo je 704 123 456."},
        {{{"sedm set dvacet čtyři, nula osm devět, sto dvacet tři", 0.2, 2.0}}, {}, "724 089 123."},
        {{{"zavolej na sedm set dvacet jedna, nula nula nula, nula nula nula", 0.2, 2.0}}, {}, "Zavolej na 721 000 000."},
        {{{"plus čtyři sta dvacet, šest nula dva, jedna dva tři, čtyři pět šest", 0.2, 2.0}}, {}, "+420 602 123 456."},
        {{{"číslo je sedm sedm sedm, sto dvacet tři, čtyři sta padesát šest", 0.2, 2.0}}, {}, "Číslo je 777 123 456."},
        {{{"volej na šest nula dva, jedna dva tři, čtyři pět šest, díky", 0.2, 2.0}}, {}, "Volej na 602 123 456, díky."},
        {{{"Moje číslo je plus čtyři dva nula, šest nula dva, jedna jedna jedna, dva dva dva.", 0.2, 2.0}}, {},
         "Moje číslo je +420 602 111 222."},
        {{{"volej na plus čtyři sta dvacet šest nula dva jedna dva tři čtyři pět šest", 0.2, 2.0}}, {},
         "Volej na +420 602 123 456."},
        {{{"plus čtyři dva nula šest nula dva jedna dva tři čtyři pět šest", 0.2, 2.0}}, {}, "+420 602 123 456."},
        // Numbers counted with commas, and times, stay what they were.
        {{{"máme verze jedna, dva a tři", 0.2, 2.0}}, {}, "Máme verze jedna, dva a tři."},
        {{{"přijď v sedm, osm lidí počká", 0.2, 2.0}}, {}, "Přijď v 7:00, 8 lidí počká."},
        {{{"vlak jede devět nula pět, pak deset nula pět", 0.2, 2.0}}, {}, "Vlak jede 9:05, pak 10:05."},
    });
}

// Street and town names often begin with an adjective that is also an everyday word, so ‹Nový›
// alone proves nothing. What follows does: ‹Nový Jičín› has a second capital and is a place, while
// ‹Nový plán› goes on in small letters and is lowered.
TEST(CarefulCzech, StreetAndTownNamesThatBeginWithAnAdjectiveKeepTheirCapitals) {
    // A number can also mark the street, and it is then written in digits, with ‹lomeno› as a
    // slash: ‹Husova patnáct lomeno tři› is Husova 15/3. But a number by itself is not enough. In
    // ‹Další dva týdny› it counts the weeks and in ‹Zhruba sto korun› the money, so both words
    // lose the capital. After ‹Petr› the number stays a word, as he is no street.
    expectDictated({
        {{{"pošli to na adresu Pražská patnáct, Český Krumlov", 0.2, 2.0}}, {}, "Pošli to na adresu Pražská 15, Český Krumlov."},
        {{{"Hlavní sto dvacet, Horní Počernice", 0.2, 2.0}}, {}, "Hlavní 120, Horní Počernice."},
        {{{"adresa je Brno, Údolní padesát tři", 0.2, 2.0}}, {}, "Adresa je Brno, Údolní 53."},
        {{{"v Praze deset, Vinohradská dvanáct", 0.2, 2.0}}, {}, "V Praze 10, Vinohradská 12."},
        {{{"sídlo firmy: Dlouhá dvacet, Staré Město", 0.2, 2.0}}, {}, "Sídlo firmy: Dlouhá 20, Staré Město."},
        {{{"adresa: Nové Město na Moravě, Palackého dvanáct", 0.2, 2.0}}, {}, "Adresa: Nové Město na Moravě, Palackého 12."},
        {{{"přes Ostravu, Nový Jičín a Zlín", 0.2, 2.0}}, {}, "Přes Ostravu, Nový Jičín a Zlín."},
        {{{"zastávky: České Budějovice, Nové Sady", 0.2, 2.0}}, {}, "Zastávky: České Budějovice, Nové Sady."},
        {{{"adresa: Nádražní čtrnáct, Olomouc", 0.2, 2.0}}, {}, "Adresa: Nádražní 14, Olomouc."},
        {{{"adresa je Husova patnáct lomeno tři, Brno", 0.2, 2.0}}, {}, "Adresa je Husova 15/3, Brno."},
        {{{"bydlím v Husově třináct lomeno pět", 0.2, 2.0}}, {}, "Bydlím v Husově 13/5."},
        {{{"bydlím na adrese Školní osm, Velké Meziříčí", 0.2, 2.0}}, {}, "Bydlím na adrese Školní 8, Velké Meziříčí."},
        {{{"pošli balík na: Zahradní pět, Kostelec nad Orlicí", 0.2, 2.0}}, {},
         "Pošli balík na: Zahradní 5, Kostelec nad Orlicí."},
        {{{"adresa je Nová jedna, Brno", 0.2, 2.0}}, {}, "Adresa je Nová 1, Brno."},
        // Ordinary words before ordinary words or numbers still lose the recogniser's capital.
        {{{"stojí to, Zhruba sto korun", 0.2, 2.0}}, {}, "Stojí to, zhruba 100 Kč."},
        {{{"mám to, Další dva týdny volno", 0.2, 2.0}}, {}, "Mám to, další 2 týdny volno."},
        {{{"mám tři, Čtyři jsou moje", 0.2, 2.0}}, {}, "Mám tři, čtyři jsou moje."},
        {{{"řekla Marie dvě věci, Petr tři", 0.2, 2.0}}, {}, "Řekla Marie dvě věci, Petr tři."},
        {{{"Ahoj, Kubo, Nový plán je hotový.", 0.2, 2.0}}, {}, "Ahoj, Kubo, nový plán je hotový."},
        {{{"ano, Dobře, přijdu", 0.2, 2.0}}, {}, "Ano, dobře, přijdu."},
        {{{"mám, Hodně práce", 0.2, 2.0}}, {}, "Mám, hodně práce."},
        {{{"to je ono, Operace se povedla", 0.2, 2.0}}, {}, "To je ono, operace se povedla."},
    });
}

// ‹Marek›, ‹Filip›, ‹Lev› and ‹Míro› are spelled like forms of plain words, and a first name opens
// a clause as readily as it is called out. The capital therefore has to survive both before a
// verb, as in ‹Marek volal›, and between commas.
TEST(CarefulCzech, GivenNamesThatAreAlsoWordsKeepTheirCapitals) {
    // A surname behind the given name is kept with it, even one that is also an adjective, as in
    // ‹Hana Malá› or ‹Marek Veselý›. ‹Díky, Míro› and ‹Ahoj, Slávo› are greetings and nothing
    // more, and they get no closing period, whereas ‹Ahoj, Marek volal.› is a full sentence and
    // does. The last row repeats the first case across a seam.
    expectDictated({
        {{{"ahoj, Marek volal, ať mu zavoláš", 0.2, 2.0}}, {}, "Ahoj, Marek volal, ať mu zavoláš."},
        {{{"dobrý den, Filip Novotný vás pozdravuje", 0.2, 2.0}}, {}, "Dobrý den, Filip Novotný vás pozdravuje."},
        {{{"přítomni: Filip Dvořák a Hana Malá", 0.2, 2.0}}, {}, "Přítomni: Filip Dvořák a Hana Malá."},
        {{{"víš co, Marek má pravdu", 0.2, 2.0}}, {}, "Víš co, Marek má pravdu."},
        {{{"mimochodem, Lev se ptal na tebe", 0.2, 2.0}}, {}, "Mimochodem, Lev se ptal na tebe."},
        {{{"Účastníci: Marek Veselý, Hana Malá", 0.2, 2.0}}, {}, "Účastníci: Marek Veselý, Hana Malá."},
        {{{"ahoj, Míro, máš chvilku?", 0.2, 2.0}}, {}, "Ahoj, Míro, máš chvilku?"},
        {{{"díky, Míro", 0.2, 2.0}}, {}, "Díky, Míro"},
        {{{"ahoj, Slávo", 0.2, 2.0}}, {}, "Ahoj, Slávo"},
        {{{"ahoj,", 0.2, 1.0}, {"Marek volal", 1.2, 2.0}}, {}, "Ahoj, Marek volal."},
    });
}

// Two situations in which one word is too little to go by. In a list after a colon the items are
// judged together: groceries are lowered, and a list of people keeps its capitals. At a seam the
// preposition that ends the previous segment helps to recognise a place.
TEST(CarefulCzech, ListsOfThingsAndSeamsBeforePlaces) {
    // ‹Hranicích› is a town or plain borders. After ‹v› at the end of a segment it is the town,
    // unless a word such as ‹zákona› follows and makes it the borders of something; after ‹na› it
    // is lowered too. ‹Práce› after ‹do› is lowered because it is no place at all, so the
    // preposition supports a place name but cannot create one. The seams here last 0.2 s, too
    // short to end a sentence.
    expectDictated({
        {{{"Seznam: Mléko, Chleba, Máslo.", 0.2, 2.0}}, {}, "Seznam: mléko, chleba, máslo."},
        {{{"potřebuju: Mouku, Cukr, Máslo, Vejce", 0.2, 2.0}}, {}, "Potřebuju: mouku, cukr, máslo, vejce."},
        {{{"Koupit: Vodu, Kávu, Čaj.", 0.2, 2.0}}, {}, "Koupit: vodu, kávu, čaj."},
        {{{"Seznam: Jablka, Hrušky, Švestky.", 0.2, 2.0}}, {}, "Seznam: jablka, hrušky, švestky."},
        // Lists of names keep theirs.
        {{{"pozvi Novákovou, Kočku a Vránu", 0.2, 2.0}}, {}, "Pozvi Novákovou, Kočku a Vránu."},
        {{{"byli jsme v Brně, Mostě a Chebu", 0.2, 2.0}}, {}, "Byli jsme v Brně, Mostě a Chebu."},
        {{{"Účastníci: Petr, Jana, Karel.", 0.2, 2.0}}, {}, "Účastníci: Petr, Jana, Karel."},
        {{{"sejdeme se", 0.2, 1.0}, {"U Fleků", 1.2, 2.0}}, {}, "Sejdeme se U Fleků."},
        {{{"jedeme do", 0.2, 1.0}, {"Českých Budějovic", 1.2, 2.0}}, {}, "Jedeme do Českých Budějovic."},
        {{{"přijedu do", 0.2, 1.0}, {"Mostu", 1.2, 2.0}}, {}, "Přijedu do Mostu."},
        {{{"ozvu se", 0.2, 1.0}, {"Ano to platí", 1.2, 2.0}}, {}, "Ozvu se ano to platí."},
        {{{"bydlím v", 0.2, 1.0}, {"Hranicích", 1.2, 2.0}}, {}, "Bydlím v Hranicích."},
        {{{"pracuju v", 0.2, 1.0}, {"Hranicích na Moravě", 1.2, 2.0}}, {}, "Pracuju v Hranicích na Moravě."},
        {{{"jedu do", 0.2, 1.0}, {"Hranic", 1.2, 2.0}}, {}, "Jedu do Hranic."},
        {{{"jedu do", 0.2, 1.0}, {"Poličky", 1.2, 2.0}}, {}, "Jedu do Poličky."},
        {{{"jedeme do", 0.2, 1.0}, {"Veselí nad Moravou", 1.2, 2.0}}, {}, "Jedeme do Veselí nad Moravou."},
        // The same words said on, or after another preposition, are the words.
        {{{"drž se v", 0.2, 1.0}, {"Hranicích zákona", 1.2, 2.0}}, {}, "Drž se v hranicích zákona."},
        {{{"až do", 0.2, 1.0}, {"Hranic možností", 1.2, 2.0}}, {}, "Až do hranic možností."},
        {{{"jsme na", 0.2, 1.0}, {"Hranicích", 1.2, 2.0}}, {}, "Jsme na hranicích."},
        {{{"jedu do", 0.2, 1.0}, {"Práce", 1.2, 2.0}}, {}, "Jedu do práce."},
        {{{"byl jsem na", 0.2, 1.0}, {"Nákupu", 1.2, 2.0}}, {}, "Byl jsem na nákupu."},
        {{{"hotovo", 0.2, 1.0}, {"Nový plán platí", 1.2, 2.0}}, {}, "Hotovo nový plán platí."},
    });
}

// Extends the check on short terms to longer ones that happen to begin an ordinary word:
// ‹Inteligentní› starts with ‹Intel› and ‹Excelentní› with ‹Excel›. Matching beginnings is not
// enough for protection; the word must not be ordinary Czech either.
TEST(CarefulCzech, KeysThatAreNoWordsProtectOnlyWordsThatAreNone) {
    // ‹Intelu› and ‹Excelu› are the counterparts: a term plus a case ending that forms no Czech
    // word, so they keep the capital. ‹Inteligentní› occurs twice with different results. After
    // 1.5 s of silence it opens a sentence and is right to have a capital, and after a comma it is
    // lowered. Dropping the capital in both places would be as wrong as keeping it in both.
    expectDictated({
        {{{"mám to hotové", 0.2, 1.0}, {"Inteligentní osvětlení funguje", 2.5, 3.5}}, {},
         "Mám to hotové. Inteligentní osvětlení funguje."},
        {{{"to je ono, Inteligentní osvětlení", 0.2, 2.0}}, {}, "To je ono, inteligentní osvětlení."},
        {{{"to je ono, Homeopatie nepomáhá", 0.2, 2.0}}, {}, "To je ono, homeopatie nepomáhá."},
        {{{"to je ono, Excelentní výsledek", 0.2, 2.0}}, {}, "To je ono, excelentní výsledek."},
        {{{"mám to hotové", 0.2, 1.0}, {"Signalizace nefunguje", 2.5, 3.5}}, {}, "Mám to hotové. Signalizace nefunguje."},
        // The terms and their inflections keep theirs.
        {{{"mám to, Intelu to nevadí", 0.2, 2.0}}, {}, "Mám to, Intelu to nevadí."},
        {{{"otevři to v", 0.2, 1.0}, {"Excelu", 1.2, 2.0}}, {}, "Otevři to v Excelu."},
        {{{"nasadíme to, Backendu to nevadí", 0.2, 2.0}}, {personal("Backend")}, "Nasadíme to, Backendu to nevadí."},
    });
}

// Academic titles stand behind a name, often between commas, and the sentence usually runs on
// after them. Their periods must neither end it nor be separated from the title, and mixed
// capitals such as those in ‹DrSc.› and ‹DiS.› have to come through unchanged.
TEST(CarefulCzech, AbbreviationsOfTitlesAndFormsStayWhole) {
    // ‹Ph.D.,› keeps both its period and the comma, and ‹Th.D.› at the very end serves as the
    // sentence's period, so no second one appears. After ‹např.› the same capital is treated in
    // two ways: ‹Vodu› is lowered and ‹Praha› stays. The last two rows check the comma behind a
    // corrected weekday, dropped before a verb and kept before ‹když›.
    expectDictated({
        {{{"kup něco k pití, např. Vodu", 0.2, 2.0}}, {}, "Kup něco k pití, např. vodu."},
        {{{"je to tzv. Zelená karta", 0.2, 2.0}}, {}, "Je to tzv. zelená karta."},
        {{{"např. Praha a Brno", 0.2, 2.0}}, {}, "Např. Praha a Brno."},
        {{{"přednáší Jan Novák, Ph.D., v úterý", 0.2, 2.0}}, {}, "Přednáší Jan Novák, Ph.D., v úterý."},
        {{{"podepsal to Petr Malý, Th.D.", 0.2, 2.0}}, {}, "Podepsal to Petr Malý, Th.D."},
        {{{"oponent je Karel Dvořák, CSc. a souhlasí", 0.2, 2.0}}, {}, "Oponent je Karel Dvořák, CSc. a souhlasí."},
        {{{"asistentka Eva Malá, DiS. má volno", 0.2, 2.0}}, {}, "Asistentka Eva Malá, DiS. má volno."},
        {{{"prof. Jana Malá, DrSc. přijde", 0.2, 2.0}}, {}, "Prof. Jana Malá, DrSc. přijde."},
        {{{"spolek Alfa z. s. pořádá ples", 0.2, 2.0}}, {}, "Spolek Alfa z. s. pořádá ples."},
        {{{"Beta o. p. s. pomáhá dětem", 0.2, 2.0}}, {}, "Beta o. p. s. pomáhá dětem."},
        {{{"ústav Gama z. ú. vydává zprávy", 0.2, 2.0}}, {}, "Ústav Gama z. ú. vydává zprávy."},
        {{{"škola Delta p. o. přijímá žáky", 0.2, 2.0}}, {}, "Škola Delta p. o. přijímá žáky."},
        {{{"ve středu, teda ne, ve čtvrtek, přijde Hana", 0.2, 2.0}}, {}, "Ve čtvrtek přijde Hana."},
        {{{"ve středu, teda ne, ve čtvrtek, když bude čas", 0.2, 2.0}}, {}, "Ve čtvrtek, když bude čas."},
    });
}

// Everyday dictations of phone numbers, addresses, estimates and lists as a
// recogniser writes them, capitals and commas included.
TEST(CarefulCzech, EverydayNumbersAddressesAndLists) {
    // Here the first word already has its capital and the sentence its period, so the stages must
    // leave both alone and add neither again. The groups ‹dva dva čtyři› and ‹tři tři tři› are
    // full of repeats that must not be taken for a stutter: 224 333 444. A phone number already in
    // digits passes unchanged. In ‹Adresa: Komenského dvacet› the colon introduces an address and
    // not a shopping list, so the capital stays.
    expectDictated({
        {{{"Je to tak na tři čtyři dny.", 0.2, 2.0}}, {}, "Je to tak na 3–4 dny."},
        {{{"Trvá to deset dvacet minut.", 0.2, 2.0}}, {}, "Trvá to 10–20 minut."},
        {{{"Zabere to patnáct dvacet minut.", 0.2, 2.0}}, {}, "Zabere to 15–20 minut."},
        {{{"Číslo je šest nula osm, sedm šest pět, čtyři tři dva.", 0.2, 2.0}}, {}, "Číslo je 608 765 432."},
        {{{"Napiš si číslo sedm dva čtyři, jedna jedna jedna, dva dva dva.", 0.2, 2.0}}, {}, "Napiš si číslo 724 111 222."},
        {{{"Pevná linka je dva dva čtyři, tři tři tři, čtyři čtyři čtyři.", 0.2, 2.0}}, {}, "Pevná linka je 224 333 444."},
        {{{"Mobil je sedm tři jedna, nula nula nula, jedna dva tři.", 0.2, 2.0}}, {}, "Mobil je 731 000 123."},
        {{{"Číslo na recepci je pět čtyři tři, dva jedna nula, devět osm sedm.", 0.2, 2.0}}, {}, "Číslo na recepci je 543 210 987."},
        {{{"E-mail: martin.kral@post.cz, telefon: 602 111 222.", 0.2, 2.0}}, {}, "E-mail: martin.kral@post.cz, telefon: 602 111 222."},
        {{{"Bydlím v Plzni, Americká třicet.", 0.2, 2.0}}, {}, "Bydlím v Plzni, Americká 30."},
        {{{"Byli jsme v Karlových Varech, Mariánských Lázních a Chebu.", 0.2, 2.0}}, {}, "Byli jsme v Karlových Varech, Mariánských Lázních a Chebu."},
        {{{"Doručte to na Lidická čtyřicet dva, České Budějovice.", 0.2, 2.0}}, {}, "Doručte to na Lidická 42, České Budějovice."},
        {{{"Kancelář je na Smíchově, Plzeňská sto.", 0.2, 2.0}}, {}, "Kancelář je na Smíchově, Plzeňská 100."},
        {{{"Adresa je Jiráskova dvanáct, Nový Bor.", 0.2, 2.0}}, {}, "Adresa je Jiráskova 12, Nový Bor."},
        {{{"Chata je u Máchova jezera, Staré Splavy.", 0.2, 2.0}}, {}, "Chata je u Máchova jezera, Staré Splavy."},
        {{{"Adresa: Komenského dvacet, Vysoké Mýto.", 0.2, 2.0}}, {}, "Adresa: Komenského 20, Vysoké Mýto."},
        {{{"Nákup: Rohlíky, Sýr, Šunka.", 0.2, 2.0}}, {}, "Nákup: rohlíky, sýr, šunka."},
        {{{"Do tašky dej: Peněženku, Klíče, Telefon.", 0.2, 2.0}}, {}, "Do tašky dej: peněženku, klíče, telefon."},
        {{{"Na schůzce byli Jan, Eva a Karel.", 0.2, 2.0}}, {}, "Na schůzce byli Jan, Eva a Karel."},
        {{{"Pozvali jsme Nováka, Svobodu a Černého.", 0.2, 2.0}}, {}, "Pozvali jsme Nováka, Svobodu a Černého."},
        {{{"Dobrý den, pane doktore, posílám výsledky.", 0.2, 2.0}}, {}, "Dobrý den, pane doktore, posílám výsledky."},
        {{{"Kup mléko, chleba, máslo a vejce.", 0.2, 2.0}}, {}, "Kup mléko, chleba, máslo a vejce."},
    });
}

// A machine without the Czech word list: no word is known to be plain, so a
// capital is never lowered for it and no near hit or run of words is taken.
TEST(CarefulCzech, WithoutTheWordListNothingIsChangedThatNeedsIt) {
    // The chosen word list is shared by the whole process, so it has to be put back for the tests
    // that run later. A destructor does that on each way out of the scope, an exception included,
    // and it is declared before the switch so that no moment is left uncovered.
    struct SystemListAfterwards {
        ~SystemListAfterwards() { CzechWordList::useFiles("", ""); }
    } restore;
    // Paths that do not exist stand in for a machine on which the list was never installed.
    CzechWordList::useFiles("/nonexistent/cs_CZ.aff", "/nonexistent/cs_CZ.dic");
    EXPECT_FALSE(CzechWordList::available());
    // Without a list the answer is empty, not false. A caller that took it for false would treat
    // ‹že› as a word known not to be ordinary, while the empty answer tells it to leave the text
    // as it stands.
    EXPECT_EQ(CzechWordList::isOrdinaryWord("že"), std::nullopt);
    EXPECT_EQ(CzechWordList::mayBeName("Kubo"), std::nullopt);
    EXPECT_EQ(CzechWordList::mayBeGivenNameOrPlace("Kubo"), std::nullopt);
    EXPECT_EQ(CzechWordList::isOrdinaryBaseForm("Moc"), std::nullopt);
    // ‹Že› shows the split. Inside a segment its capital stays, because lowering it needs the
    // list; at a seam it is lowered, because joining knows that conjunction by itself. Corrections
    // divide in a similar way: ‹kubernetis› is merely close to its term and stays wrong, while
    // ‹ajped› is hit exactly and still becomes ‹iPad›. The false friends ‹i pád› and ‹dvorek› must
    // remain untouched here as well.
    expectDictated({
        {{{"Díky, Petře.", 0.2, 1.0}}, {}, "Díky, Petře."},
        {{{"díky, Kubo, ozvu se", 0.2, 2.0}}, {}, "Díky, Kubo, ozvu se."},
        {{{"Řekl jsem, Že přijdu", 0.2, 2.0}}, {}, "Řekl jsem, Že přijdu."},
        // Digits said one by one need no word list.
        {{{"heslo je jedna jedna jedna dva", 0.2, 2.0}}, {}, "Heslo je 1112."},
        {{{"zavolej mi", 0.2, 1.0}, {"Petr Novák", 1.6, 2.5}}, {}, "Zavolej mi Petr Novák."},
        // The conjunctions are the assembler's own words.
        {{{"Řekl jsem", 0.5, 1.2}, {"Že přijdu", 1.5, 2.5}}, {}, "Řekl jsem, že přijdu."},
        {{{"zvládl i pád z kola", 0.2, 2.0}}, {}, "Zvládl i pád z kola."},
        {{{"děti si hrají na dvorek", 0.2, 2.0}}, {personal("Dvořák")}, "Děti si hrají na dvorek."},
        {{{"nasaď to do kubernetis", 0.2, 2.0}}, {personal("Kubernetes")}, "Nasaď to do kubernetis."},
        // Exact hits of one word and the user's aliases need no word list.
        {{{"koupil jsem nový ajped", 0.2, 2.0}}, {}, "Koupil jsem nový iPad."},
        {{{"jdu na malou stranu", 0.2, 2.0}}, {personal("Malá Strana", {"malou stranu"})}, "Jdu na Malá Strana."},
    });
}

}  // namespace
}  // namespace velmar

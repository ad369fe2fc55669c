// Spoken numbers, times and dates as a user meets them: one recognised
// dictation through sentences, the tidied text and the fast polish with the
// shipped language pack and a few personal entries.
#include <gtest/gtest.h>

#include "core/policies/dictation_style.h"
#include "core/text/czech_language_pack.h"
#include "core/text/fast_polish_engine.h"
#include "core/text/paragraph_splitter.h"
#include "core/text/sentence_assembler.h"
#include "platform/json/json_date.h"

namespace velmar {
namespace {

struct Case {
    const char* spoken;
    const char* written;
};

class CzechNumbersInDictation : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        auto* all = new std::vector<DictionaryEntry>{
            DictionaryEntry(platform::Uuid::random(), "Novák", {}, "personal", DictionaryEntry::Source::manual, 3, 1,
                            1.0, 1.0, std::nullopt, true),
            DictionaryEntry(platform::Uuid::random(), "Kubernetes", {"kubernetis"}, "tech",
                            DictionaryEntry::Source::manual, 3, 1, 1.0, 1.0, std::nullopt, true)};
        const std::vector<DictionaryEntry> pack = CzechLanguagePack::bundled().entries();
        all->insert(all->end(), pack.begin(), pack.end());
        entries_ = all;
    }
    static void TearDownTestSuite() {
        delete entries_;
        entries_ = nullptr;
    }

    // The controller's order: sentences, joined and tidied, the fast polish,
    // then paragraphs in the clean style.
    static std::string dictate(const std::string& spoken) {
        std::vector<std::string> terms;
        for (const auto& entry : *entries_) terms.push_back(entry.canonical);
        const std::vector<TranscriptSegment> segments{{spoken, 0.3, 4.0}};
        const auto sentences = SentenceAssembler::sentences(segments, terms, SentenceAssembler::sentencePause);
        std::string joined;
        for (const auto& sentence : sentences) joined += (joined.empty() ? "" : " ") + sentence.text;
        const std::string tidied = SentenceAssembler::tidy(joined, terms, true);
        const FastPolishEngine engine(NormalizationOptions(), {}, true, true, {},
                                      platform::dateFromSecondsSince1970(1760599800),
                                      [] { return std::optional<std::string>(); }, "Europe/Prague");
        return ParagraphSplitter::apply(engine.polish(tidied, *entries_).text, sentences,
                                        paragraphModeFor(DictationStyle::clean().id));
    }

    static void expectAll(std::initializer_list<Case> cases) {
        for (const Case& c : cases) EXPECT_EQ(dictate(c.spoken), c.written) << c.spoken;
    }

    static std::vector<DictionaryEntry>* entries_;
};

std::vector<DictionaryEntry>* CzechNumbersInDictation::entries_ = nullptr;

// Hundreds said past ten are read whole, as a price or a year.
TEST_F(CzechNumbersInDictation, HundredsPastTen) {
    expectAll({
        {"patnáct set korun", "1500 Kč."},
        {"v roce devatenáct set osmdesát devět", "V roce 1989."},
        {"stojí to dvanáct set padesát korun", "Stojí to 1250 Kč."},
        {"přišlo dvacet jedna set lidí", "Přišlo 2100 lidí."},
        {"stojí to pět set korun", "Stojí to 500 Kč."},
        {"stojí to tisíc pět set korun", "Stojí to 1500 Kč."},
    });
}

// Days take the masculine ordinal, hours the feminine.
TEST_F(CzechNumbersInDictation, DaysAfterPrepositionsAreNoHours) {
    expectAll({
        {"splatnost faktury je do patnáctého", "Splatnost faktury je do 15."},
        {"od osmého do dvanáctého července jsem pryč", "Od 8. do 12. 7. jsem pryč."},
        {"od dvacátého do dvacátého pátého června", "Od 20. do 25. 6."},
        {"zaplaťte to do pátého, prosím", "Zaplaťte to do 5., prosím."},
        {"dovolenou mám od osmého do dvanáctého", "Dovolenou mám od 8. do 12."},
        {"ozvu se kolem dvacátého", "Ozvu se kolem 20."},
        {"splatnost je do třicátého listopadu", "Splatnost je do 30. 11."},
        {"bydlím do třetího patra vpravo", "Bydlím do třetího patra vpravo."},
        {"přijdu nejpozději do patnácté", "Přijdu nejpozději do 15:00."},
        {"ozvu se kolem desáté", "Ozvu se kolem 10:00."},
        {"jsem tady od osmé do dvanácté", "Jsem tady od 8:00 do 12:00."},
    });
}

// Codes, versions and addresses are written as they were said.
TEST_F(CzechNumbersInDictation, CodesStayWhole) {
    expectAll({
        {"DIČ CZ12345678", "DIČ CZ12345678"},
        {"naše DIČ je CZ12345678", "Naše DIČ je CZ12345678."},
        {"nainstaluj verzi 2.1.3", "Nainstaluj verzi 2.1.3."},
        {"nainstaluj verzi 2.1.3 a restartuj", "Nainstaluj verzi 2.1.3 a restartuj."},
        {"server má adresu 192.168.1.10", "Server má adresu 192.168.1.10."},
        {"faktura FV2024001 je zaplacená", "Faktura FV2024001 je zaplacená."},
        {"termín je 16.10.2026", "Termín je 16. 10. 2026."},
        {"zaplatíme 12500 korun", "Zaplatíme 12 500 Kč."},
    });
}

// The preposition is written as the digits after it are read.
TEST_F(CzechNumbersInDictation, PrepositionAgreesWithTheWrittenTime) {
    expectAll({
        {"přijď ve tři odpoledne", "Přijď v 15:00."},
        {"ve čtvrt na osm", "V 7:15."},
        {"sejdeme se ve tři čtvrtě na devět", "Sejdeme se v 8:45."},
        {"začínáme v půl třetí", "Začínáme ve 2:30."},
        {"přijď v devět večer", "Přijď ve 21:00."},
        {"přijď ve dvě odpoledne", "Přijď ve 14:00."},
        {"volej mi v sedm večer", "Volej mi v 19:00."},
        {"budu tam v deset", "Budu tam v 10:00."},
        {"sraz je v 9:30", "Sraz je v 9:30."},
        {"v devíti případech z deseti", "V devíti případech z 10."},
    });
}

// A range of hours is written whole, a range of counts as counts.
TEST_F(CzechNumbersInDictation, RangesOfHours) {
    expectAll({
        {"od osmi do devíti jsem tady", "Od 8:00 do 9:00 jsem tady."},
        {"mezi osmou a devátou jsem tady", "Mezi 8:00 a 9:00 jsem tady."},
        {"jsem tady od devíti do jedenácti", "Jsem tady od 9:00 do 11:00."},
        {"od osmi do deseti lidí přijde", "Od 8 do 10 lidí přijde."},
        {"od pěti do deseti lidí", "Od 5 do 10 lidí."},
        {"od pěti do deseti", "Od pěti do 10:00."},
    });
}

// Zeros that go on with a spoken number are no midnight: the groups are one phone number.
TEST_F(CzechNumbersInDictation, ZerosAfterANumberAreNoTime) {
    const std::string written = dictate("sedm set dvacet jedna, nula nula nula, nula nula nula");
    EXPECT_EQ(written, "721 000 000.");
    EXPECT_EQ(dictate("sedm set dvacet jedna, nula nula nula").find("0:00"), std::string::npos);
    EXPECT_EQ(dictate("v nula třicet jedu domů"), "V 0:30 jedu domů.");
}

}  // namespace
}  // namespace velmar

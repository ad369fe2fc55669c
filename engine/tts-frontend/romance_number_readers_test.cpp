/*
 * Pins down, as tables of input and exact expected output, how digits in Spanish and French text
 * become words. The tables climb in three layers: bare integers through cardinal, whole sentences
 * through spellOut, and spellOut's result passed on to the phonemiser of the language. Tests share
 * no state, so they may run in any order or alone. A new reading rule belongs in the table of its
 * layer, next to a near miss that must stay unread, since many rows exist to stop one rule from
 * swallowing another's input.
 */
#include "engine/tts-frontend/romance_number_readers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/tts-frontend/french_g2p.h"
#include "engine/tts-frontend/kokoro_ane_lexicon.h"
#include "engine/tts-frontend/spanish_text_phonemizer.h"

namespace coravox {
namespace {

// Shared by both languages; rows are brace-initialised, so the order of the fields matters.
struct NumberReaderCardinalCase {
    // 64 bits wide because the largest row, 999999999999, is far beyond what 32 bits can hold.
    std::uint64_t value;
    // Compared byte for byte, so accents, hyphens and spaces count: "dieciseis" would not match
    // "dieciséis".
    std::string words;
};

struct NumberReaderTextCase {
    std::string text;
    // Number words in the spellOut tests, but phonemes in the two tests that go through a
    // phonemiser.
    std::string spelled;
};

// The values sit where the wording changes: 100 is "cien" but 101 begins with "ciento", 1000 is a
// bare "mil" while 1000000 needs "un", and 21000 gives "veintiún mil" even though beforeNoun is
// false, because that one stands inside the number.
TEST(SpanishNumberReaderTest, WholeNumbersAsSpanishWritesThem) {
    // Spanish counts in millions, not in thousands of millions with a name of their own, so
    // 1000000000 is "mil millones". The last row equals largestCardinal and splits as 999999 ×
    // 1000000 + 999999, which is why the same words appear on both sides of "millones".
    const std::vector<NumberReaderCardinalCase> cases = {
        {0, "cero"},
        {1, "uno"},
        {15, "quince"},
        {16, "dieciséis"},
        {21, "veintiuno"},
        {22, "veintidós"},
        {30, "treinta"},
        {31, "treinta y uno"},
        {99, "noventa y nueve"},
        {100, "cien"},
        {101, "ciento uno"},
        {115, "ciento quince"},
        {500, "quinientos"},
        {999, "novecientos noventa y nueve"},
        {1000, "mil"},
        {1234, "mil doscientos treinta y cuatro"},
        {2024, "dos mil veinticuatro"},
        {21000, "veintiún mil"},
        {100000, "cien mil"},
        {101000, "ciento un mil"},
        {1000000, "un millón"},
        {2500000, "dos millones quinientos mil"},
        {21000000, "veintiún millones"},
        {1000000000, "mil millones"},
        {999999999999, "novecientos noventa y nueve mil novecientos noventa y nueve millones "
                       "novecientos noventa y nueve mil novecientos noventa y nueve"},
    };
    // EXPECT_EQ carries on after a mismatch, so one run reports every wrong row, each labelled
    // with its value.
    for (const NumberReaderCardinalCase& c : cases) EXPECT_EQ(SpanishNumberReader::cardinal(c.value, false), c.words) << c.value;

    // Before a noun a final one is short; inside the number it always is.
    EXPECT_EQ(SpanishNumberReader::cardinal(1, true), "un");
    // The short form of 21 gains a written accent, so dropping the final o is not enough; 31 below
    // ends in a separate "un" and takes none.
    EXPECT_EQ(SpanishNumberReader::cardinal(21, true), "veintiún");
    EXPECT_EQ(SpanishNumberReader::cardinal(31, true), "treinta y un");
    // "mil" is untouched; beforeNoun affects the closing one and nothing ahead of it.
    EXPECT_EQ(SpanishNumberReader::cardinal(1001, true), "mil un");
    // 11 also ends in the digit 1, yet "once" has no short form, so a test on the last digit alone
    // would be wrong.
    EXPECT_EQ(SpanishNumberReader::cardinal(11, true), "once");
}

// French joins the one with "et" at 21, 41, 61 and 71 but with a hyphen at 81 and 91. The
// seventies and nineties build on the previous ten: 79 is 60 + 19 and 99 is 80 + 19.
TEST(FrenchNumberReaderTest, WholeNumbersAsFrenchWritesThem) {
    // The plural s of "cents" and "quatre-vingts" survives when nothing follows or when "millions"
    // does, and goes before another number or "mille": 200000 is "deux cent mille", 200000000
    // "deux cents millions". In 1998, 900 gives "neuf cent" without s since 98 follows, and 98 is
    // 80 + 18, "quatre-vingt-dix-huit".
    const std::vector<NumberReaderCardinalCase> cases = {
        {0, "zéro"},
        {1, "un"},
        {16, "seize"},
        {17, "dix-sept"},
        {21, "vingt et un"},
        {22, "vingt-deux"},
        {41, "quarante et un"},
        {61, "soixante et un"},
        {70, "soixante-dix"},
        {71, "soixante et onze"},
        {72, "soixante-douze"},
        {79, "soixante-dix-neuf"},
        {80, "quatre-vingts"},
        {81, "quatre-vingt-un"},
        {90, "quatre-vingt-dix"},
        {91, "quatre-vingt-onze"},
        {99, "quatre-vingt-dix-neuf"},
        {100, "cent"},
        {101, "cent un"},
        {200, "deux cents"},
        {201, "deux cent un"},
        {1000, "mille"},
        {1234, "mille deux cent trente-quatre"},
        {1998, "mille neuf cent quatre-vingt-dix-huit"},
        {2024, "deux mille vingt-quatre"},
        {80000, "quatre-vingt mille"},
        {200000, "deux cent mille"},
        {1000000, "un million"},
        {200000000, "deux cents millions"},
        {80000000, "quatre-vingts millions"},
        {1000000000, "un milliard"},
        {2000000001, "deux milliards un"},
    };
    for (const NumberReaderCardinalCase& c : cases) EXPECT_EQ(FrenchNumberReader::cardinal(c.value), c.words) << c.value;
}

// Most rows settle which reading wins when a mark has several. A dot groups thousands in "1.234",
// is a decimal point in "1.23" and stays a dot in "1.2.3". A comma is decimal in "3,5" but a
// separator in "1,2,3". A hyphen is a minus in "-5" but not after a digit, as in "2-3". A space
// groups when three digits follow, so "1 2 3" remains three numbers.
TEST(SpanishNumberReaderTest, SpellsOutTheNumbersOfAText) {
    // Zeros after the decimal mark are spoken one by one, then the rest as a number: "3,05" is
    // "tres coma cero cinco". Two decimals before € are cents, but "2,555 €" has three and stays a
    // decimal. A time needs two minute digits and a possible hour, which rules out "16:9" and
    // "25:30", and a second colon rules out "1:05:30"; minutes of 00 are dropped, so "12:00" is
    // "doce". Only 1 and 3 shorten before "er", hence "2er" gives "dos er".
    const std::vector<NumberReaderTextCase> cases = {
        {"Hoy es martes, 3 de mayo.", "Hoy es martes, tres de mayo."},
        {"El 1 de mayo", "El uno de mayo"},
        {"el 01 de mayo", "el uno de mayo"},
        {"123", "ciento veintitrés"},
        {"1234 y 1.234", "mil doscientos treinta y cuatro y mil doscientos treinta y cuatro"},
        {"1.234.567", "un millón doscientos treinta y cuatro mil quinientos sesenta y siete"},
        {"1 gato, 21 años y 31 días", "un gato, veintiún años y treinta y un días"},
        {"uno de 1 y 1", "uno de uno y uno"},
        {"-5 grados", "menos cinco grados"},
        {"de 2-3", "de dos-tres"},
        {"3,5", "tres coma cinco"},
        {"3,05 metros", "tres coma cero cinco metros"},
        {"1,5 litros", "uno coma cinco litros"},
        {"1,2,3", "uno,dos,tres"},
        {"A4 y 3D", "A cuatro y tres D"},
        {"el 007", "el cero cero siete"},
        {"1234567890123", "uno dos tres cuatro cinco seis siete ocho nueve cero uno dos tres"},
        {"1.23", "uno punto veintitrés"},
        {"1234.5 km", "mil doscientos treinta y cuatro punto cinco kilómetros"},
        {"-0.05", "menos cero punto cero cinco"},
        {"versión 1.2.3", "versión uno.dos.tres"},
        // Groups of three after a space, as the academy writes them
        {"1 000 000", "un millón"},
        {"1\u00A0000 000 de habitantes", "un millón de habitantes"},
        {"3 000 gatos", "tres mil gatos"},
        {"1 2 3", "uno dos tres"},
        // Ordinals, with primer and tercer before a masculine noun
        {"1º", "primero"},
        {"1ª", "primera"},
        {"1.º y 2.ª", "primero y segunda"},
        {"el 1º piso", "el primer piso"},
        {"el 1.er piso", "el primer piso"},
        {"el 3er piso", "el tercer piso"},
        {"el 1º de mayo", "el primero de mayo"},
        {"la 3ª vez", "la tercera vez"},
        {"4º", "cuarto"},
        {"10º", "décimo"},
        {"11º", "undécimo"},
        {"13ª", "decimotercera"},
        {"21º", "vigésimo primero"},
        {"el 21º piso", "el vigésimo primer piso"},
        {"125ª", "centésima vigésima quinta"},
        {"2er", "dos er"},
        // Percentages and euros
        {"50 %", "cincuenta por ciento"},
        {"1%", "uno por ciento"},
        {"3,5 %", "tres coma cinco por ciento"},
        {"2,50 €", "dos euros con cincuenta céntimos"},
        {"1 €", "un euro"},
        {"21 €", "veintiún euros"},
        {"0,50 €", "cincuenta céntimos"},
        {"0,01 €", "un céntimo"},
        {"1 000 000 €", "un millón de euros"},
        {"2,555 €", "dos coma quinientos cincuenta y cinco euros"},
        {"-5 €", "menos cinco euros"},
        // Clock times, the hour feminine; a colon elsewhere stays
        {"Son las 10:30.", "Son las diez y treinta."},
        {"a las 12:00", "a las doce"},
        {"la 1:05", "la una y cinco"},
        {"21:15", "veintiuna y quince"},
        {"23:59", "veintitrés y cincuenta y nueve"},
        {"16:9", "dieciséis:nueve"},
        {"25:30", "veinticinco:treinta"},
        {"en 2:01:09", "en dos:cero uno:cero nueve"},
        {"1:05:30", "uno:cero cinco:treinta"},
        {"sin números", "sin números"},
        {"", ""},
    };
    // The label is the input text, since the spelled output alone would not show which row failed.
    for (const NumberReaderTextCase& c : cases) EXPECT_EQ(SpanishNumberReader::spellOut(c.text), c.spelled) << c.text;
}

// Here the first of a month becomes "premier" even when written as a plain 1 or 01, whereas the
// Spanish table keeps "uno". An hour may be marked by h or a colon, but "10ha" shows that the h
// must not run on into another letter.
TEST(FrenchNumberReaderTest, SpellsOutTheNumbersOfAText) {
    // Both hour and minutes agree with feminine nouns: "1h30" starts with "une" and "10h01" ends
    // with it. A single decimal before € is tenths, so "2,5 €" is fifty cents, "deux euros
    // cinquante". Ordinals alter the stem before adding the ending (cinq to "cinquième", neuf to
    // "neuvième") and 1000000e drops its "un", while 2000000e keeps "deux". "1e" is left as "un e"
    // because 1 takes "er" or "re". In "06 12" the leading zero forces digits, and 12 is then read
    // by itself.
    const std::vector<NumberReaderTextCase> cases = {
        {"le 3 mai", "le trois mai"},
        {"le 1er mai", "le premier mai"},
        {"le 1 mai", "le premier mai"},
        {"le 01 Mai", "le premier Mai"},
        {"la 1re fois", "la première fois"},
        {"le 1er étage", "le premier étage"},
        {"1 chat", "un chat"},
        {"21 ans", "vingt et un ans"},
        {"1 234", "mille deux cent trente-quatre"},
        {"1\u00A0234 et 1\u202F234", "mille deux cent trente-quatre et mille deux cent trente-quatre"},
        {"1234", "mille deux cent trente-quatre"},
        {"2 123 456", "deux millions cent vingt-trois mille quatre cent cinquante-six"},
        {"-4", "moins quatre"},
        {"3,5", "trois virgule cinq"},
        {"80 ans", "quatre-vingts ans"},
        {"06 12", "zéro six douze"},
        {"1234567890123", "un deux trois quatre cinq six sept huit neuf zéro un deux trois"},
        {"en 2024.", "en deux mille vingt-quatre."},
        {"la version 2.5", "la version deux point cinq"},
        // Clock times
        {"10h30", "dix heures trente"},
        {"10:30", "dix heures trente"},
        {"à 10 h 30", "à dix heures trente"},
        {"10h", "dix heures"},
        {"1h30", "une heure trente"},
        {"21h", "vingt et une heures"},
        {"08h05", "huit heures cinq"},
        {"10h01", "dix heures une"},
        {"12:00", "douze heures"},
        {"16:9", "seize:neuf"},
        {"10:30:15", "dix:trente:quinze"},
        {"2:01:09", "deux:zéro un:zéro neuf"},
        {"1:05:30", "un:zéro cinq:trente"},
        {"25:30", "vingt-cinq:trente"},
        {"10ha", "dix ha"},
        {"10 heures", "dix heures"},
        // Percentages and euros
        {"50 %", "cinquante pour cent"},
        {"50%", "cinquante pour cent"},
        {"3,5\u00A0%", "trois virgule cinq pour cent"},
        {"2,50 €", "deux euros cinquante"},
        {"2,50\u00A0€", "deux euros cinquante"},
        {"1 €", "un euro"},
        {"1,50 €", "un euro cinquante"},
        {"2,5 €", "deux euros cinquante"},
        {"0,50 €", "cinquante centimes"},
        {"0,01 €", "un centime"},
        {"1 000 000 €", "un million d'euros"},
        {"2,555 €", "deux virgule cinq cent cinquante-cinq euros"},
        // Ordinals
        {"le 2e étage", "le deuxième étage"},
        {"le 3ème", "le troisième"},
        {"le 2ᵉ", "le deuxième"},
        {"le 5e", "le cinquième"},
        {"le 9e", "le neuvième"},
        {"le 21e siècle", "le vingt et unième siècle"},
        {"le 80e", "le quatre-vingtième"},
        {"le 200e", "le deux centième"},
        {"le 1000e", "le millième"},
        {"le 1 000 000e visiteur", "le millionième visiteur"},
        {"le 2 000 000e", "le deux millionième"},
        {"1e", "un e"},
    };
    for (const NumberReaderTextCase& c : cases) EXPECT_EQ(FrenchNumberReader::spellOut(c.text), c.spelled) << c.text;
}

// Telephone groups, feminine nouns, units and signs, slash dates, titles and Roman centuries as a
// Spanish listener hears them.
TEST(SpanishNumberReaderTest, PhonesFeminineNounsUnitsDatesTitlesAndCenturies) {
    // "612 345 678" has the shape of grouped millions but must come out as three separate numbers,
    // while "150 000" is still one. Feminine agreement reaches the hundreds through "mil"
    // ("doscientas mil personas") but stops at "millones", itself masculine. Roman numerals are
    // read after "siglo" or "siglos", so "la XXI edición" is unchanged, and "Sr." with no name
    // after it stays abbreviated. The full stop after "siglo XX" ends a sentence and has to
    // survive.
    const std::vector<NumberReaderTextCase> cases = {
        {"Mi teléfono es 612 345 678.", "Mi teléfono es seiscientos doce trescientos cuarenta y cinco seiscientos setenta y ocho."},
        {"Llámame al 91 123 45 67.", "Llámame al noventa y uno ciento veintitrés cuarenta y cinco sesenta y siete."},
        {"Son 1 000 000 de euros.", "Son un millón de euros."},
        {"Había 150 000 personas.", "Había ciento cincuenta mil personas."},
        {"Vinieron 200 personas.", "Vinieron doscientas personas."},
        {"Leí 300 páginas.", "Leí trescientas páginas."},
        {"Solo vino 1 persona.", "Solo vino una persona."},
        {"21 personas", "veintiuna personas"},
        {"201 casas", "doscientas una casas"},
        {"200 000 personas", "doscientas mil personas"},
        {"2 000 000 de personas", "dos millones de personas"},
        {"21 días", "veintiún días"},
        {"200 libros", "doscientos libros"},
        {"Hace 30 °C.", "Hace treinta grados."},
        {"-3 °C", "menos tres grados"},
        {"1 °C", "un grado"},
        {"10 km", "diez kilómetros"},
        {"1,5 kg", "uno coma cinco kilos"},
        {"200 m", "doscientos metros"},
        {"21 km", "veintiún kilómetros"},
        {"Cuesta $100.", "Cuesta cien dólares."},
        {"$1", "un dólar"},
        {"el 12/05/2024", "el doce de mayo de dos mil veinticuatro"},
        {"El Sr. García", "El señor García"},
        {"La Dra. López", "La doctora López"},
        {"la Sra. Ruiz y la Srta. Gil", "la señora Ruiz y la señorita Gil"},
        {"el Dr. Pérez", "el doctor Pérez"},
        {"Ud. y Uds.", "usted y ustedes"},
        {"el núm. 5", "el número cinco"},
        {"el siglo XXI", "el siglo veintiuno"},
        {"los siglos XV y XVI", "los siglos quince y dieciséis"},
        {"el siglo XX. Y luego", "el siglo veinte. Y luego"},
        {"la XXI edición", "la XXI edición"},
        {"Sr.", "Sr."},
    };
    for (const NumberReaderTextCase& c : cases) EXPECT_EQ(SpanishNumberReader::spellOut(c.text), c.spelled) << c.text;
}

// The same for a French listener: une before a feminine noun, units, dollars, dates, titles and
// centuries.
TEST(FrenchNumberReaderTest, FeminineNounsUnitsDatesTitlesAndCenturies) {
    // Agreement changes only a closing one, and not in a decimal: "31 questions" ends in "une",
    // but "1,5 kg" keeps "un". Slashes make a date when the middle number can be a month; 13
    // cannot, so "12/13/2024" keeps its slashes and the three numbers are read apart. "M." needs a
    // following name, which "Jean M." lacks, and "XXIe" needs "siècle" beside it.
    const std::vector<NumberReaderTextCase> cases = {
        {"21 personnes", "vingt et une personnes"},
        {"1 chienne", "une chienne"},
        {"31 questions", "trente et une questions"},
        {"21 chats", "vingt et un chats"},
        {"1 chat", "un chat"},
        {"Il fait 25 °C", "Il fait vingt-cinq degrés"},
        {"-3 °C", "moins trois degrés"},
        {"10 km", "dix kilomètres"},
        {"1,5 kg", "un virgule cinq kilos"},
        {"200 m", "deux cents mètres"},
        {"1 m", "un mètre"},
        {"1,50 $", "un dollar cinquante"},
        {"5 $", "cinq dollars"},
        {"le 12/05/2024", "le douze mai deux mille vingt-quatre"},
        {"le 01/05/2024", "le premier mai deux mille vingt-quatre"},
        {"le 12/13/2024", "le douze/treize/deux mille vingt-quatre"},
        {"M. Dupont", "Monsieur Dupont"},
        {"Mme Martin", "Madame Martin"},
        {"Mlle Petit", "Mademoiselle Petit"},
        {"Dr Leroy", "Docteur Leroy"},
        {"n° 5", "numéro cinq"},
        {"Jean M.", "Jean M."},
        {"Au XXIe siècle", "Au vingt et unième siècle"},
        {"le XIXe siècle", "le dix-neuvième siècle"},
        {"le Ier siècle", "le premier siècle"},
        {"XXIe", "XXIe"},
    };
    for (const NumberReaderTextCase& c : cases) EXPECT_EQ(FrenchNumberReader::spellOut(c.text), c.spelled) << c.text;
}

// What the voices speak: the reader's words through each phonemiser, with no digit left for it
// to drop.
TEST(SpanishNumberReaderTest, NumbersReachThePhonemiserAsWords) {
    // Built without entries, unlike the French lexicon below, so this test supplies no
    // pronunciations of its own.
    const KokoroAneLexicon noLexicon;
    // The phonemes depend on neighbouring words, so whole phrases are checked. The n of "un" turns
    // to ŋ before "gato" but not before "millón", and the d of "doce" softens to ð after "las"
    // while "dos" opening a phrase keeps a hard d. A capital A stands where the words have "ei",
    // as in "treinta".
    const std::vector<NumberReaderTextCase> cases = {
        {"Hoy es martes, 3 de mayo.", "ˈoɪ ˈes mˈaɾtes, tɾˈes ðe mˈaʝo."},
        {"Tengo 21 años.", "tˈɛŋɡo βAntjˈun ˈaɲos."},
        {"1 gato", "ˈuŋ ɡˈato"},
        {"3,5", "tɾˈes kˈoma θˈinko"},
        {"-4 grados", "mˈenos kwˈatɾo ɣɾˈaðos"},
        {"1.234", "mˈil ðosθjˈɛntos tɾˈAnta i kwˈatɾo"},
        {"el 007", "el θˈeɾo θˈeɾo sjˈete"},
        {"1 000 000", "ˈun miʎˈon"},
        {"1 000 000 de euros", "ˈun miʎˈon de ˈeʊɾos"},
        {"el 1º piso", "el pɾimˈeɾ pˈiso"},
        {"1º", "pɾimˈeɾo"},
        {"la 1ª vez", "la pɾimˈeɾa βˈeθ"},
        {"50 %", "θinkwˈɛnta poɾ θjˈɛnto"},
        {"2,50 €", "dˈos ˈeʊɾos kon θinkwˈɛnta θˈɛntimos"},
        {"Son las 12:00.", "sˈon las ðˈoθe."},
        {"a la 1:30", "a la ˈuna i tɾˈAnta"},
    };
    // The spellOut tests cover the same readings as words, so when those pass and a row here
    // fails, look first at the phonemiser.
    for (const NumberReaderTextCase& c : cases)
        EXPECT_EQ(SpanishG2P::phonemize(SpanishNumberReader::spellOut(c.text), noLexicon), c.spelled) << c.text;
}

// French number words as espeak-ng -v fr transcribes them, without its stress marks.
KokoroAneLexicon frenchNumberLexicon() {
    // Entries hold each word by itself, without linking consonants: "deux" is dø, and the z heard
    // in "deux euros" has to come from FrenchG2P. The same holds for "un" and "dix", which have no
    // entry although the cases use them and expect no fallback lookup. "d" is there for the elided
    // "d'euros". A case with a new word usually needs an entry here, or the final check on the
    // fallback fails.
    return KokoroAneLexicon(
        {{"le", "lə"}, {"la", "la"}, {"mai", "mɛ"}, {"premier", "pʁəmje"}, {"première", "pʁəmjɛʁ"},
         {"fois", "fwa"}, {"chat", "ʃa"}, {"ans", "ɑ̃"}, {"deux", "dø"}, {"trois", "tʁwa"},
         {"quatre", "katʁ"}, {"cinq", "sɛ̃k"}, {"onze", "ɔ̃z"}, {"vingt", "vɛ̃"}, {"vingts", "vɛ̃"},
         {"trente", "tʁɑ̃t"}, {"soixante", "swasɑ̃t"}, {"cent", "sɑ̃"}, {"mille", "mil"},
         {"et", "e"}, {"virgule", "viʁɡyl"}, {"moins", "mwɛ̃"}, {"zéro", "zeʁo"}, {"en", "ɑ̃"},
         {"heures", "œʁ"}, {"heure", "œʁ"}, {"une", "yn"}, {"pour", "puʁ"}, {"euros", "øʁo"}, {"euro", "øʁo"},
         {"cinquante", "sɛ̃kɑ̃t"}, {"deuxième", "døzjɛm"}, {"étage", "etaʒ"}, {"centimes", "sɑ̃tim"},
         {"million", "miljɔ̃"}, {"d", "d"}},
        {}, {});
}

// Checks two things at once: the sounds of each phrase, and that no word had to be looked up
// outside the lexicon and the phonemiser's own knowledge.
TEST(FrenchNumberReaderTest, NumbersReachThePhonemiserAsWords) {
    // Declared before g2p because the callback captures it by reference; locals are destroyed in
    // reverse order, so it outlives the callback.
    std::vector<std::string> asked;
    FrenchG2P g2p(frenchNumberLexicon(), [&asked](const std::string& word) -> std::optional<std::string> {
        asked.push_back(word);
        // Offering no pronunciation means a correct result can never originate in this callback.
        return std::nullopt;
    });
    // Liaison is the main risk. In "80 ans" the plural s of "vingts" sounds as z before the vowel;
    // in "21 ans" "vingt" sounds its t before "et" and "un" its n before "ans". Before a consonant
    // they stay silent, so 2024 ends in vˈɛ̃kˈatʁ. Hyphenated parts run together without a space.
    const std::vector<NumberReaderTextCase> cases = {
        {"le 3 mai", "lə tʁwˈa mˈɛ"},
        {"le 1er mai", "lə pʁəmjˈe mˈɛ"},
        {"le 1 mai", "lə pʁəmjˈe mˈɛ"},
        {"la 1re fois", "la pʁəmjˈɛʁ fwˈa"},
        {"1 chat", "œ̃ ʃˈa"},
        {"21 ans", "vˈɛ̃t e œ̃n ˈɑ̃"},
        {"71 ans", "swasˈɑ̃t e ˈɔ̃z ˈɑ̃"},
        {"80 ans", "kˈatʁvˈɛ̃z ˈɑ̃"},
        {"1 234", "mˈil dˈø sˈɑ̃ tʁˈɑ̃tkˈatʁ"},
        {"3,5", "tʁwˈa viʁɡˈyl sˈɛ̃k"},
        {"-4", "mwˈɛ̃ kˈatʁ"},
        {"en 2024", "ɑ̃ dˈø mˈil vˈɛ̃kˈatʁ"},
        {"10h30", "dˈiz ˈœʁ tʁˈɑ̃t"},
        {"10:30", "dˈiz ˈœʁ tʁˈɑ̃t"},
        {"1h30", "yn ˈœʁ tʁˈɑ̃t"},
        {"50 %", "sɛ̃kˈɑ̃t puʁ sˈɑ̃"},
        {"2,50 €", "dˈøz øʁˈo sɛ̃kˈɑ̃t"},
        {"1 000 000 €", "œ̃ miljˈɔ̃ døʁˈo"},
        {"0,50 €", "sɛ̃kˈɑ̃t sɑ̃tˈim"},
        {"le 2e étage", "lə døzjˈɛm etˈaʒ"},
    };
    for (const NumberReaderTextCase& c : cases)
        EXPECT_EQ(g2p.phonemize(FrenchNumberReader::spellOut(c.text)), c.spelled) << c.text;
    // Checked after the loop, so one comparison covers all the rows and a failure lists the words
    // that were looked up. The empty vector is spelled with its type because a bare {} cannot be
    // deduced by EXPECT_EQ.
    EXPECT_EQ(asked, std::vector<std::string>{});
}

}  // namespace
}  // namespace coravox

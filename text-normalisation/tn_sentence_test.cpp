#include "text-normalisation/textproc.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

// Ordinary English through the C interface, written to spoken: whole sentences and single spans.
namespace {

struct Row {
    const char* written;
    const char* spoken;
};

std::optional<std::string> take(char* text) {
    std::unique_ptr<char, void (*)(char*)> owned(text, textproc_free_string);
    if (!owned) return std::nullopt;
    return std::string(owned.get());
}

template <std::size_t N>
void expect_sentences(const Row (&rows)[N]) {
    for (const Row& row : rows) {
        EXPECT_EQ(take(textproc_tn_normalize_sentence(row.written)), std::optional<std::string>(row.spoken))
            << row.written;
    }
}

// Readings that open on a small word or end on one, amid words no rule reads: the spans tried
// are only those a rule can begin and end on, and these are among them.
TEST(TnSentences, ReadingsThatOpenOrEndOnSmallWordsAmidProse) {
    const Row rows[] = {
        {"we read chapter IV of the book today", "we read chapter four of the book today"},
        {"it was built in 1800 by the people of the town", "it was built in eighteen hundred by the people of the town"},
        {"they paid $5 million for the old house", "they paid five million dollars for the old house"},
        {"the train left at 7:30 pm and we waited", "the train left at seven thirty PM and we waited"},
        {"the road runs 10 km along the river", "the road runs ten kilometers along the river"},
        {"we met on may 5 in the park", "we met on may fifth in the park"},
        {"the boy is 5 ft 10 in tall and still growing", "the boy is five feet ten inches tall and still growing"},
        {"about 250 people came to the hall", "about two hundred and fifty people came to the hall"},
    };
    expect_sentences(rows);
}

// A numeral is a number only where it is written as one: in capitals (or after a context word),
// never a word of the language, never after a pronoun or an article; one letter only as I, V or X
// after a ruler's name or a capitalised context word.
TEST(TnSentences, ReadRomanNumeralsOnlyWhereTheyAreNumbers) {
    const Row rows[] = {
        {"He did it.", "He did it."},
        {"I did my best.", "I did my best."},
        {"Mix the flour and the milk.", "Mix the flour and the milk."},
        {"The Civil War", "The Civil War"},
        {"The Civil Rights Act was signed in 1964.",
         "The Civil Rights Act was signed in nineteen sixty four."},
        {"Class C", "Class C"},
        {"She got a C in math.", "She got a C in math."},
        {"I have Vitamin C every day.", "I have Vitamin C every day."},
        {"Please insert the CD.", "Please insert the CD."},
        {"We met in Washington DC last year.", "We met in Washington DC last year."},
        {"The file is in XML format.", "The file is in XML format."},
        {"He is an MD.", "He is an MD."},
        {"World War II", "World War two"},
        {"It was World War I that changed everything.",
         "It was World War one that changed everything."},
        {"after the war I went home", "after the war I went home"},
        {"Read Chapter 3 and Part IV.", "Read Chapter three and Part four."},
        {"Chapter XIV", "Chapter fourteen"},
        {"Henry VIII had six wives.", "Henry the eighth had six wives."},
        {"Henry V was king.", "Henry the fifth was king."},
        {"Elizabeth I ruled England.", "Elizabeth the first ruled England."},
        {"Louis XIV built Versailles.", "Louis the fourteenth built Versailles."},
    };
    expect_sentences(rows);
}

// No span takes a sentence's "." or ","; a telephone number ends on a digit; an address ends at
// its state and ZIP code, and the rest of the sentence is read on its own.
TEST(TnSentences, KeepTheirStopsAndReadEveryWord) {
    const Row rows[] = {
        {"It cost $5. Then we left.", "It cost five dollars. Then we left."},
        {"It cost $5, then we left.", "It cost five dollars, then we left."},
        {"The release is on 2024-01-05.", "The release is on january fifth twenty twenty four."},
        {"I live at 123 Main St, Springfield, IL 62704 and since then we paid $500 for 3 repairs.",
         "I live at one twenty three Main Street, Springfield, Illinois six two seven zero four "
         "and since then we paid five hundred dollars for three repairs."},
        {"Visit us at 42 E 5th Ave, New York, NY 10003 for more.",
         "Visit us at forty two East fifth Avenue, New York, New York one zero zero zero three for more."},
        {"We walked 5 miles the other way.", "We walked five miles the other way."},
        {"Call 555-1234.", "Call five five five, one two three four."},
        {"My number is 555-1234 and yours?",
         "My number is five five five, one two three four and yours?"},
        {"Call me at (555) 123-4567.",
         "Call me at five five five, one two three, four five six seven."},
        {"Call me at 555-123-4567, please.",
         "Call me at five five five, one two three, four five six seven, please."},
    };
    expect_sentences(rows);
}

TEST(TnSentences, ReadNumbersMoneyMeasuresAndTimes) {
    const Row rows[] = {
        {"Pages 10-20 are missing.", "Pages ten to twenty are missing."},
        {"It takes 2-3 days.", "It takes two to three days."},
        {"The price is $10-$20.", "The price is ten dollars to twenty dollars."},
        {"The price rose from $10 to $20.",
         "The price rose from ten dollars to twenty dollars."},
        {"Tickets cost $5.50 each.", "Tickets cost five dollars fifty cents each."},
        {"Add -1/2 to the total.", "Add minus one half to the total."},
        {"Add 1/2 cup of sugar.", "Add one half cup of sugar."},
        {"Add 1 1/2 cups of sugar.", "Add one and a half cups of sugar."},
        {"The store is open 24/7.", "The store is open twenty four seven."},
        {"The population is 10000.", "The population is ten thousand."},
        {"The code is 12345.", "The code is twelve thousand three hundred and forty five."},
        {"I owe you $1000000.", "I owe you one million dollars."},
        {"Call 5551234567 now.", "Call five five five one two three four five six seven now."},
        {"There were 1,500 people.", "There were one thousand five hundred people."},
        {"There were 1500 people.", "There were one thousand five hundred people."},
        {"The year 2000 was a leap year.", "The year two thousand was a leap year."},
        {"In the 1990s music changed.", "In the nineteen nineties music changed."},
        {"She was born on 12/25/1990.",
         "She was born on december twenty fifth nineteen ninety."},
        {"He scored 3 goals in 2 games.", "He scored three goals in two games."},
        {"It weighs 5 kg.", "It weighs five kilograms."},
        {"It is 5 ft. tall.", "It is five feet tall."},
        {"I ran 10 km in 50 minutes.", "I ran ten kilometers in fifty minutes."},
        {"The temperature was -5 degrees.", "The temperature was minus five degrees."},
        {"About 50% of people agree.", "About fifty percent of people agree."},
        {"The meeting is at 10:30 am.", "The meeting is at ten thirty AM."},
        {"The meeting is at 10:30 am, and then lunch.",
         "The meeting is at ten thirty AM, and then lunch."},
        {"We left at 5 p.m. and came back.", "We left at five PM and came back."},
        {"Dr. Smith arrived at 5 p.m.", "doctor Smith arrived at five PM."},
        {"Mr. Smith and Dr. Jones met.", "mister Smith and doctor Jones met."},
        {"apples, pears etc.", "apples, pears et cetera."},
        {"Come in.", "Come in."},
        {"I said No. Then left.", "I said No. Then left."},
        {"No. 5 is mine.", "number five is mine."},
        {"Email me at john@example.com.", "Email me at john at example dot com."},
        {"He is the 1st in line.", "He is the first in line."},
        {"It happened on the 3rd of May.", "It happened on the third of May."},
        {"Wait, what?", "Wait, what?"},
    };
    expect_sentences(rows);
}

// A ruler's numeral takes "the" and the ordinal; an event or edition is counted.
TEST(TnSentences, ReadRulersAndEventsApart) {
    const Row rows[] = {
        {"Louis XVI was king.", "Louis the sixteenth was king."},
        {"Queen Elizabeth II and King Charles III spoke.",
         "Queen Elizabeth the second and King Charles the third spoke."},
        {"Super Bowl LVII was close.", "Super Bowl fifty seven was close."},
        {"WrestleMania XL is here.", "WrestleMania forty is here."},
        {"Apollo XI landed on the moon.", "Apollo eleven landed on the moon."},
        {"Rocky II came out in 1979.", "Rocky two came out in nineteen seventy nine."},
    };
    expect_sentences(rows);
}

// Round years after a word that dates them; signs, scales and ordinal suffixes as said.
TEST(TnSentences, ReadYearsSignsAndScales) {
    const Row rows[] = {
        {"The war ended in 1800.", "The war ended in eighteen hundred."},
        {"Since 1900 the town has grown.", "Since nineteen hundred the town has grown."},
        {"The year 1100 was long ago.", "The year eleven hundred was long ago."},
        {"There were 1500 people.", "There were one thousand five hundred people."},
        {"In 2000 we moved.", "In two thousand we moved."},
        {"The stock fell -$20 today.", "The stock fell minus twenty dollars today."},
        {"The loss was -$1,500 this quarter.", "The loss was minus one thousand five hundred dollars this quarter."},
        {"Revenue hit $2.5B last year.", "Revenue hit two point five billion dollars last year."},
        {"The video has 1.5M views and 300K likes.",
         "The video has one point five million views and three hundred thousand likes."},
        {"The firm is worth 2.5B dollars.", "The firm is worth two point five billion dollars."},
        {"It has 4K resolution.", "It has four K resolution."},
        {"He came 2ND and she came 3Rd.", "He came second and she came third."},
    };
    expect_sentences(rows);
}

// Codes and symbols in words: "#" before a number, a flat number, a ratio, a split and a version.
TEST(TnSentences, ReadCodesAndSymbolsAsSaid) {
    const Row rows[] = {
        {"He is the #1 fan.", "He is the number one fan."},
        {"Put it on item #5 first.", "Put it on item number five first."},
        {"I live at 221B Baker St.", "I live at two twenty one B Baker Street."},
        {"The rights sold for $5B.", "The rights sold for five billion dollars."},
        {"It was a 1:1 match.", "It was a one to one match."},
        {"The screen is 16:9 wide.", "The screen is sixteen to nine wide."},
        {"We met at 10:30 today.", "We met at ten thirty today."},
        {"It is a 50/50 chance.", "It is a fifty fifty chance."},
        {"Add 3/4 cup.", "Add three quarters cup."},
        {"Update to version 10.0.19041 now.", "Update to version ten point zero point one nine zero four one now."},
        {"Call 555.123.4567 now.", "Call five five five, one two three, four five six seven now."},
    };
    expect_sentences(rows);
}

// Plain prose comes back as written, blanks made single; the words next to a number, an
// abbreviation or a numeral are still read with it, however long the prose around them.
TEST(TnSentences, LeavePlainProseAsWrittenAndReadWhatItHolds) {
    std::string prose;
    for (int i = 0; i < 40; ++i) prose += "The river wound slowly through the valley, and nobody in the house spoke of it. ";
    prose.pop_back();
    const std::string with_sums = prose + " We paid $5 at 7:30 pm.";
    const std::string with_sums_spoken = prose + " We paid five dollars at seven thirty PM.";
    const Row rows[] = {
        {"It's a well-known fact (sadly)that we'll go.\nThen  we\tleft!", "It's a well-known fact (sadly) that we'll go. Then we left!"},
        {"It rained. in the end we went far. km were long.", "It rained. in the end we went far. km were long."},
        {"The box was in. Then it was gone.", "The box was in. Then it was gone."},
        {"Ask Mr Smith, or Louis XVI, or Henry V about it.", "Ask mister Smith, or Louis the sixteenth, or Henry the fifth about it."},
        {"No one knew that room No. 5 was free.", "No one knew that room number five was free."},
    };
    expect_sentences(rows);
    const Row long_rows[] = {
        {prose.c_str(), prose.c_str()},
        {with_sums.c_str(), with_sums_spoken.c_str()},
    };
    expect_sentences(long_rows);
}

// The pronoun "I" is a word; it is a numeral only after a word that takes one. First-person
// prose, however long, comes back as written, and what it holds is still read.
TEST(TnSentences, ReadThePronounIAsAWordAndANumeralAfterItsWord) {
    std::string prose;
    for (int i = 0; i < 40; ++i) {
        prose += "I woke early and I read the letter again, though I knew it; I'm sure I'd have gone if I could. ";
    }
    prose.pop_back();
    const std::string with_numeral = prose + " I read Chapter I at 7:30 pm.";
    const std::string with_numeral_spoken = prose + " I read Chapter one at seven thirty PM.";
    const Row rows[] = {
        {"I think I can, and I'm sure I will.", "I think I can, and I'm sure I will."},
        {"Was it I? I think so.", "Was it I? I think so."},
        {"Henry, I said, come.", "Henry, I said, come."},
        {"\"I know,\" I said (and I did).", "\"I know,\" I said (and I did)."},
        {"In Chapter I I explain it.", "In Chapter one I explain it."},
        {"After World War I ended, I wept.", "After World War one ended, I wept."},
        {"Elizabeth I and I spoke.", "Elizabeth the first and I spoke."},
        {"King George I died.", "King George the first died."},
        {"I, Robot is a book.", "I, Robot is a book."},
        {"Part I. I wrote it.", "Part one. I wrote it."},
        // After a stop a lone capital begins a sentence: no initial for the initials rule.
        {"It was I. I knew it.", "It was I. I knew it."},
        {"I. I", "I. I"},
        {"J. R. R. Tolkien wrote it.", "JRR Tolkien wrote it."},
        {"Class I is full, I hear.", "Class one is full, I hear."},
        {"As I said, Super Bowl I was fun.", "As I said, Super Bowl one was fun."},
        {"I, too, left at 5 pm.", "I, too, left at five PM."},
        {"I paid $5 and I left.", "I paid five dollars and I left."},
    };
    expect_sentences(rows);
    const Row long_rows[] = {
        {prose.c_str(), prose.c_str()},
        {with_numeral.c_str(), with_numeral_spoken.c_str()},
    };
    expect_sentences(long_rows);
}

// After a number "in" is inches where the phrase ends on it; before an article, a number, a
// pronoun or any other word it is the preposition.
TEST(TnSentences, ReadInAfterANumberAsInchesOnlyWhereThePhraseEnds) {
    const Row rows[] = {
        {"They are top 10 in the world.", "They are top ten in the world."},
        {"About 1 in 5 people agree.", "About one in five people agree."},
        {"He won 3 in a row.", "He won three in a row."},
        {"Sold 3 in 2023.", "Sold three in twenty twenty three."},
        {"We got 2 in it.", "We got two in it."},
        {"We got 2 in Paris.", "We got two in Paris."},
        {"The board is 6 in.", "The board is six inches."},
        {"The board is 6 in", "The board is six inches"},
        {"It is 10 in, I think.", "It is ten inches, I think."},
        {"A shelf (10 in) fits.", "A shelf (ten inches) fits."},
        {"Boards of 5-10 in are sold.", "Boards of five to ten in are sold."},
        {"Boards are 5-10 in.", "Boards are five to ten inches."},
        {"It is 6 in. long.", "It is six inches long."},
        {"It is 6 ft long.", "It is six feet long."},
    };
    expect_sentences(rows);
}

// The degree sign alone, feet and inches, a number after "#" in groups and a version after "v"
// are read; a ratio stays a ratio.
TEST(TnSentences, ReadDegreesHeightsNumbersAndVersionsAsSaid) {
    const Row rows[] = {
        {"Cut a 45\u00B0 angle.", "Cut a forty five degree angle."},
        {"Make a 90\u00B0 turn.", "Make a ninety degree turn."},
        {"It was 90\u00B0 outside.", "It was ninety degrees outside."},
        {"Turn it 90\u00B0 to the left.", "Turn it ninety degrees to the left."},
        {"Turn it 1\u00B0 left.", "Turn it one degree left."},
        {"It is -4\u00B0 now.", "It is minus four degrees now."},
        {"It is 30 \u00B0C today.", "It is thirty degrees Celsius today."},
        {"He is 6'2\" tall.", "He is six feet two inches tall."},
        {"She is 5'11\".", "She is five feet eleven inches."},
        {"Win the #1,000 prize.", "Win the number one thousand prize."},
        {"He is the #1 fan.", "He is the number one fan."},
        {"Get v1.2.3 today.", "Get v one point two point three today."},
        {"Update to version 1.2.3 now.", "Update to version one point two point three now."},
        {"Mix it 10:5 with water.", "Mix it ten to five with water."},
    };
    expect_sentences(rows);
}

// An amount with its unit between "a" and the word it describes takes the unit in the singular;
// elsewhere the unit agrees with the amount.
TEST(TnSentences, ReadAnAmountBeforeItsNounWithTheUnitInTheSingular) {
    const Row rows[] = {
        {"We ran a 5 km race.", "We ran a five kilometer race."},
        {"Buy an 8 kg bag.", "Buy an eight kilogram bag."},
        {"Run a 2.5 km loop.", "Run a two point five kilometer loop."},
        {"He is a 6 ft man.", "He is a six foot man."},
        {"Expect a 5% rise.", "Expect a five percent rise."},
        {"It has a 100 km/h limit.", "It has a one hundred kilometer per hour limit."},
        {"A 1 kg bag is here.", "A one kilogram bag is here."},
        {"It is 5 km long.", "It is five kilometers long."},
        {"We ran a 5 km.", "We ran a five kilometers."},
        {"Take a 1 in 5 chance.", "Take a one in five chance."},
    };
    expect_sentences(rows);
}

TEST(TnSentences, ReadUnitsInTheirUsualCase) {
    const Row rows[] = {
        {"Add 5 mL of water.", "Add five milliliters of water."},
        {"We used 20 kWh and tuned to 100 MHz.", "We used twenty kilowatt hours and tuned to one hundred megahertz."},
        {"The wind was 10 m/s or 36 km/h.",
         "The wind was ten meters per second or thirty six kilometers per hour."},
        {"The speed in km/h is shown.", "The speed in kilometers per hour is shown."},
        {"The heater uses 2 kW of power.", "The heater uses two kilowatts of power."},
    };
    expect_sentences(rows);
}

// Codes read letter then number; resolutions, sizes and called service numbers as said.
TEST(TnSentences, ReadCodesAsSaid) {
    const Row rows[] = {
        {"Take seat B2 now.", "Take seat B two now."},
        {"Results for Q3 2024 are in.", "Results for Q three twenty twenty four are in."},
        {"Watch it in 720p or 1080p.", "Watch it in seven twenty p or ten eighty p."},
        {"Use a 3x5 card.", "Use a three by five card."},
        {"In an emergency dial 112.", "In an emergency dial one one two."},
        {"Call 911.", "Call nine one one."},
        {"We sold 112 cars.", "We sold one hundred and twelve cars."},
    };
    expect_sentences(rows);
}

// "St." before a name is "Saint", after one a street; a sentence's full stop stays.
TEST(TnSentences, ReadSaintAndStreetByPosition) {
    const Row rows[] = {
        {"I went to St. Louis.", "I went to Saint Louis."},
        {"St. Patrick's Day is fun.", "Saint Patrick's Day is fun."},
        {"I live on Main St.", "I live on Main Street."},
        {"Main St. is closed.", "Main Street is closed."},
        {"We met on Main St. Then we left.", "We met on Main Street. Then we left."},
        {"Turn left at Oak St, then right.", "Turn left at Oak Street, then right."},
    };
    expect_sentences(rows);
}

TEST(TnSingleSpan, ReadsRangesFractionsAndLongNumbers) {
    const Row rows[] = {
        {"10-20", "ten to twenty"},
        {"555-1234", "five five five, one two three four"},
        {"-1/2", "minus one half"},
        {"24/7", "twenty four seven"},
        {"10000", "ten thousand"},
        {"World War II", "World War II"},  // the single span is one numeral after one word
        {"War II", "War two"},
        {"He did", "He did"},
        {"Class C", "Class C"},
        {"Louis XVI", "Louis the sixteenth"},
        {"Bowl LVII", "Bowl fifty seven"},
        {"-$20", "minus twenty dollars"},
        {"1.5M", "one point five million"},
        {"2ND", "second"},
        {"km/h", "kilometers per hour"},
        {"3x5", "three by five"},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(take(textproc_tn_normalize(row.written)), std::optional<std::string>(row.spoken)) << row.written;
    }
}

}  // namespace

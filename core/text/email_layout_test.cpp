/*
 * Compares whole laid-out texts with the expected ones. The first test covers greetings,
 * sign-offs, trimming and repaired bytes with bodies too short to be divided. The second uses
 * sentences of a known length to place the paragraph breaks exactly.
 */
#include "core/text/email_layout.h"

#include <gtest/gtest.h>

namespace velmar {
namespace {

// A sentence of `words` words.
std::string sentence(std::size_t words, const char* first = "Slovo") {
    // The first word counts towards the total, so sentence(3, "Konec") gives ‹Konec slovo slovo.›.
    std::string s = first;
    for (std::size_t i = 1; i < words; ++i) s += " slovo";
    return s + ".";
}

TEST(EmailLayout, GreetingBodyAndSignOff) {
    struct Row {
        const char* name;
        std::string text;
        std::string expected;
    };
    // Every body here stays far below 44 words, so a blank line in an expected text comes only
    // from a greeting or a sign-off, not from the division of the body.
    const Row rows[] = {
        {"greeting and regards", "Ahoj Petře, posílám ti zprávu. Zítra se uvidíme. Přines dokumenty. S pozdravem Jan.",
         "Ahoj Petře,\n\nposílám ti zprávu. Zítra se uvidíme. Přines dokumenty.\n\nS pozdravem\nJan"},
        {"lower-case greeting with a period", "ahoj, petře. Jak se máš? Já dobře. Měj se.",
         "Ahoj Petře,\n\nJak se máš? Já dobře. Měj se."},
        {"other greetings stay in the body", "Dobrý den, posílám zprávu. Zítra. Pozítří. S pozdravem, jan",
         "Dobrý den, posílám zprávu. Zítra. Pozítří.\n\nS pozdravem\nJan"},
        {"wish sign-off adds the period",
         "Ahoj Evo, tady je plán. Zítra začneme. Díky za všechno a s přáním hezkého dne: Jan.",
         "Ahoj Evo,\n\ntady je plán. Zítra začneme. Díky za všechno.\n\nS přáním hezkého dne\nJan"},
        {"wish keeps the words as spoken", "Plán je hotový. Zítra začneme. Díky! S přáním KRÁSNÉHO dne: eva",
         "Plán je hotový. Zítra začneme. Díky!\n\nS přáním KRÁSNÉHO dne\nEva"},
        {"a full name is no sign-off", "Ahoj Petře, zpráva. Zítra. Pozítří. S pozdravem Jan Novák.",
         "Ahoj Petře,\n\nzpráva. Zítra. Pozítří. S pozdravem Jan Novák."},
        {"trimmed when laid out", "  Jedna. Dva. Tři.\n", "Jedna. Dva. Tři."},
        {"two sentences stay untrimmed", "  Ahoj Petře, zpráva. S pozdravem Jan. ",
         "  Ahoj Petře, zpráva. S pozdravem Jan. "},
        {"nothing but greeting and sign-off", "Ahoj Petře. Ano. S pozdravem Jan.",
         "Ahoj Petře,\n\nAno.\n\nS pozdravem\nJan"},
        {"ill-formed UTF-8 is laid out repaired",
         "Ahoj Petře\x80\x80\x80\x80\x80\x80\x80\x80, zpráva\xC0\xAF. Zítra. Pozítří. S pozdravem Jan.",
         "Ahoj Petře\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD, zpráva\uFFFD\uFFFD. Zítra. Pozítří.\n\n"
         "S pozdravem\nJan"},
        {"ill-formed UTF-8 is returned repaired", " Jedna\xED\xA0\x80. Dva ", " Jedna\uFFFD\uFFFD\uFFFD. Dva "},
    };
    // The name of the row goes into the message, as the loop shares one line for all rows.
    for (const Row& row : rows) EXPECT_EQ(EmailLayout::apply(row.text), row.expected) << row.name;
}

TEST(EmailLayout, BodyParagraphs) {
    // Different first words make the sentences distinguishable, so a lost or swapped one shows in
    // the result.
    const std::string s20[] = {sentence(20, "První"), sentence(20, "Druhá"), sentence(20, "Třetí"),
                               sentence(20, "Čtvrtá"), sentence(20, "Pátá")};
    const std::string five = s20[0] + " " + s20[1] + " " + s20[2] + " " + s20[3] + " " + s20[4];
    // The second paragraph holds the fourth and fifth sentences: the fifth is the last one, and
    // only one sentence stood before it.
    EXPECT_EQ(EmailLayout::apply(five), s20[0] + " " + s20[1] + " " + s20[2] + "\n\n" + s20[3] + " " + s20[4]);

    // The last sentence never opens a paragraph of its own.
    const std::string last = s20[0] + " " + s20[1] + " " + s20[2] + " " + sentence(3, "Konec");
    // The first three sentences have 60 words, enough for a break; the short fourth stays with
    // them only because it is the last.
    EXPECT_EQ(EmailLayout::apply(last), last);

    // Four or more sentences are re-joined by single spaces even without a break.
    EXPECT_EQ(EmailLayout::apply("Jedna.  Dva.\nTři. Čtyři."), "Jedna. Dva. Tři. Čtyři.");
    // Three sentences are left as they are.
    EXPECT_EQ(EmailLayout::apply("Jedna.  Dva.\nTři."), "Jedna.  Dva.\nTři.");
    // A body with a blank line already has its paragraphs.
    const std::string laidOut = s20[0] + " " + s20[1] + " " + s20[2] + "\n\n" + s20[3] + "  " + s20[4];
    // The double space before the fifth sentence survives, which shows that such a body is not
    // even re-joined.
    EXPECT_EQ(EmailLayout::apply(laidOut), laidOut);
}

}  // namespace
}  // namespace velmar

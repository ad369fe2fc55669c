/*
 * Checks CzechLanguagePack from raw JSON bytes through to dictionary entries, and then the pack
 * that ships with the application. Small builders (term, terms, pack) make JSON documents that the
 * tests damage in one place and dump to text for decode. Two kinds of failure are kept apart: a
 * broken shape must surface as a Json::exception, a broken content rule as a TavrinError. To check
 * the decoder's reading, fromDocument does the same work over a fully parsed document, and outcome
 * turns both results into comparable strings. The last tests share one loaded pack and run its
 * terms and aliases through CorrectionDictionary.
 */
#include "core/text/czech_language_pack.h"

#include <fstream>
#include <functional>
#include <set>

#include <gtest/gtest.h>

#include "core/text/correction_dictionary.h"
#include "core/wire/tavrin_error.h"
#include "platform/text/text.h"
#include "tests/support/temp_dir.h"

namespace velmar {
namespace {

using Json = nlohmann::json;

// Every broken rule in ValidationRules is expected to give this one text, compared byte for byte,
// so a change to the decoder's message has to be made here too.
const std::string kInvalid = "Neplatná verze nebo obsah CzechLanguagePack.";

// Each inner brace pair starts with a string, which makes nlohmann::json build an object and not
// an array. The aliases need the explicit Json::array to be a list of one text. The defaults
// (priority 10, category "development", alias "alias") are relied on by the entry tests below.
Json term(std::string value, double priority = 10) {
    return Json{{"value", std::move(value)}, {"category", "development"}, {"priority", priority},
                {"aliases", Json::array({"alias"})}};
}

// The parameters are Json and not int or string so that a test can put a value of the wrong type
// in any place: pack("terms") gives a text where the list belongs, and pack(terms(1), 1.5) a
// fractional schema version.
Json pack(Json terms, Json schema = 1, Json version = "2025.1") {
    return Json{{"schemaVersion", std::move(schema)}, {"version", std::move(version)}, {"terms", std::move(terms)}};
}

// Values are numbered from zero, so terms(3) holds term0, term1 and term2. The entry test uses the
// number in the name to check that order is kept.
Json terms(std::size_t count) {
    Json out = Json::array();
    for (std::size_t i = 0; i < count; ++i) out.push_back(term("term" + std::to_string(i)));
    return out;
}

// Takes a string and not a char because one visible character may be several bytes: the thumb with
// a skin tone is two scalars and eight bytes, so 80 of them make 640 bytes but still 80
// characters.
std::string repeated(const std::string& character, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += character;
    return out;
}

// The message of the TavrinError the decoding throws, or "" when it throws none.
std::string decodeError(const Json& document) {
    // Only TavrinError is caught. A Json::exception leaves this function and fails the calling
    // test, so a document refused for its shape cannot pass as one refused by a rule.
    try {
        CzechLanguagePack::decode(document.dump());
    } catch (const TavrinError& error) {
        // Checked here for every refused document, since the kind would otherwise be lost when
        // only the text is returned.
        EXPECT_EQ(error.kind(), TavrinError::Kind::message);
        return error.text();
    }
    return "";
}

// Each limit is tried on both sides, 5000 against 5001 terms and 80 against 81 characters, so a
// comparison that is off by one fails exactly one case.
TEST(CzechLanguagePack, ValidationRules) {
    struct Case {
        const char* name;
        Json document;
        bool valid;
    };
    // Unknown keys are added at both levels, beside the pack's own keys and inside a term, because
    // the two objects are read separately.
    Json extra = pack(Json::array({term("Git")}));
    extra["comment"] = "other keys are ignored";
    extra["terms"][0]["note"] = 1;
    const Case cases[] = {
        {"one term", pack(Json::array({term("Git")})), true},
        {"5000 terms", pack(terms(5000)), true},
        {"5001 terms", pack(terms(5001)), false},
        {"no terms", pack(Json::array()), false},
        {"schema version 2", pack(terms(1), 2), false},
        {"schema version 0", pack(terms(1), 0), false},
        {"empty version", pack(terms(1), 1, ""), false},
        {"80 characters", pack(Json::array({term(repeated("a", 80))})), true},
        {"81 characters", pack(Json::array({term(repeated("a", 81))})), false},
        // Characters are grapheme clusters, not bytes or scalars.
        {"80 emoji of two scalars", pack(Json::array({term(repeated("👍🏽", 80))})), true},
        {"81 emoji of two scalars", pack(Json::array({term(repeated("👍🏽", 81))})), false},
        {"80 decomposed letters", pack(Json::array({term(repeated("e\u0301", 80))})), true},
        {"empty value", pack(Json::array({term("Git"), term("")})), false},
        {"line feed inside", pack(Json::array({term("Git\nHub")})), false},
        {"line feed at the end", pack(Json::array({term("GitHub\n")})), false},
        {"carriage return and line feed", pack(Json::array({term("Git\r\nHub")})), false},
        {"other keys ignored", extra, true},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeError(c.document), c.valid ? "" : kInvalid) << c.name;

    // JSON has no infinity, and a number too large for a double is refused by the decoder.
    std::string infinite = pack(Json::array({term("Git", 7)})).dump();
    infinite.replace(infinite.find("\"priority\":7"), 12, "\"priority\":1e999");
    EXPECT_THROW(CzechLanguagePack::decode(infinite), Json::exception);
}

// Each document has a fault of shape, such as a missing key or a wrong type, and must be refused
// with the JSON library's exception. A TavrinError here would mean that a content rule ran before
// the shape was known to be right.
TEST(CzechLanguagePack, DecodingErrorsComeFromTheDecoder) {
    Json noValue = pack(terms(1));
    noValue["terms"][0].erase("value");
    Json noCategory = pack(terms(1));
    noCategory["terms"][0].erase("category");
    Json noPriority = pack(terms(1));
    noPriority["terms"][0].erase("priority");
    Json aliasNumber = pack(terms(1));
    // The list itself is an array, so only a check of its elements can refuse this one.
    aliasNumber["terms"][0]["aliases"] = Json::array({1});
    Json noVersion = pack(terms(1));
    noVersion.erase("version");
    const std::string documents[] = {
        "not json",
        "[]",
        noValue.dump(),
        noCategory.dump(),
        noPriority.dump(),
        aliasNumber.dump(),
        noVersion.dump(),
        pack(terms(1), "1").dump(),
        pack(terms(1), 1.5).dump(),
        pack("terms").dump(),
        // The shape is checked before the rules: a missing key wins over 5001 terms.
        [] {
            Json j = pack(terms(5001));
            // Index 4000 lies within the first 5000 terms, so the document has both faults at
            // once: the missing category and one term too many.
            j["terms"][4000].erase("category");
            return j.dump();
        }(),
    };
    for (const auto& document : documents) {
        // The message is cut to 80 bytes because the last document holds 5001 terms and would
        // flood the log.
        EXPECT_THROW(CzechLanguagePack::decode(document), Json::exception) << document.substr(0, 80);
    }
}

// The pack is read while it is parsed, without a document; what it reads and
// which kind of error it throws are what reading the parsed document gives.
std::string outcome(const std::function<CzechLanguagePack()>& decode) {
    try {
        const CzechLanguagePack pack = decode();
        // The first document of the comparison test gives "ok 1 v|Git,dev,5.000000". Priorities
        // are printed with six decimals, so 2.5e-3 shows as 0.002500 and a negative zero would
        // differ from zero by its sign. Aliases are added only when present, which keeps an empty
        // list (",[]") apart from null or a missing key.
        std::string out = "ok " + std::to_string(pack.schemaVersion) + " " + pack.version;
        for (const auto& t : pack.terms) {
            out += "|" + t.value + "," + t.category + "," + std::to_string(t.priority);
            if (t.aliases) out += "," + Json(*t.aliases).dump();
        }
        // Failures are reduced to their kind. Two decoders agree when both raise, say, a type
        // error, even if the messages or the place of the fault differ. Exceptions of another kind
        // are not caught and fail the test.
        return out;
    } catch (const Json::parse_error&) {
        return "parse error";
    } catch (const Json::type_error&) {
        return "type error";
    } catch (const Json::out_of_range&) {
        return "out of range";
    } catch (const TavrinError&) {
        return "invalid";
    }
}

// The order of the steps decides which error wins when a document has several faults: syntax
// first, then missing keys and wrong types, then the range of the schema version, and the content
// rules last. Moving a step changes the expected kind for documents such as one with a list as
// version and no terms, which must be a type error and not an invalid pack.
CzechLanguagePack fromDocument(const std::string& bytes) {
    // The whole text is parsed before any key is looked at, so a syntax error near the end beats a
    // wrong type near the start. A number like 1e999 already fails here, as out_of_range, even
    // under a key that the pack does not use.
    const Json root = Json::parse(bytes);
    // at() throws out_of_range for a missing key, while operator[] on a const Json must not be
    // used with a key that is absent. The written return type hands back a reference; without it
    // the lambda would copy the value.
    auto field = [](const Json& j, const char* key) -> const Json& { return j.at(key); };
    auto text = [&](const Json& j, const char* key) {
        if (!field(j, key).is_string()) throw Json::type_error::create(302, key, &j);
        return field(j, key).get<std::string>();
    };
    if (!root.is_object()) throw Json::type_error::create(302, "root", &root);
    const Json& schema = field(root, "schemaVersion");
    // True for signed and unsigned integers alike, so -0 passes as the integer 0 and is refused
    // later by the rules, while 1.5 is a type error here.
    if (!schema.is_number_integer()) throw Json::type_error::create(302, "schema", &schema);
    const Json& terms = field(root, "terms");
    if (!terms.is_array()) throw Json::type_error::create(302, "terms", &terms);
    CzechLanguagePack pack;
    pack.version = text(root, "version");
    for (const Json& t : terms) {
        if (!t.is_object()) throw Json::type_error::create(302, "term", &t);
        // Braces evaluate their members from left to right, so the value is read before the
        // category. The 0 holds the place of the priority until its type is checked.
        CzechLanguagePack::Term term{text(t, "value"), text(t, "category"), 0, std::nullopt};
        if (!field(t, "priority").is_number()) throw Json::type_error::create(302, "priority", &t);
        term.priority = field(t, "priority").get<double>();
        // A missing key and an explicit null both leave aliases without a value, whereas [] gives
        // a present but empty list. contains() has to come first because t is const.
        if (t.contains("aliases") && !t["aliases"].is_null()) term.aliases = t["aliases"].get<std::vector<std::string>>();
        pack.terms.push_back(term);
    }
    // The largest unsigned value, 18446744073709551615, would turn into -1 as int64_t and end up
    // as an invalid pack. Testing the unsigned value first gives out_of_range instead. It comes
    // after the loop so that a fault in a term's shape is reported before it.
    if (schema.is_number_unsigned() && schema.get<uint64_t>() > uint64_t{INT64_MAX}) {
        throw Json::out_of_range::create(406, "schema", &schema);
    }
    pack.schemaVersion = schema.get<int64_t>();
    // Just three rules are repeated here: the schema version, a version text and at least one
    // term. A document that breaks a limit on the number of terms or on a term's value would be
    // accepted here but refused by decode, so it belongs in ValidationRules and not in the
    // comparison tests.
    if (pack.schemaVersion != 1 || pack.version.empty() || pack.terms.empty()) throw TavrinError::message(kInvalid);
    return pack;
}

TEST(CzechLanguagePack, ReadsWhatTheParsedDocumentHolds) {
    // With repeated keys the later value replaces the earlier one whole: the second "terms" drops
    // the term Z, and "aliases":[1] followed by ["z"] is no type error. A decoder that reads as it
    // parses therefore cannot refuse the first [1] as soon as it sees it.
    const std::string documents[] = {
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"Git","category":"dev","priority":5}]})",
        R"({"terms":[{"aliases":null,"priority":-2.5,"category":"c","value":"A"}],"version":"v","schemaVersion":1})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliases":["x","y"]}]})",
        // Repeated keys: the last one counts.
        R"({"schemaVersion":2,"schemaVersion":1,"version":"a","version":"b","terms":[{"value":"Z","category":"c","priority":1}],"terms":[{"value":"A","value":"B","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliases":[1],"aliases":["z"]}]})",
        // Other keys, nested as deep as they like, are skipped.
        R"({"note":{"terms":[1,{"value":2}],"x":[[[]]]},"schemaVersion":1,"version":"v","terms":[{"value":"A","extra":{"value":{"a":[1]}},"category":"c","priority":1}],"more":null})",
        // Wrong shapes at every level.
        R"([])", R"("pack")", R"({"schemaVersion":1,"version":"v","terms":{}})",
        R"({"schemaVersion":1,"version":"v","terms":[[]]})", R"({"schemaVersion":1,"version":"v","terms":[1]})",
        R"({"schemaVersion":"1","version":"v","terms":[]})", R"({"schemaVersion":1.5,"version":"v","terms":[]})",
        R"({"schemaVersion":18446744073709551615,"version":"v","terms":[{"value":"A","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":["v"],"terms":[]})", R"({"version":"v","terms":[]})",
        R"({"schemaVersion":1,"terms":[]})", R"({"schemaVersion":1,"version":"v"})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":{"a":1},"category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":"1"}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliases":"x"}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliases":[["x"]]}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c"}]})",
        // Not JSON, or not all of it.
        R"({"schemaVersion":1,)", R"({"schemaVersion":1,"version":"v","terms":[]} x)", R"({"a":1e999})", "",
        // Plain packs of only their own keys, with what JSON allows inside them.
        " \r\n\t{ \"schemaVersion\" : 1 , \"version\" : \"v\" , \"terms\" : [ { \"value\" : \"A\" , "
        "\"category\" : \"c\" , \"priority\" : 1 , \"aliases\" : [ \"x\" , \"y\" ] } ] } \n",
        R"({"schemaVersion":1,"version":"v\"\\\/\b\f\n\r\t","terms":[{"value":"\u00e9\u010D\ud83d\udc4d","category":"č","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":-0},{"value":"B","category":"c","priority":2.5e-3},{"value":"C","category":"c","priority":1E2},{"value":"D","category":"c","priority":-12.75}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":123456789012345678901234567890}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":9007199254740993}]})",
        R"({"schemaVersion":-0,"version":"v","terms":[{"value":"A","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliases":[]}]})",
        R"({"schemaVersion":1,"version":"v","terms":[]})",
        // Keys written with escapes, or other keys that only look alike.
        R"({"schemaVersion":1,"\u0076ersion":"v","terms":[{"\u0076alue":"A","category":"c","priority":1,"\u0061liases":["x"]}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"al\iases":["x"]}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliasés":["x"]}]})",
        // Not quite JSON inside such a pack.
        R"({"schemaVersion":01,"version":"v","terms":[{"value":"A","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1.}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":+1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1}],})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"\ud83d","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"\udc4d","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"\x41","category":"c","priority":1}]})",
        R"({"schemaVersion":1,"version":"v","terms":[{"value":"A","category":"c","priority":1,"aliases":nul}]})",
        "{\"schemaVersion\":1,\"version\":\"v\",\"terms\":[{\"value\":\"A\tB\",\"category\":\"c\",\"priority\":1}]}",
        "{\"schemaVersion\":1,\"version\":\"v\",\"terms\":[{\"value\":\"\xC3\",\"category\":\"c\",\"priority\":1}]}",
        "{\"schemaVersion\":1,\"version\":\"v\",\"terms\":[{\"value\":\"\xC0\xAF\",\"category\":\"c\",\"priority\":1}]}",
        "{\"schemaVersion\":1,\"version\":\"v\",\"terms\":[{\"value\":\"\xED\xA0\x80\",\"category\":\"c\",\"priority\":1}]}",
        "\xEF\xBB\xBF{\"schemaVersion\":1,\"version\":\"v\",\"terms\":[{\"value\":\"A\",\"category\":\"c\",\"priority\":1}]}",
    };
    // The expected value is computed and not written down, so a new document needs no result
    // beside it, only that it stays within the rules fromDocument knows.
    for (const std::string& document : documents) {
        EXPECT_EQ(outcome([&] { return CzechLanguagePack::decode(document); }),
                  outcome([&] { return fromDocument(document); }))
            << document;
    }
}

// Some stops are valid text, some are escapes, and others, such as a raw tab or a cut UTF-8
// sequence, must be a parse error at every position. An escaped line feed does not fit in this
// list, because decode refuses it in a value and fromDocument does not.
TEST(CzechLanguagePack, FindsWhereEveryKindOfStringCharacterStands) {
    // Plain text is scanned several bytes at a time: each character that
    // ends a plain run, at every place within and across such a stretch.
    const std::string stops[] = {"\\\"", "\\\\", "\\t", "\\u00e9", "é", "👍", "\t", "\x7f", "\xC3", "\xC3(",
                                 "é\\t", "\xC3\\t", "\xC5\xA1\\u00e9\xC5"};
    for (const std::string& stop : stops) {
        // The stop starts at each offset from 0 to 17. At 0 no plain letters come before it, and
        // at 17 it touches the closing quote.
        for (std::size_t before = 0; before < 18; ++before) {
            // Letters before and after the stop add up to 17, so the length of the value stays the
            // same for one stop and just the position changes. The same text is used as an alias,
            // which takes it through the reading of both places.
            const std::string value = repeated("a", before) + stop + repeated("b", 17 - before);
            const std::string document = "{\"schemaVersion\":1,\"version\":\"v\",\"terms\":[{\"value\":\"" + value +
                                         "\",\"category\":\"c\",\"priority\":1,\"aliases\":[\"" + value + "\"]}]}";
            EXPECT_EQ(outcome([&] { return CzechLanguagePack::decode(document); }),
                      outcome([&] { return fromDocument(document); }))
                << document;
        }
    }
}

TEST(CzechLanguagePack, EntriesOfALongPackAreItsTermsWithIdentitiesOfTheirOwn) {
    // A long pack readies its entries' identifiers and storage while it is
    // decoded, for as many terms as it counts ahead; braces inside texts
    // make it count more than it holds, which must change nothing.
    for (const bool bracesInTexts : {false, true}) {
        SCOPED_TRACE(bracesInTexts);
        Json list = terms(1500);
        // One term has aliases of its own, so a shift of the entries against their terms shows up
        // even where the other fields are alike.
        list[3]["aliases"] = Json::array({"tři", "3"});
        if (bracesInTexts) {
            // Every second category gets a brace, which adds 750 opening braces that begin no
            // term.
            for (std::size_t i = 0; i < 1500; i += 2) list[i]["category"] = "{dev}";
        }
        const std::string bytes = pack(list).dump();
        // Stops the test if shorter terms ever make the pack too small to reach the path being
        // tested. Even the shortest term here takes about 70 bytes, so 1500 of them are well above
        // the 39000 asked for.
        ASSERT_GE(bytes.size(), 1000u * 39) << "long enough to ready the entries ahead";

        CzechLanguagePack decoded = CzechLanguagePack::decode(bytes);
        const CzechLanguagePack copy = decoded;
        // The three lists cover a temporary copy, a pack that is kept and a pack that is given up.
        // The order matters: the copy is taken while decoded is whole, the plain call must leave
        // decoded usable, and the call on the moved pack comes last because nothing may read
        // decoded after it.
        const std::vector<DictionaryEntry> fromCopy = CzechLanguagePack(copy).entries();
        const std::vector<DictionaryEntry> kept = decoded.entries();
        const std::vector<DictionaryEntry> taken = std::move(decoded).entries();
        std::set<platform::Uuid> ids;
        for (const auto* entries : {&fromCopy, &kept, &taken}) {
            ASSERT_EQ(entries->size(), 1500u);
            for (std::size_t i = 0; i < entries->size(); ++i) {
                const DictionaryEntry& entry = (*entries)[i];
                EXPECT_EQ(entry.canonical, "term" + std::to_string(i));
                const std::vector<std::string> aliases = i == 3 ? std::vector<std::string>{"tři", "3"}
                                                                : std::vector<std::string>{"alias"};
                EXPECT_EQ(entry.aliases, aliases);
                EXPECT_EQ(entry.category, bracesInTexts && i % 2 == 0 ? "{dev}" : "development");
                EXPECT_EQ(entry.priority, 10);
                EXPECT_EQ(entry.source, DictionaryEntry::Source::globalCzech);
                // In the form 8-4-4-4-12 the third group starts at index 8 + 1 + 4 + 1 = 14, and
                // its first digit is the version, which is 4 for random identifiers.
                EXPECT_EQ(entry.id.uuidString().substr(14, 1), "4") << "a random identifier";
                ids.insert(entry.id);
            }
        }
        // The set drops repeats, so 4500 means that identifiers differ within each list and also
        // between the copy and the pack it was copied from.
        EXPECT_EQ(ids.size(), 3u * 1500) << "no two lists share an identifier";
    }
}

TEST(CzechLanguagePack, EntriesOfTheTerms) {
    Json document = pack(Json::array({term("GitHub", 40), term("Slack", -3), term("Jira", 0)}));
    // The three terms cover the three states of aliases: a list, no key at all and an explicit
    // null. The last two must both become an empty list in the entry.
    document["terms"][0]["aliases"] = Json::array({"gitchab", "git hub"});
    document["terms"][1].erase("aliases");
    document["terms"][2]["aliases"] = nullptr;
    document["terms"][2]["category"] = "business";
    const CzechLanguagePack decoded = CzechLanguagePack::decode(document.dump());
    EXPECT_EQ(decoded.schemaVersion, 1);
    EXPECT_EQ(decoded.version, "2025.1");
    ASSERT_EQ(decoded.terms.size(), 3u);
    EXPECT_FALSE(decoded.terms[1].aliases);

    const auto entries = decoded.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].canonical, "GitHub");
    EXPECT_EQ(entries[0].aliases, (std::vector<std::string>{"gitchab", "git hub"}));
    EXPECT_EQ(entries[0].category, "development");
    EXPECT_EQ(entries[0].priority, 40);
    EXPECT_TRUE(entries[1].aliases.empty());
    EXPECT_EQ(entries[1].priority, -3);
    EXPECT_TRUE(entries[2].aliases.empty());
    EXPECT_EQ(entries[2].category, "business");
    // A pack carries none of these fields, so each entry has to start with the values of a word
    // that has not been used yet.
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.source, DictionaryEntry::Source::globalCzech);
        EXPECT_EQ(entry.frequency, 0);
        EXPECT_EQ(entry.correctionCount, 0);
        EXPECT_EQ(entry.confidence, 1.0);
        EXPECT_FALSE(entry.lastUsedAt);
        EXPECT_TRUE(entry.enabled);
        EXPECT_FALSE(entry.id.isNil());
    }

    // Every evaluation makes new identities with the same content.
    const auto again = decoded.entries();
    std::set<platform::Uuid> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(again[i].canonical, entries[i].canonical);
        EXPECT_EQ(again[i].aliases, entries[i].aliases);
        ids.insert(entries[i].id);
        ids.insert(again[i].id);
    }
    // Three terms evaluated twice give six identifiers; fewer would mean that the second call
    // reused some of the first.
    EXPECT_EQ(ids.size(), 6u);
}

TEST(CzechLanguagePack, BundledResource) {
    testsupport::TempDir empty;
    // Written as try and catch and not as EXPECT_THROW because the text is compared too. Without
    // the ADD_FAILURE, a call that returned normally would pass unnoticed.
    try {
        CzechLanguagePack::bundled(ResourceBundle({empty.path()}));
        ADD_FAILURE() << "a missing pack must throw";
    } catch (const TavrinError& error) {
        EXPECT_EQ(error.text(), "V aplikaci chybí CzechLanguagePack.");
    }

    testsupport::TempDir dir;
    // The stream is a temporary, destroyed at the end of this statement, which flushes and closes
    // the file before the next line reads it. A named stream could still hold the text in its
    // buffer.
    std::ofstream(dir.path() / "czech-language-pack.json") << pack(terms(2)).dump();
    EXPECT_EQ(CzechLanguagePack::bundled(ResourceBundle({dir.path()})).terms.size(), 2u);

    // The same path now holds schema version 2. The call must read the file again and let the
    // decoder's error through, so a pack remembered from the call before would fail this check.
    std::ofstream(dir.path() / "czech-language-pack.json", std::ios::trunc) << pack(terms(1), 2).dump();
    EXPECT_THROW(CzechLanguagePack::bundled(ResourceBundle({dir.path()})), TavrinError);
}

// The pack that ships with the application.
class ShippedPack : public ::testing::Test {
protected:
    // Loaded once for the whole suite and shared by its tests, which must therefore only read it:
    // taking the entries out of a moved pack here would change what the next test sees.
    static void SetUpTestSuite() { pack_ = new CzechLanguagePack(CzechLanguagePack::bundled()); }
    static void TearDownTestSuite() { delete pack_; }
    static CzechLanguagePack* pack_;
};
CzechLanguagePack* ShippedPack::pack_ = nullptr;

TEST_F(ShippedPack, LoadsAndHoldsAFewHundredTerms) {
    EXPECT_EQ(pack_->schemaVersion, 1);
    EXPECT_FALSE(pack_->version.empty());
    EXPECT_GE(pack_->terms.size(), 300u);
    const std::set<std::string> profiles = {"development", "ai", "business", "email", "general"};
    std::set<std::string> values;
    for (const auto& term : pack_->terms) {
        // Categories are the application profiles, so the key-term score can favour them.
        EXPECT_TRUE(profiles.count(term.category)) << term.value << ": " << term.category;
        EXPECT_GE(term.priority, 0) << term.value;
        // The range 0 to 100 is a rule for the shipped data and not for the decoder, which accepts
        // a priority of -3 in the test above.
        EXPECT_LE(term.priority, 100) << term.value;
        // Compared in lower case, so "Git" and "git" count as the same term given twice.
        EXPECT_TRUE(values.insert(platform::text::lowercased(term.value)).second) << "twice: " << term.value;
        EXPECT_EQ(platform::text::trimmingWhitespaceAndNewlines(term.value), term.value);
        std::set<std::string> aliases;
        for (const auto& alias : term.aliases.value_or(std::vector<std::string>{})) {
            EXPECT_EQ(platform::text::trimmingWhitespaceAndNewlines(alias), alias) << term.value;
            // The set starts anew for each term and compares exact spelling. An alias shared by
            // two terms is left to the next test.
            EXPECT_TRUE(aliases.insert(alias).second) << term.value << ": alias twice: " << alias;
        }
    }
}

TEST_F(ShippedPack, EveryMisheardFormBecomesItsTerm) {
    // Said alone, each alias turns into its term: no alias is claimed by two
    // terms, none folds onto another term, and near forms do not collide.
    const auto entries = pack_->entries();
    const CorrectionDictionary dictionary(true);
    for (const auto& term : pack_->terms) {
        for (const auto& alias : term.aliases.value_or(std::vector<std::string>{})) {
            // If two terms listed the same alias, the dictionary could give back one value only,
            // and the check would fail for the other term, since values are known to be distinct.
            EXPECT_EQ(dictionary.apply(alias, entries).text, term.value) << alias;
        }
    }
}

TEST_F(ShippedPack, LeavesOrdinaryCzechAloneAndMendsMisheardTerms) {
    // Everyday office dictation, with the phrases that a careless pack turns
    // into terms (‹tam s› into Teams, ‹se o› into SEO, ‹a i› into AI, ‹šlak›
    // into Slack, ‹mysl› into MySQL, ‹díra› into Jira).
    const auto entries = pack_->entries();
    const CorrectionDictionary dictionary(true);
    const char* unchanged[] = {
        "Dobrý den, posílám vám fakturu za minulý měsíc a prosím o potvrzení, že firma platbu přijala.",
        "Zítra ráno máme poradu s vedením, připravte si prosím čísla za třetí čtvrtletí a krátkou prezentaci.",
        "Jedná se o drobnou změnu, byl jsem tam s kolegou a i tak jsme to nestihli.",
        "Můj švagr pracuje v bance, ale přes léto je doma, a dobře mu tak.",
        "Dočkej času jako husa klasu, trefil ho šlak.",
        "Mám na mysli tu díru v rozpočtu, oni ne, a jak to vyřešíme?",
        "Opravil jsem chybu v přihlašování a nasadil novou verzi na produkci.",
        "Pošli mi to mailem, já se na to podívám večer, ať to stihneme do pátku.",
        "Tu prezentaci jsem sdílel s celým týmem a zápis z porady nahrál na sdílený disk.",
        "Pan ředitel má zpoždění, začneme bez něj, paní Nováková zastupuje.",
    };
    for (const char* text : unchanged) {
        // The count is checked beside the text because a replacement that writes the same letters
        // back would leave the text equal.
        const auto result = dictionary.apply(text, entries);
        EXPECT_EQ(result.text, text);
        EXPECT_EQ(result.count, 0) << text;
    }
    // The sentences around the terms are part of the check. Commas and neighbouring words must
    // survive, as with the "a" right after "ej dablju es", and a term that is already right, such
    // as Slack in the first sentence, has to stay as it is.
    const std::pair<const char*, const char*> mended[] = {
        {"Pošli mi to prosím na gitchab a napiš mi na Slack, až to bude hotové.",
         "Pošli mi to prosím na GitHub a napiš mi na Slack, až to bude hotové."},
        {"Zeptej se čet džípítí, ať ti napíše krátký skript.", "Zeptej se ChatGPT, ať ti napíše krátký skript."},
        {"Otevři pauerpoint a vlož tam ten graf.", "Otevři PowerPoint a vlož tam ten graf."},
        {"Nasadili jsme to na ej dablju es a běží to.", "Nasadili jsme to na AWS a běží to."},
        {"Hledal jsem to na stek overflou, ale nic jsem nenašel.",
         "Hledal jsem to na Stack Overflow, ale nic jsem nenašel."},
        {"Objednal jsem nový mekbuk ér pro grafika.", "Objednal jsem nový MacBook Air pro grafika."},
    };
    for (const auto& [text, expected] : mended) EXPECT_EQ(dictionary.apply(text, entries).text, expected) << text;
}

}  // namespace
}  // namespace velmar

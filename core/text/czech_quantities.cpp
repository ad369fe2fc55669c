#include <string>

#include "core/text/czech_normalizer.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

using Kind = Token::Kind;
using Role = Token::Role;

// A token of kind number whose text is between `shortest` and `longest` digits.
bool isDigitToken(const CzechNormalizer::Tokens& tokens, std::size_t j, std::size_t shortest, std::size_t longest) {
    if (j >= tokens.size() || tokens[j].kind != Kind::number) return false;
    const std::string& text = tokens[j].text;
    return text.size() >= shortest && text.size() <= longest && decimalInteger(text).has_value();
}

bool isText(const CzechNormalizer::Tokens& tokens, std::size_t j, std::string_view text) {
    return j < tokens.size() && tokens[j].text == text;
}

Token numberToken(std::string text, const Token& first) {
    return Token{std::move(text), first.space, Kind::number, Role::count};
}

Token unitToken(std::string_view symbol) {
    return Token{std::string(symbol), " ", Kind::word, Role::unit};
}

// Replaces tokens [i, i + length) by `replacement`; returns how many went in.
std::size_t splice(CzechNormalizer::Tokens& tokens, std::size_t i, std::size_t length, std::vector<Token> replacement) {
    const auto first = tokens.begin() + static_cast<std::ptrdiff_t>(i);
    tokens.erase(first, first + static_cast<std::ptrdiff_t>(length));
    tokens.insert(tokens.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(replacement.begin()),
                  std::make_move_iterator(replacement.end()));
    return replacement.size();
}

// The digit of a word said for one digit of a code (‹nula›, ‹jedna›, ‹dvě› …).
std::optional<char> spokenDigit(const CzechNormalizer::Tokens& tokens, std::size_t j) {
    if (j >= tokens.size() || tokens[j].kind != Kind::word || tokens[j].role != Role::plain) return std::nullopt;
    const auto& digits = CzechNormalizer::digitWords();
    auto it = digits.find(CzechNormalizer::word(tokens, j));
    if (it == digits.end()) return std::nullopt;
    return static_cast<char>('0' + it->second);
}

// Whether a number said or written stands before token i with a comma between.
bool afterNumberAndComma(const CzechNormalizer::Tokens& tokens, std::size_t i) {
    if (i < 2 || tokens[i - 1].text != ",") return false;
    const std::size_t k = i - 2;
    if (tokens[k].kind == Kind::number) return true;
    return tokens[k].kind == Kind::word && Cardinal::parse(tokens, k).has_value();
}

// Digits said one by one (‹jedna jedna jedna dva› is 1112, ‹nula nula jedna›
// 001): three or more digit words, or two with a zero among them; nine of
// them are a phone number. Right after a number they are a group of their own
// (‹sedm set dvacet jedna nula nula nula› is 721 000); after a number and a
// comma they are counted on and stay words (‹jedna, dva tři čtyři›), unless
// that number is a group of digits said the same way (‹sedm sedm sedm, jedna
// dva tři›).
std::optional<CzechNormalizer::TextMatch> spokenDigits(const CzechNormalizer::Tokens& tokens, std::size_t i,
                                                       bool afterDigits) {
    // A run starts at its first digit word, never inside one left as words.
    if (i > 0 && spokenDigit(tokens, i - 1)) return std::nullopt;
    std::string digits;
    for (std::size_t j = i; auto digit = spokenDigit(tokens, j); ++j) digits.push_back(*digit);
    const bool enough = digits.size() >= 3 || (digits.size() == 2 && digits.find('0') != std::string::npos);
    if (!enough || (afterNumberAndComma(tokens, i) && !afterDigits)) return std::nullopt;
    const std::size_t length = digits.size();
    if (length == 9) digits = digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6, 3);
    return CzechNormalizer::TextMatch{std::move(digits), length};
}

// Whether a small number at i is the house number of a street named inside a
// sentence, with the town after a comma: ‹Školní osm, Velké Meziříčí›.
bool isHouseNumber(const CzechNormalizer::Tokens& tokens, std::size_t i, std::size_t length) {
    // A capital that begins a sentence says nothing of a street.
    if (i < 2 || tokens[i - 1].kind != Kind::word || isText(tokens, i - 2, ".") || isText(tokens, i - 2, "!") ||
        isText(tokens, i - 2, "?")) {
        return false;
    }
    const std::string& street = tokens[i - 1].text;
    if (!platform::text::isUppercase(platform::text::firstGrapheme(street))) return false;
    const std::string lowered = CzechNormalizer::word(tokens, i - 1);
    if (!lowered.ends_with("á") && !lowered.ends_with("í") && !lowered.ends_with("ého") && !lowered.ends_with("ova")) {
        return false;
    }
    const std::size_t comma = i + length;
    return isText(tokens, comma, ",") && comma + 1 < tokens.size() && tokens[comma + 1].kind == Kind::word &&
           platform::text::isUppercase(platform::text::firstGrapheme(tokens[comma + 1].text));
}

}  // namespace

const CzechNormalizer::WordSet& CzechNormalizer::countNouns() {
    static const WordSet table{
        "minut", "minuty", "minutu", "hodin", "hodiny", "hodinu", "dní", "dny", "den", "dnů",
        "týdnů", "týdny", "týden", "měsíců", "měsíce", "měsíc", "let", "roky", "rok", "roků",
        "lidí", "lidi", "osob", "osoby", "kusů", "kusy", "kus", "kilometrů", "kilometry", "km",
        "metrů", "metry", "kilo", "kilogramů", "kg", "litrů", "litry", "položek", "položky", "bodů",
        "body", "stran", "strany", "verzí", "verze", "účastníků", "klientů", "zákazníků", "objednávek", "e-mailů",
        "mailů", "hovorů", "tisíc", "tisíce", "tisíců", "milionů", "miliony", "procent", "procenta", "procento",
        "korun", "koruny", "koruna", "kč", "eur", "euro", "eura", "dolarů",
    };
    return table;
}

const CzechNormalizer::WordSet& CzechNormalizer::decimalWords() {
    static const WordSet table{"celé", "celá", "celých", "celý", "celou"};
    return table;
}

std::optional<std::string_view> CzechNormalizer::unitSymbol(std::string_view word) {
    // Euros and dollars have no symbol: they stay words.
    static const std::unordered_map<std::string, std::string_view, StringHash, std::equal_to<>> table{
        {"korun", "Kč"}, {"koruny", "Kč"}, {"koruna", "Kč"}, {"korunách", "Kč"}, {"kč", "Kč"},
        {"procent", "%"}, {"procenta", "%"}, {"procento", "%"}, {"procentech", "%"},
    };
    auto it = table.find(word);
    if (it == table.end()) return std::nullopt;
    return it->second;
}

bool CzechNormalizer::isCountOrUnit(std::string_view word) {
    return countNouns().contains(word) || unitSymbol(word).has_value();
}

std::optional<CzechNormalizer::TextMatch> CzechNormalizer::matchSlashNumber(const Tokens& tokens, std::size_t i) {
    // ‹123-45/2024›, ‹2024/25›.
    std::size_t s = i;
    if (isDigitToken(tokens, i, 1, 6) && isText(tokens, i + 1, "-") && isDigitToken(tokens, i + 2, 2, 10)) s = i + 2;
    if (!isDigitToken(tokens, s, 2, 10) || !isText(tokens, s + 1, "/") || !isDigitToken(tokens, s + 2, 2, 6)) {
        return std::nullopt;
    }
    std::string text = tokens[i].text;
    for (std::size_t j = i + 1; j <= s + 2; ++j) text += tokens[j].space + tokens[j].text;
    return TextMatch{std::move(text), s + 3 - i};
}

std::optional<CzechNormalizer::TextMatch> CzechNormalizer::matchPhone(const Tokens& tokens, std::size_t i) {
    const std::size_t n = tokens.size();
    if (i >= n) return std::nullopt;
    const Token& t = tokens[i];

    // A written nine-digit number: ‹777123456›.
    if (t.kind == Kind::number && t.role == Role::plain && t.text.size() == 9 && decimalInteger(t.text)) {
        return TextMatch{t.text.substr(0, 3) + " " + t.text.substr(3, 3) + " " + t.text.substr(6, 3), 1};
    }

    std::string prefix;
    std::size_t j = i;
    if (word(tokens, i) == "plus" || t.text == "+") {
        prefix = "+420 ";
        const std::string code = word(tokens, i + 1) + " " + word(tokens, i + 2) + " " + word(tokens, i + 3);
        if (code == "čtyři sta dvacet" || code == "čtyři dva nula") {
            j = i + 4;
        } else if (isText(tokens, i + 1, "420")) {
            j = i + 2;
        } else {
            return std::nullopt;
        }
    }

    // Each group is a number from 100 to 999 or three digits said one by one
    // (‹šest nula dva›, ‹nula osm devět›), the recogniser's commas between them.
    // After the country code the nine digits may also be said in one run.
    if (!prefix.empty()) {
        std::size_t d = isText(tokens, j, ",") ? j + 1 : j;
        std::string digits;
        for (; spokenDigit(tokens, d); ++d) digits.push_back(*spokenDigit(tokens, d));
        if (digits.size() == 9) {
            return TextMatch{prefix + digits.substr(0, 3) + " " + digits.substr(3, 3) + " " + digits.substr(6, 3), d - i};
        }
    }
    std::vector<std::string> groups;
    for (int round = 0; round < 3; ++round) {
        if (isText(tokens, j, ",") && (!groups.empty() || !prefix.empty())) ++j;
        if (j >= n) break;
        std::string digits;
        for (std::size_t d = j; digits.size() < 4 && spokenDigit(tokens, d); ++d) digits.push_back(*spokenDigit(tokens, d));
        if (digits.size() == 3) {
            groups.push_back(std::move(digits));
            j += 3;
            continue;
        }
        auto group = Cardinal::parse(tokens, j);
        if (!group || group->value < 100 || group->value > 999) break;
        if (tokens[j].kind != Kind::word && tokens[j].text.size() != 3) break;
        groups.push_back(std::to_string(group->value));
        j += group->length;
    }
    if (groups.size() != 3) return std::nullopt;
    return TextMatch{prefix + groups[0] + " " + groups[1] + " " + groups[2], j - i};
}

std::optional<CzechNormalizer::TextMatch> CzechNormalizer::matchFraction(const Tokens& tokens, std::size_t i) {
    // ‹třináct lomeno pět› of a house number is 13/5.
    auto a = Cardinal::parse(tokens, i);
    if (!a || word(tokens, i + a->length) != "lomeno") return std::nullopt;
    auto b = Cardinal::parse(tokens, i + a->length + 1);
    if (!b) return std::nullopt;
    return TextMatch{std::to_string(a->value) + "/" + std::to_string(b->value), a->length + 1 + b->length};
}

std::optional<CzechNormalizer::TextMatch> CzechNormalizer::matchRange(const Tokens& tokens, std::size_t i) const {
    if (i >= tokens.size() || tokens[i].kind != Kind::word) return std::nullopt;
    auto a = Cardinal::parse(tokens, i);
    if (!a) return std::nullopt;
    const std::size_t j = i + a->length;
    if (j >= tokens.size()) return std::nullopt;
    const std::string separator = word(tokens, j);
    const bool dash = separator == "až";
    if (!dash && !(separator == "do" && i > 0 && word(tokens, i - 1) == "od")) {
        // Two numbers below a thousand said before a count are an estimate:
        // ‹deset dvanáct lidí›, ‹za dva tři dny›, ‹dvacet třicet minut›.
        auto b = Cardinal::parse(tokens, j);
        if (!b || tokens[j].kind != Kind::word || a->value < 1 || !(a->value < b->value && b->value < 1000)) {
            return std::nullopt;
        }
        const std::size_t length = a->length + b->length;
        const std::string after = word(tokens, i + length);
        if (!isCountOrUnit(after) && !minuteNouns().contains(after) && !secondNouns().contains(after)) return std::nullopt;
        return TextMatch{std::to_string(a->value) + "\u2013" + std::to_string(b->value), length};
    }

    auto b = Cardinal::parse(tokens, j + 1);
    if (!b || tokens[j + 1].kind != Kind::word || !(a->value < b->value && b->value < 10000)) return std::nullopt;

    const std::size_t length = a->length + 1 + b->length;
    const bool accepted = isCountOrUnit(word(tokens, i + length)) ||
                          (a->value != 1 && (a->value >= 10 || options.smallNumbersAsDigits));
    if (!accepted) return std::nullopt;
    const std::string from = std::to_string(a->value);
    const std::string to = std::to_string(b->value);
    return TextMatch{dash ? from + "\u2013" + to : from + " do " + to, length};
}

std::optional<CzechNormalizer::TextMatch> CzechNormalizer::matchDecimal(const Tokens& tokens, std::size_t i) const {
    if (i >= tokens.size() || tokens[i].kind != Kind::word) return std::nullopt;
    auto a = Cardinal::parse(tokens, i);
    if (!a || a->value >= 10000) return std::nullopt;
    const std::size_t j = i + a->length;
    if (j >= tokens.size()) return std::nullopt;

    // ‹tři celé pět› is 3,5; leading zeros are fraction digits (‹nula celá nula tři› is 0,03).
    if (decimalWords().contains(word(tokens, j))) {
        std::size_t zeros = 0;
        while (j + 1 + zeros < tokens.size() && tokens[j + 1 + zeros].kind == Kind::word &&
               word(tokens, j + 1 + zeros) == "nula") {
            ++zeros;
        }
        const std::size_t at = j + 1 + zeros;
        auto b = Cardinal::parse(tokens, at);
        const std::string whole = std::to_string(a->value) + "," + std::string(zeros, '0');
        if (b && b->value < 100 && tokens[at].kind == Kind::word) {
            return TextMatch{whole + std::to_string(b->value), a->length + 1 + zeros + b->length};
        }
        if (zeros > 0) return TextMatch{whole, a->length + 1 + zeros};
    }
    // ‹dva a půl›, ‹dvanáct a půl tisíce›.
    if (word(tokens, j) == "a" && word(tokens, j + 1) == "půl") {
        const std::string after = word(tokens, j + 2);
        if (thousandForms().contains(after) && a->value < 100) {
            return TextMatch{groupedDigits(int64_t{a->value} * 1000 + 500), a->length + 3};
        }
        if (a->value > 0) {
            if (a->value < 10 && !isCountOrUnit(after) && !options.smallNumbersAsDigits) return std::nullopt;
            return TextMatch{std::to_string(a->value) + ",5", a->length + 2};
        }
    }
    return std::nullopt;
}

void CzechNormalizer::applyNumbers(Tokens& tokens) const {
    std::size_t i = 0;
    std::optional<std::size_t> lastDigits;  // the token of the last digits said one by one
    while (i < tokens.size()) {
        if (isWrittenCode(tokens, i)) {
            ++i;
            continue;
        }
        // Reference numbers keep their exact form.
        if (tokens[i].role == Role::plain) {
            if (auto slash = matchSlashNumber(tokens, i)) {
                splice(tokens, i, slash->length, {Token{slash->text, tokens[i].space, Kind::number, Role::plain}});
                i += 1;
                continue;
            }
        }

        if (auto fraction = matchFraction(tokens, i)) {
            splice(tokens, i, fraction->length, {Token{fraction->text, tokens[i].space, Kind::number, Role::plain}});
            i += 1;
            continue;
        }

        if (auto phone = matchPhone(tokens, i)) {
            splice(tokens, i, phone->length, {numberToken(phone->text, tokens[i])});
            i += 1;
            continue;
        }

        const bool afterDigits = lastDigits && (*lastDigits + 1 == i || (*lastDigits + 2 == i && isText(tokens, i - 1, ",")));
        if (auto digits = spokenDigits(tokens, i, afterDigits)) {
            splice(tokens, i, digits->length, {numberToken(digits->text, tokens[i])});
            lastDigits = i;
            i += 1;
            continue;
        }

        auto phrase = matchRange(tokens, i);
        if (!phrase) phrase = matchDecimal(tokens, i);
        if (phrase) {
            // Both read from a cardinal at i: ‹ve dvou až třech›, ‹ve dvanácti a půl tisících›.
            if (auto first = Cardinal::parse(tokens, i)) agreePreposition(tokens, i, first->value);
            std::vector<Token> replacement{numberToken(phrase->text, tokens[i])};
            std::size_t length = phrase->length;
            if (options.currencyAndPercent && i + length < tokens.size()) {
                if (auto symbol = unitSymbol(word(tokens, i + length))) {
                    replacement.push_back(unitToken(*symbol));
                    ++length;
                }
            }
            i += splice(tokens, i, length, std::move(replacement));
            continue;
        }

        if (tokens[i].kind == Kind::word) {
            if (auto cardinal = Cardinal::parse(tokens, i)) {
                const int v = cardinal->value;
                const std::string next = word(tokens, i + cardinal->length);
                const bool countish = isCountOrUnit(next);
                bool asDigits = false;
                if (v == 0) asDigits = false;
                else if (v == 1) asDigits = countish && options.smallNumbersAsDigits;
                else if (v <= 9) asDigits = countish || options.smallNumbersAsDigits;
                else asDigits = true;
                if (v >= 1 && v <= 9 && isHouseNumber(tokens, i, cardinal->length)) asDigits = true;
                if (!asDigits) {
                    // The whole phrase stays words.
                    i += cardinal->length;
                    continue;
                }
                agreePreposition(tokens, i, v);
                std::vector<Token> replacement{numberToken(groupedDigits(v), tokens[i])};
                std::size_t length = cardinal->length;
                if (options.currencyAndPercent) {
                    if (auto symbol = unitSymbol(next)) {
                        replacement.push_back(unitToken(*symbol));
                        ++length;
                    }
                }
                i += splice(tokens, i, length, std::move(replacement));
                continue;
            }
        }

        // Digits: long numbers grouped, a crowns or per-cent word after a number
        // becomes its symbol (‹25 procent› → ‹25 %›).
        Token& t = tokens[i];
        if (t.kind == Kind::number && t.role == Role::plain) {
            auto value = decimalInteger(t.text);
            if (value && *value > 9999) t = numberToken(groupedDigits(*value), t);
        }
        if (options.currencyAndPercent && t.kind == Kind::number && t.role != Role::time && t.role != Role::date &&
            i + 1 < tokens.size()) {
            if (auto symbol = unitSymbol(word(tokens, i + 1))) {
                tokens[i + 1] = unitToken(*symbol);
                i += 2;
                continue;
            }
        }
        i += 1;
    }
}

}  // namespace velmar

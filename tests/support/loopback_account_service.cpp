/*
 * Runs a fake account service over loopback HTTP: mailed codes, PKCE sign-in, sessions, row tables
 * behind PostgREST-style filters, and procedures and functions that tests register. A request goes
 * through answer, which may take a hold for it, to answerNow, which records it, serves a queued
 * scripted reply if one matches, and else checks the key and picks a route. Routes run under the
 * one mutex of State and report errors by throwing Failure, which becomes the reply. Registered
 * handlers run after the mutex is released, so that they may call the service.
 */
#include "tests/support/loopback_account_service.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>

#include <openssl/evp.h>

#include "platform/json/json_date.h"
#include "platform/json/uuid.h"
#include "platform/net/parsed_url.h"
#include "platform/net/percent_encoding.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/scripted_service.h"

namespace testsupport {

namespace {

using Json = nlohmann::json;
using TimePoint = std::chrono::system_clock::time_point;

std::string lowerCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Without the size test the subtraction would wrap around for a suffix longer than the text. An
// empty suffix matches every text, so a script queued with "" takes the next request whatever its
// path.
bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string newID() { return lowerCased(platform::Uuid::random().uuidString()); }

std::string randomDigits(std::size_t count) {
    thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> digit(0, 9);
    std::string digits;
    for (std::size_t i = 0; i < count; ++i) digits.push_back(static_cast<char>('0' + digit(generator)));
    return digits;
}

std::string base64URL(std::string_view bytes) {
    // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
    // hence the extra one. A 32-byte digest gives 4 * 11 = 44 characters in a buffer of 45; the
    // resize drops the NUL, and stripping the one "=" leaves 43.
    std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    out.resize(static_cast<std::size_t>(length));
    for (char& c : out) {
        if (c == '+') c = '-';
        if (c == '/') c = '_';
    }
    while (!out.empty() && out.back() == '=') out.pop_back();
    return out;
}

std::string sha256(std::string_view text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr);
    return std::string(reinterpret_cast<const char*>(digest), length);
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Form decoding, as servers read a query: "+" is a space.
std::string queryDecoded(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            // Two hex digits make one byte: "%2B" is 2 * 16 + 11 = 43, a "+", which is not read
            // again as a space. A "%" without two hex digits after it, as in "100%", is kept as
            // text.
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Splits before decoding, so an escaped "%26" or "%3D" ends up inside a name or value instead of
// cutting it. Empty pieces are dropped and an item without "=" gets an empty value: "a=1&&b" gives
// (a, 1) and (b, ""). Order and repeats are kept, which lets one column carry two filters.
std::vector<std::pair<std::string, std::string>> queryItemsOf(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> items;
    std::size_t start = 0;
    while (start <= query.size()) {
        const std::size_t end = std::min(query.find('&', start), query.size());
        const std::string_view piece = query.substr(start, end - start);
        if (!piece.empty()) {
            const std::size_t equals = piece.find('=');
            if (equals == std::string_view::npos) {
                items.emplace_back(queryDecoded(piece), "");
            } else {
                items.emplace_back(queryDecoded(piece.substr(0, equals)), queryDecoded(piece.substr(equals + 1)));
            }
        }
        start = end + 1;
    }
    return items;
}

// Go's url.Values encoding, which the authentication service writes into its redirects.
std::string formEncoded(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            out.push_back('+');
        } else {
            out += platform::percentEncoded(std::string_view(&c, 1), "-._~");
        }
    }
    return out;
}

std::string withQueryItem(std::string url, std::string_view name, std::string_view value) {
    url += url.find('?') == std::string::npos ? '?' : '&';
    url += formEncoded(name);
    url += '=';
    url += formEncoded(value);
    return url;
}

// The "Date" header of every reply, in the service's clock.
std::string httpDate(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    static constexpr const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Splitting at the floor of the day leaves a time of day from 0 up to 24 hours, for times
    // before 1970 too. The epoch gives "Thu, 01 Jan 1970 00:00:00 GMT", 29 characters, which fits
    // the buffer of 40.
    const auto day = floor<std::chrono::days>(time);
    const year_month_day date{sys_days(day)};
    const hh_mm_ss clock{floor<seconds>(time - day)};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", weekdays[weekday(day).c_encoding()],
                  static_cast<unsigned>(date.day()), months[static_cast<unsigned>(date.month()) - 1],
                  static_cast<int>(date.year()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()), static_cast<int>(clock.seconds().count()));
    return text;
}

}  // namespace

// Flooring to the second keeps the fraction from going negative, and the "Z" is cut off so that
// six fraction digits and the offset can follow the seconds: 12:00:05.25 ends in
// "12:00:05.250000+00:00".
std::string serviceTimestamp(std::chrono::system_clock::time_point time) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(time);
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(time - seconds).count();
    std::string text = platform::iso8601String(seconds);  // "...:SSZ"
    text.pop_back();
    char fraction[32];
    std::snprintf(fraction, sizeof fraction, ".%06lld", static_cast<long long>(micros));
    return text + fraction + "+00:00";
}

namespace {

std::int64_t unixSeconds(TimePoint time) {
    return std::chrono::duration_cast<std::chrono::seconds>(time.time_since_epoch()).count();
}

// Error shape of the "/auth/v1" routes, where "code" repeats the HTTP status as a number. The
// "/rest/v1" routes use restError, whose "code" is a text such as "42501".
Json authError(int status, std::string_view code, std::string_view message) {
    return Json{{"code", status}, {"error_code", code}, {"msg", message}};
}

Json restError(std::string_view code, std::string_view message) {
    return Json{{"code", code}, {"details", nullptr}, {"hint", nullptr}, {"message", message}};
}

HttpReply jsonReply(int status, const Json& body) {
    HttpReply reply = HttpReply::withStatus(status, body.dump());
    reply.headers.set("Content-Type", "application/json");
    return reply;
}

HttpReply emptyReply(int status) { return HttpReply::withStatus(status); }

// Thrown by the routes and the filter code to give up with a ready reply. It does not derive from
// std::exception, so answerNow needs a catch of its own for it besides the general one that
// answers 500.
struct Failure {
    int status;
    Json body;
};

// Comparison of a column's value with a filter operand, as the database would compare them;
// none when they do not compare (a null, or unlike types).
std::optional<int> compareWithOperand(const Json& value, const std::string& operand) {
    auto order = [](auto a, auto b) { return a < b ? -1 : (b < a ? 1 : 0); };
    if (value.is_null()) return std::nullopt;
    if (value.is_boolean()) {
        if (operand != "true" && operand != "false") throw Failure{400, restError("22P02", "invalid input syntax for type boolean: \"" + operand + "\"")};
        return order(value.get<bool>(), operand == "true");
    }
    if (value.is_number()) {
        try {
            std::size_t used = 0;
            // stod stops at the first character it cannot use, so the count of used characters is
            // checked: "5x" uses 1 of 2 and is refused. Its own invalid_argument and out_of_range
            // are both logic_error, so one catch covers the three cases.
            const double number = std::stod(operand, &used);
            if (used != operand.size()) throw std::invalid_argument(operand);
            return order(value.get<double>(), number);
        } catch (const std::logic_error&) {
            throw Failure{400, restError("22P02", "invalid input syntax for type numeric: \"" + operand + "\"")};
        }
    }
    if (value.is_string()) {
        const auto& text = value.get_ref<const std::string&>();
        // Two texts that both parse as dates compare as instants, so different spellings of one
        // moment count as equal. If either does not parse, the texts compare byte by byte.
        const auto left = platform::parseIso8601(text);
        const auto right = platform::parseIso8601(operand);
        if (left && right) return order(*left, *right);
        return order(text, operand);
    }
    return order(value.dump(), operand);
}

// Compares row with row for sorting, where compareWithOperand compares a row with query text. Two
// strings go through that function to get its date handling. Values of unlike types fall through
// to their serialized text, so that the sort still has an order for them.
std::optional<int> compareValues(const Json& a, const Json& b) {
    if (a.is_null() || b.is_null()) return std::nullopt;
    if (a.is_string() && b.is_string()) {
        return compareWithOperand(a, b.get<std::string>());
    }
    if (a.is_number() && b.is_number()) {
        const double x = a.get<double>(), y = b.get<double>();
        return x < y ? -1 : (y < x ? 1 : 0);
    }
    if (a.is_boolean() && b.is_boolean()) {
        return static_cast<int>(a.get<bool>()) - static_cast<int>(b.get<bool>());
    }
    const std::string x = a.dump(), y = b.dump();
    return x < y ? -1 : (y < x ? 1 : 0);
}

// The operands of "in.(a,\"b,c\",d)": quoted items keep commas; a backslash escapes in quotes.
std::vector<std::string> inOperands(const std::string& list) {
    if (list.size() < 2 || list.front() != '(' || list.back() != ')') {
        throw Failure{400, restError("PGRST100", "failed to parse filter (in." + list + ")")};
    }
    std::vector<std::string> items;
    const std::string inner = list.substr(1, list.size() - 2);
    // "()" is a valid list without items, which matches nothing; "(a,)" has two, the last an empty
    // text.
    if (inner.empty()) return items;
    std::string item;
    bool quoted = false, wasQuoted = false;
    for (std::size_t i = 0; i < inner.size(); ++i) {
        const char c = inner[i];
        if (quoted) {
            if (c == '\\' && i + 1 < inner.size()) {
                item.push_back(inner[++i]);
            } else if (c == '"') {
                quoted = false;
            } else {
                item.push_back(c);
            }
        } else if (c == '"' && item.empty() && !wasQuoted) {
            // A quote opens a quoted item only at the item's start. wasQuoted stops a second
            // opening after an empty quoted item, whose text is still empty once its quotes have
            // closed.
            quoted = wasQuoted = true;
        } else if (c == ',') {
            items.push_back(item);
            item.clear();
            wasQuoted = false;
        } else {
            item.push_back(c);
        }
    }
    if (quoted) throw Failure{400, restError("PGRST100", "failed to parse filter (in." + list + ")")};
    items.push_back(item);
    return items;
}

// A filter of the query: a column compared with an operand ("name=gt.5", "name=not.is.null"),
// or a logic tree of them ("or=(a.gt.1,and(a.eq.1,b.gt.\"x\"))"), in whose items an operand may
// be double-quoted to hold the separators.
struct Filter {
    std::string column;
    std::string op;  // "and" and "or" for a logic tree
    std::string operand;
    bool negated = false;
    std::vector<Filter> parts;  // of a logic tree

    // A column the row lacks counts as null, since rows hold only the keys that were written. An
    // operand that does not fit the value's type throws Failure out of the match and so fails the
    // request.
    bool matches(const Json& row) const {
        if (op == "and" || op == "or") {
            const auto match = [&row](const Filter& part) { return part.matches(row); };
            const bool all = op == "and" ? std::all_of(parts.begin(), parts.end(), match)
                                         : std::any_of(parts.begin(), parts.end(), match);
            return all != negated;
        }
        const Json value = row.contains(column) ? row.at(column) : Json();
        // "is" comes before the null test below because it is the one operator with an answer for
        // null: "is.null" is true for it, and so is "not.is.true".
        if (op == "is") {
            bool result = false;
            if (operand == "null") {
                result = value.is_null();
            } else if (operand == "true" || operand == "false") {
                result = value.is_boolean() && value.get<bool>() == (operand == "true");
            } else {
                throw Failure{400, restError("PGRST100", "failed to parse filter (is." + operand + ")")};
            }
            return result != negated;
        }
        // As in SQL, a comparison with null is unknown, also when negated.
        if (value.is_null()) return false;
        if (op == "in") {
            bool found = false;
            for (const std::string& item : inOperands(operand)) {
                if (compareWithOperand(value, item) == 0) found = true;
            }
            return found != negated;
        }
        const auto order = compareWithOperand(value, operand);
        if (!order) return false;
        bool result = false;
        // The order is -1, 0 or 1, and each operator is a test of that sign: for the value 7 and
        // "gte.5" it is 1, so the filter passes. comparisonOf lets in known operators only, so the
        // last branch can stand for "lte".
        if (op == "eq") result = *order == 0;
        else if (op == "neq") result = *order != 0;
        else if (op == "gt") result = *order > 0;
        else if (op == "gte") result = *order >= 0;
        else if (op == "lt") result = *order < 0;
        else result = *order <= 0;  // lte
        return result != negated;
    }
};

// Query names that steer a request and are no columns; filtersOf skips them. Without its entry
// here "limit=10" would be parsed as a column filter and fail with 400.
const std::set<std::string> kReservedQueryNames = {"select", "order", "limit", "offset", "on_conflict", "columns"};
const std::set<std::string> kFilterOperators = {"eq", "neq", "gt", "gte", "lt", "lte", "in", "is"};

Failure filterFailure(const std::string& text) {
    return Failure{400, restError("PGRST100", "failed to parse filter (" + text + ")")};
}

// "op.operand" or "not.op.operand" of a column; in a logic tree a quoted operand loses its quotes.
Filter comparisonOf(std::string column, std::string text, bool inTree) {
    Filter filter{std::move(column), {}, {}, false, {}};
    const std::string whole = text;
    if (text.rfind("not.", 0) == 0) {
        filter.negated = true;
        text = text.substr(4);
    }
    // The first dot ends the operator, so an operand may hold dots itself: "eq.a.b" compares with
    // "a.b", and "not.is.null" is a negated "is" with the operand "null".
    const std::size_t dot = text.find('.');
    filter.op = dot == std::string::npos ? text : text.substr(0, dot);
    if (dot == std::string::npos || !kFilterOperators.count(filter.op)) throw filterFailure(whole);
    filter.operand = text.substr(dot + 1);
    const std::string& operand = filter.operand;
    // Outside a tree the quotes belong to the operand and stay. A list for "in" starts with a
    // parenthesis, so it keeps its quotes here and inOperands reads them.
    if (inTree && operand.size() >= 2 && operand.front() == '"' && operand.back() == '"') {
        std::string plain;
        for (std::size_t i = 1; i + 1 < operand.size(); ++i) {
            if (operand[i] == '\\' && i + 2 < operand.size()) ++i;
            plain.push_back(operand[i]);
        }
        filter.operand = std::move(plain);
    }
    return filter;
}

// The items of "(a,b(c,d),\"e,f\")": commas inside parentheses or quotes do not split.
std::vector<std::string> treeItems(const std::string& list) {
    if (list.size() < 2 || list.front() != '(' || list.back() != ')') throw filterFailure(list);
    std::vector<std::string> items;
    std::string item;
    int depth = 0;
    bool quoted = false;
    for (std::size_t i = 1; i + 1 < list.size(); ++i) {
        const char c = list[i];
        if (quoted) {
            if (c == '\\' && i + 2 < list.size()) {
                // Backslashes and quotes stay in the item: this pass only finds the borders, and
                // comparisonOf or a nested treeOf reads them later. Taking both characters at once
                // keeps an escaped quote from ending the quoted part.
                item.push_back(c);
                item.push_back(list[++i]);
                continue;
            }
            if (c == '"') quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            // A parenthesis closed before it was opened fails at once. In "(a)b(c)" the text
            // between the outer pair is "a)b(c", whose depth goes to -1 and back to 0, so the test
            // after the loop would miss it.
            if (--depth < 0) throw filterFailure(list);
        } else if (c == ',' && depth == 0) {
            items.push_back(std::move(item));
            item.clear();
            continue;
        }
        item.push_back(c);
    }
    if (quoted || depth != 0) throw filterFailure(list);
    // One item is left to add after the last comma, and for "()" too. The empty item of "()" has
    // no dot, so treeOf refuses an empty tree.
    items.push_back(std::move(item));
    return items;
}

// "and" or "or" (either after "not.") with its list of items.
Filter treeOf(std::string logic, const std::string& list) {
    Filter tree{{}, {}, {}, false, {}};
    if (logic.rfind("not.", 0) == 0) {
        tree.negated = true;
        logic = logic.substr(4);
    }
    if (logic != "and" && logic != "or") throw filterFailure(logic + list);
    tree.op = logic;
    for (const std::string& item : treeItems(list)) {
        // Only a head that is a logic word opens a nested tree. In "id.in.(1,2)" the text before
        // the parenthesis is "id.in.", so the item is a comparison; "and(a.eq.1,b.eq.2)" recurses
        // with "(a.eq.1,b.eq.2)".
        const std::size_t open = item.find('(');
        const std::string head = open == std::string::npos ? std::string() : item.substr(0, open);
        if (head == "and" || head == "or" || head == "not.and" || head == "not.or") {
            tree.parts.push_back(treeOf(head, item.substr(open)));
            continue;
        }
        const std::size_t dot = item.find('.');
        if (dot == std::string::npos) throw filterFailure(item);
        tree.parts.push_back(comparisonOf(item.substr(0, dot), item.substr(dot + 1), true));
    }
    return tree;
}

// Turns each unreserved query item into a filter; a row must pass all of them. A repeated name
// adds a second filter, so "n=gte.1&n=lt.5" is a range from 1 to below 5.
std::vector<Filter> filtersOf(const AccountServiceRequest& request) {
    std::vector<Filter> filters;
    for (const auto& [name, value] : request.queryItems) {
        if (kReservedQueryNames.count(name)) continue;
        if (name == "and" || name == "or" || name == "not.and" || name == "not.or") {
            filters.push_back(treeOf(name, value));
        } else {
            filters.push_back(comparisonOf(name, value, false));
        }
    }
    return filters;
}

// Splits at commas, trims spaces and drops empty items: " a, b,,c" gives a, b and c. An item of
// spaces only is emptied by the first erase; the second then starts at npos + 1, which is 0, and
// does nothing.
std::vector<std::string> splitList(const std::string& text) {
    std::vector<std::string> items;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(',', start), text.size());
        std::string item = text.substr(start, end - start);
        item.erase(0, item.find_first_not_of(' '));
        item.erase(item.find_last_not_of(' ') + 1);
        if (!item.empty()) items.push_back(item);
        start = end + 1;
    }
    return items;
}

// Merges the pairs of all Prefer headers, whether joined by commas or spread over several headers.
// Items without "=" are left out, and a later pair replaces an earlier one of the same name.
std::map<std::string, std::string> preferOf(const AccountServiceRequest& request) {
    std::map<std::string, std::string> prefer;
    for (const auto& [name, value] : request.headers) {
        if (!platform::sameHeaderName(name, "Prefer")) continue;
        for (const std::string& item : splitList(value)) {
            const std::size_t equals = item.find('=');
            if (equals != std::string::npos) prefer[item.substr(0, equals)] = item.substr(equals + 1);
        }
    }
    return prefer;
}

// A listed column the row lacks comes out as null and is not left out; a "*" among other names
// adds the row's own columns.
Json selected(const Json& row, const std::optional<std::string>& select) {
    if (!select || *select == "*" || select->empty()) return row;
    Json out = Json::object();
    for (const std::string& column : splitList(*select)) {
        if (column == "*") {
            out.update(row);
        } else {
            out[column] = row.contains(column) ? row.at(column) : Json();
        }
    }
    return out;
}

// Orders by a value such as "updated_at.desc.nullslast,id": keys in falling weight, each a column
// with its modifiers. The sort is stable, so rows equal in all keys keep the order they have in
// the table.
void sortRows(std::vector<Json>& rows, const std::string& order) {
    struct Key {
        std::string column;
        bool descending = false;
        bool nullsFirst = false;
    };
    std::vector<Key> keys;
    for (const std::string& item : splitList(order)) {
        Key key;
        std::vector<std::string> parts;
        std::size_t start = 0;
        while (start <= item.size()) {
            const std::size_t end = std::min(item.find('.', start), item.size());
            parts.push_back(item.substr(start, end - start));
            start = end + 1;
        }
        key.column = parts.at(0);
        key.descending = false;
        bool nullsGiven = false;
        for (std::size_t i = 1; i < parts.size(); ++i) {
            if (parts[i] == "desc") {
                key.descending = true;
            } else if (parts[i] == "asc") {
                key.descending = false;
            } else if (parts[i] == "nullsfirst" || parts[i] == "nullslast") {
                key.nullsFirst = parts[i] == "nullsfirst";
                nullsGiven = true;
            } else {
                throw Failure{400, restError("PGRST100", "failed to parse order (" + order + ")")};
            }
        }
        // Nulls count as larger than any value, so they come first when descending and last when
        // ascending.
        if (!nullsGiven) key.nullsFirst = key.descending;  // the database's default
        keys.push_back(key);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const Json& a, const Json& b) {
        for (const Key& key : keys) {
            const Json x = a.contains(key.column) ? a.at(key.column) : Json();
            const Json y = b.contains(key.column) ? b.at(key.column) : Json();
            // With one null, the answer follows nullsFirst: x null and nullsFirst true gives true,
            // and x present with nullsFirst false gives true as well. Two nulls reach
            // compareValues, which answers none, and the next key decides.
            if (x.is_null() != y.is_null()) return x.is_null() == key.nullsFirst;
            const auto order = compareValues(x, y);
            if (!order || *order == 0) continue;
            return key.descending ? *order > 0 : *order < 0;
        }
        return false;
    });
}

// Reads "limit" or "offset"; none when the item is absent. At most nine digits are let in, so
// stoul cannot overflow and the sum of offset and limit still fits 32 bits. A sign, a space or an
// empty text is refused with 400.
std::optional<std::size_t> decimal(const std::optional<std::string>& text, std::string_view name) {
    if (!text) return std::nullopt;
    if (text->empty() || text->size() > 9 ||
        !std::all_of(text->begin(), text->end(), [](unsigned char c) { return std::isdigit(c); })) {
        throw Failure{400, restError("PGRST100", "failed to parse " + std::string(name) + " (" + *text + ")")};
    }
    return static_cast<std::size_t>(std::stoul(*text));
}

}  // namespace

std::optional<std::string> AccountServiceRequest::queryValue(std::string_view name) const {
    for (const auto& [itemName, value] : queryItems) {
        if (itemName == name) return value;
    }
    return std::nullopt;
}

// Parses without exceptions: an empty or malformed body becomes JSON null. Callers therefore test
// is_object before they read keys, as value() throws on anything but an object.
nlohmann::json AccountServiceRequest::jsonBody() const {
    nlohmann::json value = nlohmann::json::parse(body, nullptr, false);
    return value.is_discarded() ? nlohmann::json() : value;
}

AccountServiceReply AccountServiceReply::ok(nlohmann::json body) {
    AccountServiceReply reply;
    reply.body = std::move(body);
    return reply;
}

// Carries the code and the message under the names of both error shapes, so a client of the auth
// routes and one of the rest routes can each read the failure.
AccountServiceReply AccountServiceReply::failure(int status, std::string code, std::string message) {
    AccountServiceReply reply;
    reply.status = status;
    reply.body = {{"code", code}, {"error_code", code}, {"msg", message}, {"message", message}};
    return reply;
}

// Everything the service remembers, shared by the server's thread and the tests under one mutex.
// Tokens name sessions by ID, and sessions name users by ID. Sessions are marked as ended and
// never erased, which is what allows sessions.at(...) for any known token.
struct LoopbackAccountService::State {
    struct Session {
        std::string userID;
        bool ended = false;
    };
    struct AccessToken {
        std::string sessionID;
        TimePoint expiresAt;
    };
    // A used token stays in the map, so that a second use can be told from an unknown token and
    // gets its own error.
    struct RefreshToken {
        std::string sessionID;
        bool used = false;
    };
    // There is at most one for an address: a new mail replaces the code before it, and using the
    // code or the mailed link removes it. The mailed list keeps them all.
    struct PendingCode {
        std::string code;
        TimePoint mailedAt;
        std::string redirectTo;
    };
    // A finished authorization waiting for its exchange, keyed by its one-time code; the code
    // verifier is later tested against the challenge.
    struct Flow {
        std::string userID;
        std::string challenge;
        std::string method;
    };
    struct Script {
        std::string suffix;
        HttpReply reply;
    };

    // options is declared before accessTokenLifetime and so is initialized first; the lifetime is
    // read from the member because opts has been moved from by then.
    explicit State(LoopbackAccountServiceOptions opts)
        : options(std::move(opts)), accessTokenLifetime(options.accessTokenLifetime) {}

    LoopbackAccountServiceOptions options;
    // Mutable so that const queries can lock it. It is not recursive: code that holds it must not
    // call a public method that locks it.
    mutable std::mutex mutex;
    mutable std::condition_variable arrived;
    // The lifetime of tokens issued from now on; the one in options is just its start value, and
    // tokens already issued keep their expiry.
    std::chrono::seconds accessTokenLifetime;
    bool signupDisabled = false;
    std::map<std::string, AccountServiceUser> users;
    std::map<std::string, std::string> userIDsByEmail;
    std::map<std::string, Session> sessions;
    std::map<std::string, AccessToken> accessTokens;
    std::map<std::string, RefreshToken> refreshTokens;
    std::vector<MailedCode> mailed;
    std::map<std::string, PendingCode> pendingCodes;
    std::map<std::string, Flow> flows;
    std::map<std::string, std::vector<Json>> tables;
    std::map<std::string, std::vector<std::string>> primaryKeys;
    std::map<std::string, AccountServiceHandler> procedures;
    std::map<std::string, AccountServiceHandler> functions;
    std::deque<Script> scripts;
    // Unlike with a Script, the request is processed and just its reply waits. An empty method
    // fits any method.
    struct Hold {
        std::string suffix;
        std::string method;
        std::shared_ptr<ReplyHold> hold;
    };
    std::deque<Hold> holds;
    std::vector<AccountServiceRequest> recorded;
    // Last, so that it stops (and its thread ends) before anything it reaches goes.
    std::unique_ptr<LoopbackHttpServer> server;

    TimePoint now() const { return options.now(); }

    // ---- under the lock ----

    AccountServiceUser& addUserLocked(const std::string& email, Json metadata) {
        const std::string address = lowerCased(email);
        // A known address gives back its user unchanged, and the new metadata is dropped.
        if (auto found = userIDsByEmail.find(address); found != userIDsByEmail.end()) return users.at(found->second);
        AccountServiceUser user{newID(), address, std::move(metadata)};
        userIDsByEmail[address] = user.id;
        // What the database's sign-up trigger makes for every new user.
        tables["profiles"].push_back({{"user_id", user.id}, {"display_name", nullptr}});
        tables["user_settings"].push_back({{"user_id", user.id}});
        // The key is read from user before the assignment moves it away. The returned reference
        // stays good while other users are added, since map elements do not move.
        return users[user.id] = std::move(user);
    }

    // The random ID in the signature part makes each token distinct: two issued for one session in
    // the same second have equal claims and would otherwise share one entry in accessTokens.
    std::string accessTokenFor(const AccountServiceUser& user, const std::string& sessionID, TimePoint expiresAt) {
        const Json header = {{"alg", "HS256"}, {"typ", "JWT"}};
        const Json payload = {{"aud", "authenticated"},
                              {"exp", unixSeconds(expiresAt)},
                              {"iat", unixSeconds(now())},
                              {"sub", user.id},
                              {"email", user.email},
                              {"role", "authenticated"},
                              {"session_id", sessionID}};
        // Unsigned in substance: the client never verifies tokens, it only reads their claims.
        std::string token = base64URL(header.dump()) + "." + base64URL(payload.dump()) + "." +
                            base64URL("loopback:" + newID());
        accessTokens[token] = {sessionID, expiresAt};
        return token;
    }

    AccountServiceSession tokensFor(const std::string& sessionID) {
        const AccountServiceUser& user = users.at(sessions.at(sessionID).userID);
        // The expiry is cut to whole seconds because the "exp" claim is written in them; so claim,
        // reply and stored expiry agree. At 100.7 s with a lifetime of 3600 s the token ends at
        // 3700 s.
        const TimePoint expiresAt = std::chrono::floor<std::chrono::seconds>(now()) + accessTokenLifetime;
        AccountServiceSession session;
        session.accessToken = accessTokenFor(user, sessionID, expiresAt);
        session.refreshToken = newID();
        session.expiresAt = expiresAt;
        session.userID = user.id;
        session.email = user.email;
        refreshTokens[session.refreshToken] = {sessionID, false};
        return session;
    }

    AccountServiceSession newSessionLocked(const std::string& userID) {
        const std::string sessionID = newID();
        sessions[sessionID] = {userID, false};
        return tokensFor(sessionID);
    }

    Json userJson(const AccountServiceUser& user) const {
        return {{"id", user.id},
                {"aud", "authenticated"},
                {"role", "authenticated"},
                {"email", user.email},
                {"app_metadata", {{"provider", "email"}, {"providers", Json::array({"email"})}}},
                {"user_metadata", user.userMetadata}};
    }

    Json tokenReply(const AccountServiceSession& session) const {
        return {{"access_token", session.accessToken},
                {"token_type", "bearer"},
                {"expires_in", accessTokenLifetime.count()},
                {"expires_at", unixSeconds(session.expiresAt)},
                {"refresh_token", session.refreshToken},
                {"user", userJson(users.at(session.userID))}};
    }

    // The user of a live access token.
    const AccountServiceUser* liveUser(const std::string& token) const {
        const auto found = accessTokens.find(token);
        // A token is dead from its expiry on, not just after it: now equal to expiresAt already
        // fails.
        if (found == accessTokens.end() || now() >= found->second.expiresAt) return nullptr;
        const Session& session = sessions.at(found->second.sessionID);
        // Ending a session stops its unexpired access tokens too. The pointer returned below is
        // good only while the mutex is held, since removeUser erases users.
        if (session.ended) return nullptr;
        const auto user = users.find(session.userID);
        return user == users.end() ? nullptr : &user->second;
    }

    // An absent header, another scheme or a different spelling of "Bearer " gives an empty text,
    // which is no key of accessTokens, so the caller counts as signed out.
    static std::string bearerOf(const AccountServiceRequest& request) {
        const std::string authorization = request.headers.get("Authorization").value_or("");
        return authorization.rfind("Bearer ", 0) == 0 ? authorization.substr(7) : std::string();
    }

    std::vector<std::string> conflictColumns(const std::string& table, const AccountServiceRequest& request) const {
        if (const auto onConflict = request.queryValue("on_conflict")) return splitList(*onConflict);
        const auto found = primaryKeys.find(table);
        return found == primaryKeys.end() ? std::vector<std::string>{"id"} : found->second;
    }

    // What the database's triggers write on every insert and update.
    void stamp(const std::string& table, Json& row, const Json& written) const {
        const std::string time = serviceTimestamp(now());
        // Replaces whatever the request sent for this column, because the callers merge the
        // request's values first.
        row["updated_at"] = time;
        // Moves only when the write names "preferences", so that a change of another setting
        // leaves the time of the preferences alone.
        if (table == "user_settings" && written.contains("preferences")) row["preferences_updated_at"] = time;
    }

    // A missing or null key column matches nothing, not even another null, as in a unique
    // constraint, where nulls are distinct.
    static bool sameKey(const Json& a, const Json& b, const std::vector<std::string>& columns) {
        for (const std::string& column : columns) {
            if (!a.contains(column) || !b.contains(column) || a.at(column).is_null() || a.at(column) != b.at(column)) {
                return false;
            }
        }
        return true;
    }

    // ---- routes, under the lock; a Failure thrown becomes the reply ----

    HttpReply otp(const AccountServiceRequest& request) {
        const Json body = request.jsonBody();
        const std::string email = body.is_object() && body.value("email", Json()).is_string()
                                      ? lowerCased(body.at("email").get<std::string>())
                                      : std::string();
        const std::size_t at = email.find('@');
        // Exactly one "@", neither first nor last: "a@b" passes; "@b", "a@" and "a@b@c" do not. A
        // body without a usable address has left email empty and fails here too.
        if (at == std::string::npos || at == 0 || at + 1 == email.size() || email.find('@', at + 1) != std::string::npos) {
            throw Failure{400, authError(400, "validation_failed", "Unable to validate email address: invalid format")};
        }
        if (!userIDsByEmail.count(email)) {
            // "create_user" counts as true when absent. Both refusals concern new addresses only,
            // so known users still get codes while sign-ups are disabled.
            const bool create = body.value("create_user", Json(true)) == Json(true);
            if (!create) throw Failure{422, authError(422, "otp_disabled", "Signups not allowed for otp")};
            if (signupDisabled) throw Failure{422, authError(422, "signup_disabled", "Signups not allowed for this instance")};
            addUserLocked(email, Json::object());
        }
        MailedCode code{email, randomDigits(6), request.queryValue("redirect_to").value_or("")};
        pendingCodes[email] = {code.code, now(), code.redirectTo};
        mailed.push_back(code);
        return jsonReply(200, Json::object());
    }

    HttpReply verify(const AccountServiceRequest& request) {
        const Json body = request.jsonBody();
        if (!body.is_object() || !body.value("type", Json()).is_string() || !body.value("email", Json()).is_string() ||
            !body.value("token", Json()).is_string()) {
            throw Failure{400, authError(400, "validation_failed", "Verify requires type, email and token")};
        }
        const std::string type = body.at("type").get<std::string>();
        if (type != "email" && type != "magiclink" && type != "signup") {
            throw Failure{400, authError(400, "validation_failed", "Verify requires a verification type")};
        }
        const std::string email = lowerCased(body.at("email").get<std::string>());
        const auto pending = pendingCodes.find(email);
        // A wrong code leaves the pending one in place, so the right one still works afterwards.
        // The age limit is inclusive: a code exactly codeLifetime old is accepted.
        if (pending == pendingCodes.end() || pending->second.code != body.at("token").get<std::string>() ||
            now() - pending->second.mailedAt > options.codeLifetime) {
            throw Failure{403, authError(403, "otp_expired", "Token has expired or is invalid")};
        }
        // A code works once. The email used below is a copy, so it outlives the erased entry.
        pendingCodes.erase(pending);
        return jsonReply(200, tokenReply(newSessionLocked(userIDsByEmail.at(email))));
    }

    HttpReply token(const AccountServiceRequest& request) {
        const Json body = request.jsonBody();
        const std::string grant = request.queryValue("grant_type").value_or("");
        if (!body.is_object()) throw Failure{400, authError(400, "validation_failed", "Could not read the request body")};
        if (grant == "refresh_token") {
            const Json given = body.value("refresh_token", Json());
            // A value that is no text is treated like an unknown token. The ended session is
            // tested before used, so a token spent before sign-out answers "not found" after it.
            const auto found = given.is_string() ? refreshTokens.find(given.get<std::string>()) : refreshTokens.end();
            if (found == refreshTokens.end() || sessions.at(found->second.sessionID).ended) {
                throw Failure{400, authError(400, "refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found")};
            }
            if (found->second.used) {
                throw Failure{400, authError(400, "refresh_token_already_used", "Invalid Refresh Token: Already Used")};
            }
            // Each refresh token is spent by one use, and tokensFor issues its successor in the
            // same session. The iterator stays valid meanwhile, as inserting into a map moves no
            // elements.
            found->second.used = true;
            return jsonReply(200, tokenReply(tokensFor(found->second.sessionID)));
        }
        if (grant == "pkce") {
            const Json code = body.value("auth_code", Json());
            const Json verifier = body.value("code_verifier", Json());
            if (!code.is_string() || !verifier.is_string()) {
                throw Failure{400, authError(400, "validation_failed", "invalid request: both auth code and code verifier should be non-empty")};
            }
            const auto flow = flows.find(code.get<std::string>());
            if (flow == flows.end()) {
                throw Failure{404, authError(404, "flow_state_not_found", "invalid flow state, no valid flow state found")};
            }
            const std::string& given = verifier.get_ref<const std::string&>();
            // With "s256" the challenge must equal the unpadded base64url of the verifier's raw
            // SHA-256, 43 characters; with "plain" it is the verifier itself. A mismatch leaves
            // the flow in place.
            const std::string expected = flow->second.method == "plain" ? given : base64URL(sha256(given));
            if (expected != flow->second.challenge) {
                throw Failure{403, authError(403, "bad_code_verifier", "code challenge does not match previously saved code verifier")};
            }
            const std::string userID = flow->second.userID;
            flows.erase(flow);
            return jsonReply(200, tokenReply(newSessionLocked(userID)));
        }
        throw Failure{400, authError(400, "validation_failed", "unsupported_grant_type")};
    }

    HttpReply logout(const AccountServiceRequest& request) {
        const auto found = accessTokens.find(bearerOf(request));
        // found may be read only after this test: a token that liveUser accepts is an entry of
        // accessTokens.
        if (!liveUser(bearerOf(request))) throw Failure{401, authError(401, "bad_jwt", "invalid JWT: token is expired or unknown")};
        const std::string scope = request.queryValue("scope").value_or("global");
        if (scope != "global" && scope != "local" && scope != "others") {
            throw Failure{400, authError(400, "validation_failed", "Unsupported logout scope")};
        }
        const std::string own = found->second.sessionID;
        const std::string userID = sessions.at(own).userID;
        for (auto& [id, session] : sessions) {
            if (session.userID != userID) continue;
            // With the caller's session A and two more, B and C, "local" ends A, "others" ends B
            // and C, and "global" ends all three.
            if ((scope == "local" && id == own) || (scope == "others" && id != own) || scope == "global") session.ended = true;
        }
        return emptyReply(204);
    }

    HttpReply userRoute(const AccountServiceRequest& request) {
        const AccountServiceUser* user = liveUser(bearerOf(request));
        if (!user) throw Failure{401, authError(401, "bad_jwt", "invalid JWT: token is expired or unknown")};
        if (request.method == "PUT") {
            const Json body = request.jsonBody();
            if (body.is_object() && body.contains("data") && body.at("data").is_object()) {
                // Merges at the top level: keys in "data" replace the old ones and the rest stay.
                // user points to this same element, so the reply shows the change. A PUT without a
                // "data" object changes nothing and still answers 200.
                users.at(user->id).userMetadata.update(body.at("data"));
            }
        } else if (request.method != "GET") {
            throw Failure{405, authError(405, "method_not_allowed", "Method not allowed")};
        }
        return jsonReply(200, userJson(*user));
    }

    const AccountServiceUser& requireUser(const AccountServiceRequest& request) const {
        const AccountServiceUser* user = liveUser(bearerOf(request));
        if (!user) throw Failure{401, restError("PGRST301", "JWT expired or invalid")};
        return *user;
    }

    // Serves one table for the signed-in user. The token and the form of the filters are checked
    // first, so an expired token or an unknown operator fails before a row is read.
    HttpReply rest(const std::string& table, const AccountServiceRequest& request) {
        const AccountServiceUser& user = requireUser(request);
        const std::vector<Filter> filters = filtersOf(request);
        const auto prefer = preferOf(request);
        const bool representation = prefer.count("return") && prefer.at("return") == "representation";
        const auto select = request.queryValue("select");
        // Makes the table on first use, so a name never seen behaves as an empty table and not as
        // an error.
        std::vector<Json>& rows = tables[table];
        // Stands in for row-level security: a row of another user, or one without an owner, is
        // skipped as if it did not exist. A PATCH or DELETE aimed at it succeeds and leaves it
        // alone.
        auto visible = [&](const Json& row) {
            if (row.value("user_id", Json()) != Json(user.id)) return false;
            return std::all_of(filters.begin(), filters.end(), [&](const Filter& f) { return f.matches(row); });
        };
        auto rlsFailure = [&] {
            return Failure{403, restError("42501", "new row violates row-level security policy for table \"" + table + "\"")};
        };
        auto reply = [&](int status, const std::vector<Json>& written) {
            // Without "return=representation" there is no body, so a 200 turns into 204; the 201
            // of an insert stays 201.
            if (!representation) return emptyReply(status == 200 ? 204 : status);
            Json out = Json::array();
            for (const Json& row : written) out.push_back(selected(row, select));
            return jsonReply(status, out);
        };

        if (request.method == "GET") {
            std::vector<Json> found;
            std::copy_if(rows.begin(), rows.end(), std::back_inserter(found), visible);
            // Sorted as whole rows and projected last, so "order" may name a column that "select"
            // leaves out.
            if (const auto order = request.queryValue("order")) sortRows(found, *order);
            const std::size_t offset = decimal(request.queryValue("offset"), "offset").value_or(0);
            const std::size_t limit = decimal(request.queryValue("limit"), "limit").value_or(found.size());
            Json out = Json::array();
            // With 10 rows, offset 8 and limit 5 this gives the rows at 8 and 9; an offset past
            // the end gives an empty list.
            for (std::size_t i = offset; i < found.size() && i < offset + limit; ++i) out.push_back(selected(found[i], select));
            return jsonReply(200, out);
        }
        if (request.method == "POST") {
            Json body = request.jsonBody();
            // A single object becomes a bulk write of one row. An empty array passes the check and
            // writes nothing.
            if (body.is_object()) body = Json::array({body});
            if (!body.is_array() || !std::all_of(body.begin(), body.end(), [](const Json& r) { return r.is_object(); })) {
                throw Failure{400, restError("PGRST102", "Empty or invalid json")};
            }
            // One statement has one column list: the rows of a bulk write name the same keys,
            // unless "columns" lists them; a listed column a row lacks is then null (or, with
            // "missing=default", left out).
            if (const auto columns = request.queryValue("columns")) {
                const bool keepDefaults = prefer.count("missing") && prefer.at("missing") == "default";
                for (Json& row : body) {
                    Json only = Json::object();
                    for (std::string column : splitList(*columns)) {
                        if (column.size() >= 2 && column.front() == '"' && column.back() == '"') column = column.substr(1, column.size() - 2);
                        if (row.contains(column)) {
                            only[column] = row.at(column);
                        } else if (!keepDefaults) {
                            only[column] = nullptr;
                        }
                    }
                    row = std::move(only);
                }
            } else {
                for (const Json& row : body) {
                    // An equal count with every key found in the first row means equal sets: {a,b}
                    // and {a,c} have the same count, but c is not in the first.
                    if (row.size() != body.front().size() ||
                        !std::all_of(row.items().begin(), row.items().end(), [&](const auto& item) { return body.front().contains(item.key()); })) {
                        throw Failure{400, restError("PGRST102", "All object keys must match")};
                    }
                }
            }
            const std::string resolution = prefer.count("resolution") ? prefer.at("resolution") : "";
            const std::vector<std::string> key = conflictColumns(table, request);
            // Checked whole before anything is written: a statement fails or succeeds as one.
            std::vector<std::pair<std::optional<std::size_t>, Json>> plan;
            for (Json row : body) {
                // A given owner must be the caller, and a null owner is refused like a foreign
                // one. An absent one is filled in, so that visible can find the row later.
                if (row.contains("user_id") && row.at("user_id") != Json(user.id)) throw rlsFailure();
                row["user_id"] = user.id;
                // An ID is made up only when "id" alone is the key, and before the search below,
                // which compares the key columns.
                if (key == std::vector<std::string>{"id"} && !row.contains("id")) row["id"] = newID();
                std::optional<std::size_t> existing;
                // Searches the rows of all users, as a key is unique across the table. A clash
                // with another user's row is thus found: without a resolution it answers 409, with
                // one 403.
                for (std::size_t i = 0; i < rows.size(); ++i) {
                    if (sameKey(row, rows[i], key)) existing = i;
                }
                for (const auto& planned : plan) {
                    if (sameKey(row, planned.second, key)) {
                        throw Failure{500, restError("21000", "ON CONFLICT DO UPDATE command cannot affect row a second time")};
                    }
                }
                if (existing) {
                    if (resolution.empty()) {
                        throw Failure{409, restError("23505", "duplicate key value violates unique constraint \"" + table + "_pkey\"")};
                    }
                    if (rows[*existing].value("user_id", Json()) != Json(user.id)) throw rlsFailure();
                }
                // The plan keeps an index and not a pointer, because emplace_back in the second
                // pass may move the rows in memory; indexes stay right since nothing is removed
                // there.
                plan.emplace_back(existing, std::move(row));
            }
            std::vector<Json> written;
            for (auto& [existing, row] : plan) {
                // A skipped row is left out of the representation too. Any other resolution
                // merges: columns the request does not name keep their values.
                if (existing && resolution == "ignore-duplicates") continue;
                Json& target = existing ? rows[*existing] : rows.emplace_back(Json::object());
                target.update(row);
                stamp(table, target, row);
                written.push_back(target);
            }
            return reply(201, written);
        }
        if (request.method == "PATCH" || request.method == "DELETE") {
            // Names such as "select" are no filters and do not satisfy this, so a forgotten filter
            // cannot change or delete all of a user's rows.
            if (filters.empty()) {
                throw Failure{400, restError("21000", request.method == "PATCH" ? "UPDATE requires a WHERE clause"
                                                                                  : "DELETE requires a WHERE clause")};
            }
            std::vector<Json> written;
            if (request.method == "DELETE") {
                std::vector<Json> kept;
                for (Json& row : rows) (visible(row) ? written : kept).push_back(std::move(row));
                rows = std::move(kept);
                return reply(200, written);
            }
            const Json body = request.jsonBody();
            if (!body.is_object()) throw Failure{400, restError("PGRST102", "Empty or invalid json")};
            if (body.contains("user_id") && body.at("user_id") != Json(user.id)) throw rlsFailure();
            for (Json& row : rows) {
                // Tested once for each row and before its update, so a row matched by "state=eq.a"
                // still counts when the body sets state to b.
                if (!visible(row)) continue;
                row.update(body);
                stamp(table, row, body);
                written.push_back(row);
            }
            return reply(200, written);
        }
        throw Failure{405, restError("PGRST117", "Unsupported HTTP method: " + request.method)};
    }

    // Finds the handler and the user under the lock; the handler itself runs without it.
    std::optional<std::pair<AccountServiceHandler, AccountServiceCall>> handlerCall(
        const std::map<std::string, AccountServiceHandler>& handlers, const std::string& name,
        const AccountServiceRequest& request, bool procedure) const {
        const auto found = handlers.find(name);
        const AccountServiceUser* user = liveUser(bearerOf(request));
        // Procedures demand a POST with a JSON object and answer errors in the rest shape.
        // Functions leave method and body to the handler, whose params are null for a body that is
        // not JSON.
        if (procedure) {
            if (!user) throw Failure{401, restError("PGRST301", "JWT expired or invalid")};
            if (request.method != "POST") throw Failure{405, restError("PGRST117", "Unsupported HTTP method: " + request.method)};
            if (!request.jsonBody().is_object()) throw Failure{400, restError("PGRST102", "Empty or invalid json")};
            if (found == handlers.end()) {
                throw Failure{404, restError("PGRST202", "Could not find the function public." + name + " in the schema cache")};
            }
        } else {
            if (!user) throw Failure{401, Json{{"code", 401}, {"message", "Invalid JWT"}}};
            if (found == handlers.end()) throw Failure{404, Json{{"code", "NOT_FOUND"}, {"message", "Requested function was not found"}}};
        }
        // Copies the handler and the user's fields, because the map entry and the user pointer
        // must not be used once the mutex is released. The "clear_my_history" handler, for one,
        // calls removeRows, which locks it again.
        return std::make_pair(found->second, AccountServiceCall{user->id, user->email, request.jsonBody(), request});
    }

    // ---- one request ----

    // The answer, sent at once or, for a request a test holds, once the test releases it.
    HttpReply answer(const RecordedHttpRequest& raw) {
        std::shared_ptr<ReplyHold> held;
        {
            const std::string path = splitTarget(raw.target).path;
            // The lock ends with this block, since answerNow locks the same mutex.
            std::lock_guard lock(mutex);
            for (auto hold = holds.begin(); hold != holds.end(); ++hold) {
                if (endsWith(path, hold->suffix) && (hold->method.empty() || hold->method == raw.method)) {
                    held = hold->hold;
                    holds.erase(hold);
                    break;
                }
            }
        }
        // The request takes effect here; a hold delays the reply alone. arrived_ is set after it,
        // so a test that has waited for the arrival finds the changes made.
        HttpReply reply = answerNow(raw);
        if (!reply.headers.contains("Date")) reply.headers.set("Date", httpDate(now()));
        if (held) {
            reply.heldUntil = held->released_;
            held->arrived_->store(true);
            arrived.notify_all();
        }
        return reply;
    }

    HttpReply answerNow(const RecordedHttpRequest& raw) {
        AccountServiceRequest request;
        request.method = raw.method;
        SplitTarget target = splitTarget(raw.target);
        request.path = std::move(target.path);
        request.query = std::move(target.query);
        request.queryItems = queryItemsOf(request.query);
        request.headers = raw.headers;
        request.body = raw.body;

        std::optional<std::pair<AccountServiceHandler, AccountServiceCall>> call;
        {
            std::lock_guard lock(mutex);
            // Recorded before the scripts and the key check, so requests that are scripted or
            // refused show up in requests() as well.
            recorded.push_back(request);
            arrived.notify_all();
            for (auto script = scripts.begin(); script != scripts.end(); ++script) {
                if (endsWith(request.path, script->suffix)) {
                    // Scripts are tried in the order they were queued, and a match uses one up.
                    // The request ends here, before the key check and the routes, so it changes no
                    // session or table.
                    HttpReply reply = std::move(script->reply);
                    scripts.erase(script);
                    return reply;
                }
            }
            try {
                // A missing header compares unequal as well. This comes before routing, so an
                // unknown path without the key answers 401, not 404.
                if (request.headers.get("apikey") != options.publishableKey) {
                    throw Failure{401, Json{{"message", "Invalid API key"},
                                            {"hint", "Double check your Supabase `anon` or `service_role` API key."}}};
                }
                const std::string& path = request.path;
                auto route = [&](std::string_view prefix) { return path.rfind(prefix, 0) == 0; };
                auto post = [&] {
                    if (request.method != "POST") throw Failure{405, authError(405, "method_not_allowed", "Method not allowed")};
                };
                // The comma runs the method check first; if it throws, the route is not called.
                if (path == "/auth/v1/otp") return post(), otp(request);
                if (path == "/auth/v1/verify") return post(), verify(request);
                if (path == "/auth/v1/token") return post(), token(request);
                if (path == "/auth/v1/logout") return post(), logout(request);
                if (path == "/auth/v1/user") return userRoute(request);
                // Tested before the tables, because "/rest/v1/rpc/x" begins with "/rest/v1/" too.
                // The prefix has 13 characters and the rest is the name; the size test keeps out
                // an empty one.
                if (route("/rest/v1/rpc/") && path.size() > 13) {
                    call = handlerCall(procedures, path.substr(13), request, true);
                } else if (route("/functions/v1/") && path.size() > 14) {
                    call = handlerCall(functions, path.substr(14), request, false);
                } else if (route("/rest/v1/") && path.size() > 9 && path.find('/', 9) == std::string::npos) {
                    return rest(path.substr(9), request);
                } else {
                    throw Failure{404, Json{{"code", 404}, {"error_code", "not_found"}, {"msg", "no route for " + path}}};
                }
            } catch (const Failure& failure) {
                return jsonReply(failure.status, failure.body);
            } catch (const std::exception& failure) {
                return jsonReply(500, restError("XX000", failure.what()));
            }
        }
        AccountServiceReply reply;
        try {
            // Only the two handler branches come this far, as the others have returned or thrown,
            // so call is set. The mutex is free again here.
            reply = call->first(call->second);
        } catch (const std::exception& failure) {
            reply = AccountServiceReply::failure(500, "handler_failed", failure.what());
        }
        HttpReply http = HttpReply::withStatus(reply.status, reply.rawBody ? *reply.rawBody : reply.body.dump());
        http.headers.set("Content-Type", "application/json");
        return http;
    }
};

LoopbackAccountService::LoopbackAccountService(LoopbackAccountServiceOptions options)
    : state_(std::make_shared<State>(std::move(options))) {
    LoopbackServerOptions serverOptions;
    serverOptions.tls = state_->options.tls;
    state_->server = std::make_unique<LoopbackHttpServer>(std::move(serverOptions));
    // A plain pointer is enough: the State owns the server and destroys it before its other
    // members, so the handler does not outlast what it points to.
    State* state = state_.get();
    state_->server->setHandler([state](const RecordedHttpRequest& request) { return state->answer(request); });
}

// The server goes here and not with the State, because a waitUntilArrived under way on another
// thread may hold the State longer than this object lives.
LoopbackAccountService::~LoopbackAccountService() { state_->server.reset(); }

std::string LoopbackAccountService::baseURL() const {
    std::string url = state_->server->url("/");
    url.pop_back();
    return url;
}

const std::string& LoopbackAccountService::publishableKey() const { return state_->options.publishableKey; }

std::chrono::system_clock::time_point LoopbackAccountService::now() const { return state_->now(); }

AccountServiceUser LoopbackAccountService::addUser(const std::string& email, nlohmann::json userMetadata) {
    std::lock_guard lock(state_->mutex);
    return state_->addUserLocked(email, std::move(userMetadata));
}

std::optional<AccountServiceUser> LoopbackAccountService::user(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->users.find(userID);
    if (found == state_->users.end()) return std::nullopt;
    return found->second;
}

std::optional<AccountServiceUser> LoopbackAccountService::userByEmail(const std::string& email) const {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->userIDsByEmail.find(lowerCased(email));
    if (found == state_->userIDsByEmail.end()) return std::nullopt;
    return state_->users.at(found->second);
}

void LoopbackAccountService::setUserMetadata(const std::string& userID, nlohmann::json userMetadata) {
    std::lock_guard lock(state_->mutex);
    // Replaces the metadata whole, where a PUT to the user route merges. An unknown user makes
    // at() throw std::out_of_range.
    state_->users.at(userID).userMetadata = std::move(userMetadata);
}

void LoopbackAccountService::removeUser(const std::string& userID) {
    std::lock_guard lock(state_->mutex);
    const auto found = state_->users.find(userID);
    if (found == state_->users.end()) return;
    // The address is read from the user's entry, so these erases come before that of the user.
    // Afterwards the address is free, and a sign-up with it makes a user with a new ID.
    state_->userIDsByEmail.erase(found->second.email);
    state_->pendingCodes.erase(found->second.email);
    std::erase_if(state_->flows, [&](const auto& flow) { return flow.second.userID == userID; });
    state_->users.erase(found);
    for (auto& [id, session] : state_->sessions) {
        // Ended and not erased: access and refresh tokens still name the session, and looking it
        // up with at() would throw.
        if (session.userID == userID) session.ended = true;
    }
    for (auto& [name, rows] : state_->tables) {
        std::erase_if(rows, [&](const nlohmann::json& row) { return row.value("user_id", nlohmann::json()) == nlohmann::json(userID); });
    }
}

void LoopbackAccountService::setSignupDisabled(bool disabled) {
    std::lock_guard lock(state_->mutex);
    state_->signupDisabled = disabled;
}

AccountServiceSession LoopbackAccountService::issueSession(const std::string& userID) {
    std::lock_guard lock(state_->mutex);
    // Checked first so that a wrong ID fails with its name; otherwise at() would throw later,
    // after the session had been stored.
    if (!state_->users.count(userID)) throw std::invalid_argument("no such user: " + userID);
    return state_->newSessionLocked(userID);
}

void LoopbackAccountService::setAccessTokenLifetime(std::chrono::seconds lifetime) {
    std::lock_guard lock(state_->mutex);
    state_->accessTokenLifetime = lifetime;
}

bool LoopbackAccountService::isLiveAccessToken(const std::string& accessToken) const {
    std::lock_guard lock(state_->mutex);
    return state_->liveUser(accessToken) != nullptr;
}

std::size_t LoopbackAccountService::liveSessionCount(const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    // Counts sessions, not tokens: one whose access tokens have all expired is still counted, as
    // it can be refreshed.
    return static_cast<std::size_t>(std::count_if(state_->sessions.begin(), state_->sessions.end(), [&](const auto& entry) {
        return entry.second.userID == userID && !entry.second.ended;
    }));
}

void LoopbackAccountService::endSessions(const std::string& userID) {
    std::lock_guard lock(state_->mutex);
    for (auto& [id, session] : state_->sessions) {
        if (session.userID == userID) session.ended = true;
    }
}

std::vector<MailedCode> LoopbackAccountService::mailedCodes() const {
    std::lock_guard lock(state_->mutex);
    return state_->mailed;
}

std::optional<std::string> LoopbackAccountService::lastCode(const std::string& email) const {
    std::lock_guard lock(state_->mutex);
    const std::string address = lowerCased(email);
    // Goes from the newest back to find the address's latest code. It reads the mail history, so
    // the code may have been used already.
    for (auto code = state_->mailed.rbegin(); code != state_->mailed.rend(); ++code) {
        if (code->email == address) return code->code;
    }
    return std::nullopt;
}

std::optional<std::string> LoopbackAccountService::emailLink(const std::string& email) {
    std::lock_guard lock(state_->mutex);
    const std::string address = lowerCased(email);
    const auto pending = state_->pendingCodes.find(address);
    if (pending == state_->pendingCodes.end()) return std::nullopt;
    const std::string redirect = pending->second.redirectTo;
    // The link and the code of one mail are spent together: after this the code is refused, and a
    // second call answers none. The redirect was copied above because the erase destroys it.
    state_->pendingCodes.erase(pending);
    const AccountServiceSession session = state_->newSessionLocked(state_->userIDsByEmail.at(address));
    return redirect + "#access_token=" + session.accessToken +
           "&expires_at=" + std::to_string(unixSeconds(session.expiresAt)) +
           "&expires_in=" + std::to_string(state_->accessTokenLifetime.count()) +
           "&refresh_token=" + session.refreshToken + "&token_type=bearer&type=magiclink";
}

namespace {

struct AuthorizeRequest {
    std::string redirectTo;
    std::optional<std::string> problem;  // why the address is not a valid authorization
    std::string challenge;
    std::string method;
};

// Touches no shared state, so it needs no lock. redirectTo stays empty for an address of another
// origin or path; for other problems it holds what the address gave, so that the caller can report
// the error through the redirect. Only the first problem found is kept.
AuthorizeRequest readAuthorize(std::string_view url, const std::string& baseURL) {
    AuthorizeRequest request;
    const auto parsed = platform::ParsedURL::parse(url);
    const auto base = platform::ParsedURL::parse(baseURL);
    if (!parsed || !base || !parsed->sameOrigin(*base) || parsed->path != "/auth/v1/authorize") {
        request.problem = "not an authorization address of this service";
        return request;
    }
    const auto items = queryItemsOf(parsed->query.value_or(""));
    auto item = [&](std::string_view name) -> std::string {
        for (const auto& [itemName, value] : items) {
            if (itemName == name) return value;
        }
        return {};
    };
    request.redirectTo = item("redirect_to");
    request.challenge = item("code_challenge");
    request.method = lowerCased(item("code_challenge_method"));
    if (request.redirectTo.empty()) {
        request.problem = "redirect_to is required";
    } else if (item("provider") != "google") {
        request.problem = "Unsupported provider: provider is not enabled";
    } else if (request.challenge.empty()) {
        request.problem = "PKCE flow requires code_challenge";
    } else if (request.method != "s256" && request.method != "plain") {
        request.problem = "code challenge method not supported";
    }
    return request;
}

}  // namespace

std::string LoopbackAccountService::completeAuthorization(std::string_view authorizeURL, const std::string& userID) {
    AuthorizeRequest request = readAuthorize(authorizeURL, baseURL());
    std::lock_guard lock(state_->mutex);
    if (!request.problem && !state_->users.count(userID)) request.problem = "no such user";
    if (request.problem) {
        // With no redirect there is nowhere to report the problem, so the answer is empty.
        if (request.redirectTo.empty()) return {};
        return withQueryItem(withQueryItem(withQueryItem(request.redirectTo, "error", "invalid_request"), "error_code",
                                           "validation_failed"),
                             "error_description", *request.problem);
    }
    const std::string code = newID();
    // Keeps the challenge until the token route gets this code with "grant_type=pkce"; the session
    // is made only then.
    state_->flows[code] = {userID, request.challenge, request.method};
    return withQueryItem(request.redirectTo, "code", code);
}

std::string LoopbackAccountService::declineAuthorization(std::string_view authorizeURL) {
    const AuthorizeRequest request = readAuthorize(authorizeURL, baseURL());
    // Looks at the redirect alone: the refusal is reported even if another part of the address,
    // such as the provider, is not valid.
    if (request.redirectTo.empty()) return {};
    return withQueryItem(withQueryItem(withQueryItem(request.redirectTo, "error", "access_denied"), "error_code",
                                       "access_denied"),
                         "error_description", "The user denied access");
}

void LoopbackAccountService::seedRow(const std::string& table, const std::string& userID, nlohmann::json row) {
    std::lock_guard lock(state_->mutex);
    // The owner comes from the argument, over any in the row. Unlike in a POST, nothing else is
    // added or checked: no ID, no time stamps and no key test.
    row["user_id"] = userID;
    state_->tables[table].push_back(std::move(row));
}

std::size_t LoopbackAccountService::removeRows(const std::string& table, const std::string& userID) {
    std::lock_guard lock(state_->mutex);
    std::vector<nlohmann::json>& rows = state_->tables[table];
    const std::size_t before = rows.size();
    std::erase_if(rows, [&](const nlohmann::json& row) { return row.value("user_id", nlohmann::json()) == nlohmann::json(userID); });
    return before - rows.size();
}

std::vector<nlohmann::json> LoopbackAccountService::rows(const std::string& table, const std::string& userID) const {
    std::lock_guard lock(state_->mutex);
    std::vector<nlohmann::json> found;
    if (const auto rows = state_->tables.find(table); rows != state_->tables.end()) {
        std::copy_if(rows->second.begin(), rows->second.end(), std::back_inserter(found),
                     [&](const nlohmann::json& row) { return row.value("user_id", nlohmann::json()) == nlohmann::json(userID); });
    }
    return found;
}

std::vector<nlohmann::json> LoopbackAccountService::allRows(const std::string& table) const {
    std::lock_guard lock(state_->mutex);
    const auto rows = state_->tables.find(table);
    return rows == state_->tables.end() ? std::vector<nlohmann::json>{} : rows->second;
}

void LoopbackAccountService::setPrimaryKey(const std::string& table, std::vector<std::string> columns) {
    std::lock_guard lock(state_->mutex);
    state_->primaryKeys[table] = std::move(columns);
}

void LoopbackAccountService::onProcedure(const std::string& name, AccountServiceHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->procedures[name] = std::move(handler);
}

void LoopbackAccountService::onFunction(const std::string& name, AccountServiceHandler handler) {
    std::lock_guard lock(state_->mutex);
    state_->functions[name] = std::move(handler);
}

void LoopbackAccountService::failNext(const std::string& pathSuffix, int status, nlohmann::json body) {
    failNextRaw(pathSuffix, status, body.dump());
}

void LoopbackAccountService::failNextRaw(const std::string& pathSuffix, int status, std::string body) {
    HttpReply reply = HttpReply::withStatus(status, std::move(body));
    reply.headers.set("Content-Type", "application/json");
    std::lock_guard lock(state_->mutex);
    // Failed, dropped and stalled replies share this one queue, so scripts for the same suffix are
    // used in the order of the calls.
    state_->scripts.push_back({pathSuffix, std::move(reply)});
}

void LoopbackAccountService::dropNext(const std::string& pathSuffix) {
    HttpReply reply;
    reply.raw = std::string();
    std::lock_guard lock(state_->mutex);
    state_->scripts.push_back({pathSuffix, std::move(reply)});
}

void LoopbackAccountService::stallNext(const std::string& pathSuffix) {
    HttpReply reply;
    reply.silent = true;
    std::lock_guard lock(state_->mutex);
    state_->scripts.push_back({pathSuffix, std::move(reply)});
}

std::shared_ptr<ReplyHold> LoopbackAccountService::holdNext(const std::string& pathSuffix, const std::string& method) {
    auto hold = std::shared_ptr<ReplyHold>(new ReplyHold(state_));
    std::lock_guard lock(state_->mutex);
    // The queue and the caller share the hold, so it keeps working after answer has taken it from
    // the queue.
    state_->holds.push_back({pathSuffix, method, hold});
    return hold;
}

bool ReplyHold::waitUntilArrived(std::chrono::milliseconds limit) const {
    // The strong reference keeps the State with its mutex and condition alive during the wait,
    // even if the service is destroyed meanwhile. With the service already gone nothing more can
    // arrive, so the flag's present value is the answer.
    const auto state = service_.lock();
    if (!state) return arrived_->load();
    std::unique_lock lock(state->mutex);
    return state->arrived.wait_for(lock, limit, [&] { return arrived_->load(); });
}

// This is the flag the reply holds as heldUntil, so a release made before the request comes is
// already set when its reply is built.
void ReplyHold::release() { released_->store(true); }

std::vector<AccountServiceRequest> LoopbackAccountService::requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->recorded;
}

std::vector<AccountServiceRequest> LoopbackAccountService::requestsTo(const std::string& pathSuffix) const {
    std::lock_guard lock(state_->mutex);
    std::vector<AccountServiceRequest> found;
    std::copy_if(state_->recorded.begin(), state_->recorded.end(), std::back_inserter(found),
                 [&](const AccountServiceRequest& request) { return endsWith(request.path, pathSuffix); });
    return found;
}

std::size_t LoopbackAccountService::requestCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->recorded.size();
}

bool LoopbackAccountService::waitForRequestsTo(const std::string& pathSuffix, std::size_t count,
                                               std::chrono::milliseconds limit) const {
    std::unique_lock lock(state_->mutex);
    // Requests from before the call count too, and more than count also satisfy it. The predicate
    // runs under the mutex, which answerNow holds from the recording through the route: on true,
    // an auth or table request has been processed, but a registered handler may still be running.
    return state_->arrived.wait_for(lock, limit, [&] {
        return static_cast<std::size_t>(std::count_if(state_->recorded.begin(), state_->recorded.end(), [&](const auto& request) {
                   return endsWith(request.path, pathSuffix);
               })) >= count;
    });
}

}  // namespace testsupport

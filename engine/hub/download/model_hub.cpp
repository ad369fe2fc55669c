/*
 * Provides what the hub requests share: the offline switch, the logger and client, the authorised
 * GET, the checks of a response and the retry loop. A request gets the token only when its address
 * has the hub's origin, then goes out through the one client of the process. The header readers
 * turn Retry-After into seconds and Link into the next page's address. The retry loop waits for
 * its own backoff or for the wait carried by a RetryAfterHint, whichever is longer. The switch,
 * the logger, the client and the default sleep are process-wide and may be used from several
 * threads.
 */
#include "engine/hub/download/model_hub.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "engine/foundation/core/asr_error.h"
#include "engine/hub/download/download_types.h"
#include "engine/hub/models/model_registry.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/wait.h"
#include "platform/net/parsed_url.h"
#include "platform/text/text.h"

namespace coravox::ModelHub {

namespace {

// Relaxed order is enough for this flag, as no other data is published through it.
std::atomic<bool> offline{false};

// Both HTML checks read the same leading bytes, so a large body is never scanned whole.
constexpr std::size_t kSniffBytes = 512;
constexpr std::size_t kSnippetCharacters = 100;
// In seconds. It limits only what a server asks for; the loop's own backoff may grow beyond it.
constexpr double kMaxServerWait = 30.0;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so that text has to outlive it.
std::string_view trimmed(std::string_view text, bool (*drop)(char)) {
    while (!text.empty() && drop(text.front())) text.remove_prefix(1);
    while (!text.empty() && drop(text.back())) text.remove_suffix(1);
    return text;
}

std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    // The parameter is unsigned because std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// The whole text as a number, as the C locale writes one; a leading "+" allowed.
std::optional<double> wholeNumber(std::string_view text) {
    // std::from_chars takes a minus but no plus, so the plus is removed by hand. The check after
    // it refuses "+-5", which would otherwise pass as -5.
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Something left over is a failure too: "7s" is not 7.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Takes exactly `count` digits with no sign or space. Callers ask for 4 at most, so the int cannot
// overflow.
std::optional<int> digits(std::string_view text, std::size_t count) {
    if (text.size() != count) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The names must be lower case, since only the given name is lowered. The index counts from 0:
// "Nov" gives 10.
std::optional<unsigned> indexOfName(std::string_view name, const std::vector<std::string_view>& names) {
    const std::string lower = asciiLowercased(name);
    for (unsigned i = 0; i < names.size(); ++i) {
        if (lower == names[i]) return i;
    }
    return std::nullopt;
}

// "Sun, 06 Nov 1994 08:49:37 GMT" (the zone GMT or UTC).
std::optional<std::chrono::system_clock::time_point> httpDate(std::string_view text) {
    using namespace std::chrono;
    static const std::vector<std::string_view> days{"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
    static const std::vector<std::string_view> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                      "jul", "aug", "sep", "oct", "nov", "dec"};
    // "EEE, dd MMM yyyy HH:mm:ss zzz" has its fields at fixed places.
    if (text.size() != 29 || text.substr(3, 2) != ", " || text[7] != ' ' || text[11] != ' ' || text[16] != ' ' ||
        text[19] != ':' || text[22] != ':' || text[25] != ' ') {
        return std::nullopt;
    }
    const auto weekday = indexOfName(text.substr(0, 3), days);
    const auto day = digits(text.substr(5, 2), 2);
    const auto month = indexOfName(text.substr(8, 3), months);
    const auto yearNumber = digits(text.substr(12, 4), 4);
    const auto hour = digits(text.substr(17, 2), 2);
    const auto minute = digits(text.substr(20, 2), 2);
    const auto second = digits(text.substr(23, 2), 2);
    const std::string zone = asciiLowercased(text.substr(26));
    // Second 60 is allowed for leap seconds; the sum below carries it over, so 23:59:60 becomes
    // 00:00:00 of the next day.
    if (!weekday || !day || !month || !yearNumber || !hour || !minute || !second || (zone != "gmt" && zone != "utc") ||
        *hour > 23 || *minute > 59 || *second > 60) {
        return std::nullopt;
    }
    // The month index counts from 0 and the calendar type from 1. ok() then refuses days the month
    // does not have, such as 31 February.
    const year_month_day date{year{*yearNumber}, std::chrono::month{*month + 1}, std::chrono::day{unsigned(*day)}};
    if (!date.ok()) return std::nullopt;
    const sys_seconds at = sys_days(date) + hours(*hour) + minutes(*minute) + seconds(*second);
    // A date the system clock cannot hold (nanoseconds in 64 bits: 1677 to 2262) is no date. The
    // casts truncate toward zero, so both bounds lie inside the clock's range.
    constexpr sys_seconds earliest = time_point_cast<seconds>(system_clock::time_point::min());
    constexpr sys_seconds latest = time_point_cast<seconds>(system_clock::time_point::max());
    if (at < earliest || at > latest) return std::nullopt;
    // The conversion to the clock's finer unit comes after the range check because it would
    // overflow for a year such as 9999.
    return time_point_cast<system_clock::duration>(at);
}

std::string formatted(const char* format, double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

bool offlineMode() { return offline.load(std::memory_order_relaxed); }

void setOfflineMode(bool value) { offline.store(value, std::memory_order_relaxed); }

// The error's operation reads like a call: "download" and "silero-vad" give
// "download(silero-vad)".
void ensureOnline(std::string_view operation, std::string_view subject) {
    if (offlineMode()) {
        throw DownloadError::networkDisabled(std::string(operation) + "(" + std::string(subject) + ")");
    }
}

const AppLogger& logger() {
    static const AppLogger instance("DownloadUtils");
    return instance;
}

// Built at the first call, thread-safe by the language's rule for local statics. The environment
// is read then, so later changes to it do not reach this client.
const platform::HttpClient& session() {
    static const platform::HttpClient instance = ModelRegistry::configuredSession(processEnvironment());
    return instance;
}

std::optional<std::string> hubToken(const Environment& environment) {
    // The order is the precedence: the first variable that has a value wins.
    for (const char* name : {"HF_TOKEN", "HUGGING_FACE_HUB_TOKEN", "HUGGINGFACEHUB_API_TOKEN"}) {
        if (std::optional<std::string> value = environment(name)) return value;
    }
    return std::nullopt;
}

platform::HttpRequest authorizedRequest(std::string_view url, double timeoutSeconds, const Environment& environment) {
    platform::HttpRequest request;
    request.method = "GET";
    request.url = std::string(url);
    request.timeout = std::chrono::duration<double>(timeoutSeconds);
    const std::optional<platform::ParsedURL> target = platform::ParsedURL::parse(url);
    const std::optional<platform::ParsedURL> hub = platform::ParsedURL::parse(ModelRegistry::baseURL(environment));
    // The token is added only when scheme, host and port agree with the hub's. If either address
    // cannot be parsed, the request goes out without it.
    if (target && hub && target->sameOrigin(*hub)) {
        if (const std::optional<std::string> token = hubToken(environment)) {
            request.headers.set("Authorization", "Bearer " + *token);
        }
    }
    return request;
}

platform::HttpResponse authorizedData(std::string_view url, std::stop_token stop, const Environment& environment) {
    // The limit of 1800 seconds is half an hour. The status is left for the caller to check.
    return session().send(authorizedRequest(url, 1800.0, environment), std::move(stop));
}

bool looksLikeHTML(std::string_view body) {
    // The cut at 512 bytes can split a character, so the text is made well-formed before it is
    // lowered and compared.
    const std::string text = platform::text::trimmingWhitespaceAndNewlines(
        platform::text::lowercased(platform::text::wellFormedUtf8(body.substr(0, kSniffBytes))));
    return text.starts_with("<!doctype html") || text.starts_with("<html") || text.starts_with("<?xml");
}

void ensureNotHTML(std::string_view body, std::string_view path) {
    const std::string_view head = body.substr(0, kSniffBytes);
    std::string text;
    // Well-formed text is judged strictly: any body whose first visible character is "<" is
    // refused, and its start goes into the error. A head that is not well-formed, such as a binary
    // file, must open like a known HTML or XML page to be refused, and the error then has no
    // excerpt.
    if (platform::text::wellFormedUtf8(head) == head) {
        text = platform::text::trimmingWhitespaceAndNewlines(head);
        if (!text.starts_with('<')) return;
    } else if (!looksLikeHTML(body)) {
        return;
    }
    throw DownloadError::htmlErrorResponse(std::string(path), platform::text::prefixGraphemes(text, kSnippetCharacters));
}

// Reads both forms of the header, a number of seconds or a date; a value that is neither gives
// nullopt, which differs from a wait of 0.
std::optional<double> retryAfter(const platform::HttpHeaders& headers, std::chrono::system_clock::time_point now) {
    const std::optional<std::string> value = headers.get("Retry-After");
    if (!value) return std::nullopt;
    const bool leadingSpace = !value->empty() && (isBlank(value->front()) || value->front() == '\n' ||
                                                  value->front() == '\r');
    if (!value->empty() && !leadingSpace) {
        if (const std::optional<double> seconds = wholeNumber(*value)) {
            return *seconds > 0 ? *seconds : 0.0;  // a negative value or not a number waits nothing
        }
    }
    const auto date = httpDate(*value);
    if (!date) return std::nullopt;
    // In seconds as doubles: two dates the clock holds can lie further apart than its nanoseconds reach.
    const double wait = std::chrono::duration<double>(date->time_since_epoch()).count() -
                        std::chrono::duration<double>(now.time_since_epoch()).count();
    // A date already past means no wait, not a negative one.
    return std::max(0.0, wait);
}

// Goes through the links one by one: for <u1>; rel="prev", <u2>; rel="next" the first round finds
// no match and the second returns u2. A header without such a link, or with an unclosed "<", gives
// nullopt.
std::optional<std::string> nextPageURL(const platform::HttpHeaders& headers) {
    const std::optional<std::string> header = headers.get("Link");
    if (!header) return std::nullopt;
    std::string_view text = *header;
    while (true) {
        const std::size_t open = text.find('<');
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t close = text.find('>', open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view target = text.substr(open + 1, close - open - 1);
        const std::string_view rest = text.substr(close + 1);
        // Searched only after the ">", so a comma inside the address does not end the link.
        const std::size_t comma = rest.find(',');
        // Only the parameters are lowered; the address keeps its case, which matters in paths and
        // queries.
        const std::string parameters = asciiLowercased(rest.substr(0, comma));
        if (const std::size_t rel = parameters.find("rel="); rel != std::string::npos) {
            std::string_view value = std::string_view(parameters).substr(rel + 4);
            value = value.substr(0, value.find(';'));
            value = trimmed(trimmed(value, isBlank), [](char c) { return c == '"'; });
            std::size_t start = 0;
            // One rel value may hold several names separated by spaces, so "prev next" counts as
            // next. Each round moves start past the space found, and past the end after the last
            // name.
            while (start <= value.size()) {
                const std::size_t space = std::min(value.find(' ', start), value.size());
                if (value.substr(start, space - start) == "next") {
                    if (!platform::ParsedURL::parse(target)) return std::nullopt;
                    return std::string(target);
                }
                start = space + 1;
            }
        }
        if (comma == std::string_view::npos) return std::nullopt;
        text = rest.substr(comma + 1);
    }
}

// Returns a reference to one static object, so its address stays valid for contexts that keep a
// pointer to it.
const Sleep& steadySleep() {
    static const Sleep sleep = [](std::chrono::nanoseconds duration, const std::stop_token& stop) {
        platform::sleepFor(duration, stop);
    };
    return sleep;
}

namespace detail {

void retryLoop(std::string_view description, int maxAttempts, double minBackoff, const AppLogger& logger,
               const std::function<void(int)>& attempt, const std::stop_token& stop, const Sleep& sleep) {
    // With no attempt allowed there would be neither a result nor a failure to throw.
    if (maxAttempts < 1) throw std::invalid_argument("withRetry needs at least one attempt");
    for (int number = 1;; ++number) {
        std::exception_ptr failure;
        double hint = 0.0;
        try {
            attempt(number);
            return;
        } catch (const RetryPolicy::RetryAfterHint& wrapped) {
            // Unwraps the hint, so that the retry decision, the log line and the final throw all
            // deal with the real failure.
            failure = wrapped.underlying() ? wrapped.underlying() : std::current_exception();
            hint = wrapped.retryAfter();
        } catch (...) {
            failure = std::current_exception();
        }
        // Comes before any waiting: the last attempt and a failure not worth repeating end at
        // once, with the original exception.
        if (number == maxAttempts || !RetryPolicy::isRetryable(failure)) std::rethrow_exception(failure);

        // Doubles each time: a minimum of 1 second gives 1, 2, 4.
        const double backoff = minBackoff * std::pow(2.0, number - 1);
        const double cappedHint = std::min(hint, kMaxServerWait);
        // The longer wait wins. After attempt 1 a hint of 7 beats a backoff of 1; a hint of 120 is
        // cut to 30; without a hint the value is 0 and the backoff stays.
        const bool serverWait = backoff <= cappedHint;
        const double delay = serverWait ? cappedHint : backoff;
        logger.warning("Download attempt " + std::to_string(number) + " for " + std::string(description) +
                       " failed: " + describeError(failure) + ". Retrying in " + formatted("%.1f", delay) + "s" +
                       (cappedHint > backoff ? " (server Retry-After)" : "") + ".");
        // Stands outside the try block, so an exception from an interrupted sleep leaves the loop
        // instead of counting as a failed attempt.
        sleep(platform::durationFromSeconds(delay), stop);
    }
}

}  // namespace detail

}  // namespace coravox::ModelHub

#include "core/records/crash_report_summary.h"

#include <cstdint>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/json/json_decoding.h"
#include "platform/regex/regex.h"
#include "platform/text/text.h"

namespace velmar::CrashReportSummary {

namespace {

using nlohmann::json;

constexpr std::size_t kFrameLimit = 12;
constexpr std::size_t kMessageLimit = 500;
constexpr std::size_t kFingerprintLimit = 120;
constexpr std::string_view kSeparator = " · ";

// Parsing without exceptions marks bad text as discarded, so a damaged report becomes an empty
// result and not a throw.
std::optional<json> parseObject(std::string_view text) {
    json value = json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

// A member of another type than expected counts as missing.
std::optional<std::string> text(const json& object, std::string_view key) {
    return platform::optionalValue<std::string>(object, key);
}

std::optional<int64_t> integer(const json& object, std::string_view key) {
    return platform::optionalValue<int64_t>(object, key);
}

// The pointer leads into the given object and is valid only while that object lives unchanged.
const json* objectMember(const json& object, std::string_view key) {
    auto it = object.find(key);
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// A list whose elements are all objects; anything else counts as missing.
std::vector<const json*> objectList(const json& object, std::string_view key) {
    std::vector<const json*> out;
    auto it = object.find(key);
    if (it == object.end() || !it->is_array()) return out;
    for (const json& element : *it) {
        // One wrong element empties the whole list. Skipping it would shift the later ones, and
        // imageIndex and faultingThread refer to elements by position.
        if (!element.is_object()) return {};
        out.push_back(&element);
    }
    return out;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

std::string frameLine(const json& frame, const std::vector<const json*>& images) {
    std::string image = "?";
    // A missing index becomes -1, fails the range check and leaves the image as "?".
    const int64_t index = integer(frame, "imageIndex").value_or(-1);
    if (index >= 0 && static_cast<uint64_t>(index) < images.size()) {
        if (auto name = text(*images[static_cast<std::size_t>(index)], "name")) image = *name;
    }
    std::string symbol;
    if (auto name = text(frame, "symbol")) {
        symbol = *name;
    } else {
        symbol = "+" + std::to_string(integer(frame, "imageOffset").value_or(0));
    }
    return image + " " + symbol;
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += separator;
        out += part;
    }
    return out;
}

}  // namespace

std::optional<Summary> summarize(std::string_view report) {
    // The first line, after any leading line feeds, and the rest.
    const std::size_t start = report.find_first_not_of('\n');
    if (start == std::string_view::npos) return std::nullopt;
    const std::size_t end = report.find('\n', start);
    // The body needs at least one character after the line feed, so "{}\n" gives nothing.
    if (end == std::string_view::npos || end + 1 == report.size()) return std::nullopt;
    const std::optional<json> metadata = parseObject(report.substr(start, end - start));
    if (!metadata) return std::nullopt;
    const std::optional<json> body = parseObject(report.substr(end + 1));
    if (!body) return std::nullopt;

    Summary summary;
    if (auto version = text(*metadata, "app_version")) {
        summary.version = *version;
    } else if (const json* bundle = objectMember(*body, "bundleInfo")) {
        summary.version = text(*bundle, "CFBundleShortVersionString").value_or("?");
    } else {
        summary.version = "?";
    }

    std::string kind = "crash";
    std::string signal;
    std::string subtype;
    if (const json* exception = objectMember(*body, "exception")) {
        kind = text(*exception, "type").value_or("crash");
        signal = text(*exception, "signal").value_or("");
        subtype = text(*exception, "subtype").value_or("");
    }
    std::string indicator;
    if (const json* termination = objectMember(*body, "termination")) {
        indicator = text(*termination, "indicator").value_or("");
    }

    const std::vector<const json*> images = objectList(*body, "usedImages");
    const std::vector<const json*> threads = objectList(*body, "threads");
    // Thread 0 is used when the report neither names a faulting thread nor marks a triggered one.
    int64_t crashed = 0;
    // A number given here is final, even -1 or one past the end: the triggered mark is then not
    // looked at, and the range check below leaves the frames empty.
    if (auto faulting = integer(*body, "faultingThread")) {
        crashed = *faulting;
    } else {
        for (std::size_t i = 0; i < threads.size(); ++i) {
            if (!threads[i]->empty() && platform::optionalValue<bool>(*threads[i], "triggered") == true) {
                crashed = static_cast<int64_t>(i);
                break;
            }
        }
    }

    std::vector<std::string> lines;
    if (crashed >= 0 && static_cast<uint64_t>(crashed) < threads.size()) {
        for (const json* frame : objectList(*threads[static_cast<std::size_t>(crashed)], "frames")) {
            if (lines.size() == kFrameLimit) break;
            lines.push_back(frameLine(*frame, images));
        }
    }

    // Starts with the first frame, which stays if the loop finds only system and runtime frames.
    // For "libsystem_kernel.dylib __pthread_kill" followed by "Velmar crash()" the second becomes
    // the top. The prefixes work on whole lines because a line begins with its image name.
    std::string top = lines.empty() ? "?" : lines.front();
    for (const std::string& line : lines) {
        if (!startsWith(line, "libsystem") && !startsWith(line, "libdispatch") && !startsWith(line, "libswiftCore")) {
            top = line;
            break;
        }
    }

    std::vector<std::string> items;
    // The subtype wins over the indicator, and empty items are dropped so that no two separators
    // meet. The last item is never empty, since top is at least "?".
    for (const std::string& item : {kind, signal, subtype.empty() ? indicator : subtype, "@ " + top}) {
        if (!item.empty()) items.push_back(item);
    }
    summary.message = platform::text::prefixGraphemes(joined(items, kSeparator), kMessageLimit);
    // Signal and subtype stay out of the key, so crashes of one type at one place group together
    // even when the address in the subtype differs.
    summary.fingerprint = platform::text::prefixGraphemes("crash:" + kind + ":" + top, kFingerprintLimit);
    summary.frames = joined(lines, "\n");
    return summary;
}

std::string fingerprint(std::string_view kind, std::string_view message) {
    // Compiled once, on the first call. The first alternative takes 8 + 1 + 27 = 36 characters,
    // the length of a UUID, so its letters go together with its digits.
    static const std::shared_ptr<const platform::Regex> variable =
        platform::Regex::compile("[0-9A-Fa-f]{8}-[0-9A-Fa-f-]{27}|\\d+");
    const std::string replaced = variable->replacing(message, "#");
    // The kind is not searched for numbers, but it counts towards the limit.
    return platform::text::prefixGraphemes(std::string(kind) + ":" + replaced, kFingerprintLimit);
}

}  // namespace velmar::CrashReportSummary

#pragma once

#include <optional>
#include <string>
#include <string_view>

// A crash report of the system turned into a short error event, and readable fingerprints that
// group equal failures. Pure functions; reading the reports is the caller's business.
namespace velmar::CrashReportSummary {

struct Summary {
    std::string message;      // one line, at most 500 characters
    std::string fingerprint;  // "crash:<type>:<top frame>", at most 120 characters
    std::string version;      // or "?"
    std::string frames;       // up to 12 frames of the crashed thread, one per line

    bool operator==(const Summary&) const = default;
};

// `report` is the whole report: a JSON object of metadata on the first line, the report body
// as one JSON object after it. No value for any other text.
std::optional<Summary> summarize(std::string_view report);

// kind + ":" + the message with identifiers and numbers replaced by "#", at most 120
// characters.
std::string fingerprint(std::string_view kind, std::string_view message);

}  // namespace velmar::CrashReportSummary

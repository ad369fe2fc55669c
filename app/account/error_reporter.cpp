/*
 * Turns failures and crash reports into JSON events and posts them to a remote procedure. An event
 * enters through report, or through scanCrashReports, which reads the crash folder and calls
 * report for what it finds. Either way it lands in queue_, where one flush task waits, takes the
 * whole queue as a batch and hands it to a worker thread that runs sendAll. The queue, the
 * configuration and the task handle belong to the main thread; the worker gets copies. configure
 * has to come first, since report drops events until a configuration is set.
 */
#include "app/account/error_reporter.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <sys/utsname.h>

#include "core/account/url_session_account_transport.h"
#include "core/records/crash_report_summary.h"
#include "platform/json/json_date.h"
#include "platform/json/uuid.h"
#include "platform/net/parsed_url.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

std::atomic<ErrorReporter*> sharedReporter{nullptr};

// The configuration's URL with the procedure's path appended.
std::optional<std::string> procedureURL(const SupabaseConfig& config) {
    auto base = platform::ParsedURL::parse(config.url);
    if (!base) return std::nullopt;
    std::string path = base->path;
    // A base path of "/x" becomes "/x/rest/v1/rpc/report_app_event", and an empty one
    // "/rest/v1/rpc/report_app_event"; without the added slash "/x" and "rest" would run together.
    if (!path.ends_with('/')) path.push_back('/');
    path += ErrorReporter::procedurePath;
    base->query.reset();
    return base->withPath(path);
}

std::optional<std::string> fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return std::move(out).str();
}

bool isUtf8(std::string_view text) { return platform::text::wellFormedUtf8(text) == text; }

// The hyphen ends the process name: "Tavrin-2026.ips" matches, "TavrinHelper-2026.ips" does not.
bool belongsToUs(const std::string& name) {
    return std::any_of(ErrorReporter::processNames.begin(), ErrorReporter::processNames.end(),
                       [&](const std::string& process) { return name.starts_with(process + "-"); });
}

}  // namespace

const std::vector<std::string> ErrorReporter::processNames = {"Velmar", "Tavrin"};

ErrorReporter::ErrorReporter(Services services) : services_(std::move(services)), tasks_(services_.mainQueue) {
    if (!services_.transport) services_.transport = std::make_shared<URLSessionAccountTransport>();
}

// Clears the shared pointer only while it still names this reporter, so one installed later stays.
// The exchange needs a local copy because it overwrites its expected value on a mismatch.
ErrorReporter::~ErrorReporter() {
    ErrorReporter* self = this;
    sharedReporter.compare_exchange_strong(self, nullptr);
}

ErrorReporter& ErrorReporter::shared() {
    ErrorReporter* reporter = sharedReporter.load();
    if (!reporter) throw std::logic_error("ErrorReporter::shared before the application installed it");
    return *reporter;
}

bool ErrorReporter::hasShared() { return sharedReporter.load() != nullptr; }

void ErrorReporter::setShared(ErrorReporter* reporter) { sharedReporter.store(reporter); }

// A flush that is still waiting reads the new values when its pause ends, while a batch already
// handed over keeps the old ones. An empty isEnabled counts as enabled, and an empty accessToken
// means the publishable key is used.
void ErrorReporter::configure(std::optional<SupabaseConfig> config, std::function<bool()> isEnabled,
                              AccessTokenSource accessToken) {
    config_ = std::move(config);
    isEnabled_ = std::move(isEnabled);
    accessToken_ = std::move(accessToken);
}

// MARK: reporting

void ErrorReporter::report(const std::string& kind, const std::string& message,
                           const std::optional<std::string>& fingerprint,
                           const std::map<std::string, std::string>& context) {
    if (isEnabled_ && !isEnabled_()) return;
    if (!config_) return;
    // The default fingerprint is made from the full message, before the cut to 500, so the part
    // past the cut still counts. deviceID() may create and store the identifier here, on the first
    // event.
    nlohmann::json event = {
        {"p_kind", kind},
        {"p_message", platform::text::prefixGraphemes(message, messageLimit)},
        {"p_fingerprint", fingerprint ? *fingerprint : CrashReportSummary::fingerprint(kind, message)},
        {"p_context", context},
        {"p_device_id", deviceID()},
        {"p_app_version", appVersion()},
        {"p_os_version", osVersion()},
    };
    // The newest event is always kept.
    if (queue_.size() >= queueLimit) queue_.erase(queue_.begin(), queue_.end() - (queueLimit - 1));
    // With 40 queued, the erase stops at end - 39 and removes one event, so this push brings the
    // queue back to 40.
    queue_.push_back(std::move(event));
    scheduleFlush();
}

void ErrorReporter::scheduleFlush() {
    // A scheduled or running send takes what is queued by then; it goes on while more arrives.
    if (flushTask_.isRunning()) return;
    flushTask_ = tasks_.start([this](std::stop_token stop) { return runFlush(std::move(stop)); });
}

platform::Task<void> ErrorReporter::runFlush(std::stop_token stop) {
    // Events reported while a batch is on its way go with the next one, 3 s later.
    while (!queue_.empty() && config_) {
        // The delay runs from the event that started the flush and is not extended by later ones:
        // events at 0, 1 and 2 s all go at 3 s.
        auto pause = platform::pause(services_.scheduler, platform::durationFromSeconds(flushDelay));
        co_await pause;
        if (stop.stop_requested()) co_return;
        // The configuration may have been withdrawn during the pause. The events then stay queued
        // until a later report starts another flush.
        if (!config_ || queue_.empty()) break;
        // Emptied before the first wait: what is reported meanwhile collects anew.
        auto send = offload(services_.mainQueue, workers_,
                            [transport = services_.transport, config = *config_, accessToken = accessToken_,
                             batch = std::exchange(queue_, {})](std::stop_token workerStop) {
                                // Works on the captured copies alone, so configure can replace the
                                // members meanwhile without a data race.
                                sendAll(*transport, config, accessToken, batch, std::move(workerStop));
                            });
        co_await send;
        if (stop.stop_requested()) co_return;
    }
    // Nothing suspends between the loop's last check and this line, so no report can slip in, find
    // the task still running and be left unscheduled.
    flushTask_ = {};
}

void ErrorReporter::sendAll(const AccountTransport& transport, const SupabaseConfig& config,
                            const AccessTokenSource& accessToken, const std::vector<nlohmann::json>& batch,
                            std::stop_token stop) {
    // A URL that does not parse loses the whole batch, since the queue was emptied before this
    // ran.
    const auto url = procedureURL(config);
    if (!url) return;
    std::optional<std::string> token;
    try {
        if (accessToken) token = accessToken(stop);
    } catch (...) {
        // Without a token the publishable key stands in.
    }
    const std::string bearer = token && !token->empty() ? *token : config.publishableKey;
    for (const auto& event : batch) {
        if (stop.stop_requested()) return;
        platform::HttpRequest request;
        request.method = "POST";
        request.url = *url;
        request.timeout = requestTimeout;
        request.headers.set("apikey", config.publishableKey);
        request.headers.set("Authorization", "Bearer " + bearer);
        request.headers.set("Content-Type", "application/json");
        try {
            request.body = event.dump();
        } catch (const nlohmann::json::exception&) {
            // Text that is no UTF-8 cannot be written as JSON: the request goes without a body.
        }
        try {
            transport.send(request, stop);
        } catch (...) {
            // Lost, as every failed event is; the rest of the batch still goes.
        }
    }
}

// MARK: values

const std::string& ErrorReporter::deviceID() {
    if (!deviceID_) {
        auto stored = platform::stringValue(services_.defaults, deviceIDKey);
        if (!stored) {
            stored = platform::text::lowercased(platform::Uuid::random().uuidString());
            services_.defaults.setValue(deviceIDKey, *stored);
        }
        deviceID_ = std::move(stored);
    }
    return *deviceID_;
}

std::string ErrorReporter::appVersion() const { return services_.appVersion.value_or("dev"); }

// Reads up to three numbers separated by dots and stops at the first other character. "6.12-rc3"
// gives 6 and 12, stops at the hyphen and leaves the third at 0, so "6.12.0"; "abc" stops at once
// and gives "0.0.0".
std::string ErrorReporter::versionTriple(std::string_view release) {
    long parts[3] = {0, 0, 0};
    std::size_t at = 0;
    for (int index = 0; index < 3; ++index) {
        if (at >= release.size() || !std::isdigit(static_cast<unsigned char>(release[at]))) break;
        long value = 0;
        while (at < release.size() && std::isdigit(static_cast<unsigned char>(release[at]))) {
            // The cap keeps a long run of digits from overflowing: the sum is at most 9999999
            // before it is cut.
            value = std::min(value * 10 + (release[at] - '0'), 999999L);
            ++at;
        }
        parts[index] = value;
        if (at >= release.size() || release[at] != '.') break;
        ++at;
    }
    return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." + std::to_string(parts[2]);
}

std::string ErrorReporter::systemVersion() {
    utsname name{};
    if (::uname(&name) != 0) return versionTriple("");
    return versionTriple(name.release);
}

// MARK: crash reports

void ErrorReporter::scanCrashReports() {
    // Checked before the mark moves, so a disabled scan leaves the period for a later one. A
    // lacking configuration does not stop the scan; report then drops what it finds.
    if (isEnabled_ && !isEnabled_()) return;
    const auto now = services_.clock.wallNow();
    std::chrono::system_clock::time_point threshold = now - firstScanWindow;
    if (auto stored = services_.defaults.value(lastCrashKey); stored && stored->is_number()) {
        threshold = platform::referenceDateFromJson(*stored);
    }
    // Stored before the folder is read: a scan that fails later is not repeated for this period.
    services_.defaults.setValue(lastCrashKey, platform::referenceDateToJson(now));
    if (!services_.home) return;

    std::error_code error;
    std::filesystem::directory_iterator listing(*services_.home / crashFolder, error);
    if (error) return;
    std::vector<std::filesystem::path> entries;
    // With an error code, a failed increment ends the loop instead of throwing; the check below
    // then discards the partial list.
    for (auto it = listing; it != std::filesystem::directory_iterator(); it.increment(error)) {
        entries.push_back(it->path());
    }
    if (error) return;
    // The folder lists in no fixed order; by name, the reports of one process go oldest first.
    std::sort(entries.begin(), entries.end());

    for (const auto& path : entries) {
        const std::string name = path.filename().string();
        if (!belongsToUs(name) || path.extension() != ".ips") continue;
        const auto modified = std::filesystem::last_write_time(path, error);
        if (error) continue;
        // The file clock may count from another epoch, hence the conversion. A file changed
        // exactly at the threshold is skipped.
        if (std::chrono::file_clock::to_sys(modified) <= threshold) continue;
        const auto text = fileText(path);
        if (!text || !isUtf8(*text)) continue;
        const auto summary = CrashReportSummary::summarize(*text);
        if (!summary) continue;
        // More than 40 hits overflow the queue and the earliest in name order are lost, so
        // Tavrin's reports go before Velmar's.
        report("crash", summary->message, summary->fingerprint,
               {{"crashed_version", summary->version}, {"frames", summary->frames}});
        log_.notice("reported crash from %{public}s", name);
    }
}

}  // namespace velmar

#include "app/account/local_account.h"

#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include <QUrl>

#include "app/stores/history_store.h"
#include "app/stores/usage_store.h"
#include "core/records/crash_report_summary.h"
#include "core/wire/core_resources.h"
#include "core/wire/tavrin_error.h"

namespace velmar {

namespace {

// A configuration is a few hundred bytes; anything far larger is not one.
constexpr std::streamsize kMaxConfigBytes = 64 * 1024;

std::optional<std::string> readText(const std::filesystem::path& path, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "soubor " + std::string(kSupabaseConfigFile) + " chybí";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(kMaxConfigBytes) + 1, '\0');
    in.read(text.data(), kMaxConfigBytes + 1);
    if (in.bad()) {
        error = "soubor " + std::string(kSupabaseConfigFile) + " nelze přečíst";
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > static_cast<std::size_t>(kMaxConfigBytes)) {
        error = "soubor " + std::string(kSupabaseConfigFile) + " je příliš velký";
        return std::nullopt;
    }
    return text;
}


}  // namespace

SupabaseConfigResult loadSupabaseConfig(const std::filesystem::path& path) {
    std::string error;
    const auto text = readText(path, error);
    if (!text) return error;
    try {
        return SupabaseConfig::load(*text);
    } catch (const TavrinError& failure) {
        return failure.text();
    } catch (const nlohmann::json::exception&) {
        // The reader's own text may quote the file, and so the key.
        return std::string(kSupabaseConfigFile) + ": neplatný obsah";
    }
}

SupabaseConfigResult loadBundledSupabaseConfig() {
    const auto path = CoreResources::bundle().url("supabase-config", "json");
    if (!path) return "soubor " + std::string(kSupabaseConfigFile) + " chybí";
    return loadSupabaseConfig(*path);
}

std::optional<SupabaseConfig> configOrNone(const SupabaseConfigResult& result) {
    if (const auto* config = std::get_if<SupabaseConfig>(&result)) return *config;
    return std::nullopt;
}

// --- LocalAccountController

template <class T>
void LocalAccountController::keep(std::vector<T>& list, T value) {
    if (list.size() >= keptEntries) list.erase(list.begin());
    list.push_back(std::move(value));
}

LocalAccountController::LocalAccountController(SupabaseConfigResult config) {
    if (auto* reason = std::get_if<std::string>(&config)) {
        phase_ = {AccountPhase::Kind::unconfigured, *reason};
        log_.notice("account unconfigured: %{public}s", *reason);
    } else {
        config_ = std::get<SupabaseConfig>(std::move(config));
        // Without the account client nobody can sign in yet.
        phase_ = {AccountPhase::Kind::signedOut, {}};
    }
}

void LocalAccountController::restoreSession() {
    // Sessions are saved only by a sign-in, which this stand-in cannot make.
    log_.notice("session restore: no saved session");
}

AuthSession LocalAccountController::validSession(std::stop_token) {
    if (phase_.kind == AccountPhase::Kind::unconfigured) {
        throw TavrinError::message(std::string(unconfiguredPrefix) + phase_.detail);
    }
    throw TavrinError::message(std::string(notSignedInMessage));
}

bool LocalAccountController::handleDeepLink(const std::string& url) {
    // The links of our scheme are sign-in callbacks, which only the account client can verify and
    // act on; without it every link, ours or not, is left unhandled. The link itself may carry a
    // one-time code, so only its scheme is logged.
    const QUrl parsed(QString::fromStdString(url));
    log_.notice("link not handled: scheme %{public}s", parsed.scheme().toStdString());
    return false;
}

std::shared_ptr<STTTokenTaker> LocalAccountController::sttTokenSource(STTProviderID) {
    // Speech tokens come only with a session, and this stand-in never has one.
    return nullptr;
}

void LocalAccountController::prewarmSTTToken(std::optional<STTProviderID> provider) { prewarmed_ = provider; }

void LocalAccountController::connectHistory(HistoryStore& history, std::function<bool()> historySyncEnabled) {
    history_ = &history;
    historySyncEnabled_ = std::move(historySyncEnabled);
    keep(historyCalls_, HistoryCall{HistoryCall::Kind::connect});
}

void LocalAccountController::setUsage(UsageStore* usage) { usage_ = usage; }

HistoryStore* LocalAccountController::history() const { return static_cast<HistoryStore*>(history_.data()); }

UsageStore* LocalAccountController::usage() const { return static_cast<UsageStore*>(usage_.data()); }

void LocalAccountController::setHistorySync(bool enabled) {
    keep(historyCalls_, HistoryCall{HistoryCall::Kind::setSync, enabled});
    log_.notice("history sync %{public}s kept locally: not signed in", enabled ? "on" : "off");
}

void LocalAccountController::scheduleHistorySync(double seconds) {
    keep(historyCalls_, HistoryCall{HistoryCall::Kind::scheduleSync, false, seconds});
}

void LocalAccountController::syncUsage() { log_.notice("usage sync skipped: not signed in"); }

void LocalAccountController::reportUsage(const std::string& grantID, double seconds, long words,
                                         const std::string& outcome, const std::string& provider) {
    keep(usageReports_, UsageReport{grantID, seconds, words, outcome, provider});
    // The grant identifier stays out of the log.
    log_.notice("usage report kept locally: %{public}s %{public}s, %{public}ld words", provider, outcome, words);
}

void LocalAccountController::reportLocalUsage(long words, double seconds) {
    keep(localUsageReports_, LocalUsageReport{words, seconds});
    log_.notice("local usage report kept locally: %{public}ld words", words);
}

void LocalAccountController::maybeNudgeWeeklyOverview(long) {
    // The weekly overview comes from the account service.
}

// --- LocalErrorReporter

void LocalErrorReporter::configure(std::optional<SupabaseConfig> config, std::function<bool()> enabled,
                                   AccessTokenSource accessToken) {
    config_ = std::move(config);
    enabled_ = std::move(enabled);
    accessToken_ = std::move(accessToken);
}

void LocalErrorReporter::scanCrashReports() {
    // The system keeps no crash reports of ours that could be read here.
    log_.notice("crash report scan: no crash reports available on this system");
}

void LocalErrorReporter::report(const std::string& kind, const std::string& message,
                                const std::optional<std::string>& fingerprint,
                                const std::map<std::string, std::string>& context) {
    if (enabled_ && !enabled_()) return;
    if (events_.size() >= keptEvents) events_.erase(events_.begin());
    events_.push_back({kind, message, fingerprint ? *fingerprint : CrashReportSummary::fingerprint(kind, message),
                       context});
    log_.error("%{public}s: %{public}s", kind, message);
}

}  // namespace velmar

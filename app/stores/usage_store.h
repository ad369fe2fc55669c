#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

#include "core/records/local_calendar.h"
#include "core/records/usage_summary.h"

namespace platform {
class SerialExecutor;
}

namespace velmar {

// The local usage statistics of the current account, kept in one file per account. File work runs
// on a serial background queue and its results come back to the main thread; a file that could not
// be read is never overwritten. Main thread only.
class UsageStore : public QObject {
    Q_OBJECT

public:
    static constexpr std::string_view loadFailedMessage =
        "Statistiky se nepodařilo načíst. Uložená data zůstala zachována.";
    static constexpr std::string_view saveFailedMessage = "Statistiky se nepodařilo uložit.";

    using Job = std::function<void()>;
    // Runs a job on the background queue, in submission order.
    using Background = std::function<void(Job)>;
    // Runs a job later on the main thread.
    using PostToMain = std::function<void(Job)>;

    struct CloudRow {
        std::string dayKey;
        int64_t words = 0;
        double seconds = 0;
        int64_t sessions = 0;
    };

    // Starts reading "usage.json" on a queue of its own; results arrive through the event loop.
    explicit UsageStore(std::filesystem::path directory = defaultDirectory(),
                        LocalCalendar calendar = LocalCalendar::current(), QObject* parent = nullptr);
    // The same with the queue and the main-thread hop supplied, so tests decide when jobs run.
    UsageStore(std::filesystem::path directory, LocalCalendar calendar, Background background, PostToMain postToMain,
               QObject* parent = nullptr);
    // Runs the saves still queued on its own queue first, so the last dictations reach the file.
    ~UsageStore() override;

    static std::filesystem::path defaultDirectory();
    // "usage.json" without a key, else "usage-<letters, numbers and hyphens of the key>.json".
    static std::string fileName(const std::optional<std::string>& accountKey);

    const UsageSummary& summary() const { return summary_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::filesystem::path& file() const { return file_; }
    const std::string& currentKey() const { return currentKey_; }

    void record(int64_t words, double seconds, UsageSummary::Date date);
    void mergeCloudRows(const std::vector<CloudRow>& rows);
    void useAccount(const std::optional<std::string>& accountKey);

signals:
    void summaryChanged();
    void isLoadingChanged();
    void errorChanged();

private:
    struct PendingDictation {
        int64_t words;
        double seconds;
        UsageSummary::Date date;
    };
    // What a read hands back: a summary, or none when the file could not be read or decoded.
    using ReadResult = std::optional<UsageSummary>;

    void startRead();
    void applyRead(ReadResult result);
    void save();
    void setLoading(bool loading);
    void setError(std::optional<std::string> error);

    std::filesystem::path directory_;
    LocalCalendar calendar_;
    std::unique_ptr<platform::SerialExecutor> executor_;
    Background background_;
    PostToMain postToMain_;

    UsageSummary summary_;
    bool isLoading_ = true;
    std::optional<std::string> error_;
    std::vector<PendingDictation> pending_;
    std::vector<CloudRow> pendingCloud_;
    bool loadFailed_ = false;
    std::string currentKey_ = "local";
    std::filesystem::path file_;
    uint64_t loadGeneration_ = 0;
    // Shared with queued jobs so that results arriving after the store has gone are dropped.
    std::shared_ptr<UsageStore*> self_;
};

}  // namespace velmar

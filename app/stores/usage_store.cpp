/*
 * Keeps the usage summary of one account in memory and mirrors it to a JSON file. Changes arrive
 * on the main thread; reads and writes travel as jobs through `background_`, and each job posts
 * its outcome back through `postToMain_`. While a read is out, changes wait in two pending lists
 * and go on top of the file's contents once it returns. Jobs carry copies of the path and data
 * they need and reach the store only through a weak pointer to `self_`, so a job may outlive the
 * store.
 */
#include "app/stores/usage_store.h"

#include <exception>

#include <QCoreApplication>
#include <QMetaObject>
#include <nlohmann/json.hpp>

#include "app/stores/app_data_folder.h"
#include "platform/concurrency/serial_executor.h"
#include "platform/files/store_file.h"
#include "platform/text/text.h"

namespace velmar {

namespace {

// Reading a file is the start of its use, so the temporaries a crash left of it go first.
std::optional<UsageSummary> readSummary(const std::filesystem::path& file) {
    try {
        const platform::StoreFile store(file);
        // A missing file is a normal first start and gives an empty summary. The nullopt below is
        // kept for failures, because that result blocks later saves.
        if (!store.exists()) return UsageSummary{};
        return store.readJson().get<UsageSummary>();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool writeSummary(const std::filesystem::path& file, const UsageSummary& summary) {
    try {
        // The conversion to JSON sits inside the try too, so a failure there becomes a failed save
        // instead of an exception leaving the background job.
        platform::StoreFile(file).write(nlohmann::json(summary).dump());
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

}  // namespace

UsageStore::UsageStore(std::filesystem::path directory, LocalCalendar calendar, QObject* parent)
    : UsageStore(std::move(directory), std::move(calendar), Background{}, PostToMain{}, parent) {}

UsageStore::UsageStore(std::filesystem::path directory, LocalCalendar calendar, Background background,
                       PostToMain postToMain, QObject* parent)
    : QObject(parent),
      directory_(std::move(directory)),
      calendar_(std::move(calendar)),
      background_(std::move(background)),
      postToMain_(std::move(postToMain)),
      self_(std::make_shared<UsageStore*>(this)) {
    if (!background_) {
        executor_ = std::make_unique<platform::SerialExecutor>();
        // The lambda holds a raw pointer, so `background_` must not be called once the destructor
        // has reset `executor_`.
        background_ = [executor = executor_.get()](Job job) { executor->submit(std::move(job)); };
    }
    if (!postToMain_) {
        // The application object lives as long as the event loop, unlike the store.
        postToMain_ = [](Job job) {
            // The queued connection makes the job run in a later turn of the application's event
            // loop, although it is posted from the worker thread.
            if (auto* app = QCoreApplication::instance()) {
                QMetaObject::invokeMethod(app, std::move(job), Qt::QueuedConnection);
            }
        };
    }
    // Must be set before startRead(), which copies the path into its job.
    file_ = directory_ / fileName(std::nullopt);
    startRead();
}

// Nulling the shared pointer first makes results that arrive from now on return without touching
// the store. A supplied queue is not drained here: its jobs hold their own copies and can still
// write later.
UsageStore::~UsageStore() {
    *self_ = nullptr;
    // The queued saves hold the last dictations: they run before the queue stops (the queue is
    // serial, so once an empty job has run, so has everything before it). Their results are dropped.
    if (executor_) executor_->submit([] {}).wait();
    executor_.reset();
}

std::filesystem::path UsageStore::defaultDirectory() { return appDataFolder(mainBundleIdentifier()); }

std::string UsageStore::fileName(const std::optional<std::string>& accountKey) {
    if (!accountKey || accountKey->empty()) return "usage.json";
    std::string kept;
    // Goes through whole graphemes rather than bytes, so accented letters survive: "účet_č.5"
    // loses only "_" and "." and gives "usage-účetč5.json".
    for (const auto& character : platform::text::graphemes(*accountKey)) {
        if (character == "-" || platform::text::isLetter(character) || platform::text::isNumber(character)) kept += character;
    }
    // A key such as "./:!?" keeps nothing and would otherwise give "usage-.json".
    if (kept.empty()) kept = "unknown";
    return "usage-" + kept + ".json";
}

// Each read takes a new generation number, and only the newest may apply its result. With reads 2,
// 3 and 4 in flight, the results of 2 and 3 return early and loading stays true until 4 arrives.
void UsageStore::startRead() {
    const uint64_t generation = ++loadGeneration_;
    setLoading(true);
    std::weak_ptr<UsageStore*> weak = self_;
    background_([file = file_, generation, weak, post = postToMain_] {
        ReadResult result = readSummary(file);
        post([weak, generation, result = std::move(result)]() mutable {
            auto self = weak.lock();
            if (!self || *self == nullptr) return;
            UsageStore* store = *self;
            if (store->loadGeneration_ != generation) return;
            store->applyRead(std::move(result));
        });
    });
}

// The file's summary goes in first because the assignment replaces everything held; the pending
// changes are then counted on top. Dictations go before cloud rows, whichever was queued first.
// After a failed read the changes still count in memory, but save() writes nothing.
void UsageStore::applyRead(ReadResult result) {
    if (result) {
        summary_ = std::move(*result);
        emit summaryChanged();
    } else {
        loadFailed_ = true;
        setError(std::string(loadFailedMessage));
    }
    // Taken before the lists are cleared. A read with nothing pending ends without a save, so
    // merely opening an account does not rewrite its file.
    const bool queuedAnything = !pending_.empty() || !pendingCloud_.empty();
    for (const auto& dictation : pending_) {
        summary_.add(dictation.words, dictation.seconds, dictation.date, calendar_);
    }
    for (const auto& row : pendingCloud_) {
        summary_.merge(row.dayKey, row.words, row.seconds, row.sessions);
    }
    pending_.clear();
    pendingCloud_.clear();
    if (queuedAnything) emit summaryChanged();
    setLoading(false);
    if (queuedAnything) save();
}

void UsageStore::record(int64_t words, double seconds, UsageSummary::Date date) {
    // Added directly, the dictation would be lost when applyRead() replaces the summary.
    if (isLoading_) {
        pending_.push_back({words, seconds, date});
        return;
    }
    summary_.add(words, seconds, date, calendar_);
    emit summaryChanged();
    save();
}

void UsageStore::mergeCloudRows(const std::vector<CloudRow>& rows) {
    if (rows.empty()) return;
    if (isLoading_) {
        pendingCloud_.insert(pendingCloud_.end(), rows.begin(), rows.end());
        return;
    }
    // Listeners are told after each row, but the file is written once, after the last.
    for (const auto& row : rows) {
        summary_.merge(row.dayKey, row.words, row.seconds, row.sessions);
        emit summaryChanged();
    }
    save();
}

void UsageStore::useAccount(const std::optional<std::string>& accountKey) {
    // Entries queued while the previous file was being read belong to that account, whose
    // contents never reached memory; applying them elsewhere would credit the wrong account,
    // and writing them would replace a file that was never read. They are dropped.
    const std::string key = accountKey && !accountKey->empty() ? *accountKey : "local";
    // Choosing the current account again keeps its pending changes and starts no second read.
    if (key == currentKey_) return;
    pending_.clear();
    pendingCloud_.clear();
    currentKey_ = key;
    // Built from `accountKey`, not from `key`, so the local account gets "usage.json" and not
    // "usage-local.json". Saves already queued keep the old path they copied.
    file_ = directory_ / fileName(accountKey);
    loadFailed_ = false;
    setError(std::nullopt);
    startRead();
}

void UsageStore::save() {
    if (loadFailed_) return;
    std::weak_ptr<UsageStore*> weak = self_;
    // The job takes a full copy of the summary, so each save also contains the changes of the
    // saves before it, including any that failed.
    background_([file = file_, summary = summary_, weak, post = postToMain_] {
        const bool saved = writeSummary(file, summary);
        post([weak, saved] {
            auto self = weak.lock();
            if (!self || *self == nullptr) return;
            (*self)->setError(saved ? std::nullopt : std::optional<std::string>(saveFailedMessage));
        });
    });
}

void UsageStore::setLoading(bool loading) {
    // Switching accounts during a read sets true over true, so listeners hear nothing until the
    // last read ends.
    if (isLoading_ == loading) return;
    isLoading_ = loading;
    emit isLoadingChanged();
}

void UsageStore::setError(std::optional<std::string> error) {
    if (error_ == error) return;
    error_ = std::move(error);
    emit errorChanged();
}

}  // namespace velmar

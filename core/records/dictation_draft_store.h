#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/records/dictation_draft.h"
#include "platform/concurrency/clock.h"
#include "platform/concurrency/scheduler.h"
#include "platform/files/store_file.h"

namespace velmar {

// Keeps the running transcript in "draft.json" so that a crash loses at most one interval of
// words. Writes at most once per interval; the newest draft always reaches the disk within one
// interval of the previous write. Failures are silent: a lost write is retried by the next save.
// Used on the main thread; the scheduler must run its callbacks there too. Clock and scheduler
// must outlive the store.
class DictationDraftStore {
public:
    DictationDraftStore(const std::filesystem::path& directory, double interval, const platform::Clock& clock,
                        platform::Scheduler& scheduler);
    ~DictationDraftStore();
    DictationDraftStore(const DictationDraftStore&) = delete;
    DictationDraftStore& operator=(const DictationDraftStore&) = delete;

    const std::filesystem::path& file() const { return file_.path(); }
    double interval() const { return interval_; }

    // Remembers the draft and writes it now, or once the interval since the last write is over.
    void save(const DictationDraft& draft);
    // Cancels a delayed write, forgets the pending draft and deletes the file.
    void clear();
    // The draft left on disk, if it can be read; the file is deleted in every case.
    std::optional<DictationDraft> take();

private:
    void write();

    platform::StoreFile file_;
    double interval_;
    const platform::Clock& clock_;
    platform::Scheduler& scheduler_;
    // No value: the distant past, so the first save writes at once.
    std::optional<std::chrono::steady_clock::time_point> lastWrite_;
    std::optional<DictationDraft> pending_;
    std::optional<platform::TimerHandle> flush_;
    // The delayed write holds this weakly and does nothing once the store is gone.
    std::shared_ptr<DictationDraftStore*> self_;
};

}  // namespace velmar

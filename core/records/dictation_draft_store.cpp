/*
 * Limits how often a running transcript is written to disk. A save replaces the pending draft and
 * either writes at once or leaves one timer to do it; both ways end in `write()`, which empties
 * the pending slot and stamps the time the next delay is counted from.
 */
#include "core/records/dictation_draft_store.h"

#include <nlohmann/json.hpp>


namespace velmar {

DictationDraftStore::DictationDraftStore(const std::filesystem::path& directory, double interval,
                                         const platform::Clock& clock, platform::Scheduler& scheduler)
    : file_(directory / "draft.json"),
      interval_(interval),
      clock_(clock),
      scheduler_(scheduler),
      self_(std::make_shared<DictationDraftStore*>(this)) {}

DictationDraftStore::~DictationDraftStore() {
    // A draft still pending is dropped here, not written; the file keeps the last one written.
    if (flush_) flush_->cancel();
}

void DictationDraftStore::save(const DictationDraft& draft) {
    pending_ = draft;
    double remaining = 0;
    if (lastWrite_) {
        const std::chrono::duration<double> elapsed = clock_.monotonicNow() - *lastWrite_;
        // With an interval of 1.0 and a write 0.2 s ago, 0.8 s remain.
        remaining = interval_ - elapsed.count();
    }
    if (remaining <= 0) {
        write();
        return;
    }
    if (flush_) return;  // the scheduled write takes the newest pending draft
    std::weak_ptr<DictationDraftStore*> weak = self_;
    flush_ = scheduler_.schedule(platform::durationFromSeconds(remaining), [weak] {
        auto self = weak.lock();
        if (!self) return;
        DictationDraftStore& store = **self;
        // Emptied first: while `flush_` is set, `save` schedules nothing.
        store.flush_.reset();
        store.write();
    });
}

void DictationDraftStore::write() {
    if (!pending_) return;
    const DictationDraft draft = std::move(*pending_);
    // Moving out leaves the optional engaged, so it must be emptied explicitly.
    pending_.reset();
    // Stamped before the attempt: a failed write waits for the next save.
    lastWrite_ = clock_.monotonicNow();
    std::string bytes;
    try {
        bytes = nlohmann::json(draft).dump();
    } catch (const nlohmann::json::exception&) {
        return;  // text that is no UTF-8
    }
    try {
        file_.write(bytes);
    } catch (const std::exception&) {
        // A lost write is retried by the next save.
    }
}

void DictationDraftStore::clear() {
    if (flush_) flush_->cancel();
    flush_.reset();
    pending_.reset();
    file_.remove();
}

std::optional<DictationDraft> DictationDraftStore::take() {
    std::optional<DictationDraft> draft;
    try {
        draft = file_.readJson().get<DictationDraft>();
    } catch (const std::exception&) {
        draft.reset();
    }
    // Runs after the read, because it deletes the file.
    clear();
    return draft;
}

}  // namespace velmar

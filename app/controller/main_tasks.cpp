/*
 * Runs blocking work on threads that are joined once finished, and keeps each main-thread task's
 * coroutine frame until a turn when it can be destroyed. A task moves from the live list to the
 * graveyard when it ends or is cancelled, and posted work then removes it there.
 */
#include "app/controller/main_tasks.h"

#include <algorithm>

namespace velmar {

WorkerSet::~WorkerSet() {
    std::list<std::unique_ptr<Worker>> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // Joined without the mutex, so a worker that needs it cannot block the join.
    for (auto& worker : workers) {
        if (worker->thread.joinable()) {
            worker->thread.join();
        }
    }
}

void WorkerSet::reapLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if ((*it)->done.load()) {
            (*it)->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void WorkerSet::spawn(std::function<void()> work) {
    std::lock_guard lock(mutex_);
    reapLocked();
    auto worker = std::make_unique<Worker>();
    // The thread keeps a plain pointer: the Worker stays at its heap address when the unique_ptr
    // moves, and is freed after the join.
    Worker* raw = worker.get();
    raw->thread = std::thread([raw, work = std::move(work)] {
        work();
        raw->done.store(true);
    });
    workers_.push_back(std::move(worker));
}

std::size_t WorkerSet::liveCount() {
    std::lock_guard lock(mutex_);
    reapLocked();
    return workers_.size();
}

MainTasks::~MainTasks() {
    // Frames first, so that every wait they are in requests its stop before the workers join.
    for (auto& entry : live_) {
        entry->stop.request_stop();
        entry->task.reset();
    }
    live_.clear();
    graveyard_->clear();
}

MainTasks::Handle MainTasks::start(Body body) {
    auto entry = std::make_shared<Entry>();
    // Listed before it starts, because a body without a wait ends inside this call and release()
    // must find it.
    live_.push_back(entry);
    entry->task.emplace(body(entry->stop.get_token()));
    std::weak_ptr<Entry> weak = entry;
    entry->task->start([this, weak](platform::TaskResult<void>) {
        if (auto done = weak.lock()) {
            done->ended = true;
            release(done);
        }
    });
    return Handle(this, weak);
}

void MainTasks::release(const std::shared_ptr<Entry>& entry) {
    auto it = std::find(live_.begin(), live_.end(), entry);
    // A cancelled task may still finish later; it must not enter the graveyard twice.
    if (it == live_.end()) {
        return;
    }
    live_.erase(it);
    // The frame may be the one running this code: it goes on a later turn.
    graveyard_->push_back(entry);
    mainQueue_.post([graveyard = std::weak_ptr(graveyard_), entry = std::weak_ptr(entry)] {
        auto list = graveyard.lock();
        auto dead = entry.lock();
        if (!list || !dead) {
            return;
        }
        list->remove(dead);
    });
}

void MainTasks::Handle::cancel() {
    auto entry = entry_.lock();
    if (!entry || !owner_ || entry->ended) {
        return;
    }
    entry->stop.request_stop();
    entry->ended = true;
    owner_->release(entry);
}

bool MainTasks::Handle::isRunning() const {
    auto entry = entry_.lock();
    return entry && !entry->ended;
}

// Becomes false again once the entry is destroyed.
bool MainTasks::Handle::isCancelled() const {
    auto entry = entry_.lock();
    return entry && entry->stop.stop_requested();
}

}  // namespace velmar

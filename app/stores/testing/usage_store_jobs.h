#pragma once

// Header-only: the library glob takes every .cpp.

#include <deque>
#include <utility>

#include "app/stores/usage_store.h"

namespace velmar::storestest {

// The usage store's file work and its hops to the main thread, held until the test runs them.
class UsageStoreJobs {
public:
    UsageStore::Background background() {
        return [this](UsageStore::Job job) { jobs_.push_back(std::move(job)); };
    }
    UsageStore::PostToMain main() {
        return [this](UsageStore::Job job) { jobs_.push_back(std::move(job)); };
    }
    // Runs every job, those queued while running included, in order.
    void runAll() {
        while (!jobs_.empty()) {
            auto job = std::move(jobs_.front());
            jobs_.pop_front();
            job();
        }
    }

private:
    std::deque<UsageStore::Job> jobs_;
};

}  // namespace velmar::storestest

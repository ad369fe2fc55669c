/*
 * Keeps an account's weekly overviews, word counts and overview scope in step with the service. A
 * request made by a caller checks the client and session, copies the session and starts a
 * coroutine, which awaits the client call, keeps any exception and applies the outcome through
 * ifSameUser. The setters replace a whole value and then emit its signal. The scope "all" opens
 * two paths that run unasked, a pass over past weeks and a nudge after a dictation, and both end
 * in loadWeeklyOverview. Records per user in the defaults keep those paths from asking for a week
 * too often. Errors share one map, keyed by week or by "scope", "counts" and "delete".
 */
#include <algorithm>

#include "app/account/account_controller.h"
#include "core/wire/tavrin_error.h"

namespace velmar {

namespace {

// The type behind an exception_ptr shows only when it is rethrown. A null pointer and an exception
// of another type both fall through to false.
bool isTransportError(std::exception_ptr error) {
    try {
        // Rethrowing a null exception_ptr is undefined, hence the test first.
        if (error) std::rethrow_exception(error);
    } catch (const TavrinError& failure) {
        return failure.isTransport();
    } catch (...) {
    }
    return false;
}

// An empty outer optional means the scope is not loaded yet, an empty inner one that it is loaded
// and none is chosen. Both give false, and the order of the tests protects the two dereferences.
bool isAll(const std::optional<std::optional<std::string>>& scope) { return scope && *scope && **scope == "all"; }

// A stored value of another shape (or with one member of another kind) reads as empty.
template <class T>
std::map<std::string, T> storedMap(const UserDefaults& defaults, const std::string& key) {
    const std::optional<nlohmann::json> stored = defaults.value(key);
    if (!stored || !stored->is_object()) return {};
    std::map<std::string, T> out;
    for (const auto& [week, value] : stored->items()) {
        // The kind is checked before get<T>, which would throw on a mismatch. One wrong value
        // discards the whole map: {"2026-10-19": "2026-10-26", "2026-10-12": 1} read as strings
        // gives no entries, not one.
        if constexpr (std::is_same_v<T, bool>) {
            if (!value.is_boolean()) return {};
        } else {
            if (!value.is_string()) return {};
        }
        out.emplace(week, value.template get<T>());
    }
    return out;
}

}  // namespace

// MARK: published state

void AccountController::setOverviews(std::map<std::string, WeeklyOverview> overviews) {
    // The new value is in place before the signal goes out, so a directly connected slot reads the
    // new state. The signal is emitted even when nothing differs; the setters below work the same
    // way.
    overviews_ = std::move(overviews);
    emit overviewsChanged();
}

void AccountController::setOverviewBusyWeeks(std::set<std::string> weeks) {
    overviewBusyWeeks_ = std::move(weeks);
    emit overviewBusyWeeksChanged();
}

void AccountController::setOverviewErrors(std::map<std::string, std::string> errors) {
    overviewErrors_ = std::move(errors);
    emit overviewErrorsChanged();
}

void AccountController::setWeekWordCounts(std::map<std::string, WeekWordCount> counts) {
    weekWordCounts_ = std::move(counts);
    emit weekWordCountsChanged();
}

// A plain optional string passed here is wrapped, so passing "no scope" still marks the scope as
// loaded.
void AccountController::publishOverviewScope(std::optional<std::optional<std::string>> scope) {
    overviewScope_ = std::move(scope);
    emit overviewScopeChanged();
}

void AccountController::setOverviewScopeBusy(bool busy) {
    overviewScopeBusy_ = busy;
    emit overviewScopeBusyChanged();
}

void AccountController::setOverviewError(const std::string& key, std::optional<std::string> text) {
    // The change is made on a copy and published through the setter, so no edit goes by without
    // its signal. No text removes the key, and removing an absent key does no harm.
    auto errors = overviewErrors_;
    if (text) {
        errors[key] = std::move(*text);
    } else {
        errors.erase(key);
    }
    setOverviewErrors(std::move(errors));
}

void AccountController::markOverviewBusy(const std::string& weekStart, bool busy) {
    // Busy weeks are a set, not a counter: one call with false frees the week. That is enough
    // because loadWeeklyOverview refuses a week that is already busy.
    auto weeks = overviewBusyWeeks_;
    if (busy) {
        weeks.insert(weekStart);
    } else {
        weeks.erase(weekStart);
    }
    setOverviewBusyWeeks(std::move(weeks));
}

void AccountController::mergeWeekWordCounts(const std::vector<WeekWordCount>& counts) {
    auto merged = weekWordCounts_;
    // Each count goes under the week it names itself, replacing the one held. Weeks absent from
    // the answer keep their counts.
    for (const WeekWordCount& count : counts) merged.insert_or_assign(count.weekStart, count);
    setWeekWordCounts(std::move(merged));
}

std::string AccountController::weekKey(std::chrono::system_clock::time_point date) const {
    // The day is taken in weekTimeZone_, not UTC: Sunday 23:30 UTC is already Monday in Prague in
    // winter. The result is the day of the given instant, so a caller that wants a week passes its
    // Monday.
    return WeeklyOverview::dayString(date, weekTimeZone_);
}

std::map<std::string, std::string> AccountController::autoTriedWeeks() const {
    if (!session_) return {};
    // The user ID is part of the key, so accounts on one machine keep separate records.
    return storedMap<std::string>(services_.defaults, std::string(overviewAutoTriedKey) + session_->userID);
}

std::map<std::string, bool> AccountController::nudgedWeeks() const {
    if (!session_) return {};
    return storedMap<bool>(services_.defaults, std::string(overviewNudgedKey) + session_->userID);
}

// MARK: the scope

void AccountController::loadOverviewScope() {
    // Loading and saving the scope share one busy flag. A call that arrives while either runs is
    // dropped, not queued.
    if (!client_ || !session_ || overviewScopeBusy_) return;
    setOverviewScopeBusy(true);
    // The session is copied because session_ may belong to another account by the time the answer
    // comes. The copy is what ifSameUser compares.
    start([this, started = *session_](std::stop_token stop) { return runLoadOverviewScope(started, std::move(stop)); });
}

platform::Task<void> AccountController::runLoadOverviewScope(AuthSession started, std::stop_token stop) {
    std::exception_ptr failure;
    std::optional<std::string> scope;
    try {
        auto call = callClient<std::optional<std::string>>(
            [](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                return client.overviewScope(session, stop);
            });
        scope = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stopped task returns before it touches any member.
    if (stop.stop_requested()) co_return;
    // Results of an account that is no longer signed in here are dropped.
    ifSameUser(started, [&] {
        // A successful read leaves an earlier "scope" error standing; a successful save clears it.
        if (failure) {
            setOverviewError("scope", localizedDescription(failure));
        } else {
            publishOverviewScope(scope);
        }
    });
    // Outside ifSameUser on purpose: if a dropped result left the flag set, later loads and saves
    // of the scope would be refused.
    setOverviewScopeBusy(false);
}

void AccountController::setOverviewScope(const std::optional<std::string>& scope) {
    if (!client_ || !session_ || overviewScopeBusy_) return;
    setOverviewScopeBusy(true);
    start([this, started = *session_, scope](std::stop_token stop) {
        return runSetOverviewScope(started, scope, std::move(stop));
    });
}

platform::Task<void> AccountController::runSetOverviewScope(AuthSession started, std::optional<std::string> scope,
                                                            std::stop_token stop) {
    std::exception_ptr failure;
    try {
        auto call = callClient<void>(
            [scope](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                client.setOverviewScope(session, scope, stop);
            });
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    ifSameUser(started, [&] {
        if (failure) {
            setOverviewError("scope", localizedDescription(failure));
            return;
        }
        // Published before the pass is started, since the pass decides on overviewScope_ and not
        // on this argument. A failed save returned above and leaves the old scope published.
        publishOverviewScope(scope);
        setOverviewError("scope", std::nullopt);
        if (scope == "all") autoGenerateWeeklyOverviews();
    });
    setOverviewScopeBusy(false);
}

// MARK: word counts, one week's overview, deletion

void AccountController::loadWeeklyWordCounts(const std::vector<std::string>& weeks) {
    // There is no busy mark here, so several loads may overlap; each merges its own weeks into the
    // shared map.
    if (!client_ || !session_) return;
    start([this, started = *session_, weeks](std::stop_token stop) {
        return runLoadWeeklyWordCounts(started, weeks, std::move(stop));
    });
}

platform::Task<void> AccountController::runLoadWeeklyWordCounts(AuthSession started, std::vector<std::string> weeks,
                                                                std::stop_token stop) {
    std::exception_ptr failure;
    std::vector<WeekWordCount> counts;
    try {
        auto call = callClient<std::vector<WeekWordCount>>(
            [weeks](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                return client.weeklyWordCounts(session, weeks, stop);
            });
        counts = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    ifSameUser(started, [&] {
        if (failure) {
            setOverviewError("counts", localizedDescription(failure));
        } else {
            mergeWeekWordCounts(counts);
        }
    });
}

void AccountController::loadWeeklyOverview(const std::string& weekStart, bool force,
                                           const std::optional<std::vector<std::string>>& ids) {
    // A busy week refuses a second load, forced or not, while other weeks may load beside it.
    if (!client_ || !session_ || overviewBusyWeeks_.contains(weekStart)) return;
    // A forced load clears the old message at once; an unforced one leaves it until a result
    // arrives.
    if (force) setOverviewError(weekStart, std::nullopt);
    // Marked before the task starts, so a second call right after this one already finds the week
    // busy.
    markOverviewBusy(weekStart, true);
    start([this, started = *session_, weekStart, force, ids](std::stop_token stop) {
        return runLoadWeeklyOverview(started, weekStart, force, ids, std::move(stop));
    });
}

platform::Task<void> AccountController::runLoadWeeklyOverview(AuthSession started, std::string weekStart, bool force,
                                                              std::optional<std::vector<std::string>> ids,
                                                              std::stop_token stop) {
    std::exception_ptr failure;
    std::optional<WeeklyOverview> overview;
    try {
        auto call = callClient<WeeklyOverview>(
            [weekStart, force, ids](const SupabaseAccountClient& client, const AuthSession& session,
                                    std::stop_token stop) {
                return client.weeklyOverview(session, weekStart, force, ids, stop);
            });
        overview = co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    ifSameUser(started, [&] {
        if (failure) {
            // A time-out is usual for a long generation, which the service finishes anyway.
            setOverviewError(weekStart, isTransportError(failure) ? std::string(overviewSlowMessage)
                                                                  : localizedDescription(failure));
            return;
        }
        auto overviews = overviews_;
        // The dereference holds because without a failure the await has assigned the overview.
        overviews.insert_or_assign(weekStart, *overview);
        setOverviews(std::move(overviews));
        setOverviewError(weekStart, std::nullopt);
        // The optionals are tested, not the numbers, so a reported zero still counts. With words
        // 9000 and wordsUsed 8100 the week gets 9000; with neither, the count already held stays.
        if (const auto words = overview->words ? overview->words : overview->wordsUsed) {
            const std::int64_t entries = overview->entriesTotal.value_or(overview->entriesUsed.value_or(0));
            mergeWeekWordCounts({WeekWordCount{weekStart, *words, entries}});
        }
    });
    // Also reached when the result was dropped, or the week could not be loaded again.
    markOverviewBusy(weekStart, false);
}

// Without a week all overviews are deleted, and a failure is then kept under "delete". The word
// counts stay as they are in both cases.
void AccountController::deleteWeeklyOverview(const std::optional<std::string>& weekStart) {
    if (!client_ || !session_) return;
    start([this, started = *session_, weekStart](std::stop_token stop) {
        return runDeleteWeeklyOverview(started, weekStart, std::move(stop));
    });
}

platform::Task<void> AccountController::runDeleteWeeklyOverview(AuthSession started,
                                                                std::optional<std::string> weekStart,
                                                                std::stop_token stop) {
    std::exception_ptr failure;
    try {
        auto call = callClient<void>(
            [weekStart](const SupabaseAccountClient& client, const AuthSession& session, std::stop_token stop) {
                client.deleteWeeklyOverview(session, weekStart, stop);
            });
        co_await std::move(call);
    } catch (...) {
        failure = std::current_exception();
    }
    if (stop.stop_requested()) co_return;
    ifSameUser(started, [&] {
        if (failure) {
            setOverviewError(weekStart.value_or("delete"), localizedDescription(failure));
            return;
        }
        if (!weekStart) {
            setOverviews({});
        } else if (overviews_.contains(*weekStart)) {
            // Reached only for a week held here, so deleting an unknown week emits no signal.
            auto overviews = overviews_;
            overviews.erase(*weekStart);
            setOverviews(std::move(overviews));
        }
    });
}

// MARK: automatic generation

void AccountController::autoGenerateWeeklyOverviews() {
    if (!client_ || !session_) return;
    start([this, started = *session_](std::stop_token stop) {
        return runAutoGenerateWeeklyOverviews(started, std::move(stop));
    });
}

// Works in stages: renew the session, learn the scope, refresh the counts, then choose weeks.
// After each await the members may have changed, so ended() is asked again before they are used.
platform::Task<void> AccountController::runAutoGenerateWeeklyOverviews(AuthSession started, std::stop_token stop) {
    // The pass ends when the account it began for is no longer the one signed in.
    const auto ended = [&] { return stop.stop_requested() || !session_ || session_->userID != started.userID; };
    AuthSession session;
    try {
        auto renewal = validSession();
        session = co_await std::move(renewal);
    } catch (...) {
        // Without a valid session the pass ends quietly, as nobody asked for it.
        co_return;
    }
    if (ended()) co_return;

    if (!overviewScope_) {
        std::optional<std::string> scope;
        try {
            // The closure owns copies of the client and session, so the worker does not read the
            // controller's members.
            auto call = onWorker([client = *client_, session](std::stop_token stop) {
                return client.overviewScope(session, stop);
            });
            scope = co_await call;
        } catch (...) {
            scope.reset();
        }
        // A scope may have been saved during the await. It is tested again below so that this
        // older reading does not replace it.
        if (ended()) co_return;
        // A failed read counts as no scope, without a message: nothing is generated unasked.
        if (!overviewScope_) publishOverviewScope(scope);
    }
    if (!isAll(overviewScope_)) co_return;

    // One reading of the clock, so that the weeks and "today" agree around midnight.
    const auto today = now();
    std::vector<std::string> weeks;
    // Three weeks, the newest first and the current one included, so its count is refreshed
    // although the loop below skips it.
    for (const auto monday : WeeklyOverview::mondays(3, today, weekTimeZone_)) weeks.push_back(weekKey(monday));

    std::vector<WeekWordCount> counts;
    bool counted = true;
    try {
        auto call = onWorker([client = *client_, session, weeks](std::stop_token stop) {
            return client.weeklyWordCounts(session, weeks, stop);
        });
        counts = co_await call;
    } catch (...) {
        // The counts already held decide.
        counted = false;
    }
    if (ended()) co_return;
    if (counted) mergeWeekWordCounts(counts);

    const std::string day = weekKey(today);
    const std::string currentWeek = weekKey(WeeklyOverview::monday(today, weekTimeZone_));
    auto tried = autoTriedWeeks();
    for (const std::string& week : weeks) {
        // The current week is still growing; maybeNudgeWeeklyOverview takes care of it.
        if (week == currentWeek) continue;
        const auto overview = overviews_.find(week);
        // Only a missing overview or a draft goes on. One without a status is not a draft and
        // stays.
        if (overview != overviews_.end() && overview->second.status != std::optional<std::string>("draft")) continue;
        const auto count = weekWordCounts_.find(week);
        // A week without a known count is skipped like one with too few words.
        if (count == weekWordCounts_.end() || count->second.words < overviewWordsNeeded) continue;
        if (const auto last = tried.find(week); last != tried.end() && last->second == day) continue;
        // Noted before the outcome is known, so a failed attempt also counts for this day. On 26
        // October the week 2026-10-19 is stored with "2026-10-26" and may be tried again on the
        // 27th.
        tried[week] = day;
        loadWeeklyOverview(week, false, std::nullopt);
    }
    // Written once after the loop, with the entries of earlier weeks still in the map.
    services_.defaults.setValue(std::string(overviewAutoTriedKey) + session.userID, nlohmann::json(tried));
}

// MARK: after a dictation

void AccountController::maybeNudgeWeeklyOverview(long weekWords) {
    if (!client_ || !session_) return;
    // A scope that is not loaded yet also ends here; the nudge does not fetch it.
    if (!isAll(overviewScope_)) return;
    if (weekWords < overviewWordsNeeded) return;
    const std::string week = weekKey(WeeklyOverview::monday(now(), weekTimeZone_));
    // An earlier error blocks the nudge too, so dictations do not repeat a failing request.
    if (overviews_.contains(week) || overviewBusyWeeks_.contains(week) || overviewErrors_.contains(week)) return;
    auto nudged = nudgedWeeks();
    if (const auto done = nudged.find(week); done != nudged.end() && done->second) return;
    // Stored before the load starts: the week counts as nudged even if the load fails.
    nudged[week] = true;
    services_.defaults.setValue(std::string(overviewNudgedKey) + session_->userID, nlohmann::json(nudged));
    loadWeeklyOverview(week, false, std::nullopt);
}

}  // namespace velmar

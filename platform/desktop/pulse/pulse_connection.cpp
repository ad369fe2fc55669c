/*
 * Keeps one PulseAudio context connected on demand and turns libpulse's callbacks into blocking
 * calls. A request takes a Lock and asks it for the context, which connects first when none is
 * ready; then it starts an operation and waits, while callbacks on the loop's thread record the
 * result and signal the waiter. The context and the subscribers are shared between threads under
 * the loop's lock. Subscribers outlast a context: a new one is subscribed to the union of their
 * masks before it is handed out.
 */
#include "platform/desktop/pulse/pulse_connection.h"

#include <pulse/pulseaudio.h>

#include <stdexcept>
#include <vector>

namespace platform {
namespace {

bool isDead(pa_context_state_t state) {
    return state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED;
}

// Lives on the stack of waitUntil, which must free the timer before it returns.
struct Alarm {
    pa_threaded_mainloop* loop;
    bool rang = false;
};

void ring(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* alarm = static_cast<Alarm*>(userdata);
    // The flag is set before the signal, so the woken waiter finds it when it checks its
    // conditions again.
    alarm->rang = true;
    pa_threaded_mainloop_signal(alarm->loop, 0);
}

}  // namespace

PulseConnection::PulseConnection(std::string clientName, std::optional<std::string> server,
                                 std::chrono::milliseconds timeout)
    : clientName_(std::move(clientName)), server_(std::move(server)), timeout_(timeout) {
    loop_ = pa_threaded_mainloop_new();
    if (!loop_) {
        throw std::runtime_error("PulseAudio main loop cannot be created");
    }
    if (pa_threaded_mainloop_start(loop_) < 0) {
        // A destructor does not run for an object whose constructor threw, so the loop is freed
        // here.
        pa_threaded_mainloop_free(loop_);
        throw std::runtime_error("PulseAudio main loop cannot be started");
    }
}

PulseConnection::~PulseConnection() {
    pa_threaded_mainloop_lock(loop_);
    dropContextLocked();
    // Stopping joins the loop's thread, which itself takes the lock to dispatch events; stopping
    // with the lock held would deadlock.
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

// The zero means that the callback does not wait for a waiter to take note; it goes on at once.
void PulseConnection::signal() { pa_threaded_mainloop_signal(loop_, 0); }

void PulseConnection::dropContextLocked() {
    if (!context_) {
        return;
    }
    // Callbacks go first: disconnecting changes the context's state, which would otherwise call
    // back into this object, possibly during its destruction.
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
}

pa_context* PulseConnection::connectLocked() {
    if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY) {
        return context_;
    }
    // A context that has failed or terminated cannot be connected again, so a new one takes its
    // place.
    dropContextLocked();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), clientName_.c_str());
    if (!context_) {
        return nullptr;
    }
    pa_context_set_state_callback(context_, &PulseConnection::onContextState, this);
    pa_context_set_subscribe_callback(
        context_,
        [](pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
            onEvent(context, static_cast<int>(type), index, userdata);
        },
        this);
    if (pa_context_connect(context_, server_ ? server_->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        dropContextLocked();
        return nullptr;
    }
    // The caller already holds the lock; adopting it lets the wait release it without this helper
    // unlocking it at the end.
    Lock lock(*this, Lock::Adopt{});
    pa_context* context = context_;
    bool ready = lock.waitUntil([context] { return pa_context_get_state(context) == PA_CONTEXT_READY; },
                                deadline());
    // A connected context that could not take over the subscriptions counts as a failure too:
    // keeping it would leave the subscribers without events, while dropping it makes the next
    // request try again.
    if (!ready || !subscribeLocked(context_)) {
        dropContextLocked();
        return nullptr;
    }
    return context_;
}

// Each subscription call replaces the mask the server had, so it has to cover all subscribers
// together: masks 0x02 and 0x80 give 0x82.
std::uint32_t PulseConnection::subscribedMaskLocked() const {
    std::uint32_t mask = 0;
    for (const auto& [id, subscriber] : subscribers_) {
        mask |= subscriber.mask;
    }
    return mask;
}

bool PulseConnection::subscribeLocked(pa_context* context) {
    std::uint32_t mask = subscribedMaskLocked();
    // A new context delivers no events until it is asked to, so without subscribers there is
    // nothing to send.
    if (mask == 0) {
        return true;
    }
    // The callback writes into this local, which is sound because await returns only after the
    // callback has run or the operation has been cancelled.
    struct Result {
        PulseConnection* connection;
        bool finished = false;
        bool success = false;
    } result{this};
    pa_operation* operation = pa_context_subscribe(
        context, static_cast<pa_subscription_mask_t>(mask),
        [](pa_context*, int success, void* userdata) {
            auto* r = static_cast<Result*>(userdata);
            r->success = success != 0;
            r->finished = true;
            r->connection->signal();
        },
        &result);
    Lock lock(*this, Lock::Adopt{});
    return lock.await(operation, result.finished, deadline()) && result.success;
}

void PulseConnection::onContextState(pa_context*, void* userdata) {
    static_cast<PulseConnection*>(userdata)->signal();
}

void PulseConnection::onEvent(pa_context*, int eventType, std::uint32_t index, void* userdata) {
    auto* self = static_cast<PulseConnection*>(userdata);
    // The event packs facility and type into one number. The facility is a bit position in the
    // mask: a source event has facility 1 and matches mask bit 1u << 1 = 2, a server event has 7
    // and matches 0x80.
    auto facility = static_cast<std::uint32_t>(eventType) & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // The handlers are gathered before any is called, so one that changes the subscribers cannot
    // upset the iteration, and the shared pointers keep each handler alive until it has returned.
    std::vector<std::shared_ptr<const EventHandler>> handlers;
    for (const auto& [id, subscriber] : self->subscribers_) {
        if (subscriber.mask & (1u << facility)) {
            handlers.push_back(subscriber.handler);
        }
    }
    for (const auto& handler : handlers) {
        (*handler)(static_cast<std::uint32_t>(eventType), index);
    }
}

std::optional<int> PulseConnection::addSubscriber(std::uint32_t mask, EventHandler handler) {
    Lock lock(*this);
    pa_context* context = lock.context();
    if (!context) {
        return std::nullopt;
    }
    int id = nextSubscriber_++;
    subscribers_[id] = Subscriber{mask, std::make_shared<const EventHandler>(std::move(handler))};
    // The subscriber is already in the map, so the new mask includes it; on failure it is taken
    // out again and its id is not reused.
    if (!subscribeLocked(context)) {
        subscribers_.erase(id);
        return std::nullopt;
    }
    return id;
}

void PulseConnection::removeSubscriber(int id) {
    Lock lock(*this);
    if (subscribers_.erase(id) == 0) {
        return;
    }
    // A lost connection is not made again just to unsubscribe; the next context takes its mask
    // from the map, where this subscriber is gone.
    if (pa_context* context = lock.liveContext()) {
        // Nobody waits for the answer: fewer events than asked for do no harm meanwhile.
        if (pa_operation* operation = pa_context_subscribe(
                context, static_cast<pa_subscription_mask_t>(subscribedMaskLocked()), nullptr, nullptr)) {
            pa_operation_unref(operation);
        }
    }
}

PulseConnection::Lock::Lock(PulseConnection& connection) : connection_(connection), owns_(true) {
    pa_threaded_mainloop_lock(connection_.loop_);
}

PulseConnection::Lock::Lock(PulseConnection& connection, Adopt) : connection_(connection), owns_(false) {}

PulseConnection::Lock::~Lock() {
    if (owns_) {
        pa_threaded_mainloop_unlock(connection_.loop_);
    }
}

pa_context* PulseConnection::Lock::context() { return connection_.connectLocked(); }

pa_context* PulseConnection::Lock::liveContext() {
    pa_context* context = connection_.context_;
    return context && pa_context_get_state(context) == PA_CONTEXT_READY ? context : nullptr;
}

bool PulseConnection::Lock::waitUntil(const std::function<bool()>& done,
                                      std::chrono::steady_clock::time_point deadline) {
    // The deadline is on the steady clock but the timer takes wall-clock time, so the time left is
    // measured here and added to the current wall-clock time below.
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (done()) {
        return true;
    }
    // With the deadline already passed, the check above was the one chance: a condition that holds
    // still counts as success.
    if (left.count() <= 0) {
        return false;
    }
    Alarm alarm{connection_.loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(connection_.loop_);
    struct timeval when;
    pa_gettimeofday(&when);
    pa_timeval_add(&when, static_cast<pa_usec_t>(left.count()));
    pa_time_event* event = api->time_new(api, &when, &ring, &alarm);
    bool result = false;
    while (true) {
        // Checked before the alarm and the context's state, so an answer that arrives together
        // with the deadline still counts. The loop is needed because a signal wakes waiters of
        // other requests too.
        if (done()) {
            result = true;
            break;
        }
        if (alarm.rang || !connection_.context_ || isDead(pa_context_get_state(connection_.context_))) {
            break;
        }
        pa_threaded_mainloop_wait(connection_.loop_);
    }
    // The timer points at the local alarm and must be gone before this frame is.
    api->time_free(event);
    return result;
}

bool PulseConnection::Lock::await(pa_operation* operation, const bool& finished,
                                  std::chrono::steady_clock::time_point deadline) {
    if (!operation) {
        return false;
    }
    bool ok = waitUntil([&finished] { return finished; }, deadline);
    if (!ok) {
        // Without the cancellation a late answer would write through the caller's reference to a
        // local that no longer exists.
        pa_operation_cancel(operation);
    }
    pa_operation_unref(operation);
    return ok;
}

}  // namespace platform

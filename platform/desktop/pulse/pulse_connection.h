#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct pa_context;
struct pa_operation;
struct pa_threaded_mainloop;

namespace platform {

// One client connection to the sound server, driven by a PulseAudio threaded main loop of its
// own. Reads are synchronous: the caller waits (releasing the loop's lock) until the answer has
// come or the deadline has passed, so a server that does not answer costs at most `timeout`.
// A connection that was lost is made again at the next request. Safe to use from any thread
// except the loop's own (its callbacks, which must only hand work on).
class PulseConnection {
public:
    static constexpr std::chrono::milliseconds defaultTimeout{2000};

    // Without `server` the client library's usual lookup applies (PULSE_SERVER, the user's
    // socket). A server is never spawned.
    explicit PulseConnection(std::string clientName, std::optional<std::string> server = std::nullopt,
                             std::chrono::milliseconds timeout = defaultTimeout);
    ~PulseConnection();
    PulseConnection(const PulseConnection&) = delete;
    PulseConnection& operator=(const PulseConnection&) = delete;

    std::chrono::milliseconds timeout() const { return timeout_; }

    // Holds the loop's lock; every libpulse call on context() and its streams needs it.
    class Lock {
    public:
        explicit Lock(PulseConnection& connection);
        // For code that already holds the lock (the loop's callbacks, nested helpers).
        struct Adopt {};
        Lock(PulseConnection& connection, Adopt);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Connects when there is no live context; null when the server does not answer.
        pa_context* context();
        // The context only when it is connected right now; never connects.
        pa_context* liveContext();

        // Waits, releasing the lock meanwhile, until `done` holds, the context dies or the
        // deadline passes; true when `done` holds. Callbacks wake it with signal().
        bool waitUntil(const std::function<bool()>& done, std::chrono::steady_clock::time_point deadline);

        // Starts an operation whose callback sets `finished` and calls signal(), and waits for
        // it until the deadline. An operation that did not finish is cancelled, so its callback
        // never runs afterwards. False when the operation could not start or did not finish.
        bool await(pa_operation* operation, const bool& finished, std::chrono::steady_clock::time_point deadline);

    private:
        PulseConnection& connection_;
        bool owns_;
    };

    // Wakes the waiters; for callbacks on the loop's thread.
    void signal();

    // Server events (a pa_subscription_event_type_t facility and type) for `mask`, delivered on
    // the loop's thread; the subscription is made again with every new context. Returns an id
    // for removeSubscriber, or nothing when the server does not answer.
    using EventHandler = std::function<void(std::uint32_t eventType, std::uint32_t index)>;
    std::optional<int> addSubscriber(std::uint32_t mask, EventHandler handler);
    void removeSubscriber(int id);

    // The deadline of a request started now.
    std::chrono::steady_clock::time_point deadline() const { return std::chrono::steady_clock::now() + timeout_; }

private:
    struct Subscriber {
        std::uint32_t mask;
        std::shared_ptr<const EventHandler> handler;
    };

    pa_context* connectLocked();
    void dropContextLocked();
    bool subscribeLocked(pa_context* context);
    std::uint32_t subscribedMaskLocked() const;
    static void onContextState(pa_context* context, void* userdata);
    static void onEvent(pa_context* context, int eventType, std::uint32_t index, void* userdata);

    const std::string clientName_;
    const std::optional<std::string> server_;
    const std::chrono::milliseconds timeout_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;  // guarded by the loop's lock
    std::map<int, Subscriber> subscribers_;  // guarded by the loop's lock
    int nextSubscriber_ = 1;
};

}  // namespace platform

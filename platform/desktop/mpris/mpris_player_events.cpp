#include "platform/desktop/mpris/mpris_player_events.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/desktop/dbus/dbus_bus_client.h"
#include "platform/desktop/mpris/mpris_media_players.h"
#include "platform/log/logger.h"

namespace platform {
namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "media");
    return logger;
}

constexpr const char* dbusName = "org.freedesktop.DBus";
constexpr const char* busPath = "/org/freedesktop/DBus";
constexpr const char* objectPath = "/org/mpris/MediaPlayer2";
constexpr const char* playerInterface = "org.mpris.MediaPlayer2.Player";
constexpr std::chrono::milliseconds callTimeout{1000};

struct VariantRef {
    explicit VariantRef(GVariant* value) : value(value) {}
    ~VariantRef() {
        if (value) g_variant_unref(value);
    }
    VariantRef(const VariantRef&) = delete;
    VariantRef& operator=(const VariantRef&) = delete;
    GVariant* value;
};

std::optional<std::string> textOf(GVariant* value) {
    if (!value) return std::nullopt;
    if (!g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) && !g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH))
        return std::nullopt;
    return std::string(g_variant_get_string(value, nullptr));
}

// What the listener knows of one player, as its current owner sent it.
struct Known {
    std::string busName;
    std::string owner;  // unique name; empty while nobody owns the player's name
    bool haveStatus = false;
    bool haveMetadata = false;
    MprisPlayerUpdate state;

    void forget() {
        haveStatus = haveMetadata = false;
        std::string player = std::move(state.player);
        state = MprisPlayerUpdate();
        state.player = std::move(player);
    }

    void takeStatus(GVariant* value) {
        haveStatus = true;
        state.playbackStatus =
            value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ? textOf(value) : std::nullopt;
    }

    void takeMetadata(GVariant* value) {
        haveMetadata = true;
        state.title = state.artist = state.trackId = state.artUrl = std::nullopt;
        if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_VARDICT)) return;
        const auto lookup = [&](const char* key, const GVariantType* type) -> std::optional<std::string> {
            VariantRef found(g_variant_lookup_value(value, key, type));
            return textOf(found.value);
        };
        state.title = lookup("xesam:title", G_VARIANT_TYPE_STRING);
        state.artUrl = lookup("mpris:artUrl", G_VARIANT_TYPE_STRING);
        VariantRef id(g_variant_lookup_value(value, "mpris:trackid", nullptr));
        state.trackId = textOf(id.value);
        VariantRef artists(g_variant_lookup_value(value, "xesam:artist", G_VARIANT_TYPE_STRING_ARRAY));
        if (artists.value) {
            gsize count = 0;
            const gchar** names = g_variant_get_strv(artists.value, &count);
            std::string joined;
            for (gsize i = 0; i < count; ++i) {
                if (i > 0) joined += ", ";
                joined += names[i];
            }
            g_free(names);
            state.artist = joined;
        }
    }
};

}  // namespace

struct MprisPlayerEvents::Listener {
    struct Reporter {
        MainQueue* queue;
        std::weak_ptr<bool> alive;
        MprisPlayerEvents* owner;

        void update(MprisPlayerUpdate update) const {
            queue->post([alive = alive, owner = owner, update = std::move(update)] {
                if (!alive.expired() && owner->onUpdate) owner->onUpdate(update);
            });
        }
        void quit(std::string player) const {
            queue->post([alive = alive, owner = owner, player = std::move(player)] {
                if (!alive.expired() && owner->onQuit) owner->onQuit(player);
            });
        }
    };

    Listener() : context(g_main_context_new()) {}
    ~Listener() {
        stopping = true;
        g_main_context_wakeup(context);
        if (thread.joinable()) thread.join();
        g_main_context_unref(context);
    }

    void ready() {
        std::lock_guard lock(mutex);
        listening = true;
        changed.notify_all();
    }

    void run(const std::vector<std::string>& players, const std::optional<std::string>& address,
             const Reporter& report);

    GMainContext* context;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable changed;
    bool listening = false;
    std::thread thread;
};

void MprisPlayerEvents::Listener::run(const std::vector<std::string>& players,
                                      const std::optional<std::string>& address, const Reporter& report) {
    g_main_context_push_thread_default(context);
    {
        DBusBusClient bus(address, callTimeout, DBusBusKind::session);
        std::map<std::string, Known> known;
        for (const auto& player : players) {
            Known entry;
            entry.busName = std::string(MprisMediaPlayers::busNamePrefix) + player;
            entry.state.player = player;
            known.emplace(player, std::move(entry));
        }
        std::vector<DBusSignalSubscription> subscriptions;
        try {
            for (auto& named : known) {
                Known& entry = named.second;
                subscriptions.push_back(bus.subscribeWithSender(
                    dbusName, dbusName, "NameOwnerChanged", busPath, entry.busName.c_str(),
                    [&entry, report](const char* sender, GVariant* parameters) {
                        if (std::strcmp(sender, dbusName) != 0) return;
                        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sss)"))) return;
                        const gchar *name = nullptr, *before = nullptr, *after = nullptr;
                        g_variant_get(parameters, "(&s&s&s)", &name, &before, &after);
                        if (entry.busName != name) return;
                        entry.owner = after;
                        entry.forget();
                        if (*before && !*after) report.quit(entry.state.player);
                    }));
            }
            subscriptions.push_back(bus.subscribeWithSender(
                nullptr, "org.freedesktop.DBus.Properties", "PropertiesChanged", objectPath, playerInterface,
                [&known, &bus, report](const char* sender, GVariant* parameters) {
                    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(sa{sv}as)"))) return;
                    Known* from = nullptr;
                    for (auto& named : known) {
                        if (!named.second.owner.empty() && named.second.owner == sender) from = &named.second;
                    }
                    if (!from) return;
                    const gchar* interface = nullptr;
                    GVariant* changedValues = nullptr;
                    const gchar** invalidated = nullptr;
                    g_variant_get(parameters, "(&s@a{sv}^a&s)", &interface, &changedValues, &invalidated);
                    VariantRef values(changedValues);
                    bool relevant = false;
                    if (std::strcmp(interface, playerInterface) == 0) {
                        VariantRef status(g_variant_lookup_value(values.value, "PlaybackStatus", nullptr));
                        if (status.value) {
                            from->takeStatus(status.value);
                            relevant = true;
                        }
                        VariantRef metadata(g_variant_lookup_value(values.value, "Metadata", nullptr));
                        if (metadata.value) {
                            from->takeMetadata(metadata.value);
                            relevant = true;
                        }
                        for (const gchar** name = invalidated; name && *name; ++name) {
                            if (std::strcmp(*name, "PlaybackStatus") == 0) {
                                from->haveStatus = false;
                                relevant = true;
                            }
                            if (std::strcmp(*name, "Metadata") == 0) {
                                from->haveMetadata = false;
                                relevant = true;
                            }
                        }
                    }
                    g_free(invalidated);
                    if (!relevant) return;
                    // Asked of the owner that sent the signal, not of whoever holds the name next.
                    const std::string owner = from->owner;
                    try {
                        if (!from->haveStatus) {
                            const VariantPtr value = bus.property(owner.c_str(), objectPath, playerInterface,
                                                                  "PlaybackStatus", G_VARIANT_TYPE_STRING);
                            from->takeStatus(value.get());
                        }
                        if (!from->haveMetadata) {
                            const VariantPtr value = bus.property(owner.c_str(), objectPath, playerInterface,
                                                                  "Metadata", G_VARIANT_TYPE_VARDICT);
                            from->takeMetadata(value.get());
                        }
                    } catch (const DBusCallError& error) {
                        logger().info("reading %{public}s failed: %{public}s", from->busName.c_str(), error.what());
                    }
                    report.update(from->state);
                }));
            // A round trip after the subscriptions, so that they are in force once this returns.
            for (auto& named : known) {
                Known& entry = named.second;
                try {
                    const VariantPtr reply = bus.call(dbusName, busPath, dbusName, "GetNameOwner",
                                                      g_variant_new("(s)", entry.busName.c_str()),
                                                      G_VARIANT_TYPE("(s)"));
                    const gchar* owner = nullptr;
                    g_variant_get(reply.get(), "(&s)", &owner);
                    entry.owner = owner;
                } catch (const DBusCallError&) {
                    // Nobody owns it now.
                }
            }
        } catch (const DBusCallError& error) {
            logger().warning("the media players' changes are not seen: %{public}s", error.what());
            subscriptions.clear();
        }
        ready();
        if (!subscriptions.empty()) {
            while (!stopping) g_main_context_iteration(context, TRUE);
        }
        subscriptions.clear();
    }
    while (g_main_context_pending(context)) g_main_context_iteration(context, FALSE);
    g_main_context_pop_thread_default(context);
}

MprisPlayerEvents::MprisPlayerEvents(MainQueue& queue, std::vector<std::string> players,
                                     std::optional<std::string> sessionBusAddress)
    : queue_(queue), players_(std::move(players)), busAddress_(std::move(sessionBusAddress)) {}

MprisPlayerEvents::~MprisPlayerEvents() { listener_.reset(); }

void MprisPlayerEvents::start() {
    if (listener_) return;
    listener_ = std::make_unique<Listener>();
    Listener::Reporter report{&queue_, alive_, this};
    listener_->thread = std::thread([listener = listener_.get(), players = players_, address = busAddress_, report] {
        listener->run(players, address, report);
    });
}

bool MprisPlayerEvents::waitUntilListening(std::chrono::milliseconds limit) {
    if (!listener_) return false;
    std::unique_lock lock(listener_->mutex);
    return listener_->changed.wait_for(lock, limit, [&] { return listener_->listening; });
}

}  // namespace platform

#include "platform/desktop/x11/x11_key_event_source.h"

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/XInput2.h>
#include <X11/keysym.h>

#include "platform/desktop/x11/x11_key_table.h"
#include "platform/desktop/x11/x11_own_key_events.h"
#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& log() {
    static const Logger logger("cz.tavrin.dictation.poc", "hotkey");
    return logger;
}

// Xlib's default error handlers end the process. Ours let the listener's connections end
// quietly (their exit handler marks them lost; a refused request only means that key events are
// not seen) and pass every other connection on.
std::mutex gListenersMutex;
std::set<Display*> gListeners;
// Per listener: how many of its key grabs the server refused because another client holds them.
std::map<Display*, int> gRefusedGrabs;
XIOErrorHandler gPreviousIOErrorHandler = nullptr;
XErrorHandler gPreviousErrorHandler = nullptr;

bool isListener(Display* display) {
    std::lock_guard lock(gListenersMutex);
    return gListeners.contains(display);
}

int onIOError(Display* display) {
    if (isListener(display)) return 0;
    return gPreviousIOErrorHandler ? gPreviousIOErrorHandler(display) : 0;
}

int onError(Display* display, XErrorEvent* error) {
    if (error->request_code == X_GrabKey && error->error_code == BadAccess) {
        std::lock_guard lock(gListenersMutex);
        if (gListeners.contains(display)) {
            ++gRefusedGrabs[display];
            return 0;
        }
    }
    if (isListener(display)) {
        log().error("the X server refused a request of the keyboard listener (error %d)", int(error->error_code));
        return 0;
    }
    return gPreviousErrorHandler ? gPreviousErrorHandler(display, error) : 0;
}

void registerListener(Display* display) {
    std::lock_guard lock(gListenersMutex);
    static const bool installed = [] {
        gPreviousIOErrorHandler = XSetIOErrorHandler(onIOError);
        gPreviousErrorHandler = XSetErrorHandler(onError);
        return true;
    }();
    (void)installed;
    gListeners.insert(display);
}

void unregisterListener(Display* display) {
    std::lock_guard lock(gListenersMutex);
    gListeners.erase(display);
    gRefusedGrabs.erase(display);
}

int refusedGrabs(Display* display) {
    std::lock_guard lock(gListenersMutex);
    const auto found = gRefusedGrabs.find(display);
    return found == gRefusedGrabs.end() ? 0 : found->second;
}

// One key code with the modifier state a passive grab asks for.
struct KeyCombo {
    unsigned keyCode;
    unsigned modifiers;
    bool operator==(const KeyCombo&) const = default;
};

// What the tap and the work it queued share; touched on the main thread only.
struct Delivery {
    KeyEventSource::Handler handler;
    bool removed = false;
};

// One X connection watching raw key events, read on a thread of its own.
class RawKeyConnection {
public:
    // Null when the display cannot be opened or has no XInput2 2.0.
    static std::unique_ptr<RawKeyConnection> open(const std::string& displayName) {
        XInitThreads();
        Display* display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
        if (!display) {
            log().error("cannot open the X display");
            return nullptr;
        }
        std::unique_ptr<RawKeyConnection> connection(new RawKeyConnection(display, displayName));
        if (!connection->selectRawKeys()) return nullptr;
        return connection;
    }

    ~RawKeyConnection() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = ::write(wake_, &one, sizeof one);
            thread_.join();
        }
        if (wake_ >= 0) ::close(wake_);
        if (poke_ >= 0) ::close(poke_);
        x11::OwnKeyEvents::shared().removeListener(ownKeys_);
        // Xlib cannot close a connection after an I/O error (it waits forever on its own
        // lock), so a lost connection's memory and socket are left behind; that happens only
        // when the server goes away.
        if (lost_) return;
        if (grabDisplay_) {
            XCloseDisplay(grabDisplay_);
            unregisterListener(grabDisplay_);
        }
        XCloseDisplay(display_);
        unregisterListener(display_);
    }

    RawKeyConnection(const RawKeyConnection&) = delete;
    RawKeyConnection& operator=(const RawKeyConnection&) = delete;

    // `emit` gets each translated event and `lost` the end of the connection, on the reading
    // thread.
    void start(std::function<void(const KeyEvent&)> emit, std::function<void()> lost) {
        thread_ = std::thread([this, emit = std::move(emit), lost = std::move(lost)] {
            if (!read(emit)) lost();
        });
    }

    bool isLost() const { return lost_.load(); }

    // Hands the grab to the reading thread and waits for its answer.
    KeyGrabResult grab(std::int64_t keyCode, std::uint64_t flags) {
        if (lost_ || !thread_.joinable()) return KeyGrabResult::unavailable;
        std::future<KeyGrabResult> answer;
        {
            std::lock_guard lock(requestMutex_);
            request_.emplace(GrabRequest{keyCode, flags, {}});
            answer = request_->answer.get_future();
        }
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(poke_, &one, sizeof one);
        // The reading thread answers within a round trip, or with unavailable when it ends.
        if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return KeyGrabResult::unavailable;
        return answer.get();
    }

private:
    struct GrabRequest {
        std::int64_t keyCode;
        std::uint64_t flags;
        std::promise<KeyGrabResult> answer;
    };

    RawKeyConnection(Display* display, std::string displayName)
        : display_(display),
          displayName_(std::move(displayName)),
          wake_(::eventfd(0, EFD_CLOEXEC)),
          poke_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
          ownKeys_(x11::OwnKeyEvents::shared().addListener()) {
        watchForLoss(display_);
    }

    // Without this Xlib ends the process when the server goes away: a lost connection marks
    // this one lost instead.
    void watchForLoss(Display* display) {
        registerListener(display);
        XSetIOErrorExitHandler(
            display, [](Display*, void* self) { static_cast<RawKeyConnection*>(self)->lost_ = true; }, this);
    }

    bool selectRawKeys() {
        int event = 0, error = 0;
        if (wake_ < 0 || poke_ < 0 || !XQueryExtension(display_, "XInputExtension", &xiOpcode_, &event, &error)) {
            log().error("the X server has no XInput extension");
            return false;
        }
        int major = 2, minor = 2;
        if (XIQueryVersion(display_, &major, &minor) != Success || major < 2) {
            log().error("the X server has no XInput 2.0");
            return false;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        // Devices come and go (a keyboard plugged in, a new XTest device): the XTest ones are
        // looked up again at each change.
        unsigned char hierarchyBits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(hierarchyBits, XI_HierarchyChanged);
        XIEventMask masks[] = {{XIAllMasterDevices, static_cast<int>(sizeof bits), bits},
                               {XIAllDevices, static_cast<int>(sizeof hierarchyBits), hierarchyBits}};
        XISelectEvents(display_, DefaultRootWindow(display_), masks, 2);
        findXTestDevices();

        // The layout group decides which symbols a key types; changes of the keymap and of the
        // group arrive in order with the keys, so each key is named by the map it was typed with.
        int opcode = 0, xkbError = 0, xkbMajor = XkbMajorVersion, xkbMinor = XkbMinorVersion;
        if (XkbQueryExtension(display_, &opcode, &xkbEventBase_, &xkbError, &xkbMajor, &xkbMinor)) {
            constexpr unsigned long mapChanges = XkbMapNotifyMask | XkbNewKeyboardNotifyMask;
            XkbSelectEvents(display_, XkbUseCoreKbd, mapChanges, mapChanges);
            XkbSelectEventDetails(display_, XkbUseCoreKbd, XkbStateNotify, XkbGroupStateMask, XkbGroupStateMask);
            XkbStateRec state{};
            if (XkbGetState(display_, XkbUseCoreKbd, &state) == Success) group_ = state.group;
        } else {
            xkbEventBase_ = -1;
        }
        loadKeymap();
        XSync(display_, False);
        return !lost_;
    }

    // Until woken (true) or the connection is lost (false). A grab asked for meanwhile is
    // answered unavailable once the connection is over.
    bool read(const std::function<void(const KeyEvent&)>& emit) {
        const bool woken = readUntilWoken(emit);
        answerRequest([] { return KeyGrabResult::unavailable; });
        return woken;
    }

    bool readUntilWoken(const std::function<void(const KeyEvent&)>& emit) {
        const int fd = ConnectionNumber(display_);
        for (;;) {
            drain(emit);
            drainGrab();
            if (lost_) return false;
            pollfd fds[4] = {{fd, POLLIN, 0},
                             {wake_, POLLIN, 0},
                             {poke_, POLLIN, 0},
                             {grabDisplay_ ? ConnectionNumber(grabDisplay_) : -1, POLLIN, 0}};
            if (::poll(fds, 4, -1) < 0) continue;
            if (fds[1].revents & POLLIN) return true;
            if ((fds[0].revents | fds[3].revents) & (POLLHUP | POLLERR | POLLNVAL)) {
                // What arrived before the hang-up still counts; then the connection is over.
                drain(emit);
                lost_ = true;
                return false;
            }
            if (fds[2].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto got = ::read(poke_, &count, sizeof count);
                answerRequest([this] { return takeKey(); });
            }
        }
    }

    template <class Answer>
    void answerRequest(Answer answer) {
        std::optional<GrabRequest> request;
        {
            std::lock_guard lock(requestMutex_);
            request = std::exchange(request_, std::nullopt);
        }
        if (!request) return;
        if (!lost_) wantedGrab_.emplace(request->keyCode, request->flags);
        const KeyGrabResult result = answer();
        lastGrabResult_ = result;
        request->answer.set_value(result);
    }

    // Grabs the wanted combination afresh, with the Caps Lock and Num Lock variants, on the root
    // window. Reading thread only.
    //
    // The grab lives on a connection of its own: while a client's grab is active the server
    // sends that client no raw key events, and the listener would miss the key's release.
    KeyGrabResult takeKey() {
        releaseKey();
        const std::optional<std::vector<KeyCombo>> combos = wantedCombos();
        if (!combos || !openGrabConnection()) return KeyGrabResult::unavailable;
        const int refusedBefore = refusedGrabs(grabDisplay_);
        const Window root = DefaultRootWindow(grabDisplay_);
        for (const KeyCombo& combo : *combos) {
            XGrabKey(grabDisplay_, static_cast<int>(combo.keyCode), combo.modifiers, root, False, GrabModeAsync,
                     GrabModeAsync);
        }
        XSync(grabDisplay_, False);
        if (lost_) return KeyGrabResult::unavailable;
        grabbed_ = *combos;
        if (refusedGrabs(grabDisplay_) != refusedBefore) {
            // Half a combination is nobody's: what was granted goes back.
            releaseKey();
            XSync(grabDisplay_, False);
            return KeyGrabResult::heldElsewhere;
        }
        return KeyGrabResult::taken;
    }

    void releaseKey() {
        if (!grabDisplay_) return;
        const Window root = DefaultRootWindow(grabDisplay_);
        for (const KeyCombo& combo : grabbed_) {
            XUngrabKey(grabDisplay_, static_cast<int>(combo.keyCode), combo.modifiers, root);
        }
        grabbed_.clear();
    }

    bool openGrabConnection() {
        if (grabDisplay_) return true;
        grabDisplay_ = XOpenDisplay(displayName_.empty() ? nullptr : displayName_.c_str());
        if (!grabDisplay_) {
            log().error("cannot open the X display for the key grab");
            return false;
        }
        watchForLoss(grabDisplay_);
        return true;
    }

    // The grab took a press from the focused window. The keyboard goes back at once, so that keys
    // sent to that window next (a paste) reach it rather than the grabbing connection.
    void drainGrab() {
        while (grabDisplay_ && !lost_ && XPending(grabDisplay_) > 0) {
            XEvent event;
            XNextEvent(grabDisplay_, &event);
            if (event.type == KeyPress) {
                XUngrabKeyboard(grabDisplay_, event.xkey.time);
                XFlush(grabDisplay_);
            }
        }
    }

    // After a change of the keyboard map or layout group: the grab moves with the key.
    void followGrab() {
        if (!wantedGrab_) return;
        const auto combos = wantedCombos();
        if (combos && *combos == grabbed_) return;
        const KeyGrabResult result = takeKey();
        if (result != lastGrabResult_) {
            log().notice("after a keyboard change the grabbed key is %{public}s",
                         std::string(result == KeyGrabResult::taken ? "held again" : "no longer held"));
        }
        lastGrabResult_ = result;
    }

    // Every key code that types the wanted key in the current group, each with the wanted
    // modifiers plus every combination of Caps Lock and Num Lock. None when a key or modifier
    // is missing from the keyboard.
    std::optional<std::vector<KeyCombo>> wantedCombos() const {
        if (!wantedGrab_) return std::nullopt;
        const std::int64_t keyCode = wantedGrab_->first;
        const std::uint64_t flags = wantedGrab_->second;
        XModifierKeymap* map = XGetModifierMapping(display_);
        if (!map) return std::nullopt;
        // The modifier bit that carries any of the keys.
        const auto bitOf = [&](std::initializer_list<KeySym> syms) -> unsigned {
            for (int modifier = 0; modifier < 8; ++modifier) {
                for (int i = 0; i < map->max_keypermod; ++i) {
                    const unsigned key = map->modifiermap[modifier * map->max_keypermod + i];
                    if (key == 0) continue;
                    for (const KeySym sym : syms) {
                        if (symbol(key, 0) == sym || symbol(key, 1) == sym) return 1u << modifier;
                    }
                }
            }
            return 0;
        };
        namespace Flags = KeyEventFlags;
        unsigned modifiers = 0;
        bool missing = false;
        const auto need = [&](std::uint64_t flag, unsigned bit) {
            if (!(flags & flag)) return;
            if (bit == 0) missing = true;
            modifiers |= bit;
        };
        need(Flags::maskShift, ShiftMask);
        need(Flags::maskControl, ControlMask);
        need(Flags::maskAlternate, bitOf({XK_Alt_L, XK_Alt_R, XK_Meta_L, XK_Meta_R}));
        need(Flags::maskCommand, bitOf({XK_Super_L, XK_Super_R}));
        const unsigned numLock = bitOf({XK_Num_Lock});
        XFreeModifiermap(map);
        if (missing) return std::nullopt;

        std::vector<unsigned> variants{0, LockMask};
        if (numLock != 0 && !(modifiers & numLock)) variants.insert(variants.end(), {numLock, numLock | LockMask});
        std::vector<KeyCombo> combos;
        const int first = xkb_ ? xkb_->min_key_code : coreMinKey_;
        const int last = xkb_ ? xkb_->max_key_code : coreMaxKey_;
        for (int key = first; key <= last; ++key) {
            // Named as the translator names it, so the grab takes the key the listener reports.
            auto code = keyCodeForKeysym(symbol(static_cast<unsigned>(key), 0));
            if (!code) code = keyCodeForKeysym(symbol(static_cast<unsigned>(key), 1));
            if (code != keyCode) continue;
            for (const unsigned variant : variants) combos.push_back({static_cast<unsigned>(key), modifiers | variant});
        }
        if (combos.empty()) return std::nullopt;
        return combos;
    }

    void drain(const std::function<void(const KeyEvent&)>& emit) {
        while (!lost_ && XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            dispatch(event, emit);
        }
    }

    void dispatch(XEvent& event, const std::function<void(const KeyEvent&)>& emit) {
        if (event.type == MappingNotify) {
            if (xkbEventBase_ < 0) loadKeymap();
            followGrab();
            return;
        }
        if (xkbEventBase_ >= 0 && event.type == xkbEventBase_) {
            const auto& xkb = reinterpret_cast<const XkbEvent&>(event);
            if (xkb.any.xkb_type == XkbStateNotify) group_ = xkb.state.group;
            if (xkb.any.xkb_type == XkbMapNotify || xkb.any.xkb_type == XkbNewKeyboardNotify) loadKeymap();
            followGrab();
            return;
        }
        if (event.type != GenericEvent || event.xcookie.extension != xiOpcode_) return;
        if (!XGetEventData(display_, &event.xcookie)) return;
        const int type = event.xcookie.evtype;
        if (type == XI_HierarchyChanged) findXTestDevices();
        if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
            const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
            const auto key = static_cast<unsigned>(raw->detail);
            // Keys this process sent for itself are nobody's typing.
            const bool own = xtestDevices_.contains(raw->sourceid) &&
                             x11::OwnKeyEvents::shared().claim(ownKeys_, key, type == XI_RawKeyPress);
            if (!own) {
                if (auto translated =
                        translator_.translate(key, symbol(key, 0), symbol(key, 1), type == XI_RawKeyPress)) {
                    emit(*translated);
                }
            }
        }
        XFreeEventData(display_, &event.xcookie);
    }

    // The slave keyboards that XTest drives (they carry the "XTEST Device" property).
    void findXTestDevices() {
        xtestDevices_.clear();
        const Atom marker = XInternAtom(display_, "XTEST Device", True);
        if (marker == None) return;
        int count = 0;
        XIDeviceInfo* devices = XIQueryDevice(display_, XIAllDevices, &count);
        if (!devices) return;
        for (int i = 0; i < count; ++i) {
            if (devices[i].use != XISlaveKeyboard) continue;
            Atom type = None;
            int format = 0;
            unsigned long items = 0, after = 0;
            unsigned char* data = nullptr;
            if (XIGetProperty(display_, devices[i].deviceid, marker, 0, 1, False, AnyPropertyType, &type, &format,
                              &items, &after, &data) == Success &&
                type != None) {
                xtestDevices_.insert(devices[i].deviceid);
            }
            if (data) XFree(data);
        }
        XIFreeDeviceInfo(devices);
    }

    // A copy of the keymap as it is now, read again at each change.
    void loadKeymap() {
        if (xkbEventBase_ >= 0) {
            if (XkbDescPtr fresh = XkbGetMap(display_, XkbKeyTypesMask | XkbKeySymsMask, XkbUseCoreKbd)) {
                xkb_.reset(fresh);
            }
            return;
        }
        XDisplayKeycodes(display_, &coreMinKey_, &coreMaxKey_);
        int perKey = 0;
        KeySym* syms = XGetKeyboardMapping(display_, coreMinKey_, coreMaxKey_ - coreMinKey_ + 1, &perKey);
        if (!syms) return;
        coreSyms_.assign(syms, syms + static_cast<std::size_t>(perKey) * (coreMaxKey_ - coreMinKey_ + 1));
        corePerKey_ = perKey;
        XFree(syms);
    }

    // The symbol on `level` of the current group, or of the first group where the current one
    // has none.
    std::uint32_t symbol(unsigned key, int level) const {
        if (!xkb_) {
            if (key < unsigned(coreMinKey_) || key > unsigned(coreMaxKey_) || level >= corePerKey_) return NoSymbol;
            return static_cast<std::uint32_t>(coreSyms_[(key - coreMinKey_) * corePerKey_ + level]);
        }
        KeySym sym = xkbSymbol(key, group_, level);
        if (sym == NoSymbol && group_ != 0) sym = xkbSymbol(key, 0, level);
        return static_cast<std::uint32_t>(sym);
    }

    KeySym xkbSymbol(unsigned key, int group, int level) const {
        XkbDescPtr xkb = xkb_.get();
        if (key < xkb->min_key_code || key > xkb->max_key_code) return NoSymbol;
        const int groups = XkbKeyNumGroups(xkb, key);
        if (groups == 0) return NoSymbol;
        // A group beyond the key's own wraps round, as the server counts it by default.
        group %= groups;
        if (level >= XkbKeyGroupWidth(xkb, key, group)) return NoSymbol;
        return XkbKeySymEntry(xkb, key, level, group);
    }

    struct FreeKeymap {
        void operator()(XkbDescPtr xkb) const { XkbFreeKeyboard(xkb, 0, True); }
    };

    Display* display_;
    std::string displayName_;
    // Holds the grab; opened with the first one.
    Display* grabDisplay_ = nullptr;
    int wake_;
    // Wakes the reading thread for a grab request.
    int poke_;
    std::mutex requestMutex_;
    std::optional<GrabRequest> request_;
    // Reading thread only: the combination asked for (key code, flags), and what is grabbed.
    std::optional<std::pair<std::int64_t, std::uint64_t>> wantedGrab_;
    std::vector<KeyCombo> grabbed_;
    KeyGrabResult lastGrabResult_ = KeyGrabResult::taken;
    // Registered before the key events are selected, so no key of our own can slip past.
    int ownKeys_;
    std::set<int> xtestDevices_;
    int xiOpcode_ = 0;
    int xkbEventBase_ = -1;
    int group_ = 0;
    std::unique_ptr<XkbDescRec, FreeKeymap> xkb_;
    // The core protocol's keymap, for a server without the keyboard extension.
    std::vector<KeySym> coreSyms_;
    int coreMinKey_ = 0, coreMaxKey_ = -1, corePerKey_ = 0;
    X11KeyTranslator translator_;
    std::atomic<bool> lost_ = false;
    std::thread thread_;
};

class X11KeyEventTap final : public KeyEventTap {
public:
    X11KeyEventTap(MainQueue& mainQueue, std::string displayName, std::uint64_t eventMask,
                   std::unique_ptr<RawKeyConnection> connection, KeyEventSource::Handler handler)
        : mainQueue_(mainQueue),
          displayName_(std::move(displayName)),
          eventMask_(eventMask),
          delivery_(std::make_shared<Delivery>(Delivery{std::move(handler)})) {
        start(std::move(connection));
    }

    ~X11KeyEventTap() override { remove(); }

    void enable() override {
        if (delivery_->removed || (connection_ && !connection_->isLost())) return;
        connection_.reset();
        if (auto connection = RawKeyConnection::open(displayName_)) {
            start(std::move(connection));
            if (grab_ && connection_->grab(grab_->first, grab_->second) != KeyGrabResult::taken) {
                log().notice("the reopened keyboard listener could not take its key again");
            }
        } else {
            log().error("the keyboard listener could not be opened again");
        }
    }

    void remove() override {
        delivery_->removed = true;
        delivery_->handler = nullptr;
        grab_.reset();
        // Closing the connection releases its grab.
        connection_.reset();
    }

    KeyGrabResult grabKey(std::int64_t keyCode, std::uint64_t flags) override {
        if (delivery_->removed) return KeyGrabResult::unavailable;
        grab_.emplace(keyCode, flags);
        if (!connection_ || connection_->isLost()) return KeyGrabResult::unavailable;
        return connection_->grab(keyCode, flags);
    }

private:
    void start(std::unique_ptr<RawKeyConnection> connection) {
        connection_ = std::move(connection);
        auto deliver = [queue = &mainQueue_, delivery = delivery_](const KeyEvent& event) {
            queue->post([delivery, event] {
                if (delivery->removed || !delivery->handler) return;
                // The handler may remove the tap while it runs.
                auto handler = delivery->handler;
                handler(event);
            });
        };
        connection_->start(
            [deliver, mask = eventMask_](const KeyEvent& event) {
                if (mask & eventMaskBit(event.type)) deliver(event);
            },
            [deliver] {
                log().error("the X connection of the keyboard listener was lost");
                deliver(KeyEvent{KeyEventType::tapDisabledByTimeout, 0, 0, 0});
            });
    }

    MainQueue& mainQueue_;
    std::string displayName_;
    std::uint64_t eventMask_;
    std::shared_ptr<Delivery> delivery_;
    std::unique_ptr<RawKeyConnection> connection_;
    // The combination grabKey() asked for, taken again by a reopened connection.
    std::optional<std::pair<std::int64_t, std::uint64_t>> grab_;
};

}  // namespace

X11KeyEventSource::X11KeyEventSource(MainQueue& mainQueue, std::string displayName)
    : mainQueue_(mainQueue), displayName_(std::move(displayName)) {}

std::unique_ptr<KeyEventTap> X11KeyEventSource::createTap(std::uint64_t eventMask, Handler handler) {
    auto connection = RawKeyConnection::open(displayName_);
    if (!connection) return nullptr;
    return std::make_unique<X11KeyEventTap>(mainQueue_, displayName_, eventMask, std::move(connection),
                                            std::move(handler));
}

}  // namespace platform

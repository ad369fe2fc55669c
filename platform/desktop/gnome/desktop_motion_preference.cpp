/*
 * Reports whether the desktop wants reduced motion, once on start and then whenever the answer
 * changes. start() launches a thread that builds a Watch, subscribes to GSettings and the settings
 * files, makes the first report and runs a GLib main loop until the destructor quits it. A change
 * signal leads to Watch::report(), which reads the sources afresh, lets reducesMotion() weigh them
 * and calls the client only if the result differs from the last one. The Watch is used on that
 * thread alone and so needs no lock.
 */
#include "platform/desktop/gnome/desktop_motion_preference.h"

#include <gio/gio.h>
// Which backend keeps the settings tells whether GNOME's values mean anything here.
#define G_SETTINGS_ENABLE_BACKEND
#include <gio/gsettingsbackend.h>

#include <future>
#include <string_view>
#include <utility>

#include "platform/log/logger.h"

namespace platform {

namespace {

const Logger& logger() {
    static const Logger logger("com.velmar.platform", "motion");
    return logger;
}

constexpr const char* schemaID = "org.gnome.desktop.interface";
constexpr const char* animationsKey = "enable-animations";
constexpr const char* gtkGroup = "Settings";
constexpr const char* gtkKey = "gtk-enable-animations";

// Without dconf GSettings falls back to settings in memory (or none): their values are only
// the defaults and no desktop changes them.
bool desktopKeepsSettings() {
    GSettingsBackend* backend = g_settings_backend_get_default();
    if (!backend) return false;
    // The name belongs to GLib's type system, not to the object, so the view stays valid after the
    // unref.
    const std::string_view type = G_OBJECT_TYPE_NAME(backend);
    g_object_unref(backend);
    return type != "GMemorySettingsBackend" && type != "GNullSettingsBackend";
}

// GNOME's schema where it is installed; GSettings aborts the process on one that is not.
GSettingsSchema* gnomeSchema(const std::optional<std::filesystem::path>& directory) {
    GSettingsSchemaSource* source = nullptr;
    if (directory) {
        // A null parent keeps the recursive lookup below within this directory, so a schema
        // installed on the system is not found through it.
        source = g_settings_schema_source_new_from_directory(directory->c_str(), nullptr, FALSE, nullptr);
    } else if (GSettingsSchemaSource* system = g_settings_schema_source_get_default()) {
        // The default source is only borrowed; the extra reference lets both kinds be released the
        // same way.
        source = g_settings_schema_source_ref(system);
    }
    if (!source) return nullptr;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, schemaID, TRUE);
    g_settings_schema_source_unref(source);
    // Reading a key the schema lacks would abort the process too, so such a schema counts as not
    // installed.
    if (schema && !g_settings_schema_has_key(schema, animationsKey)) {
        g_settings_schema_unref(schema);
        return nullptr;
    }
    return schema;
}

}  // namespace

// The settings say "animations on", hence the negations. With GNOME's default true and GTK's false
// the second line decides and motion is reduced; once the user sets GNOME's to true, the first
// line decides and it is not.
bool reducesMotion(const AnimationSettings& settings) {
    if (settings.gnome && settings.gnomeSetByUser) return !*settings.gnome;
    if (settings.gtk) return !*settings.gtk;
    if (settings.gnome) return !*settings.gnome;
    return false;
}

std::vector<std::filesystem::path> gtkSettingsFiles() {
    std::vector<std::filesystem::path> files;
    const auto add = [&files](const char* folder) {
        // An empty folder would give the relative path "gtk-4.0/settings.ini", looked up in the
        // working directory.
        if (!folder || !*folder) return;
        for (const char* version : {"gtk-4.0", "gtk-3.0"}) {
            files.push_back(std::filesystem::path(folder) / version / "settings.ini");
        }
    };
    add(g_get_user_config_dir());
    // With /etc/xdg as the only system folder the list has four files, the user's two first.
    for (const gchar* const* folder = g_get_system_config_dirs(); folder && *folder; ++folder) add(*folder);
    return files;
}

std::optional<bool> gtkEnableAnimations(const std::vector<std::filesystem::path>& files) {
    for (const auto& file : files) {
        GKeyFile* keys = g_key_file_new();
        std::optional<bool> value;
        // A file that is missing or cannot be parsed is passed over, and the next one counts.
        if (g_key_file_load_from_file(keys, file.c_str(), G_KEY_FILE_NONE, nullptr)) {
            GError* error = nullptr;
            // A failed read returns FALSE as well, so only `error` tells "off" from "not given".
            // "0" and "1" are accepted like "false" and "true".
            const gboolean on = g_key_file_get_boolean(keys, gtkGroup, gtkKey, &error);
            if (error) {
                // A value GTK could not read either counts as not given.
                g_error_free(error);
            } else {
                value = on != FALSE;
            }
        }
        g_key_file_free(keys);
        // Asks whether a value was found, not whether it is true: an explicit "false" ends the
        // search too.
        if (value) return value;
    }
    return std::nullopt;
}

// What the thread watches, and the last value it reported.
struct DesktopMotionPreference::Watch {
    // Points to the callback held by the thread's function, which outlives the Watch.
    const std::function<void(bool)>* update = nullptr;
    std::vector<std::filesystem::path> files;
    GSettings* gnome = nullptr;
    std::vector<GFileMonitor*> monitors;
    std::optional<bool> reported;

    ~Watch() {
        // The signal handlers carry a plain pointer to this Watch, so the objects that emit the
        // signals are let go with it.
        for (GFileMonitor* monitor : monitors) {
            g_file_monitor_cancel(monitor);
            g_object_unref(monitor);
        }
        if (gnome) g_object_unref(gnome);
    }

    AnimationSettings read() const {
        AnimationSettings settings;
        if (gnome) {
            settings.gnome = g_settings_get_boolean(gnome, animationsKey) != FALSE;
            // Null while the key is at its default. This tells an "on" the user chose from a
            // default "on", which read the same above.
            if (GVariant* own = g_settings_get_user_value(gnome, animationsKey)) {
                settings.gnomeSetByUser = true;
                g_variant_unref(own);
            }
        }
        settings.gtk = gtkEnableAnimations(files);
        return settings;
    }

    void report() {
        const bool reduce = reducesMotion(read());
        // An empty optional equals neither true nor false, so the first report always goes out.
        if (reported == reduce) return;
        reported = reduce;
        (*update)(reduce);
    }

    // Connected "swapped", which passes the Watch as the first argument, so one handler serves
    // both the settings' and the monitors' signals.
    static void changed(gpointer self) { static_cast<Watch*>(self)->report(); }
};

DesktopMotionPreference::DesktopMotionPreference() : DesktopMotionPreference(Options{}) {}

// `loop_` is built from `context_`, so the two must stay declared in that order. Both exist before
// the thread does, which lets the destructor use them at any time.
DesktopMotionPreference::DesktopMotionPreference(Options options)
    : options_(std::move(options)), context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {}

// Must not run inside the update callback, as the thread would then have to join itself.
DesktopMotionPreference::~DesktopMotionPreference() {
    if (thread_.joinable()) {
        // Quit from inside the loop, so that a quit before it runs is not lost.
        g_main_context_invoke(
            context_, [](gpointer loop) -> gboolean {
                g_main_loop_quit(static_cast<GMainLoop*>(loop));
                return G_SOURCE_REMOVE;
            },
            loop_);
        thread_.join();
    }
    // Released only after the join, since the thread uses both until its end.
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
}

void DesktopMotionPreference::start(std::function<void(bool reduceMotion)> update) {
    // The exchange lets exactly one caller through, even when several threads call at once.
    if (started_.exchange(true)) return;
    std::promise<void> ready;
    std::future<void> first = ready.get_future();
    // The promise moves into the thread, so set_value() does not touch a local of start() after
    // the wait below has ended. Calling it on a captured promise needs `mutable`.
    thread_ = std::thread([this, update = std::move(update), ready = std::move(ready)]() mutable {
        run(update, [&ready] { ready.set_value(); });
    });
    // The first update has by then run on the other thread, so a caller must not hold a lock here
    // that the callback also takes.
    first.wait();
}

void DesktopMotionPreference::run(const std::function<void(bool)>& update, const std::function<void()>& ready) {
    // Signals of the objects made here come on this thread's loop.
    g_main_context_push_thread_default(context_);
    {
        // The inner block destroys the Watch while the context is still this thread's default.
        Watch watch;
        watch.update = &update;
        watch.files = options_.gtkFiles ? *options_.gtkFiles : gtkSettingsFiles();
        if (GSettingsSchema* schema = gnomeSchema(options_.schemaDirectory)) {
            if (desktopKeepsSettings()) {
                watch.gnome = g_settings_new_full(schema, nullptr, nullptr);
                g_signal_connect_swapped(watch.gnome, "changed::enable-animations", G_CALLBACK(Watch::changed), &watch);
                // GSettings only signals changes of keys that were read once.
                g_settings_get_boolean(watch.gnome, animationsKey);
            } else {
                logger().notice("the desktop keeps no settings, GNOME's animation switch is not read");
            }
            g_settings_schema_unref(schema);
        }
        for (const auto& file : watch.files) {
            GFile* handle = g_file_new_for_path(file.c_str());
            // The file need not exist yet. With WATCH_MOVES a new file renamed over the old one is
            // noticed as a move, and the handler treats all events alike.
            GFileMonitor* monitor = g_file_monitor_file(handle, G_FILE_MONITOR_WATCH_MOVES, nullptr, nullptr);
            g_object_unref(handle);
            // An unwatched file is still read at each report; only a change to it triggers none.
            if (!monitor) continue;
            g_signal_connect_swapped(monitor, "changed", G_CALLBACK(Watch::changed), &watch);
            watch.monitors.push_back(monitor);
        }
        // The first read comes after the subscriptions, so a change made in between waits for the
        // loop instead of being lost. ready() follows the report because start() promises that one
        // has been made.
        watch.report();
        ready();
        g_main_loop_run(loop_);
    }
    g_main_context_pop_thread_default(context_);
}

}  // namespace platform

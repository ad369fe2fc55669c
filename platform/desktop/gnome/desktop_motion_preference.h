#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

#include "platform/desktop/motion_preference.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;

namespace platform {

// What the desktop's settings say about animations.
struct AnimationSettings {
    // GNOME's "enable-animations" (org.gnome.desktop.interface) where the desktop keeps GNOME's
    // settings, and whether the user's own settings hold it rather than the default.
    std::optional<bool> gnome = std::nullopt;
    bool gnomeSetByUser = false;
    // GTK's "gtk-enable-animations" from the first settings file that names it.
    std::optional<bool> gtk = std::nullopt;
};

// Motion is reduced when the animations are off: GNOME's switch where the user set it, else
// GTK's where a settings file names it, else GNOME's default; with none of them it is not.
bool reducesMotion(const AnimationSettings& settings);

// GTK's settings files in the order they count: the user's ($XDG_CONFIG_HOME/gtk-4.0, then
// gtk-3.0), then the system's ($XDG_CONFIG_DIRS).
std::vector<std::filesystem::path> gtkSettingsFiles();
// "gtk-enable-animations" of the [Settings] group in the first of `files` that names it.
std::optional<bool> gtkEnableAnimations(const std::vector<std::filesystem::path>& files);

// The desktop's reduce-motion wish from GNOME's settings (GSettings, through the desktop's own
// backend, dconf) with GTK's settings files as the fallback. A thread of its own follows both:
// GSettings' change signal and a file monitor on each settings file.
class DesktopMotionPreference final : public MotionPreference {
public:
    struct Options {
        // The compiled schemas GNOME's is looked up in; the system's when absent.
        std::optional<std::filesystem::path> schemaDirectory = std::nullopt;
        // gtkSettingsFiles() when absent.
        std::optional<std::vector<std::filesystem::path>> gtkFiles = std::nullopt;
    };

    DesktopMotionPreference();
    explicit DesktopMotionPreference(Options options);
    // Stops the thread and waits for it; `update` is not called afterwards.
    ~DesktopMotionPreference() override;
    DesktopMotionPreference(const DesktopMotionPreference&) = delete;
    DesktopMotionPreference& operator=(const DesktopMotionPreference&) = delete;

    // Once; later calls are ignored. Returns after the first report, with the watches in place.
    void start(std::function<void(bool reduceMotion)> update) override;

private:
    struct Watch;
    void run(const std::function<void(bool)>& update, const std::function<void()>& ready);

    Options options_;
    GMainContext* context_;
    GMainLoop* loop_;
    std::atomic<bool> started_{false};
    std::thread thread_;
};

}  // namespace platform

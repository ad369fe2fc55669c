/*
 * Gives the dictation pane its values by reading them from the controller and its settings at each
 * property read, keeping no copies. Setters only write to the settings, whose change signals come
 * back through the connections made in attach() and become this model's notifications. The model's
 * own state is whether the pane is shown and whether a showing still waits for a controller.
 * Without a controller, getters return defaults or empty values and the setters do nothing, so the
 * pane can be built before one arrives.
 */
#include "app/settings/dictation_pane_model.h"

#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"

namespace velmar {

namespace {

OverlayPlacement placementOf(const AppSettings* settings) {
    // The fallback is shared by the placement property and both subtitles, so they agree even
    // while there are no settings.
    return settings ? settings->overlayPlacement() : OverlayPlacement::topCenter;
}

// What the overlay is called where it stands: the strip at the top (the notch), else the line;
// the words of the onboarding's hint for the same placement.
QString overlayName(const AppSettings* settings) {
    // Only topCenter is the strip. Every other placement, such as leftCenter or bottomCenter,
    // gives the line.
    return placementOf(settings) == OverlayPlacement::topCenter ? QStringLiteral("pruh nahoře uprostřed obrazovky")
                                                                : QStringLiteral("čárečka");
}

}  // namespace

DictationPaneModel::DictationPaneModel(QObject* parent) : ControllerPaneModel(parent) {}

// The order matters: an old showing is retired first, then the new signals are connected, then the
// view is told to read everything again, and last a waiting showing is carried out. With no
// settings nothing is connected, but the signals still go out so that bindings fall back to the
// defaults.
void DictationPaneModel::attach() {
    // What the pane first showed belongs to the settings it showed.
    if (watch_.shown()) {
        watch_.hide();
        wantsShown_ = true;
    }
    if (AppSettings* s = settings()) {
        follow(connect(s, &AppSettings::hotkeyChanged, this, &DictationPaneModel::hotkeyChanged));
        follow(connect(s, &AppSettings::overlayPlacementChanged, this, &DictationPaneModel::overlayPlacementChanged));
        follow(connect(s, &AppSettings::loginItemErrorChanged, this, &DictationPaneModel::loginItemErrorChanged));
        // Goes through a method of its own and not straight to microphoneChanged, because a
        // changed device may first have to be marked as chosen.
        follow(connect(s, &AppSettings::inputDeviceUIDChanged, this, &DictationPaneModel::storedMicrophoneChanged));
        AppController* c = controller();
        // The entries, index, warning, notice and suggestion are worked out from overlapping
        // inputs, so the four controller signals share one notification that makes the view read
        // them all.
        for (auto changed : {&AppController::inputDevicesChanged, &AppController::defaultInputChanged,
                             &AppController::inputNoticeChanged, &AppController::suggestedInputChanged})
            follow(connect(c, changed, this, &DictationPaneModel::microphoneChanged));
    }
    emit hotkeyChanged();
    emit overlayPlacementChanged();
    emit loginItemErrorChanged();
    emit microphoneChanged();
    // Without a controller the flag stays set and the showing waits for a later attach. It runs
    // after the connections are made, so the device refresh requested by appear() is heard.
    if (wantsShown_ && controller()) {
        wantsShown_ = false;
        appear();
    }
}

QString DictationPaneModel::hotkey() const {
    return toQString(rawValue(settings() ? settings()->hotkey() : HotkeyChoice::rightOption));
}

void DictationPaneModel::setHotkey(const QString& raw) {
    // A raw value that fits no usable choice gives an empty result and is dropped: "leftControl"
    // is written, "RightOption" is not.
    const auto choice = fromRaw<HotkeyChoice>(raw.toStdString());
    if (settings() && choice) settings()->setHotkey(*choice);
}

QString DictationPaneModel::hotkeyTitle() const {
    return toQString(title(settings() ? settings()->hotkey() : HotkeyChoice::rightOption));
}

QString DictationPaneModel::overlayPlacement() const { return toQString(rawValue(placementOf(settings()))); }

QString DictationPaneModel::typingNudgeSubtitle() const {
    return QStringLiteral("Když rychle napíšete aspoň 200 úhozů, %1 na chvíli ukáže, že to šlo nadiktovat. "
                          "Počítá se jen počet úhozů, nikdy obsah.")
        .arg(overlayName(settings()));
}

QString DictationPaneModel::mirrorReminderSubtitle() const {
    return QStringLiteral("Když spustíte Zoom, Teams nebo Webex, %1 nabídne rychlý náhled kamery a mikrofonu. "
                          "Nic se nenahrává.")
        .arg(overlayName(settings()));
}

void DictationPaneModel::setOverlayPlacement(const QString& raw) {
    const auto placement = fromRaw<OverlayPlacement>(raw.toStdString());
    if (settings() && placement) settings()->setOverlayPlacement(*placement);
}

QString DictationPaneModel::loginItemError() const {
    const auto* s = settings();
    return s && s->loginItemError() ? QString::fromStdString(*s->loginItemError()) : QString();
}

QString DictationPaneModel::inputDeviceUID() const {
    return settings() ? QString::fromStdString(settings()->inputDeviceUID()) : QString();
}

void DictationPaneModel::setInputDeviceUID(const QString& uid) {
    // The uid is not checked against the connected devices, since the stored microphone may be one
    // that is unplugged.
    if (settings()) settings()->setInputDeviceUID(uid.toStdString());
}

QVariantList DictationPaneModel::microphoneEntries() const {
    AppController* c = controller();
    QVariantList list;
    if (!c) return list;
    // The list is worked out afresh on each read from the stored uid, the connected devices and
    // the default input. With two devices connected and one of them stored, it has three lines,
    // the system default first.
    for (const auto& entry : microphone_choice::entries(c->settings().inputDeviceUID(), c->inputDevices(),
                                                        c->defaultInput()))
        list.push_back(QVariantMap{{"title", QString::fromStdString(entry.title)},
                                   {"uid", QString::fromStdString(entry.uid)}});
    return list;
}

int DictationPaneModel::microphoneIndex() const {
    AppController* c = controller();
    if (!c) return -1;
    // Uses the same three inputs as microphoneEntries(), so the index fits that list. With
    // "usb-mic" stored and the lines default, built-in and USB, the result is 2; a uid found in no
    // line gives -1.
    const auto lines = microphone_choice::entries(c->settings().inputDeviceUID(), c->inputDevices(), c->defaultInput());
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].uid == c->settings().inputDeviceUID()) return static_cast<int>(i);
    return -1;
}

QString DictationPaneModel::microphoneWarning() const {
    AppController* c = controller();
    if (!c) return {};
    const auto text = microphone_choice::warning(c->settings().inputDeviceUID(), c->defaultInput());
    return text ? QString::fromStdString(*text) : QString();
}

bool DictationPaneModel::showsRefresh() const {
    AppController* c = controller();
    return c && microphone_choice::showsRefresh(c->inputNotice(), c->settings().inputDeviceUID(), c->inputDevices());
}

bool DictationPaneModel::hasInputNotice() const { return controller() && controller()->inputNotice(); }

QString DictationPaneModel::inputNotice() const {
    // hasInputNotice() has checked both the controller and the optional, so both can be
    // dereferenced here.
    return hasInputNotice() ? QString::fromStdString(*controller()->inputNotice()) : QString();
}

QString DictationPaneModel::suggestionTitle() const {
    if (!controller()) return {};
    const auto text = microphone_choice::suggestionTitle(controller()->suggestedInput());
    return text ? QString::fromStdString(*text) : QString();
}

void DictationPaneModel::appear() {
    if (!controller()) {
        wantsShown_ = true;
        return;
    }
    // Read before show() so that a repeated call sends no second shownChanged. Such a call still
    // takes the current microphone as the new starting point and asks for the devices again.
    const bool was = watch_.shown();
    watch_.show(controller()->settings().inputDeviceUID());
    if (!was) emit shownChanged();
    controller()->refreshInputDevices();
}

void DictationPaneModel::disappear() {
    // Cleared even when nothing is shown, so a pane that opens and closes before the controller
    // arrives is not treated as shown later.
    wantsShown_ = false;
    if (!watch_.shown()) return;
    watch_.hide();
    emit shownChanged();
}

void DictationPaneModel::refreshInputDevices() {
    if (controller()) controller()->refreshInputDevices();
}

void DictationPaneModel::acceptSuggestedInput() {
    if (controller()) controller()->acceptSuggestedInput();
}

void DictationPaneModel::storedMicrophoneChanged() {
    AppSettings* s = settings();
    // The mark is set before the signal, so whoever reacts to microphoneChanged already finds it.
    // The watch decides whether the change counts: going from the system default to "usb-mic"
    // while shown does.
    if (s && watch_.change(s->inputDeviceUID())) s->setInputDeviceChosen(true);
    emit microphoneChanged();
}

}  // namespace velmar

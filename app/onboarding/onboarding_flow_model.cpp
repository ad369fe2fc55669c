/*
 * Turns one integer in the user defaults into the whole state of the flow: every getter reads it,
 * the permissions and the settings afresh, so the model caches nothing. The constructor relays
 * changes of permissions, hotkey and overlay placement as the model's own signals, which tell
 * bindings to read again. Moves go through setStep, which stores first and signals afterwards. A
 * stored step may lie outside the range until clampStep runs, so getters must cope with such a
 * value.
 */
#include "app/onboarding/onboarding_flow_model.h"

#include <algorithm>
#include <array>

#include <QFile>
#include <QVariantMap>

#include "app/controller/app_controller.h"
#include "app/controller/permission_manager.h"
#include "app/hotkey/hotkey_choice.h"
#include "app/settings/app_settings.h"
#include "app/support/qt_text.h"

namespace velmar {

namespace onboarding {

// Step 2 looks at the microphone alone, so missing other permissions hold the user back only at
// step 3. Steps outside the range, such as 7 or -2, are not held.
bool canAdvance(int step, bool microphone, bool allGranted, bool hotkeyActive) {
    if (step == 2) return microphone;
    if (step == 3) return allGranted && hotkeyActive;
    return true;
}

// Negative steps also show the last step: -2 gives 4 here, while clampStep stores 0 for it.
int shownStep(int step) { return step >= 0 && step < kStepCount ? step : kStepCount - 1; }

QString helpersHint(OverlayPlacement placement) {
    const QString tail = QStringLiteral(" Tady si je můžete projet.");
    switch (placement) {
        case OverlayPlacement::topCenter:
            return QStringLiteral("Najeďte myší na pruh nahoře uprostřed obrazovky. Rozbalí se a ukáže pomocníky.") + tail;
        case OverlayPlacement::leftCenter:
            return QStringLiteral("Najeďte myší na čárku u levého okraje obrazovky. Ukážou se tři tlačítka.") + tail;
        case OverlayPlacement::rightCenter:
            return QStringLiteral("Najeďte myší na čárku u pravého okraje obrazovky. Ukážou se tři tlačítka.") + tail;
        // Leaves the switch for the text below it, so the function returns a hint on every path.
        case OverlayPlacement::bottomCenter: break;
    }
    return QStringLiteral("Najeďte myší na čárku dole na obrazovce. Ukážou se tři tlačítka.") + tail;
}

}  // namespace onboarding

namespace {

// The keys offered on the second step; the others are chosen in the settings. Fn is not among
// them: this desktop's key source never reports it.
constexpr std::array kOfferedHotkeys{HotkeyChoice::rightOption, HotkeyChoice::leftControl};

}  // namespace

OnboardingFlowModel::OnboardingFlowModel(AppController& controller, UserDefaults& defaults,
                                         std::function<void()> finish, QObject* parent)
    : QObject(parent), controller_(controller), defaults_(defaults), finish_(std::move(finish)) {
    PermissionManager& permissions = controller.permissions();
    // Both signals must have the same member pointer type for the braced list to compile.
    for (auto changed : {&PermissionManager::microphoneChanged, &PermissionManager::allGrantedChanged}) {
        connect(&permissions, changed, this, &OnboardingFlowModel::canAdvanceChanged);
    }
    connect(&controller, &AppController::hotkeyActiveChanged, this, &OnboardingFlowModel::canAdvanceChanged);
    // Also refreshes hotkeyTiles, whose `selected` flags depend on the setting.
    connect(&controller.settings(), &AppSettings::hotkeyChanged, this, &OnboardingFlowModel::hotkeyChanged);
    connect(&controller.settings(), &AppSettings::overlayPlacementChanged, this,
            &OnboardingFlowModel::helpersHintChanged);
}

QString OnboardingFlowModel::helpersHint() const {
    return onboarding::helpersHint(controller_.settings().overlayPlacement());
}

// A missing or non-integer value reads as 0, but an integer comes back unchecked: a stored 7 is
// returned as 7.
int OnboardingFlowModel::step() const {
    const auto stored = defaults_.value(onboarding::kStepKey);
    return stored && stored->is_number_integer() ? stored->get<int>() : 0;
}

bool OnboardingFlowModel::canAdvance() const {
    const PermissionManager& permissions = controller_.permissions();
    return onboarding::canAdvance(step(), permissions.microphone(), permissions.allGranted(),
                                  controller_.hotkeyActive());
}

// Goes by the raw step, not shownStep: a stored 7 shows the last step's texts but the middle title
// until it is clamped.
QString OnboardingFlowModel::nextTitle() const {
    switch (step()) {
        case 0: return QStringLiteral("Ukažte mi to");
        case 4: return QStringLiteral("Začít diktovat");
        default: return QStringLiteral("Dál");
    }
}

QString OnboardingFlowModel::hotkey() const { return toQString(rawValue(controller_.settings().hotkey())); }

void OnboardingFlowModel::setHotkey(const QString& raw) {
    // Text that names no choice leaves the setting as it was.
    if (const auto choice = fromRaw<HotkeyChoice>(raw.toStdString())) controller_.settings().setHotkey(*choice);
}

QVariantList OnboardingFlowModel::hotkeyTiles() const {
    const HotkeyChoice current = controller_.settings().hotkey();
    QVariantList tiles;
    // When the current key is not among those offered, no tile is selected.
    for (const HotkeyChoice choice : kOfferedHotkeys) {
        tiles.append(QVariantMap{{QStringLiteral("choice"), toQString(rawValue(choice))},
                                 {QStringLiteral("title"), toQString(title(choice))},
                                 {QStringLiteral("selected"), choice == current}});
    }
    return tiles;
}

// These getters are defined here because converting to QObject* needs the complete classes, and
// the header only forward-declares AppController.
QObject* OnboardingFlowModel::controllerObject() const { return &controller_; }
QObject* OnboardingFlowModel::permissionsObject() const { return &controller_.permissions(); }
QObject* OnboardingFlowModel::settingsObject() const { return &controller_.settings(); }

QVariantList OnboardingFlowModel::helpers() const {
    const auto entry = [](const char* symbol, const char* title, const char* detail) {
        return QVariantMap{{QStringLiteral("symbol"), QString::fromUtf8(symbol)},
                           {QStringLiteral("title"), QString::fromUtf8(title)},
                           {QStringLiteral("detail"), QString::fromUtf8(detail)}};
    };
    return {entry("timer", "Časovač",
                  "Posunete pás minut a dáte Start. Na konci zvoní, dokud ho nevypnete, a ztlumí hudbu."),
            entry("video", "Zrcátko", "Rychlý pohled do kamery a kontrola mikrofonu před hovorem. Nic se nenahrává."),
            entry("cup.and.saucer", "Nespi",
                  "Počítač neusne ani se zavřeným víkem, třeba když za vás pracuje AI. Sám se vypne.")};
}

bool OnboardingFlowModel::hasView(const QString& file) const {
    // The ":/" prefix makes this a lookup in the compiled-in Qt resources, not on disk.
    return QFile::exists(QStringLiteral(":/qt/qml/Velmar/Onboarding/") + file);
}

// Without a stored step this writes 0, so the key exists from then on.
void OnboardingFlowModel::clampStep() { setStep(std::clamp(step(), 0, onboarding::kStepCount - 1)); }

void OnboardingFlowModel::next() {
    // Checked here too, so a call that does not come from the enabled button cannot pass a held
    // step.
    if (!canAdvance()) return;
    if (step() <= 3) {
        setStep(step() + 1);
        return;
    }
    // The reset comes before the callback, so whatever `finish` starts already finds step 0. The
    // callback is the last action, and no member is read after it.
    setStep(0);
    if (finish_) finish_();
}

void OnboardingFlowModel::back() {
    if (step() > 0) setStep(step() - 1);
}

void OnboardingFlowModel::setStep(int step) {
    // step() reads 0 for a missing value, so comparing steps alone would skip the first write of
    // 0.
    const bool stored = defaults_.value(onboarding::kStepKey).has_value();
    if (stored && step == this->step()) return;
    defaults_.setValue(onboarding::kStepKey, step);
    emit stepChanged();
    // The button's rule depends on the step: going from 1 to 2 without the microphone turns it
    // from true to false, though no permission changed.
    emit canAdvanceChanged();
}

}  // namespace velmar

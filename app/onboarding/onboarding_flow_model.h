#pragma once

#include <functional>

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/overlay/model/overlay_placement.h"
#include "app/stores/user_defaults.h"

namespace velmar {

class AppController;

namespace onboarding {

constexpr int kStepCount = 5;
constexpr const char* kStepKey = "onboardingStep";

// Whether the next button of `step` is enabled; only the two permission steps hold it back.
bool canAdvance(int step, bool microphone, bool allGranted, bool hotkeyActive);
// The index whose texts and illustration show: an index outside the steps shows the last one.
int shownStep(int step);
// The helpers step's text: where the idle overlay is to be found, at the placement in use.
QString helpersHint(OverlayPlacement placement);

}  // namespace onboarding

// The flow's state beyond its view: the stored step (user defaults "onboardingStep"), the next
// button's rule over the permissions and the hotkey, and the hotkey tiles of the second step.
// `finish` runs once per confirmation of the last step, after the stored step went back to 0.
class OnboardingFlowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(int step READ step NOTIFY stepChanged)
    Q_PROPERTY(int shownStep READ shownStep NOTIFY stepChanged)
    Q_PROPERTY(bool canAdvance READ canAdvance NOTIFY canAdvanceChanged)
    Q_PROPERTY(QString nextTitle READ nextTitle NOTIFY stepChanged)
    // HotkeyChoice raw value of the settings; a write stores it in the settings.
    Q_PROPERTY(QString hotkey READ hotkey WRITE setHotkey NOTIFY hotkeyChanged)
    // The offered tiles, each a map of `choice` (raw value), `title` and `selected`.
    Q_PROPERTY(QVariantList hotkeyTiles READ hotkeyTiles NOTIFY hotkeyChanged)
    // The helpers of the last step, each a map of `symbol`, `title` and `detail`.
    Q_PROPERTY(QVariantList helpers READ helpers CONSTANT)
    // The helpers step's text, which follows the overlay's placement.
    Q_PROPERTY(QString helpersHint READ helpersHint NOTIFY helpersHintChanged)
    Q_PROPERTY(QObject* controller READ controllerObject CONSTANT)
    Q_PROPERTY(QObject* settings READ settingsObject CONSTANT)
    Q_PROPERTY(QObject* permissions READ permissionsObject CONSTANT)

public:
    OnboardingFlowModel(AppController& controller, UserDefaults& defaults, std::function<void()> finish,
                        QObject* parent = nullptr);

    int step() const;
    int shownStep() const { return onboarding::shownStep(step()); }
    bool canAdvance() const;
    QString nextTitle() const;
    QString hotkey() const;
    void setHotkey(const QString& raw);
    QVariantList hotkeyTiles() const;
    QObject* controllerObject() const;
    QObject* permissionsObject() const;
    QObject* settingsObject() const;
    QVariantList helpers() const;
    QString helpersHint() const;

    // Whether the module holds the view `file`: the illustrations come from other files of the
    // module and are shown once they are there.
    Q_INVOKABLE bool hasView(const QString& file) const;

    // The flow came on screen: brings the stored step into 0…4.
    Q_INVOKABLE void clampStep();
    Q_INVOKABLE void next();
    Q_INVOKABLE void back();

signals:
    void stepChanged();
    void canAdvanceChanged();
    void hotkeyChanged();
    void helpersHintChanged();

private:
    void setStep(int step);

    AppController& controller_;
    UserDefaults& defaults_;
    std::function<void()> finish_;
};

}  // namespace velmar

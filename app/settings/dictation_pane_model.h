#pragma once

#include <QObject>
#include <QString>
#include <QVariantList>

#include "app/settings/controller_pane_model.h"
#include "app/settings/microphone_choice.h"

namespace velmar {

// What the dictation pane shows and writes beyond the Bool switches (which bind `settings`
// directly): the hotkey, the overlay placement, the microphone with its notice, and the login
// item's error. Reads and writes the settings model and follows its and the controller's signals.
class DictationPaneModel : public ControllerPaneModel {
    Q_OBJECT
    // Raw values of HotkeyChoice and OverlayPlacement; an unknown raw value is not written.
    Q_PROPERTY(QString hotkey READ hotkey WRITE setHotkey NOTIFY hotkeyChanged)
    Q_PROPERTY(QString hotkeyTitle READ hotkeyTitle NOTIFY hotkeyChanged)
    Q_PROPERTY(QString overlayPlacement READ overlayPlacement WRITE setOverlayPlacement NOTIFY overlayPlacementChanged)
    // The subtitles of the two switches that speak of the overlay, naming what the placement shows.
    Q_PROPERTY(QString typingNudgeSubtitle READ typingNudgeSubtitle NOTIFY overlayPlacementChanged)
    Q_PROPERTY(QString mirrorReminderSubtitle READ mirrorReminderSubtitle NOTIFY overlayPlacementChanged)
    // Empty: none.
    Q_PROPERTY(QString loginItemError READ loginItemError NOTIFY loginItemErrorChanged)

    // The stored microphone (empty for the system default) and the picker's lines, each a map
    // of `title` and `uid`; `microphoneIndex` is the line of the stored uid.
    Q_PROPERTY(QString inputDeviceUID READ inputDeviceUID WRITE setInputDeviceUID NOTIFY microphoneChanged)
    Q_PROPERTY(QVariantList microphoneEntries READ microphoneEntries NOTIFY microphoneChanged)
    Q_PROPERTY(int microphoneIndex READ microphoneIndex NOTIFY microphoneChanged)
    // Each empty when there is none.
    Q_PROPERTY(QString microphoneWarning READ microphoneWarning NOTIFY microphoneChanged)
    Q_PROPERTY(bool showsRefresh READ showsRefresh NOTIFY microphoneChanged)
    Q_PROPERTY(bool hasInputNotice READ hasInputNotice NOTIFY microphoneChanged)
    Q_PROPERTY(QString inputNotice READ inputNotice NOTIFY microphoneChanged)
    Q_PROPERTY(QString suggestionTitle READ suggestionTitle NOTIFY microphoneChanged)
    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged)

public:
    explicit DictationPaneModel(QObject* parent = nullptr);

    QString hotkey() const;
    void setHotkey(const QString& raw);
    QString hotkeyTitle() const;
    QString overlayPlacement() const;
    void setOverlayPlacement(const QString& raw);
    QString typingNudgeSubtitle() const;
    QString mirrorReminderSubtitle() const;
    QString loginItemError() const;

    QString inputDeviceUID() const;
    void setInputDeviceUID(const QString& uid);
    QVariantList microphoneEntries() const;
    int microphoneIndex() const;
    QString microphoneWarning() const;
    bool showsRefresh() const;
    bool hasInputNotice() const;
    QString inputNotice() const;
    QString suggestionTitle() const;
    bool shown() const { return watch_.shown(); }

    // The pane came on screen: remembers the microphone it shows and asks for a fresh device
    // list (each time). Until hidden, a change of the stored microphone marks it as chosen.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void disappear();
    Q_INVOKABLE void refreshInputDevices();
    Q_INVOKABLE void acceptSuggestedInput();

signals:
    void hotkeyChanged();
    void overlayPlacementChanged();
    void loginItemErrorChanged();
    void microphoneChanged();
    void shownChanged();

protected:
    void attach() override;

private:
    void storedMicrophoneChanged();

    microphone_choice::ChangeWatch watch_;
    // appear() came before the controller.
    bool wantsShown_ = false;
};

}  // namespace velmar

#pragma once

#include <memory>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "app/workspace/rules/history_row_rules.h"

namespace velmar::workspace {

// One history row for the view: the row's state and its actions, with the entry's fields as the
// view shows them. Made and kept by the history model for as long as its entry is in the history.
class WorkspaceHistoryRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString entryId READ entryId CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString time READ time NOTIFY changed)
    Q_PROPERTY(QString applicationName READ applicationName NOTIFY changed)
    // Null when the history recorded none.
    Q_PROPERTY(QVariant applicationBundleID READ applicationBundleID NOTIFY changed)
    Q_PROPERTY(bool hasApplication READ hasApplication NOTIFY changed)
    Q_PROPERTY(bool expanded READ expanded NOTIFY changed)
    Q_PROPERTY(bool copied READ copied NOTIFY changed)
    Q_PROPERTY(bool editing READ editing NOTIFY changed)
    Q_PROPERTY(QString draft READ draft WRITE setDraft NOTIFY changed)
    Q_PROPERTY(bool editorFocused READ editorFocused WRITE setEditorFocused NOTIFY changed)
    Q_PROPERTY(QStringList learnedTitles READ learnedTitles NOTIFY changed)
    Q_PROPERTY(bool showsSavedMark READ showsSavedMark NOTIFY changed)
    Q_PROPERTY(bool showsFailureMark READ showsFailureMark NOTIFY changed)
    Q_PROPERTY(bool showsExpandButton READ showsExpandButton NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // How long the look takes to follow the flag that changed last; 0 for other changes.
    Q_PROPERTY(int transitionMs READ transitionMs NOTIFY changed)

public:
    WorkspaceHistoryRowModel(HistoryEntry entry, QString time, HistoryRowState::Actions actions,
                             platform::Scheduler& scheduler, platform::Pasteboard& pasteboard,
                             QObject* parent = nullptr);

    HistoryRowState& state() { return state_; }
    void setEntry(HistoryEntry entry, QString time);

    QString entryId() const;
    QString text() const;
    QString time() const { return time_; }
    QString applicationName() const;
    QVariant applicationBundleID() const;
    bool hasApplication() const { return state_.entry().applicationName.has_value(); }
    bool expanded() const { return state_.expanded(); }
    bool copied() const { return state_.copied(); }
    bool editing() const { return state_.editing(); }
    QString draft() const;
    void setDraft(const QString& draft) { state_.setDraft(draft.toStdString()); }
    bool editorFocused() const { return state_.editorFocused(); }
    void setEditorFocused(bool focused) { state_.setEditorFocused(focused); }
    QStringList learnedTitles() const;
    bool showsSavedMark() const { return state_.showsSavedMark(); }
    bool showsFailureMark() const { return state_.showsFailureMark(); }
    bool showsExpandButton() const { return state_.showsExpandButton(); }
    bool canSave() const { return state_.canSave(); }
    int transitionMs() const {
        return static_cast<int>(HistoryRowState::transitionDuration(state_.lastTransition()).count());
    }

    Q_INVOKABLE void toggleExpanded() { state_.toggleExpanded(); }
    Q_INVOKABLE void copyText() { state_.copyText(); }
    Q_INVOKABLE void startEditing() { state_.startEditing(); }
    Q_INVOKABLE void saveEdit() { state_.saveEdit(); }
    Q_INVOKABLE void cancelEdit() { state_.cancelEdit(); }
    // The chip at that place in the learned line.
    Q_INVOKABLE void forget(int index);
    Q_INVOKABLE void remove() { state_.remove(); }
    Q_INVOKABLE void leftScreen() { state_.leftScreen(); }

signals:
    void changed();

private:
    HistoryRowState state_;
    QString time_;
};

}  // namespace velmar::workspace

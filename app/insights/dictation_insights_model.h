#pragma once

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "app/settings/controller_pane_model.h"
#include "app/insights/dictation_insights_rules.h"
#include "core/records/local_calendar.h"

namespace velmar::insights {

// The dictation tab's figures as its cards read them, made in QML from the controller. Every
// figure is taken afresh, at the controller's clock and in the calendar, whenever the usage or
// the history publishes a change; nothing is written back.
class DictationInsightsModel : public ControllerPaneModel {
    Q_OBJECT
    // The IANA zone of the calendar; empty: the machine's.
    Q_PROPERTY(QString timeZone READ timeZone WRITE setTimeZone NOTIFY timeZoneChanged)
    Q_PROPERTY(qlonglong weekWords READ weekWords NOTIFY figuresChanged)
    // Null, or {typingMinutes, dictationMinutes}.
    Q_PROPERTY(QVariant weekMinutes READ weekMinutes NOTIFY figuresChanged)
    // Null without a speed, else the whole words per minute.
    Q_PROPERTY(QVariant wordsPerMinute READ wordsPerMinute NOTIFY figuresChanged)
    Q_PROPERTY(double totalWords READ totalWords NOTIFY figuresChanged)
    // At most four {name, bundleID (null when none), words}, most words first.
    Q_PROPERTY(QVariantList topApplications READ topApplications NOTIFY figuresChanged)
    Q_PROPERTY(double slowTypingWPM READ slowTypingWPM CONSTANT)
    Q_PROPERTY(double gaugeCeilingWPM READ gaugeCeilingWPM CONSTANT)

public:
    explicit DictationInsightsModel(QObject* parent = nullptr);

    QString timeZone() const { return timeZone_; }
    void setTimeZone(const QString& zone);

    qlonglong weekWords() const { return figures_.weekWords; }
    QVariant weekMinutes() const;
    QVariant wordsPerMinute() const;
    double totalWords() const { return static_cast<double>(figures_.totalWords); }
    QVariantList topApplications() const;
    double slowTypingWPM() const { return kSlowTypingWPM; }
    double gaugeCeilingWPM() const { return kGaugeCeilingWPM; }

    const DictationFigures& figures() const { return figures_; }

    // Takes every figure again, at the clock's present moment.
    Q_INVOKABLE void refresh();

signals:
    void timeZoneChanged();
    void figuresChanged();

protected:
    void attach() override;

private:
    QString timeZone_;
    LocalCalendar calendar_ = LocalCalendar::current();
    DictationFigures figures_;
};

// The cards' rules for QML, as "InsightsRules" of Velmar.Insights.Native.
class InsightsRules : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // The time-saved card from the week words and the week minutes pair (null or a map):
    // hasData, savedMinutes, figureHours, figureMinutes, typingMinutes, dictationMinutes, showsBars,
    // dictationBarFraction, typingTime, dictationTime, title, detail, caption.
    Q_INVOKABLE QVariantMap timeSaved(qlonglong weekWords, const QVariant& weekMinutes) const;
    Q_INVOKABLE double filledBarWidth(double available, double fraction) const;
    // The ring of the card's graphic.
    Q_INVOKABLE double ringProgress(bool hasData, double typingMinutes, double dictationMinutes) const;
    Q_INVOKABLE QString shortDurationText(double minutes) const;
    Q_INVOKABLE QString timeSavedAccessibleLabel(bool hasData, double savedMinutes) const;
    // The speed card: number, gaugeProgress, hasRatio, headline, explanation, weekLine ("" = none).
    Q_INVOKABLE QVariantMap speed(const QVariant& wordsPerMinute, const QVariant& weekMinutes,
                                  double slowTypingWPM = kSlowTypingWPM,
                                  double gaugeCeilingWPM = kGaugeCeilingWPM) const;
    Q_INVOKABLE double gaugeFillTrim(double progress) const;
};

// A week minutes pair from QML: a map with both minutes, else none.
std::optional<WeekMinutes> weekMinutesFrom(const QVariant& value);

}  // namespace velmar::insights

#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimeZone>
#include <QVariantList>

#include "app/settings/app_settings.h"
#include "app/stores/latency_store.h"
#include "core/records/latency_record.h"
#include "platform/json/uuid.h"

namespace velmar {

namespace diagnostics {

// Every millisecond value on the screen: "—" when absent, else rounded to a whole number.
std::string millisecondText(const std::optional<double>& milliseconds);
// A percentile tile's figure: the millisecond text and " ms".
std::string tileText(const std::optional<double>& milliseconds);

// The record the details show: the selected one while the list holds it, else the newest; none
// for an empty list.
const LatencyRecord* selectedRecord(const std::vector<LatencyRecord>& records, const std::optional<platform::Uuid>& selection);

// "provider · model · MODE · mic: device · N terms · N slov · method".
std::string summaryLine(const LatencyRecord& record);
// Pretty-printed, keys sorted, the date in ISO 8601; empty when it cannot be written.
std::string recordJson(const LatencyRecord& record);

// The table's time column: the time of day in the locale's short time style.
QString timeOfDay(std::chrono::system_clock::time_point time, const QLocale& locale, const QTimeZone& zone);

// The titles of the first and the third transcript panel.
std::string rawPanelTitle(const TranscriptDebugSample& sample);
std::string finalPanelTitle(const TranscriptDebugSample& sample);

}  // namespace diagnostics

// The diagnostics window's view of the latency store and the settings: the percentile tiles,
// the table rows, the details of the selected record and the newest transcript sample. Its only
// state is the selected row; it changes nothing but the store's lists. Main thread.
class DebugViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* store READ storeObject WRITE setStore NOTIFY storeChanged)
    Q_PROPERTY(QObject* settings READ settingsObject WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(QString p50Text READ p50Text NOTIFY recordsChanged)
    Q_PROPERTY(QString p95Text READ p95Text NOTIFY recordsChanged)
    Q_PROPERTY(QVariantList rows READ rows NOTIFY recordsChanged)
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    // The row that carries the selection, -1 when none does.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY detailsChanged)
    Q_PROPERTY(bool hasRecord READ hasRecord NOTIFY detailsChanged)
    Q_PROPERTY(QString summary READ summary NOTIFY detailsChanged)
    Q_PROPERTY(QString recordJson READ recordJson NOTIFY detailsChanged)
    Q_PROPERTY(bool transcriptShown READ transcriptShown NOTIFY transcriptShownChanged)
    Q_PROPERTY(bool hasSample READ hasSample NOTIFY samplesChanged)
    Q_PROPERTY(QString rawTitle READ rawTitle NOTIFY samplesChanged)
    Q_PROPERTY(QString rawText READ rawText NOTIFY samplesChanged)
    Q_PROPERTY(QString fastText READ fastText NOTIFY samplesChanged)
    Q_PROPERTY(QString finalTitle READ finalTitle NOTIFY samplesChanged)
    Q_PROPERTY(QString finalText READ finalText NOTIFY samplesChanged)

public:
    explicit DebugViewModel(QObject* parent = nullptr);

    QObject* storeObject() const;
    void setStore(QObject* store);
    QObject* settingsObject() const;
    void setSettings(QObject* settings);
    // The time column's locale and zone; the system's unless a test sets them.
    void setTimeStyle(QLocale locale, QTimeZone zone);

    QString p50Text() const;
    QString p95Text() const;
    // One map per record, newest first: id, time, outcome, provider, mic, partial, sttFinal,
    // polish, insertion, total.
    QVariantList rows() const;
    QString selection() const;
    void setSelection(const QString& id);
    int selectedRow() const;
    bool hasRecord() const;
    QString summary() const;
    QString recordJson() const;
    bool transcriptShown() const;
    bool hasSample() const;
    QString rawTitle() const;
    QString rawText() const;
    QString fastText() const;
    QString finalTitle() const;
    QString finalText() const;

    // Both lists of the store, or only its samples.
    Q_INVOKABLE void clear();
    Q_INVOKABLE void clearSamples();

signals:
    void storeChanged();
    void settingsChanged();
    void recordsChanged();
    void selectionChanged();
    void detailsChanged();
    void transcriptShownChanged();
    void samplesChanged();

private:
    const LatencyRecord* shown() const;
    const TranscriptDebugSample* newestSample() const;

    QPointer<LatencyStore> store_;
    QPointer<AppSettings> settings_;
    QMetaObject::Connection recordsConnection_;
    QMetaObject::Connection samplesConnection_;
    QMetaObject::Connection settingsConnection_;
    std::optional<platform::Uuid> selection_;
    QLocale locale_;
    QTimeZone zone_ = QTimeZone::systemTimeZone();
};

}  // namespace velmar

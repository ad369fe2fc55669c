#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include "app/insights/weekly_receipt_rules.h"
#include "app/settings/controller_pane_model.h"
#include "core/records/local_calendar.h"
#include "platform/concurrency/scheduler.h"

namespace velmar {
class AccountController;
}

namespace velmar::insights {

// The weekly receipt tab and its summary panel, made in QML from the controller: the chosen
// period, the receipt's figures and texts taken afresh at the controller's clock whenever the
// usage, the history or the account's weekly-overview state publish, the print identity and
// the copy confirmation. Without the real account controller the receipt shows the local
// figures and the panel nothing. Main thread.
class WeeklyReceiptModel : public ControllerPaneModel {
    Q_OBJECT
    // The IANA zone of the calendar; empty: the machine's.
    Q_PROPERTY(QString timeZone READ timeZone WRITE setTimeZone NOTIFY timeZoneChanged)
    // [{id, label}] in the switch's order.
    Q_PROPERTY(QVariantList periods READ periods CONSTANT)
    Q_PROPERTY(QString period READ period NOTIFY periodChanged)
    Q_PROPERTY(QString heading READ heading NOTIFY receiptChanged)
    Q_PROPERTY(QString dateRange READ dateRange NOTIFY receiptChanged)
    // "" for the 30 days.
    Q_PROPERTY(QString weekKey READ weekKey NOTIFY receiptChanged)
    // {words, seconds, topApps: [{name, words}]}.
    Q_PROPERTY(QVariantMap stats READ stats NOTIFY receiptChanged)
    // Null, or {title (null when none), topics, open}.
    Q_PROPERTY(QVariant summary READ summary NOTIFY receiptChanged)
    // The panel: kind ("none", "offer", "writing", "failure", "threshold"), text, buttonTitle.
    Q_PROPERTY(QVariantMap panel READ panel NOTIFY receiptChanged)
    Q_PROPERTY(bool scopeBusy READ scopeBusy NOTIFY receiptChanged)
    Q_PROPERTY(bool copied READ copied NOTIFY copiedChanged)
    Q_PROPERTY(bool animatePrint READ animatePrint NOTIFY printChanged)
    // A new value stands for a fresh printer.
    Q_PROPERTY(QString printKey READ printKey NOTIFY printChanged)

public:
    static constexpr const char* printedWeekKey = "receiptPrintedWeek";
    static constexpr double copiedSeconds = 2.5;
    static constexpr int64_t contextLimit = 120000;

    explicit WeeklyReceiptModel(QObject* parent = nullptr);
    ~WeeklyReceiptModel() override;

    QString timeZone() const { return timeZone_; }
    void setTimeZone(const QString& zone);
    QVariantList periods() const;
    QString period() const { return periodRaw(period_); }
    QString heading() const { return heading_; }
    QString dateRange() const { return dateRange_; }
    QString weekKey() const { return weekKey_ ? QString::fromStdString(*weekKey_) : QString(); }
    QVariantMap stats() const;
    QVariant summary() const;
    QVariantMap panel() const;
    bool scopeBusy() const { return state_.scopeBusy; }
    bool copied() const { return copied_; }
    bool animatePrint() const { return animatePrint_; }
    QString printKey() const { return printKey_; }

    ReceiptPeriod currentPeriod() const { return period_; }
    const ReceiptRange& range() const { return range_; }
    const WeekReceipt::Stats& currentStats() const { return stats_; }

    // The tab came on screen: the scope when not loaded, the week's data, the weekly print.
    Q_INVOKABLE void appear();
    // The switch: another period reloads the week's data and prints again; the same does nothing.
    Q_INVOKABLE void choosePeriod(const QString& raw);
    Q_INVOKABLE void reprint();
    // Puts the period's work context on the clipboard; confirmed only when it is there.
    Q_INVOKABLE void copyContext();
    // The panel's two actions.
    Q_INVOKABLE void enableSummary();
    Q_INVOKABLE void retrySummary();

    void loadWeekData();
    void ensureOverview();

signals:
    void timeZoneChanged();
    void periodChanged();
    void receiptChanged();
    void copiedChanged();
    void printChanged();

protected:
    void attach() override;

private:
    AccountController* account() const;
    void refresh();
    void setCopied(bool copied);

    QString timeZone_;
    LocalCalendar calendar_ = LocalCalendar::current();
    ReceiptPeriod period_ = ReceiptPeriod::lastWeek;
    QString printKey_;
    bool animatePrint_ = false;
    bool copied_ = false;
    std::vector<platform::TimerHandle> copiedResets_;

    ReceiptRange range_;
    std::optional<std::string> weekKey_;
    std::vector<WeekReceipt::Entry> entries_;
    WeekReceipt::Stats stats_;
    OverviewState state_;
    std::optional<WeeklyOverview> overview_;
    std::optional<WeekReceipt::Summary> summary_;
    QString heading_;
    QString dateRange_;
    SummaryPanel panel_;
};

}  // namespace velmar::insights

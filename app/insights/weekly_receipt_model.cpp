/*
 * Turns the usage figures, the history and the account's overview state into the values QML reads.
 * refresh() is the centre: it reads the clock once, passes the data through the functions of
 * weekly_receipt_rules, caches the results in fields and emits receiptChanged. Signals of the
 * stores and the account lead back to it, directly or through ensureOverview(), which may then ask
 * for a summary. Methods share weekKey_, state_ and entries_, so code that needs the current
 * period or time must run after refresh().
 */
#include "app/insights/weekly_receipt_model.h"

#include <QPointer>
#include <QUuid>

#include "app/account/account_controller.h"
#include "app/controller/app_controller.h"
#include "app/settings/app_settings.h"
#include "app/stores/history_store.h"
#include "app/stores/usage_store.h"
#include "platform/defaults/defaults.h"
#include "platform/desktop/pasteboard.h"

namespace velmar::insights {
namespace {

QString freshKey() { return QUuid::createUuid().toString(QUuid::WithoutBraces); }

QVariantList texts(const std::vector<std::string>& list) {
    QVariantList out;
    for (const auto& text : list) out.append(QString::fromStdString(text));
    return out;
}

QString kindName(SummaryPanelKind kind) {
    switch (kind) {
        case SummaryPanelKind::none: return QStringLiteral("none");
        case SummaryPanelKind::offer: return QStringLiteral("offer");
        case SummaryPanelKind::writing: return QStringLiteral("writing");
        case SummaryPanelKind::failure: return QStringLiteral("failure");
        case SummaryPanelKind::threshold: return QStringLiteral("threshold");
    }
    return {};
}

}  // namespace

WeeklyReceiptModel::WeeklyReceiptModel(QObject* parent) : ControllerPaneModel(parent), printKey_(freshKey()) {}

WeeklyReceiptModel::~WeeklyReceiptModel() {
    for (auto& reset : copiedResets_) reset.cancel();
}

void WeeklyReceiptModel::setTimeZone(const QString& zone) {
    if (zone == timeZone_) return;
    timeZone_ = zone;
    // calendar_ has to be replaced before refresh(), since the Monday, the week key and the date
    // texts are computed with it.
    calendar_ = zone.isEmpty() ? LocalCalendar::current() : LocalCalendar::forZone(zone.toStdString());
    emit timeZoneChanged();
    refresh();
}

AccountController* WeeklyReceiptModel::account() const {
    // Tests may run the controller over a fake account, which has no weekly overviews.
    AppController* c = controller();
    return c ? dynamic_cast<AccountController*>(&c->account()) : nullptr;
}

void WeeklyReceiptModel::attach() {
    if (AppController* c = controller()) {
        follow(connect(&c->usage(), &UsageStore::summaryChanged, this, &WeeklyReceiptModel::refresh));
        follow(connect(&c->history(), &HistoryStore::entriesChanged, this, &WeeklyReceiptModel::refresh));
    }
    if (AccountController* a = account()) {
        // The loop variable's type is deduced from the braced list, so signals can share a loop
        // only when their signatures are the same.
        for (auto signal : {&AccountController::overviewsChanged, &AccountController::overviewBusyWeeksChanged,
                            &AccountController::overviewErrorsChanged, &AccountController::overviewScopeBusyChanged})
            follow(connect(a, signal, this, &WeeklyReceiptModel::refresh));
        // A count that arrives or a scope that is switched on can start the week's summary.
        for (auto signal : {&AccountController::weekWordCountsChanged, &AccountController::overviewScopeChanged})
            follow(connect(a, signal, this, &WeeklyReceiptModel::ensureOverview));
    }
    refresh();
}

// Rebuilds the cached fields in order of dependence: range, week key, figures, account state,
// overview, summary, texts, and last the panel, which needs to know whether there is a summary. On
// Wednesday 14 January 2026 with last week chosen, range_ runs from Monday 5 to Monday 12 January
// and weekKey_ is "2026-01-05".
void WeeklyReceiptModel::refresh() {
    AppController* c = controller();
    const ReceiptDate now = c ? c->clock().wallNow() : std::chrono::system_clock::now();
    range_ = receiptRange(period_, now, calendar_);
    weekKey_ = receiptWeekKey(range_, calendar_);

    entries_.clear();
    std::map<std::string, UsageDay> days;
    if (c) {
        for (const auto& entry : c->history().entries())
            entries_.push_back(WeekReceipt::Entry{entry.createdAt, entry.applicationName, entry.text});
        days = c->usage().summary().days;
    }
    stats_ = WeekReceipt::stats(days, entries_, range_.from, range_.to, calendar_);

    // Starts from an empty state, so without an account the scope counts as not loaded and no word
    // count is known, which leaves the panel at none.
    state_ = OverviewState{};
    if (AccountController* a = account()) {
        state_ = OverviewState{a->overviewScope(), a->overviewScopeBusy(), a->overviews(), a->overviewBusyWeeks(),
                               a->overviewErrors(), a->weekWordCounts()};
    }
    overview_.reset();
    if (weekKey_)
        if (const auto found = state_.overviews.find(*weekKey_); found != state_.overviews.end())
            overview_ = found->second;
    summary_ = receiptSummary(overview_);
    heading_ = receiptHeading(period_, range_.from, calendar_);
    dateRange_ = receiptDateRange(range_.from, range_.to, calendar_);
    panel_ = summaryPanel(period_, weekKey_, state_, overview_, summary_.has_value());
    emit receiptChanged();
}

QVariantList WeeklyReceiptModel::periods() const {
    QVariantList list;
    for (const ReceiptPeriod period : kReceiptPeriods)
        list.append(QVariantMap{{"id", periodRaw(period)}, {"label", periodLabel(period)}});
    return list;
}

QVariantMap WeeklyReceiptModel::stats() const {
    QVariantList apps;
    for (const auto& app : stats_.topApps)
        apps.append(QVariantMap{{"name", QString::fromStdString(app.name)}, {"words", static_cast<double>(app.words)}});
    return {{"words", static_cast<double>(stats_.words)}, {"seconds", stats_.seconds}, {"topApps", apps}};
}

QVariant WeeklyReceiptModel::summary() const {
    // A QVariant holding nullptr arrives in QML as null, while an invalid QVariant would arrive as
    // undefined.
    if (!summary_) return QVariant::fromValue(nullptr);
    return QVariantMap{
        {"title", summary_->title ? QVariant(QString::fromStdString(*summary_->title)) : QVariant::fromValue(nullptr)},
        {"topics", texts(summary_->topics)},
        {"open", texts(summary_->open)},
    };
}

QVariantMap WeeklyReceiptModel::panel() const {
    return {{"kind", kindName(panel_.kind)}, {"text", panel_.text}, {"buttonTitle", panel_.buttonTitle}};
}

void WeeklyReceiptModel::appear() {
    refresh();
    // Tests the outer optional only: a scope that is loaded but switched off has an empty inner
    // value and is not loaded again.
    if (AccountController* a = account(); a && !a->overviewScope()) a->loadOverviewScope();
    loadWeekData();
    AppController* c = controller();
    if (!c) return;
    UserDefaults& defaults = c->settings().defaults();
    const std::string printed = platform::stringValue(defaults, printedWeekKey).value_or(std::string());
    // True only when there is a week key, so the dereference below is valid. The week is stored
    // right away, so that returning to the tab in the same week does not start the print again.
    // printKey_ stays as it is, unlike in reprint().
    if (shouldAutoPrint(weekKey_, printed)) {
        animatePrint_ = true;
        defaults.setValue(printedWeekKey, *weekKey_);
        emit printChanged();
    }
}

// period_ is set before refresh(), which derives weekKey_ from it; only then can loadWeekData()
// ask for the new period's week. An unknown raw value is ignored.
void WeeklyReceiptModel::choosePeriod(const QString& raw) {
    const auto chosen = periodFromRaw(raw);
    if (!chosen || *chosen == period_) return;
    period_ = *chosen;
    emit periodChanged();
    refresh();
    loadWeekData();
    reprint();
}

void WeeklyReceiptModel::reprint() {
    animatePrint_ = true;
    printKey_ = freshKey();
    emit printChanged();
}

// Tries the overview at once, because the count may already be known; if it is not,
// weekWordCountsChanged calls ensureOverview() again. The 30 days have no key, so nothing is
// requested for them.
void WeeklyReceiptModel::loadWeekData() {
    if (AccountController* a = account(); a && weekKey_) a->loadWeeklyWordCounts({*weekKey_});
    ensureOverview();
}

void WeeklyReceiptModel::ensureOverview() {
    AccountController* a = account();
    if (!a) return;
    // Decided on the account's state as it is now, which also redraws the receipt.
    refresh();
    if (shouldEnsureOverview(weekKey_, state_)) a->loadWeeklyOverview(*weekKey_, false, std::nullopt);
}

// "all" is the one scope value shouldEnsureOverview() accepts. The summary is not requested here:
// overviewScopeChanged leads to ensureOverview(), which decides.
void WeeklyReceiptModel::enableSummary() {
    if (AccountController* a = account()) a->setOverviewScope(std::string("all"));
}

// Goes round shouldEnsureOverview(), which refuses a week with a stored error, and passes true
// where the automatic start passes false.
void WeeklyReceiptModel::retrySummary() {
    if (AccountController* a = account(); a && weekKey_) a->loadWeeklyOverview(*weekKey_, true, std::nullopt);
}

void WeeklyReceiptModel::copyContext() {
    AppController* c = controller();
    if (!c) return;
    // Moves the range, figures and entries to the current clock, so the copied text does not stop
    // at the last redraw.
    refresh();
    const QString label = contextPeriodLabel(period_, dateRange_);
    const std::string text = WeekReceipt::context(label.toStdString(), stats_, summary_, entries_, range_.from,
                                                  range_.to, contextLimit, calendar_);
    platform::Pasteboard& pasteboard = c->pasteboard();
    pasteboard.clearContents();
    pasteboard.setString(text);
    // The confirmation tells the user to paste: it shows only when the text really is there.
    if (!pasteboardHoldsText(pasteboard, text)) {
        setCopied(false);
        return;
    }
    setCopied(true);
    QPointer<WeeklyReceiptModel> self(this);
    // Drops the handles of timers that have already run, so the list does not grow with each copy.
    std::erase_if(copiedResets_, [](const platform::TimerHandle& reset) { return !reset.isPending(); });
    copiedResets_.push_back(c->scheduler().schedule(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(copiedSeconds)), [self] {
            if (self) self->setCopied(false);
        }));
}

void WeeklyReceiptModel::setCopied(bool copied) {
    if (copied == copied_) return;
    copied_ = copied;
    emit copiedChanged();
}

}  // namespace velmar::insights

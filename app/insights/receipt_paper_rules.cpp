/*
 * Turns a receipt's word count, speaking time, link and heading into printable strings. The free
 * functions do the work on integer counts, leaving the time arithmetic to WeekReceipt::Stats and
 * the Czech number forms to the dashboard rules. The ReceiptRules methods only convert QML's
 * doubles or supply the fallback address, then forward, so both callers get the same text. Nothing
 * here keeps state.
 */
#include "app/insights/receipt_paper_rules.h"

#include <cmath>

#include "app/workspace/rules/dashboard_stats_rules.h"
#include "core/records/week_receipt.h"

#ifndef VELMAR_WEB_ADDRESS
// A value set by the build must include its quotes, since QStringLiteral accepts only a string
// literal.
#define VELMAR_WEB_ADDRESS "velmar.cz"
#endif

namespace velmar::insights {

namespace {
// QML hands numbers over as doubles; anything that is no whole count counts as 0.
int64_t count(double value) {
    // Fractions are rounded, so 2.6 gives 3. The range is tested first because llround gives no
    // dependable result for NaN or values beyond int64_t.
    return std::isfinite(value) && std::fabs(value) < 0x1p62 ? static_cast<int64_t>(std::llround(value)) : 0;
}

WeekReceipt::Stats figures(int64_t words, double seconds) {
    WeekReceipt::Stats stats;
    stats.words = words;
    stats.seconds = seconds;
    return stats;
}
}  // namespace

QString receiptWebAddress() { return QStringLiteral(VELMAR_WEB_ADDRESS); }

QString receiptSavedTime(int64_t words, double seconds) {
    return QString::fromStdString(WeekReceipt::duration(figures(words, seconds).savedMinutes()));
}

QString receiptWordCount(int64_t words) {
    return workspace::czechInteger(words) + QStringLiteral(" ") + workspace::czechForm(words, "slovo", "slova", "slov");
}

QString receiptPace(int64_t words, double seconds) {
    const std::optional<int64_t> pace = figures(words, seconds).wordsPerMinute();
    // Tests presence, not value: a pace of 0 still prints as a number.
    return pace ? QString::number(*pace) + QStringLiteral(" slov/min") : QStringLiteral("–");
}

QString receiptPrintedAddress(const QString& link, const QString& fallback) {
    QString address = link;
    address.remove(QStringLiteral("https://"));
    address.remove(QStringLiteral("www."));
    if (address.endsWith(QLatin1Char('/'))) address.chop(1);
    if (address.isEmpty()) address = fallback;
    return address.toUpper();
}

// Uses the link unstripped, unlike the printed address.
QString receiptBarcodeSeed(const QString& link, const QString& heading) { return link.isEmpty() ? heading : link; }

QString ReceiptRules::savedTime(double words, double seconds) const { return receiptSavedTime(count(words), seconds); }

QString ReceiptRules::wordCount(double words) const { return receiptWordCount(count(words)); }

QString ReceiptRules::pace(double words, double seconds) const { return receiptPace(count(words), seconds); }

QString ReceiptRules::printedAddress(const QString& link) const {
    return receiptPrintedAddress(link, receiptWebAddress());
}

QString ReceiptRules::barcodeSeed(const QString& link, const QString& heading) const {
    return receiptBarcodeSeed(link, heading);
}

}  // namespace velmar::insights

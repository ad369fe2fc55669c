#pragma once

#include <cstdint>

#include <QObject>
#include <QString>

// The texts of the printed receipt.
namespace velmar::insights {

// The web address printed at the foot when the receipt is given no link; a setting of the build.
QString receiptWebAddress();

// The time typing at 40 words a minute would have taken less the time spent speaking, never
// below 0: "20 min", "2 h 0 min".
QString receiptSavedTime(int64_t words, double seconds);
// "1 200 slov" with the Czech no-break-space grouping.
QString receiptWordCount(int64_t words);
// "120 slov/min", or "–" while no time was spent speaking.
QString receiptPace(int64_t words, double seconds);
// The link without "https://" and "www." and one final "/", else `fallback`; in capitals.
QString receiptPrintedAddress(const QString& link, const QString& fallback);
// The link seeds the barcode; without one, the heading does.
QString receiptBarcodeSeed(const QString& link, const QString& heading);

// The same for QML ("ReceiptRules").
class ReceiptRules : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    Q_INVOKABLE QString savedTime(double words, double seconds) const;
    Q_INVOKABLE QString wordCount(double words) const;
    Q_INVOKABLE QString pace(double words, double seconds) const;
    Q_INVOKABLE QString printedAddress(const QString& link) const;
    Q_INVOKABLE QString barcodeSeed(const QString& link, const QString& heading) const;
};

}  // namespace velmar::insights

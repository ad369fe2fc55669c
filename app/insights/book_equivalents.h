#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include <QColor>
#include <QString>

namespace velmar::insights {

// A well-known book that the dictated words are measured against.
struct BookEquivalent {
    QString name;       // the full title: tooltips and accessibility labels
    QString shortName;  // the title shown on the card
    int64_t words = 0;  // always more than 0

    // The four books, shortest first; a book's position here is its index on the card.
    static const std::array<BookEquivalent, 4>& all();

    // The total as a share ("≈ 37 %") or a multiple ("≈ 2,5×", "≈ 12×") of this book.
    QString ratioText(int64_t totalWords) const;
    // min(max(total, 0) / words, 1).
    double progress(int64_t totalWords) const;
    bool finished(int64_t totalWords) const { return totalWords >= words; }
};

inline constexpr int kBookCount = 4;

// The first book longer than the total; the last one once every book is reached.
int currentBookIndex(int64_t totalWords);
// How many books the total has reached, 0 to 4.
int finishedBookCount(int64_t totalWords);
// "Už jste dopsali 1 knihu" / "… 3 knihy" / "… 5 knih".
QString finishedBooksText(int64_t count);

// The progress bar's fill: any progress shows at least a 4-point sliver.
double progressFillWidth(double barWidth, double progress);

// The card's whole-number format: "cs_CZ" digit groups, whatever the user's locale.
QString groupedNumber(int64_t value);

// The colour of a book's spine, by its index.
QColor spineTint(int index);
// The pale part of a spine above its progress, as a share of its height; none without progress.
double spineVeil(std::optional<double> progress);

// The shelf illustration: spine heights by index, and how the active one stands out.
double illustrationSpineHeight(int index);
double illustrationSpineWidth(int index, int activeIndex);
double illustrationSpineOpacity(int index, int activeIndex);

// The note the whole card carries as its tooltip.
QString booksNote();

}  // namespace velmar::insights

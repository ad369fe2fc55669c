/*
 * Measures a word total against a fixed table of four books and words the outcome in Czech. The
 * table's shortest-first order carries the logic: the search for the current book stops at the
 * first longer one, and the spine functions take a position in that table as their index. Nothing
 * is kept between calls except the table and one locale, both built on first use.
 */
#include "app/insights/book_equivalents.h"

#include <algorithm>
#include <cmath>

#include <QLocale>

#include "app/workspace/rules/dashboard_stats_rules.h"

namespace velmar::insights {

const std::array<BookEquivalent, 4>& BookEquivalent::all() {
    // Built once on the first call and never changed, so callers may hold references into it. Each
    // length is a divisor below and must stay above 0.
    static const std::array<BookEquivalent, 4> books{{
        {QStringLiteral("Malý princ"), QStringLiteral("Malý princ"), 16534},
        {QStringLiteral("Harry Potter a Kámen mudrců"), QStringLiteral("Harry Potter"), 77508},
        {QStringLiteral("Hobit"), QStringLiteral("Hobit"), 95022},
        {QStringLiteral("Pán prstenů"), QStringLiteral("Pán prstenů"), 481103},
    }};
    return books;
}

QString BookEquivalent::ratioText(int64_t totalWords) const {
    // A negative total counts as 0, so the share can't go below 0 %.
    const double r = static_cast<double>(std::max<int64_t>(totalWords, 0)) / static_cast<double>(words);
    // The form follows the unrounded ratio: 0.996 is "≈ 100 %", 9.96 is "≈ 10,0×".
    if (r < 1) return QStringLiteral("≈ %1 %").arg(static_cast<qlonglong>(std::llround(r * 100)));
    if (r < 10) {
        static const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
        return QStringLiteral("≈ ") + czech.toString(r, 'f', 1) + QStringLiteral("×");
    }
    // Plain number formatting keeps 1000 ungrouped; llround takes halves away from zero, so 173607
    // / 16534 = 10.5 gives 11.
    return QStringLiteral("≈ %1×").arg(static_cast<qlonglong>(std::llround(r)));
}

double BookEquivalent::progress(int64_t totalWords) const {
    return std::min(static_cast<double>(std::max<int64_t>(totalWords, 0)) / static_cast<double>(words), 1.0);
}

int currentBookIndex(int64_t totalWords) {
    const auto& books = BookEquivalent::all();
    // The comparison is strict to match finished(): at exactly 16534 words the first book is done
    // and the search moves on to index 1.
    for (int i = 0; i < kBookCount; ++i)
        if (books[i].words > totalWords) return i;
    return kBookCount - 1;
}

int finishedBookCount(int64_t totalWords) {
    const auto& books = BookEquivalent::all();
    return static_cast<int>(std::count_if(books.begin(), books.end(),
                                          [&](const BookEquivalent& book) { return book.finished(totalWords); }));
}

QString finishedBooksText(int64_t count) {
    // The accusative: "1 knihu", where the count's own form would say "kniha".
    return QStringLiteral("Už jste dopsali ") + QString::number(static_cast<qlonglong>(count)) + QStringLiteral(" ") +
           workspace::czechForm(count, "knihu", "knihy", "knih");
}

double progressFillWidth(double barWidth, double progress) {
    // Written as a negation so that NaN also gives an empty bar.
    if (!(progress > 0)) return 0;
    return std::max(barWidth * progress, 4.0);
}

QString groupedNumber(int64_t value) { return workspace::czechInteger(value); }

QColor spineTint(int index) {
    switch (index) {
    case 0: return QColor::fromRgbF(0.45f, 0.63f, 0.48f);
    case 1: return QColor::fromRgbF(0.70f, 0.58f, 0.40f);
    case 2: return QColor::fromRgbF(0.42f, 0.55f, 0.57f);
    default: return QColor::fromRgbF(0.31f, 0.42f, 0.36f);
    }
}

double spineVeil(std::optional<double> progress) {
    if (!progress) return 0;
    // A quarter written leaves 0.75 veiled; -0.5 gives 1 and 1.5 gives 0.
    return *progress < 1 ? 1 - std::max(*progress, 0.0) : 0;
}

double illustrationSpineHeight(int index) {
    static constexpr double heights[kBookCount] = {52, 60, 67, 72};
    return index >= 0 && index < kBookCount ? heights[index] : 0;
}

double illustrationSpineWidth(int index, int activeIndex) { return index == activeIndex ? 21 : 16; }

double illustrationSpineOpacity(int index, int activeIndex) { return index == activeIndex ? 1 : 0.55; }

QString booksNote() {
    return QStringLiteral("Orientační délky vybraných vydání. Překlady se mohou lišit počtem slov.");
}

}  // namespace velmar::insights

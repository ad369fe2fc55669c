/*
 * Makes the insights' C++ classes available to QML under one import and builds the addresses of
 * the module's view files. Asking for an address registers the types first, so a view loaded
 * through insightsComponentUrl() finds its native import in place.
 */
#include "app/insights/insights_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/workspace/design/design_qml_types.h"
// 39d
#include "app/insights/dictation_insights_model.h"
// 39e
#include "app/insights/books_card_model.h"
#include "app/insights/top_applications_card_model.h"
// 39c
#include "app/insights/insights_pane_model.h"
// 40a
#include "app/insights/receipt_paper_rules.h"
#include "app/insights/receipt_printer_rules.h"
#include "app/insights/receipt_shape_items.h"
// 40b
#include "app/insights/weekly_receipt_model.h"
// 40c
#include "app/insights/leaderboard_model.h"

namespace velmar::insights {

void registerInsightsQmlTypes() {
    design::registerDesignQmlTypes();
    // Shared by all callers: the first one registers, and others arriving meanwhile wait until it
    // has finished. The design system's call above stands outside this guard and runs each time.
    static std::once_flag once;
    std::call_once(once, [] {
        // 39d
        qmlRegisterType<DictationInsightsModel>(kInsightsNativeUri, 1, 0, "DictationInsightsModel");
        // The callback runs when an engine first needs the singleton. That engine then owns the
        // object, so each engine gets a new one.
        qmlRegisterSingletonType<InsightsRules>(kInsightsNativeUri, 1, 0, "InsightsRules",
                                                [](QQmlEngine*, QJSEngine*) -> QObject* { return new InsightsRules; });
        // 39e
        qmlRegisterType<BooksCardModel>(kInsightsNativeUri, 1, 0, "BooksCardModel");
        qmlRegisterSingletonType<BookShelf>(kInsightsNativeUri, 1, 0, "BookShelf",
                                            [](QQmlEngine*, QJSEngine*) -> QObject* { return new BookShelf; });
        qmlRegisterType<TopApplicationsCardModel>(kInsightsNativeUri, 1, 0, "TopApplicationsCardModel");
        // 39c
        qmlRegisterType<InsightsPaneModel>(kInsightsNativeUri, 1, 0, "InsightsPaneModel");
        // 40a
        qmlRegisterType<ReceiptBarcodeItem>(kInsightsNativeUri, 1, 0, "Barcode");
        // Views use the name in the string, not the class name: SerratedEdgeItem is written
        // SerratedEdge.
        qmlRegisterType<SerratedEdgeItem>(kInsightsNativeUri, 1, 0, "SerratedEdge");
        qmlRegisterType<ReceiptLineItem>(kInsightsNativeUri, 1, 0, "ReceiptLine");
        qmlRegisterType<StampFrameItem>(kInsightsNativeUri, 1, 0, "StampFrame");
        qmlRegisterType<ReceiptPrintSequence>(kInsightsNativeUri, 1, 0, "ReceiptPrintSequence");
        qmlRegisterSingletonType<ReceiptRules>(kInsightsNativeUri, 1, 0, "ReceiptRules",
                                               [](QQmlEngine*, QJSEngine*) -> QObject* { return new ReceiptRules; });
        // 40b
        qmlRegisterType<WeeklyReceiptModel>(kInsightsNativeUri, 1, 0, "WeeklyReceiptModel");
        // 40c
        qmlRegisterType<LeaderboardModel>(kInsightsNativeUri, 1, 0, "LeaderboardModel");
    });
}

QUrl insightsComponentUrl(const char* fileName) {
    registerInsightsQmlTypes();
    // The name is not checked here; a wrong one gives an address that fails only on loading.
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Insights/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::insights

/*
 * Makes the library's page models and illustration rules known to QML and builds the resource
 * addresses of the module's QML files. Asking for an address registers the types first, so a
 * caller that loads by address cannot get the order wrong.
 */
#include "app/workspace/library/library_qml_types.h"

#include <mutex>

#include <QQmlEngine>
#include <QString>

#include "app/settings/settings_qml_types.h"
// 39a
#include "app/workspace/library/dictionary_page_model.h"
// 39b
#include "app/workspace/library/snippet_illustration_rules.h"
#include "app/workspace/library/snippets_page_model.h"
// 39c
#include "app/workspace/library/styles_page_model.h"

namespace velmar::library {

void registerLibraryQmlTypes() {
    settings::registerSettingsQmlTypes();
    static std::once_flag once;
    // Registration runs a single time even with several threads, and a second caller waits until
    // the first has finished.
    std::call_once(once, [] {
        // 39a
        qmlRegisterType<DictionaryPageModel>(kLibraryNativeUri, 1, 0, "DictionaryPageModel");
        // 39b
        qmlRegisterSingletonType<SnippetIllustrationRules>(kLibraryNativeUri, 1, 0, "SnippetIllustrationRules",
                                                           [](QQmlEngine*, QJSEngine*) -> QObject* {
                                                               // Made once for each engine that asks for it; the
                                                               // engine owns the object and deletes it.
                                                               return new SnippetIllustrationRules;
                                                           });
        qmlRegisterType<SnippetsPageModel>(kLibraryNativeUri, 1, 0, "SnippetsPageModel");
        // 39c
        qmlRegisterType<StylesPageModel>(kLibraryNativeUri, 1, 0, "StylesPageModel");
    });
}

QUrl libraryComponentUrl(const char* fileName) {
    registerLibraryQmlTypes();
    return QUrl(QStringLiteral("qrc:/qt/qml/Velmar/Library/") + QString::fromUtf8(fileName));
}

}  // namespace velmar::library

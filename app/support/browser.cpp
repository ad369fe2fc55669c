/*
 * Converts the address from UTF-8 and reports whether `xdg-open` started, not whether a page
 * opened.
 */
#include "app/support/browser.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace velmar {

bool openInBrowser(const std::string& url) {
    return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{QString::fromStdString(url)});
}

}  // namespace velmar

#pragma once

#include <functional>
#include <optional>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringList>

namespace velmar {

// Another application's icon, by bundle identifier or name, for labels that name where a
// dictation went. Found only by enumerating the XDG desktop entries and the icon themes: a name
// from the history is compared with what is listed, never joined into a path. Found icons are
// cached for the life of the lookup; misses are not remembered. Main thread only.
class AppIconLookup {
public:
    struct Places {
        QStringList applicationDirs;  // folders of *.desktop files, searched in order
        QStringList iconDirs;         // icon theme roots and pixmap folders, in order
    };
    struct RunningApplication {
        QString name;
        QString iconName;  // an icon name or an absolute path, as its desktop entry gives it
    };
    using RunningApplications = std::function<std::vector<RunningApplication>()>;

    AppIconLookup(Places places, RunningApplications running);

    // The icon file, or empty when no lookup finds one.
    QString appIcon(const QString& name, const std::optional<QString>& bundleIdentifier);

    // The places of this session: $XDG_DATA_HOME and $XDG_DATA_DIRS.
    static Places sessionPlaces();

private:
    struct Entry {
        QString id;
        QString name;
        QString wmClass;
        QString icon;
    };
    std::vector<Entry> entries() const;
    QString iconFile(const QString& iconName) const;

    Places places_;
    RunningApplications running_;
    QHash<QString, QString> cache_;
};

// Where the process-wide lookup learns the running applications; none until set.
void setAppIconRunningApplications(AppIconLookup::RunningApplications running);

// The process-wide lookup over the session's places, created on first use.
QString appIcon(const QString& name, const std::optional<QString>& bundleIdentifier);

// Lets a test put its own lookup in place of the process-wide one; null restores it.
void setAppIconLookup(AppIconLookup* lookup);

}  // namespace velmar

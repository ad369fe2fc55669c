/*
 * Finds an icon file for an application given by name and perhaps an identifier.
 * AppIconLookup::appIcon() tries the desktop entries by identifier, then by name, then the running
 * applications, moving on while no file was found; each of them only supplies an icon name, which
 * iconFile() turns into a path. Paths that were found are cached. The free functions at the end
 * share one lookup for the session, unless another was set in its place.
 */
#include "app/workspace/design/app_icons.h"

#include <algorithm>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTextStream>

namespace velmar {
namespace {

// The [Desktop Entry] group's keys that the lookup reads (untranslated values only).
QHash<QString, QString> desktopEntryKeys(const QString& path) {
    QHash<QString, QString> keys;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
    QTextStream in(&file);
    bool inEntry = false;
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off, so the Name and Icon of a "[Desktop
            // Action ...]" group are not taken for the application's.
            inEntry = line == u"[Desktop Entry]";
            continue;
        }
        if (!inEntry || line.startsWith(u'#')) continue;
        const qsizetype eq = line.indexOf(u'=');
        if (eq <= 0) continue;
        const QString key = line.left(eq).trimmed();
        // The first value of a key wins. A translated key such as "Name[cs]" is stored under its
        // full text and does not touch "Name".
        if (!keys.contains(key)) keys.insert(key, line.mid(eq + 1).trimmed());
    }
    return keys;
}

// Larger pictures first; a scalable one beats every fixed size.
int iconRank(const QFileInfo& file) {
    if (file.suffix() == u"svg") return 1 << 20;
    // The size comes from a folder in the path: ".../48x48/apps/a.png" gives 48,
    // ".../256x256@2/apps/a.png" gives 256, and ".../pixmaps/a.png" gives 0.
    static const QRegularExpression size(QStringLiteral("/(\\d+)x\\d+(@\\d+)?/"));
    const QRegularExpressionMatch match = size.match(file.filePath());
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

// The order is a priority: the user's own folder stands before the system's, and both searches go
// through the folders in this order.
QStringList dataDirs() {
    QStringList dirs;
    const QString home = qEnvironmentVariable("XDG_DATA_HOME", QDir::homePath() + "/.local/share");
    dirs << home;
    const QString system = qEnvironmentVariable("XDG_DATA_DIRS", "/usr/local/share:/usr/share");
    for (const QString& dir : system.split(u':', Qt::SkipEmptyParts)) dirs << dir;
    return dirs;
}

}  // namespace

AppIconLookup::AppIconLookup(Places places, RunningApplications running)
    : places_(std::move(places)), running_(std::move(running)) {}

AppIconLookup::Places AppIconLookup::sessionPlaces() {
    Places places;
    const QStringList dirs = dataDirs();
    for (const QString& dir : dirs) places.applicationDirs << dir + "/applications";
    for (const QString& dir : dirs) places.iconDirs << dir + "/icons";
    // A loop of its own, so that every icons folder is searched before the first pixmaps folder.
    for (const QString& dir : dirs) places.iconDirs << dir + "/pixmaps";
    return places;
}

std::vector<AppIconLookup::Entry> AppIconLookup::entries() const {
    // Read afresh for every miss, so an application installed since is found.
    std::vector<Entry> entries;
    QSet<QString> seen;
    for (const QString& root : places_.applicationDirs) {
        QDirIterator it(root, {"*.desktop"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The desktop-file id: the path below the root with "/" as "-", without ".desktop".
            QString id = QDir(root).relativeFilePath(path);
            // Removes the eight characters of ".desktop": "kde/viewer.desktop" becomes
            // "kde/viewer" and then "kde-viewer".
            id.chop(8);
            id.replace(u'/', u'-');
            if (seen.contains(id)) continue;  // an earlier folder's entry hides a later one
            seen.insert(id);
            const QHash<QString, QString> keys = desktopEntryKeys(path);
            entries.push_back({id, keys.value("Name"), keys.value("StartupWMClass"), keys.value("Icon")});
        }
    }
    return entries;
}

QString AppIconLookup::iconFile(const QString& iconName) const {
    if (iconName.isEmpty()) return {};
    // A desktop entry may name its icon by absolute path; that comes from the entry, not the history.
    if (QDir::isAbsolutePath(iconName)) return QFileInfo(iconName).isFile() ? iconName : QString();
    QString best;
    int bestRank = -1;
    for (const QString& root : places_.iconDirs) {
        QDirIterator it(root, {"*.png", "*.svg", "*.xpm"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo file(it.next());
            // The complete base name drops only the last suffix, so "org.example.Viewer.png"
            // matches the icon "org.example.Viewer".
            if (file.completeBaseName() != iconName || file.suffix() == u"xpm") continue;
            const int rank = iconRank(file);
            // Starting from -1 lets a file of rank 0 be chosen, and among equal ranks the first
            // one found stays.
            if (rank > bestRank) {
                best = file.filePath();
                bestRank = rank;
            }
        }
        // The first folder with a match decides, even if a later one holds a larger picture.
        if (!best.isEmpty()) return best;
    }
    return best;
}

QString AppIconLookup::appIcon(const QString& name, const std::optional<QString>& bundleIdentifier) {
    // The prefix keeps an application known only by name apart from one whose identifier is the
    // same text.
    const QString key = bundleIdentifier ? *bundleIdentifier : QStringLiteral("name:") + name;
    if (const auto hit = cache_.constFind(key); hit != cache_.constEnd()) return *hit;

    QString icon;
    const std::vector<Entry> listed = entries();
    if (bundleIdentifier && !bundleIdentifier->isEmpty()) {
        for (const Entry& entry : listed) {
            if (entry.id == *bundleIdentifier || entry.wmClass == *bundleIdentifier) {
                icon = iconFile(entry.icon);
                // The first matching entry ends the search even when its icon has no file; the
                // icon is then still empty and the name is tried next.
                break;
            }
        }
    }
    if (icon.isEmpty()) {
        QString bare = name;
        const qsizetype dot = bare.lastIndexOf(u'.');
        // "Viewer.app" becomes "Viewer", while a name whose only dot comes first stays whole.
        if (dot > 0) bare.truncate(dot);
        if (!bare.isEmpty()) {
            for (const Entry& entry : listed) {
                if (entry.name == bare || entry.id == bare) {
                    icon = iconFile(entry.icon);
                    break;
                }
            }
        }
    }
    // Asked last, and only if a source was given; here the full name must match, not the shortened
    // one.
    if (icon.isEmpty() && running_) {
        for (const RunningApplication& app : running_()) {
            if (app.name == name) {
                icon = iconFile(app.iconName);
                break;
            }
        }
    }
    // Misses are not stored, so the next call searches again.
    if (!icon.isEmpty()) cache_.insert(key, icon);
    return icon;
}

namespace {
AppIconLookup::RunningApplications& runningSource() {
    // Created at first use, so the source can be set before or after the session's lookup exists.
    static AppIconLookup::RunningApplications source;
    return source;
}
}  // namespace

void setAppIconRunningApplications(AppIconLookup::RunningApplications running) {
    runningSource() = std::move(running);
}

namespace {
AppIconLookup* overrideLookup = nullptr;
}  // namespace

// Keeps only the pointer: the lookup must outlive its use here, and null brings back the session's
// own.
void setAppIconLookup(AppIconLookup* lookup) { overrideLookup = lookup; }

QString appIcon(const QString& name, const std::optional<QString>& bundleIdentifier) {
    if (overrideLookup) return overrideLookup->appIcon(name, bundleIdentifier);
    // The folders are read from the environment once, at the first call that gets here, while the
    // running applications' source is looked up on each use.
    static AppIconLookup lookup(AppIconLookup::sessionPlaces(), [] {
        return runningSource() ? runningSource()() : std::vector<AppIconLookup::RunningApplication>{};
    });
    return lookup.appIcon(name, bundleIdentifier);
}

}  // namespace velmar

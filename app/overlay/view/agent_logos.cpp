/*
 * Renders the agents' SVG logos to bitmaps and keeps them in a table by name. Loading skips a name
 * without a file or with a drawing that does not decode, and a process-wide table is filled once
 * from the core resources.
 */
#include "app/overlay/view/agent_logos.h"

#include <mutex>

#include <QImageReader>

namespace velmar {

namespace {

// Rendered once this large, so that the 15- and 18-point logos stay sharp on dense screens.
constexpr int kRenderedEdge = 128;

QImage decode(const std::filesystem::path& path) {
    QImageReader reader(QString::fromStdString(path.string()), "svg");
    const QSize natural = reader.size();
    // An unreadable or empty drawing has no aspect to scale by.
    if (!natural.isValid() || natural.isEmpty()) return {};
    // Set before read(), so the drawing is rendered at this size: 20 x 10 becomes 128 x 64.
    reader.setScaledSize(natural.scaled(kRenderedEdge, kRenderedEdge, Qt::KeepAspectRatio));
    QImage image = reader.read();
    return image.isNull() ? image : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

AgentLogoTable AgentLogoTable::load(const ResourceBundle& bundle) {
    AgentLogoTable table;
    for (const char* name : {"agent-claude", "agent-chatgpt"}) {
        const auto url = bundle.url(name, "svg");
        if (!url) continue;
        QImage image = decode(*url);
        if (!image.isNull()) table.images_.insert(QString::fromLatin1(name), std::move(image));
    }
    return table;
}

const AgentLogoTable& sharedAgentLogos() {
    static std::once_flag once;
    static AgentLogoTable table;
    // Threads that arrive during the first load wait here until the table is filled.
    std::call_once(once, [] { table = AgentLogoTable::load(CoreResources::bundle()); });
    return table;
}

}  // namespace velmar

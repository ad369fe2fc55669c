#pragma once

#include <QHash>
#include <QImage>
#include <QString>

#include "core/wire/core_resources.h"

namespace velmar {

// The coding agents' logos ("agent-claude", "agent-chatgpt"), decoded once: drawing one is a look-up.
class AgentLogoTable {
public:
    // Each logo's "<name>.svg" of `bundle`; a missing or unreadable file leaves its name out.
    static AgentLogoTable load(const ResourceBundle& bundle);

    // The logo, or a null image when the table has none of that name.
    QImage image(const QString& name) const { return images_.value(name); }
    bool contains(const QString& name) const { return images_.contains(name); }

private:
    QHash<QString, QImage> images_;
};

// The table over the core resources, built on first use by whichever thread comes first.
const AgentLogoTable& sharedAgentLogos();

}  // namespace velmar

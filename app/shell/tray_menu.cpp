#include "app/shell/tray_menu.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QImageReader>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTranslator>

#include "app/support/qt_text.h"

namespace velmar {

namespace {

// Qt names the Super key "Meta" in the shortcuts it draws; the desktop calls it Super.
class KeyNames final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char*, int) const override {
        if (qstrcmp(context, "QShortcut") == 0 && qstrcmp(sourceText, "Meta") == 0) return QStringLiteral("Super");
        return {};
    }
};

// Menu texts are data: an '&' is shown, never taken for a mnemonic.
QString plainActionText(const std::string& text) { return toQString(text).replace('&', "&&"); }

// Without Qt's SVG support the symbols are drawn with the same geometry as the SVG files.
QIcon paintedSymbol(bool filled) {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(size / 24.0, size / 24.0);
        const QColor colour(0x88, 0x88, 0x88);
        QPen pen(colour, 1.8, Qt::SolidLine, Qt::RoundCap);
        painter.setPen(pen);
        painter.setBrush(filled ? QBrush(colour) : QBrush(Qt::NoBrush));
        painter.drawRoundedRect(QRectF(9, 3, 6, 11), 3, 3);
        painter.setBrush(Qt::NoBrush);
        QPainterPath arc;
        arc.moveTo(6, 11);
        arc.arcTo(QRectF(6, 5, 12, 12), 180, 180);
        painter.drawPath(arc);
        painter.drawLine(QPointF(12, 17), QPointF(12, 21));
        painter.drawLine(QPointF(9, 21), QPointF(15, 21));
        icon.addPixmap(pixmap);
    }
    return icon;
}

}  // namespace

TrayMenu::TrayMenu(TrayMenuActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)), menu_(std::make_unique<QMenu>()) {
    QCoreApplication::installTranslator(new KeyNames(this));
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(menu_.get());
    // A click opens the menu as a right click does: the menu is all the item offers. Trays that
    // show the menu themselves on a click never report one.
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger && !menu_->isVisible()) menu_->popup(QCursor::pos());
    });
    rebuild(MenuInputs{});
}

TrayMenu::~TrayMenu() {
    // The tray icon still points at the menu; let it go first.
    delete tray_;
}

QIcon TrayMenu::symbol(const QString& name) {
    if (QImageReader::supportedImageFormats().contains("svg")) {
        return QIcon(QStringLiteral(":/icons/%1.svg").arg(name));
    }
    return paintedSymbol(name == QStringLiteral("mic.fill"));
}

void TrayMenu::refresh(const MenuInputs& inputs) {
    if (shown_ == inputs) return;
    rebuild(inputs);
}

void TrayMenu::show() { tray_->show(); }

void TrayMenu::rebuild(const MenuInputs& inputs) {
    shown_ = inputs;
    // An action may be the one whose trigger led here, so the old ones go later, not now.
    for (QAction* old : menu_->actions()) {
        menu_->removeAction(old);
        old->deleteLater();
    }
    for (const MenuRow& row : menuRows(inputs)) {
        if (row.kind == MenuRowKind::divider) {
            menu_->addSeparator();
            continue;
        }
        QAction* action = menu_->addAction(plainActionText(row.text));
        action->setEnabled(row.enabled);
        if (!row.shortcut.empty()) {
            action->setShortcut(QKeySequence(toQString(row.shortcut), QKeySequence::PortableText));
        }
        if (row.action) {
            const MenuAction command = *row.action;
            connect(action, &QAction::triggered, this, [this, command] { run(command); });
        }
    }
    const MenuLabel label = menuLabel(inputs.state);
    const QString name = toQString(label.iconName);
    if (name != iconName_) {
        iconName_ = name;
        tray_->setIcon(symbol(name));
    }
    // The tray's only text: the item has no title, the tool tip names it.
    tray_->setToolTip(toQString(label.accessibleLabel));
}

void TrayMenu::run(MenuAction action) {
    const std::function<void()>* callback = nullptr;
    switch (action) {
    case MenuAction::openWorkspace: callback = &actions_.openWorkspace; break;
    case MenuAction::insertLast: callback = &actions_.insertLast; break;
    case MenuAction::cancel: callback = &actions_.cancel; break;
    case MenuAction::quit: callback = &actions_.quit; break;
    }
    if (callback && *callback) (*callback)();
}

}  // namespace velmar

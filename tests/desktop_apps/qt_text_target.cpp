// A small Qt Widgets program that desktop tests drive from another process. It shows a window
// with a line edit ("line"), a text edit ("area"), a password line edit ("password") and a push
// button ("button"), and a second window with a line edit ("second"). It reads one command per
// line on stdin and answers each with one line on stdout; texts travel percent-encoded UTF-8 and
// positions are UTF-16 units, so a test reads what landed without going through accessibility.
//
//     focus <widget>                    -> ok
//     set <widget> <text>               -> ok
//     select <widget> <anchor> <caret>  -> ok        (anchor == caret: just the caret)
//     text <widget>                     -> text <text>
//     caret <widget>                    -> caret <anchor> <caret>
//     quit
// Anything it cannot do is answered with "error <reason>". "ready" is printed once the windows
// are shown. On the accessibility bus the application has the two windows in that order, and the
// first window's children are the line edit, the text edit, the password field and the button.
#include <QApplication>
#include <QByteArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTextCursor>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

void reply(const QByteArray& line) {
    std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

QByteArray encode(const QString& text) { return QUrl::toPercentEncoding(text); }
QString decode(const QByteArray& text) { return QString::fromUtf8(QByteArray::fromPercentEncoding(text)); }

class Target {
public:
    Target() {
        main_.setObjectName("main");
        main_.setWindowTitle("Velmar text target");
        line_.setObjectName("line");
        line_.setAccessibleName("line");
        area_.setObjectName("area");
        area_.setAccessibleName("area");
        area_.setAcceptRichText(false);
        password_.setObjectName("password");
        password_.setAccessibleName("password");
        password_.setEchoMode(QLineEdit::Password);
        button_.setObjectName("button");
        button_.setText("Button");
        auto* layout = new QVBoxLayout(&main_);
        layout->addWidget(&line_);
        layout->addWidget(&area_);
        layout->addWidget(&password_);
        layout->addWidget(&button_);

        second_.setObjectName("secondWindow");
        second_.setWindowTitle("Velmar second window");
        secondLine_.setObjectName("second");
        secondLine_.setAccessibleName("second");
        auto* secondLayout = new QVBoxLayout(&second_);
        secondLayout->addWidget(&secondLine_);

        main_.resize(400, 300);
        second_.resize(300, 80);
        second_.move(500, 0);
        main_.show();
        second_.show();
    }

    void handle(const QByteArray& command) {
        const QList<QByteArray> words = command.split(' ');
        const QByteArray verb = words.value(0);
        if (verb == "quit") {
            QApplication::quit();
            return;
        }
        QWidget* widget = find(words.value(1));
        if (!widget) return reply("error no such widget");
        if (verb == "focus") {
            widget->window()->raise();
            widget->window()->activateWindow();
            widget->setFocus(Qt::OtherFocusReason);
            return reply("ok");
        }
        if (verb == "set") {
            const QString text = decode(words.value(2));
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) edit->setText(text);
            else if (auto* area = qobject_cast<QTextEdit*>(widget)) area->setPlainText(text);
            else return reply("error not a text widget");
            return reply("ok");
        }
        if (verb == "text") {
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) return reply("text " + encode(edit->text()));
            if (auto* area = qobject_cast<QTextEdit*>(widget)) return reply("text " + encode(area->toPlainText()));
            return reply("error not a text widget");
        }
        if (verb == "select" && words.size() == 4) {
            const int anchor = words[2].toInt();
            const int caret = words[3].toInt();
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                if (anchor == caret) edit->setCursorPosition(caret);
                else edit->setSelection(anchor, caret - anchor);
            } else if (auto* area = qobject_cast<QTextEdit*>(widget)) {
                QTextCursor cursor = area->textCursor();
                cursor.setPosition(anchor);
                cursor.setPosition(caret, QTextCursor::KeepAnchor);
                area->setTextCursor(cursor);
            } else {
                return reply("error not a text widget");
            }
            return reply("ok");
        }
        if (verb == "caret") {
            if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
                const int start = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
                const int end = edit->hasSelectedText() ? start + int(edit->selectedText().size()) : start;
                const int anchor = edit->cursorPosition() == start ? end : start;
                return reply("caret " + QByteArray::number(anchor) + " " + QByteArray::number(edit->cursorPosition()));
            }
            if (auto* area = qobject_cast<QTextEdit*>(widget)) {
                const QTextCursor cursor = area->textCursor();
                return reply("caret " + QByteArray::number(cursor.anchor()) + " " + QByteArray::number(cursor.position()));
            }
            return reply("error not a text widget");
        }
        reply("error unknown command");
    }

private:
    QWidget* find(const QByteArray& name) {
        for (QWidget* widget : {static_cast<QWidget*>(&line_), static_cast<QWidget*>(&area_),
                                static_cast<QWidget*>(&password_), static_cast<QWidget*>(&button_),
                                static_cast<QWidget*>(&secondLine_)})
            if (widget->objectName().toUtf8() == name) return widget;
        return nullptr;
    }

    QWidget main_;
    QLineEdit line_;
    QTextEdit area_;
    QLineEdit password_;
    QPushButton button_;
    QWidget second_;
    QLineEdit secondLine_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    Target target;

    // Commands arrive in pieces; only whole lines are run.
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[4096];
        const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            QApplication::quit();
            return;
        }
        pending.append(buffer, static_cast<int>(got));
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0;) {
            const QByteArray command = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!command.isEmpty()) target.handle(command);
        }
    });
    reply("ready");
    return application.exec();
}

#pragma once

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantAnimation>
#include <QVariantMap>

namespace velmar::testing {

// Scripted notch companions for the view tests: what the views read of each, and the operations
// they call recorded. A test sets the fields and calls `publish()`.

class ScriptedLineTimer : public QObject {
    Q_OBJECT
    Q_PROPERTY(double progress MEMBER progress NOTIFY changed)
    Q_PROPERTY(double remaining MEMBER remaining NOTIFY changed)
    Q_PROPERTY(bool isRinging MEMBER isRinging NOTIFY changed)

public:
    double progress = 1;
    double remaining = 0;
    bool isRinging = false;

    void tick(double newProgress, double newRemaining, bool ringing = false) {
        progress = newProgress;
        remaining = newRemaining;
        isRinging = ringing;
        emit changed();
    }
    void publish() { emit changed(); }

signals:
    void changed();
};

class ScriptedCameraMirror : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase MEMBER phase NOTIFY changed)
    Q_PROPERTY(QImage frame MEMBER frame NOTIFY frameChanged)
    Q_PROPERTY(bool embedded MEMBER embedded NOTIFY changed)

public:
    QString phase = "closed";
    QImage frame;
    bool embedded = false;

    void to(const QString& next) {
        phase = next;
        emit changed();
    }
    void publish() { emit changed(); }

signals:
    void changed();
    void frameChanged();
};

class ScriptedNowPlaying : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap track MEMBER track NOTIFY changed)
    Q_PROPERTY(QImage artwork MEMBER artwork NOTIFY changed)

public:
    QVariantMap track;
    QImage artwork;
    QStringList commands;

    Q_INVOKABLE void sendCommand(const QString& command) { commands << command; }
    void play(const QString& app, const QString& title, const QString& artist, bool playing) {
        track = {{"app", app}, {"title", title}, {"artist", artist}, {"playing", playing}, {"id", "t-1"}};
        emit changed();
    }
    void publish() { emit changed(); }

signals:
    void changed();
};

class ScriptedMusicLevels : public QObject {
    Q_OBJECT
    Q_PROPERTY(QList<qreal> levels MEMBER levels NOTIFY changed)
    Q_PROPERTY(bool available MEMBER available NOTIFY changed)

public:
    QList<qreal> levels{0, 0, 0, 0, 0, 0};
    bool available = true;

    void publish() { emit changed(); }

signals:
    void changed();
};

class ScriptedAgentMonitor : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantMap claude MEMBER claude NOTIFY changed)
    Q_PROPERTY(QVariantMap codex MEMBER codex NOTIFY changed)
    Q_PROPERTY(bool claudeConnected MEMBER claudeConnected NOTIFY changed)
    Q_PROPERTY(bool codexInstalled MEMBER codexInstalled NOTIFY changed)
    Q_PROPERTY(bool codexConnected MEMBER codexConnected NOTIFY changed)
    Q_PROPERTY(QVariantMap pending MEMBER pending NOTIFY changed)

public:
    QVariantMap claude{{"state", "idle"}};
    QVariantMap codex{{"state", "idle"}};
    bool claudeConnected = false;
    bool codexInstalled = false;
    bool codexConnected = false;
    QVariantMap pending;

    // Whether an answer can be written; when not, the request stays pending.
    bool writable = true;
    QString installError;
    std::vector<std::pair<QString, QString>> responses;  // every call
    std::vector<std::pair<QString, QString>> delivered;  // the answers that reached the agent
    QStringList focused;
    int claudeInstalls = 0;
    int codexInstalls = 0;

    void publish() { emit changed(); }

    Q_INVOKABLE bool respond(const QString& id, const QString& decision) {
        responses.emplace_back(id, decision);
        if (pending.value("id").toString() != id) return true;  // not the request waiting: ignored
        if (!writable) return false;
        delivered.emplace_back(id, decision);
        pending.clear();
        emit changed();
        return true;
    }
    Q_INVOKABLE void focus(const QString& agent) { focused << agent; }
    Q_INVOKABLE QString installClaudeHooks() {
        ++claudeInstalls;
        if (installError.isEmpty()) {
            claudeConnected = true;
            emit changed();
        }
        return installError;
    }
    Q_INVOKABLE QString installCodexHooks() {
        ++codexInstalls;
        if (installError.isEmpty()) {
            codexConnected = true;
            emit changed();
        }
        return installError;
    }

signals:
    void changed();
};

// Keeps Qt's animation clock going for a test's whole life, as the frames on screen do. Once
// every animation has stopped Qt restarts its clock at zero with the next one, and that one's
// first frame would carry all the time the manual driver was stepped meanwhile.
class AnimationClockKeeper {
public:
    AnimationClockKeeper() {
        idle_.setStartValue(0.0);
        idle_.setEndValue(1.0);
        idle_.setDuration(1000);
        idle_.setLoopCount(-1);
        idle_.start();
        QCoreApplication::processEvents();
    }

private:
    QVariantAnimation idle_;
};

}  // namespace velmar::testing

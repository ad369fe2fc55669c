/*
 * Stands in for the camera mirror behind the card: properties feed the card's bindings, and two
 * counters and a list record what the card calls. A field written from C++ changes nothing on
 * screen until a signal goes out, so the helpers set their fields first and emit once. Frames have
 * a signal of their own, so a new picture does not make the other bindings read again.
 */
#pragma once

// Header-only: the library glob takes every .cpp.

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace velmar::mirrortest {

// What the mirror's card reads of the camera mirror, set by a test, and what the card calls,
// recorded. A test sets the fields and calls `publish()`.
class ScriptedMirror : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString phase MEMBER phase NOTIFY changed)
    Q_PROPERTY(QImage frame MEMBER frame NOTIFY frameChanged)
    Q_PROPERTY(bool embedded MEMBER embedded NOTIFY changed)
    Q_PROPERTY(double level MEMBER level NOTIFY changed)
    Q_PROPERTY(QString micName MEMBER micName NOTIFY changed)
    Q_PROPERTY(QString micUID MEMBER micUID NOTIFY changed)
    Q_PROPERTY(QVariantList mics MEMBER mics NOTIFY changed)
    Q_PROPERTY(bool shown MEMBER shown NOTIFY changed)
    Q_PROPERTY(QPointF growsFrom MEMBER growsFrom NOTIFY changed)

public:
    QString phase = "closed";
    QImage frame;
    bool embedded = false;
    double level = 0;
    QString micName;
    QString micUID;
    QVariantList mics;
    bool shown = false;
    QPointF growsFrom{0.5, 1};

    int closes = 0;
    int relayouts = 0;
    QStringList picked;

    void publish() { emit changed(); }
    void to(const QString& next) {
        phase = next;
        emit changed();
    }
    void show(bool value) {
        shown = value;
        emit changed();
    }
    void setFrame(const QImage& image) {
        frame = image;
        emit frameChanged();
    }
    // Replaces the whole list, so an empty argument leaves no microphones; the attached one in
    // `micUID` stays as it was.
    void offer(std::initializer_list<std::pair<QString, QString>> uidsAndNames) {
        mics.clear();
        for (const auto& [uid, name] : uidsAndNames) mics.push_back(QVariantMap{{"uid", uid}, {"name", name}});
        emit changed();
    }
    void attach(const QString& uid, const QString& name) {
        micUID = uid;
        micName = name;
        emit changed();
    }

    // Goes straight to "closed", with no phase in between.
    Q_INVOKABLE void close() {
        ++closes;
        phase = "closed";
        shown = false;
        emit changed();
    }
    // Only records the pick, repeats included: `micUID` stays until the test answers with
    // `attach()`.
    Q_INVOKABLE void pickMic(const QString& uid) { picked << uid; }
    Q_INVOKABLE void relayout() { ++relayouts; }

signals:
    void changed();
    void frameChanged();
};

}  // namespace velmar::mirrortest

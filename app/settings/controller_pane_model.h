#pragma once

#include <vector>

#include <QMetaObject>
#include <QObject>
#include <QPointer>

namespace velmar {

class AppController;
class AppSettings;

// The part every pane model shares: the AppController it is given from QML (as a plain QObject)
// and the settings model reached through it. A subclass follows their signals in attach().
class ControllerPaneModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* controller READ controllerObject WRITE setController NOTIFY controllerChanged)
    // The shared settings model, for the switches that bind a Bool property of it directly.
    Q_PROPERTY(QObject* settings READ settingsObject NOTIFY controllerChanged)

public:
    explicit ControllerPaneModel(QObject* parent = nullptr);
    ~ControllerPaneModel() override;

    QObject* controllerObject() const;
    // Anything but an AppController counts as none.
    void setController(QObject* controller);
    AppController* controller() const { return object_ ? controller_ : nullptr; }
    AppSettings* settings() const;
    QObject* settingsObject() const;

signals:
    void controllerChanged();

protected:
    // Called after the controller changed (also to none); connections made through follow()
    // are dropped before.
    virtual void attach() {}
    void follow(QMetaObject::Connection connection) { connections_.push_back(std::move(connection)); }

private:
    void detach();

    // The same object twice: the guard, and the type the panes use.
    QPointer<QObject> object_;
    AppController* controller_ = nullptr;
    std::vector<QMetaObject::Connection> connections_;
};

}  // namespace velmar

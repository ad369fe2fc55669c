#pragma once

#include <filesystem>
#include <string>

#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include "tests/support/temp_dir.h"

namespace velmar::testing {

// The built program (VELMAR_TAVRIN_EXECUTABLE) in a process of its own, with an empty home,
// configuration, data, cache and runtime folder, in the test's desktop session; its log (stderr)
// is collected. Killed when this object goes.
class TavrinProcess {
public:
    TavrinProcess() {
        for (const char* folder : {"home", "config", "data", "cache", "runtime"}) {
            std::filesystem::create_directories(root_.path() / folder);
        }
        std::filesystem::permissions(root_.path() / "runtime", std::filesystem::perms::owner_all);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("HOME", path("home"));
        environment.insert("XDG_CONFIG_HOME", path("config"));
        environment.insert("XDG_DATA_HOME", path("data"));
        environment.insert("XDG_CACHE_HOME", path("cache"));
        environment.insert("XDG_RUNTIME_DIR", path("runtime"));
        // Software drawing of the overlay: the sanitizer build's leak check cannot tell an
        // unloaded GL driver's memory from the program's.
        environment.insert("QT_QUICK_BACKEND", "software");
        // Under the sanitizer build, no leak check at the exit these tests ask for through the
        // tray: Qt Quick's Canvas leaves its painted image in a cycle of its own objects when the
        // program quits from a menu opened by a StatusNotifier host. The whole-dictation test of
        // the program keeps the check.
        if (environment.contains("ASAN_OPTIONS")) {
            environment.insert("ASAN_OPTIONS", environment.value("ASAN_OPTIONS") + ":detect_leaks=0");
        }
        process_.setProcessEnvironment(environment);
    }
    ~TavrinProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    TavrinProcess(const TavrinProcess&) = delete;
    TavrinProcess& operator=(const TavrinProcess&) = delete;

    // Starts the program and waits until it has finished launching; false, with the reason in
    // `problem`, otherwise.
    bool start(std::string& problem, const QStringList& arguments = {}, int milliseconds = 20000) {
#ifndef VELMAR_TAVRIN_EXECUTABLE
        (void)arguments;
        (void)milliseconds;
        problem = "the Tavrin program is not built";
        return false;
#else
        process_.start(VELMAR_TAVRIN_EXECUTABLE, arguments);
        if (!process_.waitForStarted(5000)) {
            problem = "Tavrin does not start: " + process_.errorString().toStdString();
            return false;
        }
        if (!waitForLog("[shell] launch finished", milliseconds)) {
            problem = "Tavrin did not finish launching:\n" + log_;
            return false;
        }
        return true;
#endif
    }

    // Reads what the program has logged so far; true once `text` is among it.
    bool waitForLog(const std::string& text, int milliseconds = 8000) {
        QElapsedTimer elapsed;
        elapsed.start();
        while (log_.find(text) == std::string::npos && elapsed.elapsed() < milliseconds &&
               process_.state() != QProcess::NotRunning) {
            process_.waitForReadyRead(100);
            log_ += process_.readAllStandardError().toStdString();
        }
        log_ += process_.readAllStandardError().toStdString();
        return log_.find(text) != std::string::npos;
    }

    // Waits for the program to end by itself; whether it did.
    bool waitForExit(int milliseconds = 10000) {
        const bool ended = process_.state() == QProcess::NotRunning || process_.waitForFinished(milliseconds);
        log_ += process_.readAllStandardError().toStdString();
        return ended;
    }

    bool running() const { return process_.state() != QProcess::NotRunning; }
    bool exitedNormally() const { return process_.exitStatus() == QProcess::NormalExit; }
    int exitCode() const { return process_.exitCode(); }
    qint64 pid() const { return process_.processId(); }
    const std::string& log() const { return log_; }

private:
    QString path(const char* folder) const { return QString::fromStdString((root_.path() / folder).string()); }

    testsupport::TempDir root_;
    QProcess process_;
    std::string log_;
};

}  // namespace velmar::testing

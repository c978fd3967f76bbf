// Stand-ins for the window's modal boxes, and small helpers for tests over real files.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "window/DefaultHandler.h"
#include "window/Main.h"
#include "window/OpenDialog.h"

namespace br::test {

// Records every error box instead of showing it.
class RecordingErrorBox : public ErrorBoxDisplay {
  public:
    struct Shown {
        QString caption;
        QString text;
    };
    void ShowError(QWidget*, const QString& caption, const QString& text) override {
        shown.push_back({caption, text});
    }
    QList<Shown> shown;
};

// Answers the open-file dialog from a script: one answer per call, cancel when none is left.
class ScriptedFileDialog : public FileDialogDisplay {
  public:
    std::optional<QStringList> ShowOpen(QWidget*, const OpenDialogSettings& settings) override {
        asked.push_back(settings);
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QList<std::optional<QStringList>> answers;
    QList<OpenDialogSettings> asked;
};

// The window with recording boxes; the boxes outlive it, so its last save can still report.
struct WindowUnderTest {
    RecordingErrorBox errors;
    ScriptedFileDialog dialog;
    TForm1 form{{errors, dialog}};
};

// Points the settings file into a folder of its own, so that tests never touch the user's.
inline void UseConfigFolder(const QTemporaryDir& folder) {
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) {
        file.write(bytes);
    }
}

inline QByteArray ReadBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace br::test

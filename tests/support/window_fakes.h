// Stand-ins for the window's modal boxes, and small helpers for Qt tests over real files.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFileInfo>
#include <QList>
#include <QListWidget>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

#include "tests/support/temp_dir.h"
#include "window/default_handler.h"
#include "window/main.h"
#include "window/open_dialog.h"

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

// The names in the window's file list, in order.
inline QStringList Items(const QListWidget& list) {
    QStringList items;
    for (int i = 0; i < list.count(); ++i) {
        items << list.item(i)->text();
    }
    return items;
}

// Points the settings file into a folder of its own, so that tests never touch the user's.
inline void UseConfigFolder(const QTemporaryDir& folder) {
    qputenv("XDG_CONFIG_HOME", folder.path().toLocal8Bit());
}

inline void WriteBytes(const QString& path, const QByteArray& bytes) {
    QFileInfo(path).dir().mkpath(QStringLiteral("."));
    WriteFile(path.toStdString(), bytes.toStdString());
}

inline QByteArray ReadBytes(const QString& path) {
    return Exists(path.toStdString()) ? QByteArray::fromStdString(ReadFile(path.toStdString()))
                                      : QByteArray();
}

}  // namespace br::test

// The dialogs of the context menus that ask for a path: a folder to add, a file to save the log
// in. Tests answer in their place.
#pragma once

#include <QString>
#include <optional>

class QWidget;

namespace br {

// Asks for a folder, starting in start (empty: the current folder); nullopt when cancelled.
class FolderDialogDisplay {
  public:
    virtual ~FolderDialogDisplay() = default;
    virtual std::optional<QString> ChooseFolder(QWidget* parent, const QString& start) = 0;
};

// Asks for the name of a file to write, starting in start; nullopt when cancelled.
class SaveDialogDisplay {
  public:
    virtual ~SaveDialogDisplay() = default;
    virtual std::optional<QString> ChooseSaveName(QWidget* parent, const QString& start) = 0;
};

// Qt's dialogs, modal.
class QtFolderDialog : public FolderDialogDisplay {
  public:
    std::optional<QString> ChooseFolder(QWidget* parent, const QString& start) override;
};

class QtSaveDialog : public SaveDialogDisplay {
  public:
    std::optional<QString> ChooseSaveName(QWidget* parent, const QString& start) override;
};

}  // namespace br

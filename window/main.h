// The program's one window: the file list, the two texts, the two options, Start and the log.
#pragma once

#include <QDialog>

#include "settings/form_storage.h"
#include "window/default_handler.h"
#include "window/open_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;

namespace br {

// The modal boxes the window shows; the program passes the real ones, tests their own.
struct TForm1Dialogs {
    ErrorBoxDisplay& errorBox;
    FileDialogDisplay& fileDialog;
};

// A dialog, so that Enter presses the default button and a focused button takes Enter itself.
class TForm1 : public QDialog {
    Q_OBJECT

  public:
    explicit TForm1(TForm1Dialogs dialogs);
    ~TForm1() override;

    // Click handlers. A failure escapes them and is reported by the default handler.
    void btnStartClick();
    void btnAddClick();
    void btnRemoveClick();
    void btnExitClick();

    void setVisible(bool visible) override;

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void CreateComponents();
    void SetTabOrder();
    void OnClick(QPushButton* button, void (TForm1::*handler)());
    std::vector<FormStorage::StoredProperty> StoredProps();

    DefaultHandler defaultHandler_;

  public:
    // The components, by their names in the layout.
    QLabel* Label1 = nullptr;
    QListWidget* lbFiles = nullptr;
    QPushButton* btnExit = nullptr;
    QPushButton* btnAdd = nullptr;
    QPushButton* btnRemove = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtFind = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* edtReplace = nullptr;
    QCheckBox* cbWhole = nullptr;
    QPushButton* btnStart = nullptr;
    QCheckBox* cbBackup = nullptr;
    QPlainTextEdit* memLog = nullptr;
    TOpenDialog OpenDialog;
    // Last, so that it goes first: its final save still reads the components.
    FormStorage FormStorage1;
};

}  // namespace br

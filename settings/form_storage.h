// Remembers a window's placement and some of its components' texts in the settings file.
//
// The window hands the storage three of its events: when it is first about to be shown the
// storage restores the settings, when it closes the storage saves them, and when the storage is
// destroyed together with the window it saves once more if the save at closing did not complete.
#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <string>
#include <vector>

#include "settings/ini_file.h"

class QWidget;

namespace br {

class FormStorage : public QObject {
    Q_OBJECT

  public:
    // A text property of a component, stored under key ("edtFind_Text").
    struct StoredProperty {
        std::string key;
        std::function<QString()> read;
        std::function<void(const QString&)> assign;
    };

    // Runs the work of one window event and reports a failure that escapes it to the user.
    using EventRunner = std::function<void(const std::function<void()>&)>;

    // The settings go in section ("TForm1"), whatever the window's class is called. The storage
    // must be destroyed before the window's components, so that the last save can still read
    // them.
    FormStorage(QWidget& form, IniFile ini, std::string section,
                std::vector<StoredProperty> storedProps, EventRunner runEvent);
    ~FormStorage() override;

    // Before the window first becomes visible, while nothing of it is on the screen yet: the
    // placement then takes effect as the window appears.
    void FormShow();
    // The window is closing; it always may.
    void FormCloseQuery();

    void RestoreSettings();
    void SaveSettings();

  private:
    QWidget& form_;
    IniFile ini_;
    std::string section_;
    std::vector<StoredProperty> storedProps_;
    EventRunner runEvent_;
    bool restored_ = false;
    bool saved_ = false;
};

// Without the characters of codes 0 to 32 at either end.
QString TrimmedOfControls(const QString& text);

}  // namespace br

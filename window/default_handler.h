// The default report of a failed command: the standard error box, then the event loop goes on.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace br {

// Shows an error box: a stop icon, the text, an OK button. Tests put a recorder in its place.
class ErrorBoxDisplay {
  public:
    virtual ~ErrorBoxDisplay() = default;
    virtual void ShowError(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The real error box, modal until the user presses OK.
class MessageErrorBox : public ErrorBoxDisplay {
  public:
    void ShowError(QWidget* parent, const QString& caption, const QString& text) override;
};

// Runs commands; a failure that escapes one ends it and is shown as its message followed by
// ".", with the program's title as caption. Commands themselves handle no errors.
class DefaultHandler {
  public:
    DefaultHandler(ErrorBoxDisplay& errorBox, QWidget* parent, QString title)
        : errorBox_(errorBox), parent_(parent), title_(std::move(title)) {}

    void Run(const std::function<void()>& command) const;

  private:
    ErrorBoxDisplay& errorBox_;
    QWidget* parent_;
    QString title_;
};

}  // namespace br

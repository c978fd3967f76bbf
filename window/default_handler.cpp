#include "window/default_handler.h"

#include <QMessageBox>
#include <exception>

namespace br {

void MessageErrorBox::ShowError(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void DefaultHandler::Run(const std::function<void()>& command) const {
    try {
        command();
    } catch (const std::exception& failure) {
        errorBox_.ShowError(parent_, title_, QString::fromUtf8(failure.what()) + u'.');
    }
}

}  // namespace br

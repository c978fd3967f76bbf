/*
 * Runs a command and turns a standard exception that leaves it into a modal error box; an
 * exception not derived from std::exception passes through to the caller.
 */
#include "window/default_handler.h"

#include <QMessageBox>
#include <exception>
#include <new>

namespace br {

void MessageErrorBox::ShowError(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void DefaultHandler::Run(const std::function<void()>& command) const {
    try {
        command();
    } catch (const std::bad_alloc&) {
        // Caught ahead of std::exception, its base, whose handler would otherwise show the
        // library's own what() text.
        errorBox_.ShowError(parent_, title_, QStringLiteral("Out of memory."));
    } catch (const std::exception& failure) {
        errorBox_.ShowError(parent_, title_, QString::fromUtf8(failure.what()) + u'.');
    }
}

}  // namespace br

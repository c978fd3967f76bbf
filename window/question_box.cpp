/*
 * Asks in a message box built for the one call; any way out but Yes, Escape included, gives false.
 */
#include "window/question_box.h"

#include <QMessageBox>

namespace br {

bool MessageQuestionBox::Ask(QWidget* parent, const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

}  // namespace br

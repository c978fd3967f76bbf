// A question the user answers with Yes or No, asked before a command that cannot be taken back
// by another click.
#pragma once

#include <QString>

class QWidget;

namespace br {

// Shows a question box; tests put a scripted one in its place.
class QuestionBoxDisplay {
  public:
    virtual ~QuestionBoxDisplay() = default;
    // True for Yes.
    virtual bool Ask(QWidget* parent, const QString& caption, const QString& text) = 0;
};

// The real question box, modal until answered, No as its default button.
class MessageQuestionBox : public QuestionBoxDisplay {
  public:
    bool Ask(QWidget* parent, const QString& caption, const QString& text) override;
};

}  // namespace br

// The log memo of the window as the place a run writes its report to.
#pragma once

#include "engine/replace.h"

class QPlainTextEdit;

namespace br {

// Each line goes after the memo's last line and is scrolled into view.
class MemoLog : public LogSink {
  public:
    MemoLog(QPlainTextEdit& memo, Charset charset) : memo_(memo), charset_(charset) {}

    void Append(std::string_view line) override;

  private:
    QPlainTextEdit& memo_;
    Charset charset_;
};

}  // namespace br

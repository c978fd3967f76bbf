#include "window/memo_log.h"

#include <QPlainTextEdit>
#include <QScrollBar>

#include "window/text_codec.h"

namespace br {

void MemoLog::Append(std::string_view line) {
    memo_.appendPlainText(DecodeText(line, charset_));
    // The newest line in view, from its beginning: the file name matters more than the count.
    memo_.verticalScrollBar()->setValue(memo_.verticalScrollBar()->maximum());
    memo_.horizontalScrollBar()->setValue(0);
}

}  // namespace br

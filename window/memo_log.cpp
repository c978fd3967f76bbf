#include "window/memo_log.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QScrollBar>

#include "batchreplace/replace.h"

namespace br {

void AppendLogLines(QPlainTextEdit& memo, const QStringList& lines) {
    if (lines.isEmpty()) {
        return;
    }
    // One append for many lines: a long run adds thousands at a time.
    memo.appendPlainText(lines.join(u'\n'));
    // The newest line in view, from its beginning: the file name matters more than the count.
    memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
    memo.horizontalScrollBar()->setValue(0);
}

void SaveLog(const QPlainTextEdit& memo, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        throw Failure("Cannot create file " + QFile::encodeName(path).toStdString());
    }
    const QByteArray text = (memo.toPlainText() + u'\n').toUtf8();
    if (file.write(text) != text.size() || !file.commit()) {
        throw Failure("Stream write error");
    }
}

}  // namespace br

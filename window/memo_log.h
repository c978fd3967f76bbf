// The log memo of the window: lines of a run go below the earlier ones; the log can be saved.
#pragma once

#include <QString>
#include <QStringList>

class QPlainTextEdit;

namespace br {

// The lines go after the memo's last line, and the newest is scrolled into view.
void AppendLogLines(QPlainTextEdit& memo, const QStringList& lines);

// Writes the log's lines to the file at path, in UTF-8, replacing it whole. Throws
// Failure("Cannot create file PATH") or Failure("Stream write error"); the file is then as it was.
void SaveLog(const QPlainTextEdit& memo, const QString& path);

}  // namespace br

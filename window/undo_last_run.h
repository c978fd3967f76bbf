// "Undo last run" on the log's menu: the newest run kept in the journal that is not undone yet,
// the question before it is undone, and the undo itself with its log lines.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "batchreplace/replace.h"

namespace br {

// The run the command takes back; none when no kept run is left to undo.
std::optional<RunInfo> LastRunToUndo(const std::string& journalFolder);

// "Undo run 12 (unit->module) over 3 files? ...", its texts decoded from charset.
QString UndoQuestion(const RunInfo& run, Charset charset);

// Undoes run, adding the undo's log lines to lines. A failure is thrown after the lines logged
// before it; a refused undo also adds each file in its way, as "NAME - changed".
void UndoRunInto(const std::string& journalFolder, const RunInfo& run, Charset charset,
                 QStringList& lines);

}  // namespace br

// The program's title, the caption of its error boxes.
#pragma once

#include <QString>

namespace br {

// The executable's file name up to its first ".", first letter as it is and the others in lower
// case, at most 63 characters: "/usr/bin/BatchReplace.bin" gives "Batchreplace".
QString ProgramTitle(const QString& executablePath);

}  // namespace br

/*
 * Cuts a path down to a title: what follows the last folder separator, up to the first dot.
 */
#include "window/program_title.h"

#include "batchreplace/replace.h"

namespace br {

QString ProgramTitle(const QString& executablePath) {
    constexpr qsizetype kMaxLength = 63;
    qsizetype start = 0;
    for (qsizetype i = 0; i < executablePath.size(); ++i) {
        if (IsFolderSeparator(executablePath[i].unicode())) {
            start = i + 1;
        }
    }
    QString title = executablePath.mid(start);
    // A name that begins with a dot is cut to nothing, and the title is then empty.
    title.truncate(title.indexOf(u'.') < 0 ? title.size() : title.indexOf(u'.'));
    if (!title.isEmpty()) {
        title = title.left(1) + title.mid(1).toLower();
    }
    return title.left(kMaxLength);
}

}  // namespace br

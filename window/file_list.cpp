#include "window/file_list.h"

#include <QListWidget>

#include "engine/replace.h"

namespace br {
namespace {

bool IsDriveRoot(const QString& folder) {
    return folder.size() == 3 && folder[1] == u':' && (folder[2] == u'\\' || folder[2] == u'/');
}

bool IsListed(const QListWidget& list, const QString& name) {
    for (int i = 0; i < list.count(); ++i) {
        if (SameFileName(list.item(i)->text(), name)) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SameFileName(const QString& a, const QString& b) {
    // Other letters than ASCII ones keep their bytes in UTF-8, so comparing those is the same.
    return SameIgnoringAsciiCase(a.toUtf8().toStdString(), b.toUtf8().toStdString());
}

void AppendNewNames(QListWidget& list, const QStringList& names) {
    for (const QString& name : names) {
        if (!IsListed(list, name)) {
            list.addItem(name);
        }
    }
}

QString FolderOfFileName(const QString& name) {
    qsizetype end = name.size();
    while (end > 0 && !IsFolderSeparator(name[end - 1].unicode())) {
        --end;
    }
    QString folder = name.left(end);
    const bool endsInSeparator =
        !folder.isEmpty() && (folder.back() == u'/' || folder.back() == u'\\');
    if (endsInSeparator && folder != QStringLiteral("/") && !IsDriveRoot(folder)) {
        folder.chop(1);
    }
    return folder;
}

}  // namespace br

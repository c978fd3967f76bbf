#include "window/file_list.h"

#include <QListWidget>

namespace br {
namespace {

char16_t AsciiLower(char16_t c) {
    return (c >= u'A' && c <= u'Z') ? c - u'A' + u'a' : c;
}

bool IsSeparator(QChar c) {
    return c == u'/' || c == u'\\' || c == u':';
}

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
    if (a.size() != b.size()) {
        return false;
    }
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i].unicode()) != AsciiLower(b[i].unicode())) {
            return false;
        }
    }
    return true;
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
    while (end > 0 && !IsSeparator(name[end - 1])) {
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

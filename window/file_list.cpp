#include "window/file_list.h"

#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <string>
#include <unordered_set>

#include "batchreplace/replace.h"

namespace br {
namespace {

bool IsDriveRoot(const QString& folder) {
    return folder.size() == 3 && folder[1] == u':' && (folder[2] == u'\\' || folder[2] == u'/');
}

// Two names are the same when their keys are: other letters than ASCII ones keep their bytes in
// UTF-8, so "É" and "é" stay apart.
std::string FileNameKey(const QString& name) {
    return AsciiLowerCase(name.toUtf8().toStdString());
}

}  // namespace

void AppendNewNames(QListWidget& list, const QStringList& names) {
    // One look-up per name, so that adding thousands of names onto thousands stays quick.
    std::unordered_set<std::string> listed;
    listed.reserve(static_cast<std::size_t>(list.count() + names.size()));
    for (int i = 0; i < list.count(); ++i) {
        listed.insert(FileNameKey(list.item(i)->text()));
    }
    QStringList added;
    for (const QString& name : names) {
        if (listed.insert(FileNameKey(name)).second) {
            added << name;
        }
    }
    // In one insertion: the list lays itself out once.
    list.addItems(added);
}

QStringList FilesInFolder(const QString& folder) {
    QStringList files;
    for (const std::string& name :
         FilesBelow(QFile::encodeName(folder).toStdString(), WalkRules{})) {
        files << QFile::decodeName(QByteArray::fromStdString(name));
    }
    return files;
}

int RemoveMissingFiles(QListWidget& list) {
    QStringList kept;
    for (int i = 0; i < list.count(); ++i) {
        if (QFileInfo::exists(list.item(i)->text())) {
            kept << list.item(i)->text();
        }
    }
    const int removed = list.count() - static_cast<int>(kept.size());
    // Filled anew rather than item by item, which takes a time that grows with the square.
    if (removed > 0) {
        list.clear();
        list.addItems(kept);
    }
    return removed;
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

#include "window/file_list.h"

#include <sys/stat.h>

#include <QFile>
#include <QListWidget>
#include <string>
#include <unordered_set>
#include <vector>

#include "batchreplace/replace.h"
#include "window/file_names.h"

namespace br {
namespace {

bool IsDriveRoot(const QString& folder) {
    return folder.size() == 3 && folder[1] == u':' && (folder[2] == u'\\' || folder[2] == u'/');
}

// Two names are the same when their keys are: other letters than ASCII ones keep their bytes in
// UTF-8, so "É" and "é" stay apart.
std::string FileNameKey(const QByteArray& name) {
    return AsciiLowerCase(name.toStdString());
}

// Fills in one insertion, so that the list lays itself out once; only names whose text does not
// give their bytes back hold them besides.
void AddNames(QListWidget& list, const QByteArrayList& names) {
    QStringList shown;
    shown.reserve(names.size());
    for (const QByteArray& name : names) {
        shown << ShownName(name);
    }
    const int first = list.count();
    list.addItems(shown);
    for (qsizetype i = 0; i < names.size(); ++i) {
        HoldName(*list.item(first + static_cast<int>(i)), names[i]);
    }
}

// The rules of the command line's walk without options; binary files are left out when the
// list is filled, since the list shows what a run takes.
constexpr WalkRules kListRules = {.hidden = false, .gitIgnores = true, .leaveOutBinary = true};

QByteArrayList NamesOf(const std::vector<std::string>& names) {
    QByteArrayList bytes;
    for (const std::string& name : names) {
        bytes << QByteArray::fromStdString(name);
    }
    return bytes;
}

}  // namespace

void AppendNewNames(QListWidget& list, const QByteArrayList& names) {
    // One look-up per name, so that adding thousands of names onto thousands stays quick.
    std::unordered_set<std::string> listed;
    listed.reserve(static_cast<std::size_t>(list.count() + names.size()));
    for (int i = 0; i < list.count(); ++i) {
        listed.insert(FileNameKey(FileNameOf(*list.item(i))));
    }
    QByteArrayList added;
    for (const QByteArray& name : names) {
        if (listed.insert(FileNameKey(name)).second) {
            added << name;
        }
    }
    AddNames(list, added);
}

void AppendNewNames(QListWidget& list, const QStringList& names) {
    QByteArrayList bytes;
    bytes.reserve(names.size());
    for (const QString& name : names) {
        bytes << NameFromText(name);
    }
    AppendNewNames(list, bytes);
}

QByteArrayList FilesInFolder(const QString& folder) {
    return NamesOf(FilesBelow(NameFromText(folder).toStdString(), kListRules));
}

QByteArrayList WithFolderFiles(const QByteArrayList& names) {
    std::vector<std::string> named;
    for (const QByteArray& name : names) {
        named.push_back(name.toStdString());
    }
    return NamesOf(WalkFolders(named, kListRules).files);
}

int RemoveMissingFiles(QListWidget& list) {
    QByteArrayList kept;
    for (const QByteArray& name : FileNamesOf(list)) {
        struct stat st {};
        if (::stat(name.constData(), &st) == 0) {
            kept << name;
        }
    }
    const int removed = list.count() - static_cast<int>(kept.size());
    // Filled anew rather than item by item, which takes a time that grows with the square.
    if (removed > 0) {
        list.clear();
        AddNames(list, kept);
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

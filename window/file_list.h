// The rules of the file list: which names are already listed, and where the dialog goes next.
#pragma once

#include <QByteArrayList>
#include <QString>
#include <QStringList>

class QListWidget;

namespace br {

// Appends, in order, each name the list does not hold yet; names appended in the same call count.
// Two names are the same when of the same length and the same apart from the case of ASCII
// letters ("É" and "é" differ).
// Names are bytes as the system has them; the list shows them as ShownName does.
void AppendNewNames(QListWidget& list, const QByteArrayList& names);
// Names that came as text, as NameFromText finds their bytes.
void AppendNewNames(QListWidget& list, const QStringList& names);

// The files of folder and of the folders below it, as the command line's walk takes them
// without options: sorted by name, each folder's files before its folders; hidden names, what
// git ignores, binary files and backups left out.
QByteArrayList FilesInFolder(const QString& folder);

// The names with each folder among them replaced by the files FilesInFolder gives for it; the
// other names stay as they are.
QByteArrayList WithFolderFiles(const QByteArrayList& names);

// Takes out the names of files that do not exist (a dangling link counts as missing); returns
// how many went.
int RemoveMissingFiles(QListWidget& list);

// The folder the dialog starts in after name was chosen: up to the last separator, without a
// final one unless that is a root ("/src/unit1.pas" gives "/src", "/x.pas" gives "/").
QString FolderOfFileName(const QString& name);

}  // namespace br

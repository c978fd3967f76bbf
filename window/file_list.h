// The rules of the file list: which names are already listed, and where the dialog goes next.
#pragma once

#include <QString>
#include <QStringList>

class QListWidget;

namespace br {

// Equal when of the same length and the same apart from the case of ASCII letters ("É" and "é"
// differ).
bool SameFileName(const QString& a, const QString& b);

// Appends, in order, each name the list does not hold yet; names appended in the same call count.
void AppendNewNames(QListWidget& list, const QStringList& names);

// The folder the dialog starts in after name was chosen: up to the last separator, without a
// final one unless that is a root ("/src/unit1.pas" gives "/src", "/x.pas" gives "/").
QString FolderOfFileName(const QString& name);

}  // namespace br

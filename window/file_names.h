// A file's name as the system has it, bytes that need not be valid UTF-8 ("d\xe9j\xe0.pas" from
// an ISO-8859-1 system), kept from wherever a name comes to the run; and as the window shows it.
//
// Names come as bytes from the command line and the walk, as percent-encoded bytes in dropped
// URLs, and as text from Qt's dialogs, which decode names and so lose the bytes of a name that
// is no UTF-8: those are found again on disk.
#pragma once

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

class QListWidget;
class QListWidgetItem;
class QUrl;

namespace br {

// The name as shown: UTF-8, with U+FFFD for each byte that is no character.
QString ShownName(const QByteArray& name);

// The bytes of a name that came as text: as encoded where the text is the name; where it holds
// U+FFFD, each such part of the path is the one entry of its folder that shows as it (the
// encoded text when none or several do).
QByteArray NameFromText(const QString& name);

// The bytes of a dropped or chosen local file's URL, as the URL encodes them; empty for a URL
// that is no local file.
QByteArray LocalFileOf(const QUrl& url);

// The name as a path from the root: a relative one is taken from the current folder; "." and
// ".." parts and doubled separators go, without asking the file system.
QByteArray AbsoluteName(const QByteArray& name);

// Whether the name as shown gives its bytes back (any valid UTF-8 does).
bool ShowsExactly(const QByteArray& name);
// An item of the window's file list, which shows name: it also holds the bytes where the text
// does not give them back.
void HoldName(QListWidgetItem& item, const QByteArray& name);
// The bytes of the name an item holds; an item made from text alone gives the text's.
QByteArray FileNameOf(const QListWidgetItem& item);
// The names of the list, in order.
QByteArrayList FileNamesOf(const QListWidget& list);

}  // namespace br

/*
 * Converts file names between raw bytes, Qt text and URLs, keeping bytes that are no valid UTF-8
 * where it can. Text that holds U+FFFD has lost such bytes, so NameFromText looks for them in the
 * folders on disk. A list item stores the bytes under kNameRole only when its text cannot
 * reproduce them; HoldName and FileNameOf therefore depend on the same role and the same encoding.
 */
#include "window/file_names.h"

#include <dirent.h>

#include <QFile>
#include <QListWidget>
#include <QUrl>
#include <filesystem>
#include <memory>

namespace br {
namespace {

constexpr int kNameRole = Qt::UserRole;

// The entry of folder that shows as part; empty when none or several do.
QByteArray EntryShownAs(const QByteArray& folder, const QString& part) {
    // Closes the folder on each way out; unique_ptr does not call closedir when opendir gave null.
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir) {
        return {};
    }
    QByteArray found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (ShownName(name) == part) {
            found = name;
            ++matches;
        }
    }
    // Two entries that differ only in an invalid byte, such as \xe8 and \xe9, show alike; picking
    // one could name the wrong file.
    return matches == 1 ? found : QByteArray();
}

}  // namespace

QString ShownName(const QByteArray& name) {
    return QString::fromUtf8(name);
}

QByteArray NameFromText(const QString& name) {
    QByteArray bytes = QFile::encodeName(name);
    if (!name.contains(QChar::ReplacementCharacter)) {
        return bytes;
    }
    // Part by part from the root, each found in the folder the parts before it name.
    QByteArray path;
    // "/a/b" splits into "", "a" and "b"; the loop puts a slash before each part but the first, so
    // the root survives.
    const QStringList parts = name.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QByteArray part = QFile::encodeName(parts[i]);
        if (parts[i].contains(QChar::ReplacementCharacter)) {
            // The first part of a relative name is in the current folder.
            const QByteArray folder = !path.isEmpty() ? path : i == 0 ? "." : "/";
            // An empty path at i > 0 means that only the empty part before the leading slash has
            // been handled, so the root is searched.
            const QByteArray found = EntryShownAs(folder, parts[i]);
            if (found.isEmpty()) {
                return bytes;
            }
            part = found;
        }
        path += (i > 0 ? "/" : "") + part;
    }
    return path;
}

QByteArray LocalFileOf(const QUrl& url) {
    if (!url.isLocalFile()) {
        return {};
    }
    // The fully encoded path is plain ASCII, so %E9 becomes the single byte E9 without being
    // decoded as UTF-8 on the way.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
}

QByteArray AbsoluteName(const QByteArray& name) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(name.toStdString(), error);
    if (error) {
        path = name.toStdString();
    }
    std::string normal = path.lexically_normal().string();
    // A final separator goes, as a file's name has none.
    while (normal.size() > 1 && normal.back() == '/') {
        // The size check in the loop keeps the root "/" whole.
        normal.pop_back();
    }
    return QByteArray::fromStdString(normal);
}

bool ShowsExactly(const QByteArray& name) {
    return QFile::encodeName(ShownName(name)) == name;
}

void HoldName(QListWidgetItem& item, const QByteArray& name) {
    if (!ShowsExactly(name)) {
        item.setData(kNameRole, name);
    }
}

QByteArray FileNameOf(const QListWidgetItem& item) {
    const QVariant name = item.data(kNameRole);
    return name.isValid() ? name.toByteArray() : QFile::encodeName(item.text());
}

QByteArrayList FileNamesOf(const QListWidget& list) {
    QByteArrayList names;
    names.reserve(list.count());
    for (int i = 0; i < list.count(); ++i) {
        names << FileNameOf(*list.item(i));
    }
    return names;
}

}  // namespace br

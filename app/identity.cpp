#include "app/identity.h"

#include <QApplication>
#include <QIcon>

#include "batchreplace/version.h"

namespace br {
namespace {

// The icon's PNG sizes, built in from data/icons (see app/CMakeLists.txt).
QIcon BuiltInIcon() {
    QIcon icon;
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        icon.addFile(
            QStringLiteral(":/batchreplace/%1x%1/apps/%2.png").arg(size).arg(QLatin1String(kAppId)),
            QSize(size, size));
    }
    return icon;
}

}  // namespace

void SetApplicationIdentity() {
    // The name is the window's class (WM_CLASS), which the desktop entry's StartupWMClass names.
    QApplication::setApplicationName(QStringLiteral("batchreplace"));
    // Qt adds the display name to every window title that does not end with it. As the main
    // window's caption, it leaves that caption as it is.
    QApplication::setApplicationDisplayName(QStringLiteral("Batch string replacement"));
    QApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    QApplication::setOrganizationDomain(QStringLiteral("batchreplace.github.io"));
    // Wayland compositors and task bars find the entry, and with it the icon, by this name.
    QApplication::setDesktopFileName(QLatin1String(kAppId));
    QApplication::setWindowIcon(QIcon::fromTheme(QLatin1String(kAppId), BuiltInIcon()));
}

}  // namespace br

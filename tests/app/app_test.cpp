// The program start: the names and icon it gives itself agree with the desktop entry and the
// metainfo, and files on its command line join the list by the rule of Add.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>
#include <memory>

#include "app/command_line_files.h"
#include "app/identity.h"
#include "tests/support/window_fakes.h"

using br::test::Items;
using br::test::WindowUnderTest;

namespace {

const QString kAppId = QLatin1String(br::kAppId);

QString ReadText(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read %s", qPrintable(path));
    }
    return QString::fromUtf8(file.readAll());
}

QString DesktopEntryKey(const QString& key) {
    QSettings entry(QStringLiteral(DATA_DIR "/%1.desktop").arg(kAppId), QSettings::IniFormat);
    return entry.value(QStringLiteral("Desktop Entry/") + key).toString();
}

QString FirstMatch(const QString& text, const QString& pattern) {
    return QRegularExpression(pattern).match(text).captured(1);
}

}  // namespace

class AppTest : public QObject {
    Q_OBJECT

  private slots:
    void init() { config_ = br::test::FreshConfigFolder(); }

    // A task bar matches the window to its entry by class (X11) or desktop file name (Wayland).
    void identityAgreesWithTheDesktopEntryAndMetainfo() {
        br::SetApplicationIdentity();
        QCOMPARE(DesktopEntryKey("StartupWMClass"), QApplication::applicationName());
        QCOMPARE(DesktopEntryKey("Icon"), kAppId);
        QCOMPARE(DesktopEntryKey("Exec"), QStringLiteral("batchreplace %F"));
        QVERIFY(QFile::exists(
            QStringLiteral(DATA_DIR "/%1.desktop").arg(QApplication::desktopFileName())));

        const QString metainfo = ReadText(QStringLiteral(DATA_DIR "/%1.metainfo.xml").arg(kAppId));
        QCOMPARE(FirstMatch(metainfo, "<id>([^<]+)</id>"), kAppId);
        QCOMPARE(FirstMatch(metainfo, "<launchable type=\"desktop-id\">([^<]+)</launchable>"),
                 QApplication::desktopFileName() + ".desktop");
        QCOMPARE(FirstMatch(metainfo, "<release version=\"([^\"]+)\""),
                 QApplication::applicationVersion());
        QVERIFY(!QApplication::organizationDomain().isEmpty());
    }

    // Qt appends the display name to window titles that do not end with it.
    void displayNameLeavesTheWindowTitleAsItIs() {
        br::SetApplicationIdentity();
        WindowUnderTest w;
        QVERIFY(w.form.windowTitle().endsWith(QApplication::applicationDisplayName()));
    }

    // Without the installed icon in the theme, the window still has the icon, in every size.
    void builtInIconWhereTheThemeHasNone() {
        const QTemporaryDir noThemes;
        const QStringList searchPaths = QIcon::themeSearchPaths();
        QIcon::setThemeSearchPaths({noThemes.path()});
        br::SetApplicationIdentity();
        QIcon::setThemeSearchPaths(searchPaths);

        const QList<QSize> sizes = QApplication::windowIcon().availableSizes();
        for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
            QVERIFY2(sizes.contains(QSize(size, size)), qPrintable(QString::number(size)));
        }
        QCOMPARE(QApplication::windowIcon().pixmap(256).size(), QSize(256, 256));
    }

    void commandLineFilesJoinTheListByTheRuleOfAdd() {
        const QTemporaryDir folder;
        const QString cwd = QDir::currentPath();
        QDir::setCurrent(folder.path());
        WindowUnderTest w;
        w.ui.lbFiles->addItem(folder.filePath("listed.pas"));
        br::AddCommandLineFiles(
            w.form, {"a.pas", "LISTED.PAS", "/x/b.pas", "./sub/../c.pas", "A.pas", "", "/x/b.pas"});
        QDir::setCurrent(cwd);
        QCOMPARE(Items(*w.ui.lbFiles),
                 QStringList({folder.filePath("listed.pas"), folder.filePath("a.pas"), "/x/b.pas",
                              folder.filePath("c.pas")}));
    }

  private:
    std::unique_ptr<QTemporaryDir> config_;
};

QTEST_MAIN(AppTest)
#include "app_test.moc"

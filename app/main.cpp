// Program start: the application, its one window, the event loop.
#include <QApplication>

#include <csignal>

#include "app/command_line_files.h"
#include "app/identity.h"
#include "window/default_handler.h"
#include "window/main.h"
#include "window/open_dialog.h"
#include "window/path_dialogs.h"
#include "window/termination_signals.h"

int main(int argc, char* argv[]) {
    // A limit on file sizes (ulimit -f) must fail the write with a message in the window, not
    // kill the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt takes its own options (such as -platform) out of the arguments; the rest are files.
    QApplication application(argc, argv);
    br::SetApplicationIdentity();
    br::MessageErrorBox errorBox;
    br::QtFileDialog fileDialog;
    br::QtFolderDialog folderDialog;
    br::QtSaveDialog saveDialog;
    br::TForm1 Form1({errorBox, fileDialog, folderDialog, saveDialog});
    // From argv, which QApplication has left as it came apart from its own options: the bytes of a
    // name that is no UTF-8 survive there, not in QApplication::arguments().
    QByteArrayList files;
    for (int i = 1; i < argc; ++i) {
        files << QByteArray(argv[i]);
    }
    br::AddCommandLineFiles(Form1, files);
    // Asked to end from outside, the program ends as when the window is closed: a run stops
    // after the file it is doing, and the settings are saved.
    br::TerminationSignals termination;
    QObject::connect(&termination, &br::TerminationSignals::received, &Form1,
                     &br::TForm1::TerminationRequested);
    Form1.show();
    QApplication::exec();
    // Failures are reported in the window; ending it is always a normal end.
    return 0;
}

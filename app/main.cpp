// Program start: the application, its one window, the event loop.
#include <QApplication>

#include <csignal>

#include "window/default_handler.h"
#include "window/main.h"
#include "window/open_dialog.h"

int main(int argc, char* argv[]) {
    // A limit on file sizes (ulimit -f) must fail the write with a message in the window, not
    // kill the program halfway through a file.
    std::signal(SIGXFSZ, SIG_IGN);
    // Qt takes its own options (such as -platform); the program has none.
    QApplication application(argc, argv);
    br::MessageErrorBox errorBox;
    br::QtFileDialog fileDialog;
    br::TForm1 Form1({errorBox, fileDialog});
    Form1.show();
    QApplication::exec();
    // Failures are reported in the window; ending it is always a normal end.
    return 0;
}

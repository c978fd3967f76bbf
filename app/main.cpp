// Program start: the application, its one window, the event loop.
#include <QApplication>

#include "window/DefaultHandler.h"
#include "window/Main.h"
#include "window/OpenDialog.h"

int main(int argc, char* argv[]) {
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

// Files handed to the program on its command line, as a file manager's "Open with" does.
#pragma once

#include <QByteArrayList>

namespace br {

class TForm1;

// Appends the named files to the window's list by the rule of Add: in order, leaving out names
// already listed. A relative name is taken from the current folder, so that the list holds
// absolute names as Add and drops give them. arguments are the application's arguments after
// the program's name, once Qt has taken its own options out, as bytes: a name need not be UTF-8.
void AddCommandLineFiles(TForm1& form, const QByteArrayList& arguments);

}  // namespace br

/*
 * Turns the program's arguments into absolute names, in their order, and hands them to the window
 * in one call.
 */
#include "app/command_line_files.h"

#include "window/file_names.h"
#include "window/main.h"

namespace br {

void AddCommandLineFiles(TForm1& form, const QByteArrayList& arguments) {
    QByteArrayList names;
    for (const QByteArray& argument : arguments) {
        // An empty argument names no file.
        if (!argument.isEmpty()) {
            names.push_back(AbsoluteName(argument));
        }
    }
    form.AddFiles(names);
}

}  // namespace br

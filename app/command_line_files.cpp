#include "app/command_line_files.h"

#include <QDir>

#include "window/main.h"

namespace br {

void AddCommandLineFiles(TForm1& form, const QStringList& arguments) {
    QStringList names;
    for (const QString& argument : arguments) {
        if (!argument.isEmpty()) {
            names.push_back(QDir::cleanPath(QDir::current().absoluteFilePath(argument)));
        }
    }
    form.AddFiles(names);
}

}  // namespace br

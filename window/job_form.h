// The job the window's inputs ask for: the listed files, the two texts, the options.
#pragma once

#include "batchreplace/replace.h"

class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;

namespace br {

class CharsetItems;
class RunOptionItems;

// The inputs a run is made from; the window owns them.
struct JobForm {
    const QListWidget& files;
    const QLineEdit& findText;
    const QLineEdit& replaceText;
    const QCheckBox& wholeWords;
    const QCheckBox& makeBackup;
    const QAction& continueAfterFailures;
    const RunOptionItems& options;
    // The character set chosen; null: the system's.
    const CharsetItems* charsets = nullptr;

    // The texts in the character set chosen (the locale's when it is the system's; UTF-8 with a
    // set per file, converted for each file by the run). A text the character set cannot hold
    // throws Failure("Cannot encode text TEXT"), before any file is read.
    ReplaceJob Job(bool dryRun) const;
};

}  // namespace br

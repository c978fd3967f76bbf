#include "window/job_form.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include "window/file_names.h"
#include "window/run_options.h"
#include "window/text_codec.h"

namespace br {

ReplaceJob JobForm::Job(bool dryRun) const {
    const Charset charset = LocaleCharset();
    ReplaceJob job;
    for (const QByteArray& name : FileNamesOf(files)) {
        job.files.push_back(name.toStdString());
    }
    job.findText = EncodeText(findText.text(), charset);
    job.replaceText = EncodeText(replaceText.text(), charset);
    job.wholeWords = wholeWords.isChecked();
    job.makeBackup = makeBackup.isChecked();
    job.charset = charset;
    job.dryRun = dryRun;
    job.keepGoing = continueAfterFailures.isChecked();
    job.journalFolder = DefaultJournalFolder();
    options.ApplyTo(job);
    return job;
}

}  // namespace br

#include "window/job_form.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>

#include "window/run_options.h"
#include "window/text_codec.h"

namespace br {

ReplaceJob JobForm::Job(bool dryRun) const {
    const Charset charset = LocaleCharset();
    ReplaceJob job;
    for (int i = 0; i < files.count(); ++i) {
        job.files.push_back(QFile::encodeName(files.item(i)->text()).toStdString());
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

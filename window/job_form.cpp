/*
 * Builds a ReplaceJob from the current state of the window's inputs. The character set is settled
 * first, because both texts are encoded with it, and the option items add theirs last.
 */
#include "window/job_form.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>

#include "window/charset_menu.h"
#include "window/file_names.h"
#include "window/run_options.h"
#include "window/text_codec.h"

namespace br {

ReplaceJob JobForm::Job(bool dryRun) const {
    const Charset charset =
        (charsets != nullptr ? charsets->Chosen() : std::nullopt).value_or(LocaleCharset());
    // Auto and Utf16 do not encode the two texts themselves. With Auto chosen, the job gets
    // charset Auto but textCharset Utf8, and both texts are held as UTF-8.
    const bool perFile = charset == Charset::Auto || charset == Charset::Utf16;
    const Charset texts = perFile ? Charset::Utf8 : charset;
    ReplaceJob job;
    for (const QByteArray& name : FileNamesOf(files)) {
        job.files.push_back(name.toStdString());
    }
    job.findText = EncodeText(findText.text(), texts);
    job.replaceText = EncodeText(replaceText.text(), texts);
    job.wholeWords = wholeWords.isChecked();
    job.makeBackup = makeBackup.isChecked();
    job.charset = charset;
    job.textCharset = texts;
    job.dryRun = dryRun;
    job.keepGoing = continueAfterFailures.isChecked();
    job.journalFolder = DefaultJournalFolder();
    options.ApplyTo(job);
    return job;
}

}  // namespace br

#include "window/run_options.h"

#include <QAction>
#include <QMenu>

#include "settings/option_flags.h"

namespace br {

RunOptionItems::RunOptionItems(QMenu& menu, OptionFlags& flags, Report report) : QObject(&menu) {
    for (const RunOption& option : kRunOptions) {
        QAction* item = menu.addAction(QString::fromLatin1(option.caption));
        item->setObjectName(QStringLiteral("mi") + QLatin1String(option.key));
        item->setCheckable(true);
        item->setChecked(flags.Read(option.key, option.initially));
        connect(item, &QAction::toggled, this, [&flags, report, key = option.key](bool on) {
            report([&flags, key, on] { flags.Write(key, on); });
        });
        items_.push_back(item);
    }
}

void RunOptionItems::ApplyTo(ReplaceJob& job) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        kRunOptions[i].apply(job, items_[i]->isChecked());
    }
}

void RunOptionItems::SetEnabled(bool enabled) {
    for (QAction* item : items_) {
        item->setEnabled(enabled);
    }
}

}  // namespace br

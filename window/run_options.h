// The switches of the log's menu that a run takes, each remembered in the settings file's
// [Options] section: one line of kRunOptions adds one.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "batchreplace/replace.h"

class QAction;
class QMenu;

namespace br {

class OptionFlags;

struct RunOption {
    const char* key;      // in [Options]; the menu item's object name is "mi" and the key
    const char* caption;  // with its access key
    bool initially;       // before the settings file has the key
    void (*apply)(ReplaceJob& job, bool on);
};

inline constexpr RunOption kRunOptions[] = {
    {"KeepLineEnds", "&Keep line ends", false,
     [](ReplaceJob& job, bool on) { job.lineEnds = on ? LineEnds::Keep : LineEnds::CrLf; }},
    {"NoLimits", "No size l&imits", false, [](ReplaceJob& job, bool on) { job.noLimits = on; }},
};

// The checkable items of kRunOptions on a menu, as the settings file has them; a change is
// written at once, through report, which shows a failure to write.
class RunOptionItems : public QObject {
    Q_OBJECT

  public:
    using Report = std::function<void(const std::function<void()>&)>;
    RunOptionItems(QMenu& menu, OptionFlags& flags, Report report);

    // Each option as its item is checked.
    void ApplyTo(ReplaceJob& job) const;
    // Off during a run: a run takes them as they were at its start.
    void SetEnabled(bool enabled);

  private:
    std::vector<QAction*> items_;  // in the order of kRunOptions
};

}  // namespace br

// The switches that a run takes, each remembered in the settings file's [Options] section:
// those of the log's menu (one line of kRunOptions adds one), and those at the top of the two
// text fields' context menus (kFindOptions, kReplaceOptions).
#pragma once

#include <QObject>
#include <functional>
#include <utility>
#include <vector>

#include "batchreplace/replace.h"

class QAction;
class QLineEdit;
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

// On the context menu of "Text to find", and of "Replace with".
inline constexpr RunOption kFindOptions[] = {
    {"MatchCase", "&Match case", false, [](ReplaceJob& job, bool on) { job.caseSensitive = on; }},
    {"Regex", "Regular e&xpression", false, [](ReplaceJob& job, bool on) { job.regex = on; }},
};
inline constexpr RunOption kReplaceOptions[] = {
    {"PreserveCase", "Pre&serve case", false,
     [](ReplaceJob& job, bool on) { job.preserveCase = on; }},
};

// The checkable items of kRunOptions on a menu, as the settings file has them; a change is
// written at once, through report, which shows a failure to write.
class RunOptionItems : public QObject {
    Q_OBJECT

  public:
    using Report = std::function<void(const std::function<void()>&)>;
    RunOptionItems(QMenu& menu, OptionFlags& flags, Report report);

    // Adds options as checkable items at the top of field's context menu, above Qt's standard
    // entries, which stay; submenu, when given, after those.
    void AddToField(QLineEdit& field, const RunOption* begin, const RunOption* end,
                    QMenu* submenu = nullptr);

    // Each option as its item is checked.
    void ApplyTo(ReplaceJob& job) const;
    // Off during a run: a run takes them as they were at its start.
    void SetEnabled(bool enabled);

  private:
    QAction* AddItem(QWidget& owner, const RunOption& option);

    OptionFlags& flags_;
    Report report_;
    std::vector<std::pair<QAction*, const RunOption*>> items_;
};

}  // namespace br

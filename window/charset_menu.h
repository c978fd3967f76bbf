// The "Character set" submenu of the context menu of "Text to find": the set of a run's files
// and texts, remembered as Charset= in the settings file's [Options] section.
#pragma once

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "batchreplace/replace.h"

class QAction;
class QMenu;

namespace br {

class OptionFlags;

class CharsetItems : public QObject {
    Q_OBJECT

  public:
    using Report = std::function<void(const std::function<void()>&)>;
    // Fills menu with its items, one checked as the settings file has it ("From the system"
    // where it has none, or one this build does not know); a change is written at once,
    // through report, which shows a failure to write.
    CharsetItems(QMenu& menu, OptionFlags& flags, Report report);

    // The set checked; none for "From the system", the locale's at the run's start.
    std::optional<Charset> Chosen() const;

  private:
    std::vector<QAction*> items_;  // in the order of kCharsetChoices
};

}  // namespace br

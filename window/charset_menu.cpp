/*
 * Builds an exclusive group of checkable items from one table and ties it to a stored setting. The
 * constructor reads the setting once to pick the checked item, and a triggered item writes its
 * value back through report. Chosen goes by the checked state, not the setting, so a failed write
 * does not change its answer.
 */
#include "window/charset_menu.h"

#include <QActionGroup>
#include <QMenu>

#include "settings/option_flags.h"

namespace br {
namespace {

constexpr const char* kKey = "Charset";

struct CharsetChoice {
    const char* value;    // as Charset= has it; empty for the system's
    const char* caption;  // with its access key
    const char* name;     // the item's object name
};

// The row order is shared with items_, and the system's row must stay first: the constructor falls
// back to it and Chosen skips it.
constexpr CharsetChoice kCharsetChoices[] = {
    {"", "From the &system", "miCharsetSystem"},
    {"auto", "&Automatic, per file", "miCharsetAuto"},
    {"utf-8", "&UTF-8", "miCharsetUtf8"},
    {"windows-1250", "Windows-125&0", "miCharsetWindows1250"},
    {"windows-1251", "Windows-125&1", "miCharsetWindows1251"},
    {"windows-1252", "Windows-125&2", "miCharsetWindows1252"},
    {"iso-8859-15", "&ISO-8859-15", "miCharsetIso885915"},
    {"koi8-r", "&KOI8-R", "miCharsetKoi8r"},
    {"utf-16", "UTF-1&6", "miCharsetUtf16"},
};

}  // namespace

CharsetItems::CharsetItems(QMenu& menu, OptionFlags& flags, Report report) : QObject(&menu) {
    auto* group = new QActionGroup(this);
    const std::string remembered = flags.ReadText(kKey);
    QAction* checked = nullptr;
    for (const CharsetChoice& choice : kCharsetChoices) {
        QAction* item = menu.addAction(QString::fromLatin1(choice.caption));
        item->setObjectName(QLatin1String(choice.name));
        item->setCheckable(true);
        group->addAction(item);
        if (remembered == choice.value) {
            checked = item;
        }
        // Only a user's choice emits triggered; the setChecked below does not, so opening the menu
        // writes nothing. flags is held by reference and must outlive the items.
        connect(item, &QAction::triggered, this, [&flags, report, value = choice.value] {
            report([&flags, value] { flags.WriteText(kKey, value); });
        });
        items_.push_back(item);
    }
    (checked != nullptr ? checked : items_.front())->setChecked(true);
}

// With "&UTF-8" checked, the loop stops at i = 2 and names "utf-8" from the same row.
std::optional<Charset> CharsetItems::Chosen() const {
    for (std::size_t i = 1; i < items_.size(); ++i) {
        if (items_[i]->isChecked()) {
            return Charset::Named(kCharsetChoices[i].value);
        }
    }
    return std::nullopt;
}

}  // namespace br

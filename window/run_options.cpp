/*
 * Makes a checkable menu item for each option and keeps the two paired in items_, which the log
 * menu's items and those of the text fields share. Toggling an item writes its flag through
 * report_, while ApplyTo fills a job from the check marks, not from the stored flags.
 */
#include "window/run_options.h"

#include <QAction>
#include <QLineEdit>
#include <QMenu>

#include "settings/option_flags.h"

namespace br {

RunOptionItems::RunOptionItems(QMenu& menu, OptionFlags& flags, Report report)
    : QObject(&menu), flags_(flags), report_(std::move(report)) {
    for (const RunOption& option : kRunOptions) {
        menu.addAction(AddItem(menu, option));
    }
}

QAction* RunOptionItems::AddItem(QWidget& owner, const RunOption& option) {
    auto* item = new QAction(QString::fromLatin1(option.caption), &owner);
    item->setObjectName(QStringLiteral("mi") + QLatin1String(option.key));
    item->setCheckable(true);
    // Set before toggled is connected, so showing the stored value does not write it back.
    item->setChecked(flags_.Read(option.key, option.initially));
    connect(item, &QAction::toggled, this, [this, key = option.key](bool on) {
        report_([this, key, on] { flags_.Write(key, on); });
    });
    // Only the option's address is kept, so it must outlive this object, as the constant tables
    // do.
    items_.emplace_back(item, &option);
    return item;
}

void RunOptionItems::AddToField(QLineEdit& field, const RunOption* begin, const RunOption* end,
                                QMenu* submenu) {
    std::vector<QAction*> items;
    for (const RunOption* option = begin; option != end; ++option) {
        items.push_back(AddItem(field, *option));
    }
    field.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&field, &QWidget::customContextMenuRequested, this,
            [&field, items, submenu](QPoint at) {
                QMenu* menu = field.createStandardContextMenu();
                // popup returns at once, so the menu deletes itself on closing; the items belong
                // to the field and stay for the next menu.
                menu->setAttribute(Qt::WA_DeleteOnClose);
                // Null when the menu has no entries; the inserts below then append.
                QAction* first = menu->actions().value(0);
                for (QAction* item : items) {
                    menu->insertAction(first, item);
                }
                menu->insertSeparator(first);
                if (submenu != nullptr) {
                    menu->addSeparator();
                    menu->addMenu(submenu);
                }
                menu->popup(field.mapToGlobal(at));
            });
}

void RunOptionItems::ApplyTo(ReplaceJob& job) const {
    for (const auto& [item, option] : items_) {
        option->apply(job, item->isChecked());
    }
}

void RunOptionItems::SetEnabled(bool enabled) {
    for (const auto& [item, option] : items_) {
        item->setEnabled(enabled);
    }
}

}  // namespace br

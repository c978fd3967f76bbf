/*
 * Shows the changes planned for one file as a list in the manner of a unified diff, where each
 * changed line can be ticked or unticked. Show turns the file's lines into list items and stores
 * the decoded texts, marks and line numbers under data roles; the delegate paints from these roles
 * and never sees the file. Marks are positions in the decoded text, worked out together with it,
 * so that they stay right after decoding, tab expansion and shortening. A click or the space bar
 * changes an item's check state, and the view passes that on as lineToggled with the line's index
 * in the file's list. Signals are blocked while the list is filled, so filling it reports no
 * toggles.
 */
#include "window/diff_view.h"

#include <QApplication>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include "window/text_codec.h"

namespace br {
namespace {

// What Show stores and the delegate reads. The values must differ from one another and from
// kDiffRowRole and kLineRole, which the same items carry. A role left unset reads as empty: gaps
// and notes have no number, and lines of context have no new text.
constexpr int kOldTextRole = Qt::UserRole + 2;
constexpr int kOldMarksRole = Qt::UserRole + 3;
constexpr int kNewTextRole = Qt::UserRole + 4;
constexpr int kNewMarksRole = Qt::UserRole + 5;
constexpr int kNumberRole = Qt::UserRole + 6;
// Tab stops are this many characters apart, counted from the start of the shown text.
constexpr int kTabWidth = 8;
constexpr int kPadding = 4;
// Characters shown before a line's first change when it begins further along than twice that.
constexpr int kLeadShown = 32;

// The colours of a unified diff as code review tools show it.
const QColor kRemovedLine(0xff, 0xeb, 0xe9);
const QColor kRemovedMark(0xff, 0xb3, 0xad);
const QColor kAddedLine(0xe6, 0xff, 0xec);
const QColor kAddedMark(0x9c, 0xe8, 0xae);

// Builds a ShownText piece by piece, each piece decoded on its own so that a mark's bounds fall
// where its bytes begin and end.
class ShownTextBuilder {
  public:
    explicit ShownTextBuilder(Charset charset) : charset_(charset) {}

    // Marks are kept as positions in the shown text, not in the bytes, so they are taken from its
    // length before and after the piece. A tab is filled with spaces to the next stop: "ab" and a
    // tab, added first, give "ab" and 6 spaces, and the mark 0 to 8. An empty piece, such as the
    // replacement of a deletion, leaves no mark.
    void Add(std::string_view bytes, bool marked) {
        const auto begin = static_cast<int>(shown_.text.size());
        for (const QChar c : DecodeText(bytes, charset_)) {
            if (c == u'\t') {
                shown_.text.append(QString(kTabWidth - shown_.text.size() % kTabWidth, u' '));
            } else {
                shown_.text.append(c);
            }
        }
        const auto end = static_cast<int>(shown_.text.size());
        if (marked && end > begin) {
            shown_.marks.emplace_back(begin, end);
        }
    }

    // Moves the text out, so this is the last call on a builder.
    ShownText Take() { return std::move(shown_); }
    int Size() const { return static_cast<int>(shown_.text.size()); }
    // Drops the first count units of the text, put as an ellipsis.
    void CutFront(int count) {
        // A character outside the basic plane takes two units. If the cut would fall between them,
        // the second goes too, so that no lone half is left after the ellipsis.
        if (count < shown_.text.size() && shown_.text[count].isLowSurrogate()) {
            ++count;
        }
        shown_.text = QStringLiteral("\u2026") + shown_.text.mid(count);
        // The ellipsis takes one unit itself, so marks move left by one less than was cut: with
        // count 68, a bound at 100 goes to 33.
        for (auto& [begin, end] : shown_.marks) {
            begin -= count - 1;
            end -= count - 1;
        }
    }

  private:
    Charset charset_;
    ShownText shown_;
};

// The line's text without the CR of a CR LF.
std::string_view WithoutCr(std::string_view text) {
    // A single CR at the very end is dropped; one elsewhere in the line stays.
    return !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
}

// Copies the line piece by piece: the bytes between occurrences unmarked, and each occurrence
// marked, either as it is or as its replacement. It needs the occurrences in order and without
// overlap. For "unit a" with "unit" replaced by "module", the old text is marked 0 to 4 and the
// new one, "module a", 0 to 6.
ShownText Shown(const PreviewLine& line, Charset charset, bool rewritten) {
    ShownTextBuilder shown(charset);
    const std::string_view text = WithoutCr(line.text);
    std::size_t from = 0;
    for (const PreviewOccurrence& occurrence : line.occurrences) {
        // An occurrence may reach into the CR that was just taken off. In "ab" with a CR, one from
        // 1 to 3 is shown as 1 to 2.
        const std::size_t begin = std::min(occurrence.begin, text.size());
        const std::size_t end = std::min(occurrence.end, text.size());
        shown.Add(text.substr(from, begin - from), false);
        // A change far along a long line would be out of sight, and the line is the same up to
        // it as it is and as it becomes: both are shown from a little before it.
        if (&occurrence == &line.occurrences.front() && shown.Size() > 2 * kLeadShown) {
            // Keeps the last 32 units before the change. With 100 units in front of it, 68 are cut
            // and 33 remain, counting the ellipsis; with 64 or fewer nothing is cut.
            shown.CutFront(shown.Size() - kLeadShown);
        }
        shown.Add(
            rewritten ? std::string_view(occurrence.replacement) : text.substr(begin, end - begin),
            true);
        // Goes on after the occurrence in the original bytes in both cases, since the replacement
        // stands in for exactly those.
        from = end;
    }
    // What follows the last change. A line without occurrences comes here whole and is never
    // shortened.
    shown.Add(text.substr(std::min(from, text.size())), false);
    return shown.Take();
}

// Puts the bounds one after another, as the delegate reads them back two at a time: (0, 4) and (9,
// 13) become 0, 4, 9, 13.
QList<int> Flat(const std::vector<std::pair<int, int>>& marks) {
    QList<int> flat;
    for (const auto& [begin, end] : marks) {
        flat << begin << end;
    }
    return flat;
}

// Draws the rows: a check box column, the line's number, the diff's sign and the text.
class DiffDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The width of the column at the left that holds the check box: an indicator of 13 pixels
    // gives 21. Painting, the size hint and the test of a click all take it from here, so that the
    // box is clicked where it is drawn.
    static int CheckColumn(const QWidget* widget) {
        const QStyle* style = widget != nullptr ? widget->style() : QApplication::style();
        return style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, widget) + 2 * kPadding;
    }

    // Draws the whole row itself and leaves nothing to the base class. Its columns and line
    // heights must agree with sizeHint, which reserves the room for them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        painter->save();
        const QFontMetrics metrics(option.font);
        painter->setFont(option.font);
        const auto row = static_cast<DiffRow>(index.data(kDiffRowRole).toInt());
        const int lineHeight = metrics.height();
        const int left = option.rect.left() + CheckColumn(option.widget);
        // Room for five digits and a space; the sign and one more space follow, and then the text.
        const int numberWidth = metrics.horizontalAdvance(QStringLiteral("00000 "));
        const int textLeft = left + numberWidth + metrics.horizontalAdvance(QStringLiteral("- "));
        // Lines of context are items a user cannot select, which the style would draw as
        // disabled: they are drawn as any text.
        const QPalette& palette = option.palette;
        painter->fillRect(option.rect, palette.color(QPalette::Active, QPalette::Base));
        const QString number = index.data(kNumberRole).toString();
        // Draws one line of text at the given top; a changed row calls it twice. Null colours
        // leave out the band or the marks. The order matters: the band first, then the marks over
        // it, then the text over both.
        auto drawLine = [&](int top, const QString& sign, const QString& text,
                            const QList<int>& marks, const QColor* line, const QColor* mark,
                            const QColor& ink) {
            const QRect band(option.rect.left() + CheckColumn(option.widget), top,
                             option.rect.width(), lineHeight);
            if (line != nullptr) {
                painter->fillRect(band, *line);
            }
            if (mark != nullptr) {
                for (qsizetype i = 0; i + 1 < marks.size(); i += 2) {
                    // Measures the text up to each bound instead of multiplying by a character
                    // width, so that the marks also fit characters wider than the rest.
                    const int x0 = metrics.horizontalAdvance(text.left(marks[i]));
                    const int x1 = metrics.horizontalAdvance(text.left(marks[i + 1]));
                    painter->fillRect(QRect(textLeft + x0, top, x1 - x0, lineHeight), *mark);
                }
            }
            painter->setPen(ink);
            const int baseline = top + metrics.ascent();
            if (!number.isEmpty()) {
                // The number is always faint, so the pen has to be set back to the line's own
                // colour before the sign and the text are drawn.
                const QColor numberInk = palette.color(QPalette::Disabled, QPalette::Text);
                painter->setPen(numberInk);
                painter->drawText(
                    QRect(left, top, numberWidth - metrics.horizontalAdvance(u' '), lineHeight),
                    Qt::AlignRight | Qt::AlignVCenter, number);
                painter->setPen(ink);
            }
            painter->drawText(left + numberWidth, baseline, sign);
            painter->drawText(textLeft, baseline, text);
        };
        const QColor ink = palette.color(QPalette::Active, QPalette::Text);
        const QColor faint = palette.color(QPalette::Disabled, QPalette::Text);
        switch (row) {
            case DiffRow::Changed: {
                const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                QStyleOptionViewItem check(option);
                check.rect = QRect(option.rect.left() + kPadding,
                                   option.rect.top() + (option.rect.height() - lineHeight) / 2,
                                   CheckColumn(option.widget) - 2 * kPadding, lineHeight);
                check.state = (option.state & QStyle::State_Enabled) |
                              (on ? QStyle::State_On : QStyle::State_Off);
                const QStyle* style = option.widget->style();
                style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter,
                                     option.widget);
                // Unchecked, the line stays as it is: both shown faint, without colour.
                drawLine(
                    option.rect.top(), QStringLiteral("-"), index.data(kOldTextRole).toString(),
                    index.data(kOldMarksRole).value<QList<int>>(), on ? &kRemovedLine : nullptr,
                    on ? &kRemovedMark : nullptr, on ? ink : faint);
                drawLine(option.rect.top() + lineHeight, QStringLiteral("+"),
                         index.data(kNewTextRole).toString(),
                         index.data(kNewMarksRole).value<QList<int>>(), on ? &kAddedLine : nullptr,
                         on ? &kAddedMark : nullptr, on ? ink : faint);
                break;
            }
            case DiffRow::Context:
                // A line of context is the same before and after, so only its old text is stored,
                // and it has no marks.
                drawLine(option.rect.top(), QStringLiteral(" "),
                         index.data(kOldTextRole).toString(), {}, nullptr, nullptr, ink);
                break;
            case DiffRow::Gap:
            case DiffRow::Note:
                painter->setPen(faint);
                // These rows have no number or sign, so their caption starts right after the check
                // box column.
                painter->drawText(option.rect.adjusted(left - option.rect.left(), 0, 0, 0),
                                  Qt::AlignLeft | Qt::AlignVCenter,
                                  index.data(Qt::DisplayRole).toString());
                break;
        }
        // The selection is a frame and not a filled row, which would hide the red and green. The
        // rectangle is drawn one pixel in, so that the two-pixel pen stays within the row.
        if (option.state & QStyle::State_Selected) {
            QPen frame(palette.color(QPalette::Active, QPalette::Highlight));
            frame.setWidth(2);
            painter->setPen(frame);
            painter->drawRect(option.rect.adjusted(1, 1, -1, -1));
        }
        painter->restore();
    }

    // A changed row is two lines high, the others one. The width is that of the wider of the two
    // texts, compared as drawn and not by length, behind the same columns that paint lays out.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const QFontMetrics metrics(option.font);
        const auto row = static_cast<DiffRow>(index.data(kDiffRowRole).toInt());
        const int lines = row == DiffRow::Changed ? 2 : 1;
        const QString longest =
            std::max(index.data(kOldTextRole).toString(), index.data(kNewTextRole).toString(),
                     [&metrics](const QString& a, const QString& b) {
                         return metrics.horizontalAdvance(a) < metrics.horizontalAdvance(b);
                     });
        const int width = CheckColumn(option.widget) +
                          metrics.horizontalAdvance(QStringLiteral("00000 - ") + longest) +
                          kPadding;
        return {width, lines * metrics.height()};
    }

    // Clicks and keys are the view's: the check box column is not where the style puts it.
    bool editorEvent(QEvent*, QAbstractItemModel*, const QStyleOptionViewItem&,
                     const QModelIndex&) override {
        // The base class would toggle the box by its own idea of where it is, in addition to the
        // view's handling in keyPressEvent and mousePressEvent.
        return false;
    }
};

}  // namespace

ShownText OldText(const PreviewLine& line, Charset charset) {
    return Shown(line, charset, false);
}

// Shows the occurrences as replaced even when the line is unchecked; the delegate then draws it
// faint.
ShownText NewText(const PreviewLine& line, Charset charset) {
    return Shown(line, charset, true);
}

DiffView::DiffView(QWidget* parent) : QListWidget(parent) {
    // With a fixed-width font the tab stops, counted in characters, line up from row to row.
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The view does not take ownership of its delegate; having the view as parent is what gets it
    // deleted.
    setItemDelegate(new DiffDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // itemChanged comes for a change to any of an item's data, not just its check box. Signals are
    // blocked while Show stores data, so what arrives here comes from later changes, and only
    // changed rows are passed on.
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        if (static_cast<DiffRow>(item->data(kDiffRowRole).toInt()) == DiffRow::Changed) {
            emit lineToggled(item->data(kLineRole).toULongLong(),
                             item->checkState() == Qt::Checked);
        }
    });
}

// Replaces the list's contents; null leaves it empty. What is needed from the file is copied into
// the items, so painting does not depend on it afterwards.
void DiffView::Show(const PreviewFile* file) {
    // Each item is in the list before its data is set, so every setData and setCheckState would
    // otherwise be reported as a change. The block lasts until the function returns and so covers
    // setCurrentItem too.
    const QSignalBlocker quiet(this);
    clear();
    if (file == nullptr) {
        return;
    }
    auto add = [this](DiffRow row, const QString& caption) {
        // Given the view as parent, the item is appended at once and owned by the list, so the
        // order of the calls is the order of the rows. Without flags a row can be neither selected
        // nor ticked; changed lines get theirs further down.
        auto* item = new QListWidgetItem(caption, this);
        item->setData(kDiffRowRole, static_cast<int>(row));
        item->setFlags(Qt::NoItemFlags);
        return item;
    };
    if (file->breaksChange || file->breakAddedAtEnd) {
        // Three cases, as the condition above rules out neither being set: only the breaks change,
        // only the last line gets one, or both.
        add(DiffRow::Note, !file->breakAddedAtEnd ? QStringLiteral("Its line breaks become CR LF.")
                           : !file->breaksChange
                               ? QStringLiteral("Its last line gets a line break, CR LF.")
                               : QStringLiteral("Its line breaks become CR LF, and its last line "
                                                "gets one."));
    }
    QListWidgetItem* first = nullptr;
    for (std::size_t i = 0; i < file->lines.size(); ++i) {
        const PreviewLine& line = file->lines[i];
        // Line numbers that do not follow on mean lines were left out: 3, 4, 9 gives a gap between
        // 4 and 9. There is none before the first line, whatever its number.
        if (i > 0 && line.number != file->lines[i - 1].number + 1) {
            add(DiffRow::Gap, QStringLiteral("\u22ef"));
        }
        const ShownText old = OldText(line, file->charset);
        QListWidgetItem* item = add(line.Changed() ? DiffRow::Changed : DiffRow::Context, old.text);
        item->setData(kLineRole, static_cast<qulonglong>(i));
        item->setData(kNumberRole, QString::number(line.number));
        item->setData(kOldTextRole, old.text);
        if (line.Changed()) {
            const ShownText rewritten = NewText(line, file->charset);
            item->setData(kOldMarksRole, QVariant::fromValue(Flat(old.marks)));
            item->setData(kNewTextRole, rewritten.text);
            item->setData(kNewMarksRole, QVariant::fromValue(Flat(rewritten.marks)));
            // The delegate does not paint this for a changed row; it is the text Qt gives to
            // others that ask for the item's, such as screen readers.
            item->setText(old.text + u'\n' + rewritten.text);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
            // Taken from the preview, so a file shown again has the ticks the preview holds at
            // that time.
            item->setCheckState(line.checked ? Qt::Checked : Qt::Unchecked);
            if (first == nullptr) {
                first = item;
            }
        }
    }
    if (first != nullptr) {
        // Starts at the first change, so that the space bar works on it without a click; a file
        // with no changed lines gets no current row.
        setCurrentItem(first);
    }
}

// The space bar toggles the selected line, and itemChanged then reports it. The key is used up
// even when no line is selected, so the list's own handling of it never adds a second effect. With
// a modifier, it goes to the list as other keys do.
void DiffView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Space && event->modifiers() == Qt::NoModifier) {
        if (QListWidgetItem* item = currentItem(); item != nullptr && item->isSelected()) {
            item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        }
        return;
    }
    QListWidget::keyPressEvent(event);
}

void DiffView::mousePressEvent(QMouseEvent* event) {
    // The list handles the press first, so a click on the box also selects its row.
    QListWidget::mousePressEvent(event);
    QListWidgetItem* item = itemAt(event->position().toPoint());
    // The flag is set on changed rows alone, so a click beside a line of context, a gap or a note
    // toggles nothing. A click on the text just selects.
    if (item != nullptr && (item->flags() & Qt::ItemIsUserCheckable) &&
        event->button() == Qt::LeftButton &&
        event->position().x() < DiffDelegate::CheckColumn(this)) {
        item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
    }
}

}  // namespace br

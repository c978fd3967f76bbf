// The changes of one file as the preview shows them: a list with a row per line of context and
// per changed line, the changed ones with a check box and drawn as a diff's removed and added
// lines (monospace, coloured, the replaced bytes marked).
#pragma once

#include <QListWidget>
#include <QString>
#include <utility>
#include <vector>

#include "window/preview_model.h"

namespace br {

// A line's text for the screen, and the stretches of it that a replacement takes or puts in.
struct ShownText {
    QString text;
    std::vector<std::pair<int, int>> marks;  // [begin, end) in text's units
    bool operator==(const ShownText&) const = default;
};

// A line as it is and as the run writes it (every occurrence replaced), decoded from charset;
// tabs become spaces to the next multiple of 8 and the CR before the LF is not shown.
ShownText OldText(const PreviewLine& line, Charset charset);
ShownText NewText(const PreviewLine& line, Charset charset);

// The rows of the list, by the data role that tells them apart.
enum class DiffRow { Context, Changed, Gap, Note };
inline constexpr int kDiffRowRole = Qt::UserRole;
inline constexpr int kLineRole = Qt::UserRole + 1;  // index into PreviewFile::lines

class DiffView : public QListWidget {
    Q_OBJECT

  public:
    explicit DiffView(QWidget* parent);

    // Shows file's lines, each changed one checked as its line is; nothing for null.
    void Show(const PreviewFile* file);

  signals:
    // The user checked or unchecked the changed line PreviewFile::lines[line].
    void lineToggled(std::size_t line, bool checked);

  protected:
    // Space toggles the current line; a click in the check box column toggles the line there.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace br

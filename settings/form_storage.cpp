#include "settings/form_storage.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include "settings/placement.h"

namespace br {
namespace {

ShowState CurrentShowState(const QWidget& form) {
    if (form.isMinimized()) {
        return ShowState::Minimized;
    }
    return form.isMaximized() ? ShowState::Maximized : ShowState::Normal;
}

// The outer rectangle the window has, or returns to, in the normal state.
QRect NormalFrame(const QWidget& form) {
    const QRect frame = form.frameGeometry();
    const QRect client = form.geometry();
    const QRect normal = form.normalGeometry();
    if (normal.isEmpty()) {
        return frame;
    }
    return QRect(normal.topLeft() - (client.topLeft() - frame.topLeft()),
                 normal.size() + (frame.size() - client.size()));
}

// Left, top, right and bottom as the settings file has them: right and bottom lie just outside.
FourNumbers FourNumbersOf(const QRect& rect) {
    const std::int64_t left = rect.left();
    const std::int64_t top = rect.top();
    return {left, top, left + rect.width(), top + rect.height()};
}

// The parts of the screens that windows may take.
std::vector<DesktopArea> ScreenAreas() {
    std::vector<DesktopArea> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect area = screen->availableGeometry();
        areas.push_back({area.left(), area.top(), area.width(), area.height()});
    }
    return areas;
}

std::string ToUtf8(const QString& text) {
    return text.toUtf8().toStdString();
}

QString FromUtf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString TrimmedOfControls(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32) {
        ++begin;
    }
    while (end > begin && text[end - 1].unicode() <= 32) {
        --end;
    }
    return text.mid(begin, end - begin);
}

FormStorage::FormStorage(QWidget& form, IniFile ini, std::string section,
                         std::vector<StoredProperty> storedProps, EventRunner runEvent)
    : form_(form),
      ini_(std::move(ini)),
      section_(std::move(section)),
      storedProps_(std::move(storedProps)),
      runEvent_(std::move(runEvent)) {}

FormStorage::~FormStorage() {
    if (!saved_) {
        runEvent_([this] { SaveSettings(); });
    }
}

void FormStorage::FormShow() {
    if (!restored_) {
        restored_ = true;
        runEvent_([this] { RestoreSettings(); });
    }
}

void FormStorage::FormCloseQuery() {
    runEvent_([this] { SaveSettings(); });
}

void FormStorage::RestoreSettings() {
    const QRect frame = form_.frameGeometry();
    const FourNumbers current = FourNumbersOf(frame);
    int flags = 0;
    if (const auto stored = ini_.ReadInteger(section_, "Flags")) {
        flags = *stored;
    }
    bool placementFound = false;
    // The minimized and maximized positions are the window manager's business under X11: the
    // value counts only as a placement being present.
    if (!ini_.ReadString(section_, "MinMaxPos", "").empty()) {
        placementFound = true;
    }
    FourNumbers normal = current;
    if (const std::string value = ini_.ReadString(section_, "NormPos", ""); !value.empty()) {
        normal = ParseFourNumbers(value, current);
        placementFound = true;
    }
    if (placementFound && frame.width() > 0) {
        // The frame is fixed: only the position comes from the file, never the size. A position
        // that would show nothing of the window, from another desktop or an edited file, is
        // moved onto the nearest screen, as the old platform's placement call did. (The frame the
        // window manager adds comes only with the first showing.)
        const DesktopPoint place =
            KeepOnScreen({normal[0], normal[1], frame.width(), frame.height()}, ScreenAreas());
        form_.move(place.x, place.y);
    }

    Qt::WindowStates state = form_.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized);
    switch (ShowStateOf(ini_.ReadInteger(section_, "ShowCmd"))) {
        case ShowState::Minimized:
            state |= Qt::WindowMinimized;
            if (flags & kRestoreToMaximized) {
                state |= Qt::WindowMaximized;
            }
            break;
        case ShowState::Maximized:
            state |= Qt::WindowMaximized;
            break;
        case ShowState::Normal:
            break;
    }
    form_.setWindowState(state);

    for (const StoredProperty& property : storedProps_) {
        const std::string value = ini_.ReadString(section_, property.key, ToUtf8(property.read()));
        property.assign(TrimmedOfControls(FromUtf8(value)));
    }
}

void FormStorage::SaveSettings() {
    const ShowState state = CurrentShowState(form_);
    const int flags =
        state == ShowState::Minimized && form_.isMaximized() ? kRestoreToMaximized : 0;
    const QRect normal = NormalFrame(form_);

    // X11 keeps no minimized or maximized positions for a window: -1 says "not set".
    ini_.WriteString(section_, "Flags", std::to_string(flags));
    ini_.WriteString(section_, "ShowCmd", std::to_string(ShowCommandOf(state)));
    ini_.WriteString(section_, "MinMaxPos", FormatFourNumbers({-1, -1, -1, -1}));
    ini_.WriteString(section_, "NormPos", FormatFourNumbers(FourNumbersOf(normal)));
    for (const StoredProperty& property : storedProps_) {
        ini_.WriteString(section_, property.key, ToUtf8(TrimmedOfControls(property.read())));
    }
    saved_ = true;
}

}  // namespace br

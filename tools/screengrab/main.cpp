// Saves a picture of what an X display shows, cropped to the part that is not background.
// Waits until something is drawn and two pictures in a row are the same, so that a window that
// is still appearing is not caught half painted; with --now, takes the picture at once.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <cstdio>

namespace {

// The bounding box of the pixels that differ from the top-left one (the background).
QRect DrawnPart(const QImage& image) {
    const QRgb background = image.pixel(0, 0);
    QRect drawn;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixel(x, y) != background) {
                drawn |= QRect(x, y, 1, 1);
            }
        }
    }
    return drawn;
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication application(argc, argv);
    const bool now = argc == 3 && QByteArray(argv[1]) == "--now";
    if (argc != 2 && !now) {
        std::fprintf(stderr, "usage: screengrab [--now] OUTPUT.png\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[argc - 1]);
    QImage previous;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
        const QRect drawn = DrawnPart(shot);
        if (!drawn.isEmpty() && (now || shot == previous)) {
            return shot.copy(drawn.adjusted(-8, -8, 8, 8)).save(out) ? 0 : 1;
        }
        previous = shot;
        QThread::msleep(250);
    }
    std::fprintf(stderr, "screengrab: nothing appeared on the display\n");
    return 1;
}

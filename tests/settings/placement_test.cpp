// Where a restored window goes: as stored while some of it is on a screen, else onto the nearest.
#include <QtTest>
#include <limits>

#include "settings/placement.h"

namespace {

// Adding the window's 424 or 261 to this exceeds int, so the rows with it catch sums that are not
// made in a wider type.
constexpr int kMax = std::numeric_limits<int>::max();
constexpr int kMin = std::numeric_limits<int>::min();

// Two screens side by side, the left one with a panel below; the window is 424 x 261.
const std::vector<br::DesktopArea> kTwoScreens = {{0, 0, 1920, 1050}, {1920, 0, 1280, 1024}};

}  // namespace

Q_DECLARE_METATYPE(std::vector<br::DesktopArea>)

class PlacementTest : public QObject {
    Q_OBJECT

  private slots:
    void keepOnScreen_data() {
        QTest::addColumn<QPoint>("stored");
        QTest::addColumn<std::vector<br::DesktopArea>>("screens");
        QTest::addColumn<QPoint>("placed");
        QTest::newRow("on a screen") << QPoint(100, 100) << kTwoScreens << QPoint(100, 100);
        QTest::newRow("on the second screen") << QPoint(2000, 5) << kTwoScreens << QPoint(2000, 5);
        // The window reaches from -300 to 124 and starts above the lower edge at 1050, so a part
        // is visible and nothing moves.
        QTest::newRow("partly off") << QPoint(-300, 1000) << kTwoScreens << QPoint(-300, 1000);
        // Moved only as far as needed: the second screen ends at 1920 + 1280 = 3200, and 3200 -
        // 424 = 2776. The top already fits and stays 10.
        QTest::newRow("right of both") << QPoint(5000, 10) << kTwoScreens << QPoint(2776, 10);
        // The second screen is nearest again; its height gives the top, 1024 - 261 = 763.
        QTest::newRow("largest numbers") << QPoint(kMax, kMax) << kTwoScreens << QPoint(2776, 763);
        QTest::newRow("smallest numbers") << QPoint(kMin, kMin) << kTwoScreens << QPoint(0, 0);
        // The left screen ends at 1050, above its panel, so the top becomes 1050 - 261 = 789.
        QTest::newRow("below the nearer screen")
            << QPoint(100, 2000) << kTwoScreens << QPoint(100, 789);
        // Aligning the right edges would give 300 - 424 = -124; the left and top edges take
        // precedence, so the title stays reachable.
        QTest::newRow("screen smaller than the window")
            << QPoint(1000, 1000) << std::vector<br::DesktopArea>{{0, 0, 300, 200}} << QPoint(0, 0);
        // With no screen to go by, the stored point comes back unchanged.
        QTest::newRow("no screens")
            << QPoint(kMax, 5) << std::vector<br::DesktopArea>{} << QPoint(kMax, 5);
    }

    void keepOnScreen() {
        QFETCH(QPoint, stored);
        QFETCH(std::vector<br::DesktopArea>, screens);
        QFETCH(QPoint, placed);
        const br::DesktopPoint point =
            br::KeepOnScreen({stored.x(), stored.y(), 424, 261}, screens);
        QCOMPARE(QPoint(point.x, point.y), placed);
    }
};

QTEST_MAIN(PlacementTest)
#include "placement_test.moc"

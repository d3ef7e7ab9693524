// Editing the transfer-function strips with synthetic mouse and touch events.
#include "ui/GradientEditor.h"
#include "ui/HoverPoints.h"
#include "ui/ShadeWidget.h"
#include "tests/support/lumoTestMain.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTouchDevice>
#include <QTouchEvent>

#include <gtest/gtest.h>

#include <clocale>
#include <memory>
#include <vector>

namespace {

// Sends a mouse event to the widget; returns whether the widget itself saw it.
struct Mouse {
    QWidget* target;

    // The event lives on the stack because sendEvent delivers it before returning and takes no
    // ownership, so tests can check the result on the next line.
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint pos)
    {
        QMouseEvent e(type, pos, target->mapToGlobal(pos), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &e);
    }
    // Qt reports the pressed button among the held ones on a press but no longer on its release,
    // so press passes b twice while release passes NoButton.
    void press(QPoint pos, Qt::MouseButton b = Qt::LeftButton) { send(QEvent::MouseButtonPress, b, b, pos); }
    // A move with the left button held (moves without buttons reach only
    // widgets that track the mouse).
    void move(QPoint pos) { send(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton, pos); }
    void release(QPoint pos, Qt::MouseButton b = Qt::LeftButton) { send(QEvent::MouseButtonRelease, b, Qt::NoButton, pos); }
    void rightClick(QPoint pos)
    {
        press(pos, Qt::RightButton);
        release(pos, Qt::RightButton);
    }
};

// Counts the emissions of a strip's colorsChanged.
struct ChangeCounter {
    // Receiver of the connection. Its destruction ends the connection, so the lambda, which
    // captures this, cannot run on a dead counter while the strip lives on.
    QObject context;
    int n = 0;
    explicit ChangeCounter(ShadeWidget* strip)
    {
        QObject::connect(strip, &ShadeWidget::colorsChanged, &context, [this] { ++n; });
    }
    int count() const { return n; }
    void clear() { n = 0; }
};

// A widget that counts the mouse events the filter lets through.
class Probe : public QWidget
{
public:
    int presses = 0, moves = 0, releases = 0;
    // Sized like the strips, so the points used below, up to x 300 and y 40, lie within the
    // widget.
    Probe() { resize(300, 40); }

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void mouseMoveEvent(QMouseEvent*) override { ++moves; }
    void mouseReleaseEvent(QMouseEvent*) override { ++releases; }
};

// The ASSERT leaves only this helper, before a shorter polygon could be indexed out of range; the
// calling test carries on after the failure. Being exact to 1e-9, it also checks the order of the
// points.
void expectPoints(const QPolygonF& actual, const std::vector<QPointF>& expected)
{
    ASSERT_EQ(actual.size(), static_cast<int>(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[int(i)].x(), expected[i].x(), 1e-9) << "point " << i;
        EXPECT_NEAR(actual[int(i)].y(), expected[i].y(), 1e-9) << "point " << i;
    }
}

// A visible 300 x 40 red strip inside a shown container.
struct StripFixture : ::testing::Test {
    // Owns the strip as its parent. It is declared first and so destroyed last, after the counter
    // that listens to the strip.
    QWidget container;
    ShadeWidget* strip = nullptr;
    Mouse mouse{nullptr};
    std::unique_ptr<ChangeCounter> changes;

    void SetUp() override
    {
        container.resize(320, 60);
        strip = new ShadeWidget(ShadeWidget::RedShade, &container);
        strip->setGeometry(0, 0, 300, 40);
        container.show();
        mouse.target = strip;
        // The counter is attached last, so nothing emitted while the strip is built, sized and
        // shown gets counted.
        changes.reset(new ChangeCounter(strip));
    }
    QPolygonF points() const { return strip->pointList(); }
};

TEST_F(StripFixture, LeftClickAddsDragMovesWithinBoundsReleaseLetsGo)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(300, 0));
    // Restarts at zero after the assignment, so the counts below come from the mouse alone.
    changes->clear();

    mouse.press({100, 30});
    expectPoints(points(), {{0, 40}, {100, 30}, {300, 0}});
    EXPECT_EQ(strip->hoverPoints()->currentPoint(), 1);
    EXPECT_EQ(changes->count(), 1);

    mouse.move({150, 10});
    expectPoints(points(), {{0, 40}, {150, 10}, {300, 0}});
    // Outside the strip on both axes, the point is clamped to the corner (300, 0). It then
    // coincides with the last point, yet neither is merged or dropped.
    mouse.move({400, -20});
    expectPoints(points(), {{0, 40}, {300, 0}, {300, 0}});
    // Clamped to (0, 40), now on top of the first point. The dragged point keeps index 1, so
    // sharing an x with a neighbour does not swap the two.
    mouse.move({-5, 55});
    expectPoints(points(), {{0, 40}, {0, 40}, {300, 0}});
    // One change for the added point and one for each of the three moves.
    EXPECT_EQ(changes->count(), 4);

    mouse.release({-5, 55});
    EXPECT_EQ(strip->hoverPoints()->currentPoint(), -1);
    // This move still reports the left button as held, so it is the cleared current point, not the
    // button state, that keeps it from dragging.
    mouse.move({120, 20});
    expectPoints(points(), {{0, 40}, {0, 40}, {300, 0}});
    EXPECT_EQ(changes->count(), 4);
}

TEST_F(StripFixture, DraggingPastANeighbourKeepsHoldOfTheSamePoint)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(100, 30) << QPointF(200, 20) << QPointF(300, 0));
    mouse.press({100, 30});
    // Crossing x 200 re-sorts the points by x and the dragged one goes from index 1 to 2. The
    // current index must follow it, or the next move would drag the point at (200, 20) instead.
    mouse.move({250, 25});
    expectPoints(points(), {{0, 40}, {200, 20}, {250, 25}, {300, 0}});
    EXPECT_EQ(strip->hoverPoints()->currentPoint(), 2);
    mouse.move({260, 5});
    expectPoints(points(), {{0, 40}, {200, 20}, {260, 5}, {300, 0}});
    mouse.release({260, 5});
}

TEST(StripLocks, ConstructedEndsStayOnTheirEdgesAndCannotBeRemoved)
{
    // Never shown: events are sent straight to the widget, so the constructor's own size and
    // points can be tested as they are.
    ShadeWidget strip(ShadeWidget::GreenShade);
    ASSERT_EQ(strip.size(), QSize(150, 40));
    expectPoints(strip.pointList(), {{0, 40}, {150, 20}});
    ChangeCounter changes(&strip);
    Mouse mouse{&strip};

    mouse.press({1, 39});
    // The left end takes only the y of the move: (0, 40) becomes (0, 10), not (50, 10). The right
    // end likewise keeps x 150 when dragged to (20, 30).
    mouse.move({50, 10});
    mouse.release({50, 10});
    mouse.press({149, 21});
    mouse.move({20, 30});
    mouse.release({20, 30});
    expectPoints(strip.pointList(), {{0, 10}, {150, 30}});

    const int before = changes.count();
    mouse.rightClick({0, 10});
    mouse.rightClick({150, 30});
    expectPoints(strip.pointList(), {{0, 10}, {150, 30}});
    EXPECT_EQ(changes.count(), before + 2);  // a refused removal still notifies

    // A point added by clicking carries no lock, so the right-click that failed on both ends
    // removes this one.
    mouse.press({75, 25});
    mouse.release({75, 25});
    ASSERT_EQ(strip.pointList().size(), 3);
    mouse.rightClick({75, 25});
    expectPoints(strip.pointList(), {{0, 10}, {150, 30}});
}

TEST_F(StripFixture, LoadedPointsHaveNoLocksAndCanBeRemoved)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20) << QPointF(300, 0));
    // This is an end point at x 0, like the one refused in the test above; only the lock, not the
    // position, protects a point from removal.
    mouse.rightClick({0, 40});
    expectPoints(points(), {{150, 20}, {300, 0}});
    // A right-click on no point changes nothing.
    changes->clear();
    mouse.rightClick({50, 5});
    EXPECT_EQ(changes->count(), 0);
    expectPoints(points(), {{150, 20}, {300, 0}});
}

TEST(StripLocks, ClickRightOfAllPointsKeepsTheLocksWithTheirPoints)
{
    GradientEditor editor;
    for (ShadeWidget* s : {editor.redShade(), editor.greenShade(), editor.blueShade(), editor.opacityShade()})
        s->resize(300, 40);
    // On a strip 300 wide the positions 0 and 0.5 become x 0 and 150. Black lies at the bottom, y
    // 40, and white at the top, y 0.
    QGradientStops stops;
    stops << QGradientStop(0, Qt::black) << QGradientStop(0.5, Qt::white);
    editor.applyStops(stops);  // the last stop ends at x 150, locked right
    ShadeWidget* red = editor.redShade();
    Mouse mouse{red};
    // Right of the last point, so the new one is appended and the locked right end is no longer
    // last. The lock list must grow at the same index, or a lock would pass to the wrong point.
    mouse.press({250, 20});
    mouse.release({250, 20});
    expectPoints(red->pointList(), {{0, 40}, {150, 0}, {250, 20}});
    EXPECT_EQ(red->hoverPoints()->locks(),
              (QVector<unsigned int>{HoverPoints::LockToLeft, HoverPoints::LockToRight, 0u}));
    // The locks decide both clicks: the first is refused, the second removes the point just added.
    mouse.rightClick({0, 40});
    mouse.rightClick({250, 20});
    expectPoints(red->pointList(), {{0, 40}, {150, 0}});
}

TEST(HoverPointsFilter, HitTestFollowsThePointShape)
{
    struct Case { HoverPoints::PointShape shape; QPoint press; bool hits; };
    // The point sits at (100, 20). An offset of (3, 3) is about 4.2 away and hits the circle, (4,
    // 4) is about 5.7 away and misses, and (5, 0) just hits. The rectangle takes (4, 4) but not
    // (6, 0).
    const Case cases[] = {
        {HoverPoints::CircleShape, {103, 23}, true},
        {HoverPoints::CircleShape, {104, 24}, false},  // inside the box, outside the circle
        {HoverPoints::CircleShape, {105, 20}, true},
        {HoverPoints::RectangleShape, {104, 24}, true},
        {HoverPoints::RectangleShape, {106, 20}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shape " << c.shape << " at " << c.press.x() << "," << c.press.y());
        Probe probe;
        auto* hover = new HoverPoints(&probe, c.shape);
        hover->setSortType(HoverPoints::XSort);
        hover->assignPoints(QPolygonF() << QPointF(100, 20));
        Mouse{&probe}.press(c.press);
        // A miss adds a second point. Every press lies right of x 100, so the sort puts the new
        // point at index 1 and makes it current; a hit leaves the single point current at 0.
        EXPECT_EQ(hover->pointList().size(), c.hits ? 1 : 2);
        EXPECT_EQ(hover->currentPoint(), c.hits ? 0 : 1);
        // Picking and adding both consume the press, so the probe sees neither.
        EXPECT_EQ(probe.presses, 0);
    }
}

TEST(HoverPointsFilter, ConsumesOnlyWhatItActsOn)
{
    Probe probe;
    auto* hover = new HoverPoints(&probe, HoverPoints::CircleShape);
    hover->setSortType(HoverPoints::XSort);
    hover->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(100, 20) << QPointF(300, 0));
    Mouse mouse{&probe};

    mouse.press({100, 20});  // on a point: consumed
    EXPECT_EQ(probe.presses, 0);
    mouse.move({110, 20});   // drags, passes on
    EXPECT_EQ(probe.moves, 1);
    mouse.release({110, 20});
    EXPECT_EQ(probe.releases, 1);
    mouse.press({200, 5}, Qt::RightButton);  // right on no point: passes
    mouse.press({200, 5}, Qt::MiddleButton);
    EXPECT_EQ(probe.presses, 2);
    EXPECT_EQ(hover->pointList().size(), 3);

    // From here on a press that would change the number of points falls through to the widget,
    // which raises the count from 2 to 4.
    hover->setEditable(false);
    mouse.press({200, 5});                    // would add: passes, adds nothing
    mouse.press({110, 20}, Qt::RightButton);  // would remove: passes, keeps it
    EXPECT_EQ(probe.presses, 4);
    EXPECT_EQ(hover->pointList().size(), 3);
    mouse.press({110, 20});                   // picking still works
    EXPECT_EQ(probe.presses, 4);
    EXPECT_EQ(hover->currentPoint(), 1);
    mouse.release({110, 20});

    hover->setEditable(true);
    // Disabling goes further than making it not editable: with editing back on, a left press on
    // free space still passes through and adds nothing.
    hover->setDisabled(true);
    EXPECT_FALSE(hover->isEnabled());
    mouse.press({200, 5});
    mouse.move({200, 5});
    EXPECT_EQ(probe.presses, 5);
    EXPECT_EQ(hover->pointList().size(), 3);
}

TEST_F(StripFixture, ResizeScalesThePointsAndKeepsLockedOnesOnTheirEdges)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20) << QPointF(300, 0));
    strip->hoverPoints()->setPointLock(2, HoverPoints::LockToRight);
    changes->clear();
    // Half of 300 x 40 on both axes, so (150, 20) goes to (75, 10). The strip is visible, so the
    // resize event arrives within this call and the points can be read at once.
    strip->resize(150, 20);
    expectPoints(points(), {{0, 20}, {75, 10}, {150, 0}});
    EXPECT_EQ(changes->count(), 1);
    // Only the width changes, by a factor of three: x 75 becomes 225 while y stays 10.
    strip->resize(450, 20);
    expectPoints(points(), {{0, 20}, {225, 10}, {450, 0}});
}

TEST(StripResize, FirstShowDoesNotScaleFromAnInvalidOldSize)
{
    QWidget container;
    auto* strip = new ShadeWidget(ShadeWidget::BlueShade, &container);
    strip->setGeometry(0, 0, 300, 40);
    // These points already fit the 300 x 40 geometry. Scaling from a width of -1 would multiply
    // each x by -300.
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20) << QPointF(300, 0));
    container.show();  // delivers the pending resize with old size -1 x -1
    ASSERT_TRUE(strip->isVisible());
    expectPoints(strip->pointList(), {{0, 40}, {150, 20}, {300, 0}});
}

struct Touch {
    // The touch event keeps a pointer to its device, so the device is a member that outlives each
    // event sent.
    QTouchDevice device;
    QWidget* target;
    explicit Touch(QWidget* w) : target(w) { device.setType(QTouchDevice::TouchScreen); }
    bool send(QEvent::Type type, int id, Qt::TouchPointState state, QPointF pos)
    {
        QTouchEvent::TouchPoint tp(id);
        tp.setState(state);
        tp.setPos(pos);
        tp.setScreenPos(target->mapToGlobal(pos.toPoint()));
        QTouchEvent e(type, &device, Qt::NoModifier, state, {tp});
        QCoreApplication::sendEvent(target, &e);
        return e.isAccepted();
    }
};

TEST_F(StripFixture, FingersHoldPointsAndLetThemGo)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20) << QPointF(300, 0));
    HoverPoints* hover = strip->hoverPoints();
    Touch touch(strip);

    // Far from every point: nothing held, the event is ignored.
    EXPECT_FALSE(touch.send(QEvent::TouchBegin, 7, Qt::TouchPointPressed, {150, 200 + 200}));
    EXPECT_EQ(hover->heldPointCount(), 0);

    // About 10 away from (150, 20), farther than a mouse press reaches in the hit test above. The
    // point jumps to the finger at once, before any move.
    EXPECT_TRUE(touch.send(QEvent::TouchBegin, 1, Qt::TouchPointPressed, {160, 22}));
    EXPECT_EQ(hover->heldPointCount(), 1);
    expectPoints(points(), {{0, 40}, {160, 22}, {300, 0}});

    // While a finger holds a point the mouse is locked out.
    mouse.press({50, 5});
    EXPECT_EQ(points().size(), 3);

    touch.send(QEvent::TouchUpdate, 1, Qt::TouchPointMoved, {200, 10});
    expectPoints(points(), {{0, 40}, {200, 10}, {300, 0}});
    // The release position counts as a last move: the point ends at (210, 12), not at the (200,
    // 10) of the update before.
    touch.send(QEvent::TouchEnd, 1, Qt::TouchPointReleased, {210, 12});
    expectPoints(points(), {{0, 40}, {210, 12}, {300, 0}});
    EXPECT_EQ(hover->heldPointCount(), 0);

    // The last finger up frees the mouse again.
    mouse.press({50, 5});
    mouse.release({50, 5});
    EXPECT_EQ(points().size(), 4);
}

TEST_F(StripFixture, WithTwoPointsASecondFingerTakesTheFreeOne)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(300, 0));
    HoverPoints* hover = strip->hoverPoints();
    Touch touch(strip);
    touch.send(QEvent::TouchBegin, 1, Qt::TouchPointPressed, {2, 38});
    ASSERT_EQ(hover->heldPointCount(), 1);
    // Pressed right beside the held point, far from the free one.
    touch.send(QEvent::TouchUpdate, 2, Qt::TouchPointPressed, {4, 36});
    // The nearest point, (2, 38), is already held, so the second finger takes the one at (300, 0),
    // however far away, and pulls it to (4, 36).
    EXPECT_EQ(hover->heldPointCount(), 2);
    expectPoints(points(), {{2, 38}, {4, 36}});
    // The event names finger 1 alone, yet the end of the touch sequence drops the point held by
    // finger 2 as well.
    touch.send(QEvent::TouchEnd, 1, Qt::TouchPointReleased, {2, 38});
    EXPECT_EQ(hover->heldPointCount(), 0);
}

TEST_F(StripFixture, PaintDrawsShadeFrameAndPoints)
{
    strip->assignPoints(QPolygonF() << QPointF(0, 40) << QPointF(150, 20) << QPointF(300, 0));
    const QImage image = strip->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(image.size(), QSize(300, 40));
    EXPECT_EQ(QColor(image.pixel(50, 0)), QColor(146, 146, 146));  // frame
    // At x 20 the line between the first two points runs at about y 37, so y 5 shows bare shade:
    // strong red without green.
    const QColor shade(image.pixel(20, 5));                        // far from the polyline
    EXPECT_GT(shade.red(), 200);
    EXPECT_EQ(shade.green(), 0);
    // Green and blue are absent from the red shade, so finding both here means the disc was drawn
    // over it.
    const QColor point(image.pixel(150, 20));                      // the point's disc
    EXPECT_GT(point.green(), 50);
    EXPECT_GT(point.blue(), 50);
}

TEST(EditorMouse, DraggingAnOpacityPointEmitsANewTableEachStep)
{
    QWidget container;
    auto* editor = new GradientEditor(&container);
    // Chosen so that the opacity strip comes out at 300 x 40, which the mouse positions and table
    // columns below rely on.
    editor->setGeometry(0, 0, 302, 165);
    container.resize(310, 170);
    container.show();
    ShadeWidget* opacity = editor->opacityShade();
    ASSERT_EQ(opacity->size(), QSize(300, 40));

    // The slot takes ownership of each emitted array; reset frees the previous one with delete[].
    std::unique_ptr<unsigned char[]> table;
    int tables = 0;
    QObject::connect(editor, &GradientEditor::transferFunctionChanged, editor, [&](unsigned char* t) {
        table.reset(t);
        ++tables;
    });
    ASSERT_TRUE(editor->loadFromFile(":/dicom_rmi"));
    // Also guards the reads below, since the table pointer stays null until the first emission.
    ASSERT_EQ(tables, 4);
    const int entry = 2117;  // column 155
    // Entries are four bytes wide with red at offset 0 and alpha at offset 3, so this reads byte 4
    // * 2117 + 3 = 8471.
    const int alphaBefore = table[4 * entry + 3];
    // A quarter of the way down the 38 usable rows, 9.5 / 38, gives 0.75 * 255, about 191. After
    // the drag to the top, 0.5 / 38 gives about 252.
    EXPECT_NEAR(alphaBefore, 255.0 * (1 - 9.5 / 38), 3.0);

    Mouse mouse{opacity};
    mouse.press({155, 9});
    EXPECT_EQ(tables, 4);  // picking is no change
    mouse.move({155, 4});
    mouse.move({155, 0});
    // Two moves, two tables on top of the four from loading; neither the press nor the release
    // adds one.
    EXPECT_EQ(tables, 6);
    mouse.release({155, 0});
    EXPECT_EQ(tables, 6);
    expectPoints(opacity->pointList(), {{0, 40}, {127.311, 31}, {155, 0}, {300, 0}});
    EXPECT_NEAR(table[4 * entry + 3], 255.0 * (1 - 0.5 / 38), 3.0);
    EXPECT_GT(table[4 * entry + 3], alphaBefore);
    // The colour strips did not change.
    EXPECT_EQ(table[4 * entry + 0], qRed(editor->redShade()->sampleColor(155)));
}

} // namespace

// Widgets need a QApplication to exist before the first one is constructed, so the main is asked
// for the widget kind.
LUMO_TEST_MAIN(settings)
{
    settings.application = lumoTest::MainSettings::Widgets;
    settings.offscreen = true;
}

#include "NotchViewFixture.h"

#include "agents/AgentDoneLine.h"
#include "agents/AgentDoneMark.h"

using namespace velmora;
using namespace velmora::test;

namespace {

// The closed notch's area of the scene (the notch's middle at x = 400), 4 pixels a point,
// on black.
const QRectF notchArea(140, 0, 520, 72);
constexpr double pixelsPerPoint = 4;

// Pixels of a render of `notchArea` that lie in `rect` (scene points) and pass `test`.
// The sum of `measure` over the pixels of a render of `notchArea` that lie in `rect`
// (scene points).
template <typename Measure>
double sumIn(const QImage& image, const QRectF& rect, Measure measure) {
    const QRectF local = rect.translated(-notchArea.topLeft());
    const QRect px =
        QRectF(local.topLeft() * pixelsPerPoint, local.size() * pixelsPerPoint).toRect() &
        image.rect();
    double sum = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x)
            sum += measure(image.pixelColor(x, y));
    return sum;
}
// How much is drawn: the brightness above the notch's faint glow, in whole white pixels.
double inkIn(const QImage& image, const QRectF& rect) {
    return sumIn(image, rect, [](QColor c) { return std::max(0, qGray(c.rgb()) - 40) / 215.0; });
}
// The pixels close to `colour`.
double nearIn(const QImage& image, const QRectF& rect, QColor colour, int tolerance = 36) {
    return sumIn(image, rect, [&](QColor c) {
        return std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                           std::abs(c.blue() - colour.blue()) <
                       tolerance
                   ? 1
                   : 0;
    });
}
// Warm pixels (the Claude colours, the check and the highlight), however faint.
double warmIn(const QImage& image, const QRectF& rect) {
    return sumIn(image, rect, [](QColor c) { return c.red() > 60 && c.red() > c.blue() + 30; });
}

class AgentDonePerformanceTest : public NotchViewTest {
protected:
    // A turn of the agent from the prompt to its Stop, as its hooks report it.
    void finishTurn(CodingAgent agent, const QString& answer) {
        AgentEvent event;
        event.agent = agent;
        event.session = "s1";
        event.folder = "/home/a/src/app";
        event.project = "app";
        event.kind = AgentEvent::Working{};
        agents.handle(event, time.clock.now(), {});
        event.kind = AgentEvent::Finished{answer};
        agents.handle(event, time.clock.now(), [](std::optional<QByteArray>) {});
    }
    // Frames of the animation clock until `seconds` have passed since `m_start`.
    void until(double seconds) {
        while (toSeconds(time.scheduler.now() - m_start) < seconds - 1e-9) {
            time.advance(1.0 / 60);
            processPostedEvents();
        }
    }
    void startClock() { m_start = time.scheduler.now(); }

    // The notch's area now, saved under `name`.
    QImage frame(const QString& name) {
        processPostedEvents();
        const QImage image = snapshot(scene, notchArea, pixelsPerPoint, Qt::black);
        EXPECT_TRUE(savePng(image, snapshotPath(name)));
        return image;
    }

    template <typename Item>
    Item* find() {
        for (QGraphicsItem* item : scene.items())
            if (auto* found = dynamic_cast<Item*>(item); found && found->isVisible()) return found;
        return nullptr;
    }

private:
    Instant m_start{};
};

} // namespace

// A turn that ends while the notch is closed: the activity view comes in and, as it
// appears, the mark and the line play their performances from their start states, over
// a camera housing and in the pill of a display without one.
TEST_F(AgentDonePerformanceTest, TheDoneMarkAndLinePlayWhenTheActivityComesIn) {
    const QString answer = "Renamed the parser and the tests pass";
    for (const bool housing : {true, false}) {
        for (const CodingAgent agent : {CodingAgent::claude, CodingAgent::codex}) {
            const bool claude = agent == CodingAgent::claude;
            const QString name = QString("agent-done-%1-%2-")
                                     .arg(claude ? "claude" : "codex",
                                          housing ? "housing" : "centered");
            SCOPED_TRACE(name.toStdString());
            activities.hide();
            view(housing ? designDisplay() : externalDisplay());
            turn();
            settle(1);

            finishTurn(agent, answer);
            startClock();
            turn();
            auto* mark = find<AgentDoneMark>();
            auto* line = find<AgentDoneLine>();
            ASSERT_NE(mark, nullptr);
            ASSERT_NE(line, nullptr);
            EXPECT_TRUE(line->text().startsWith(claude ? "Claude · " : "Codex · "));
            EXPECT_TRUE(line->text().endsWith(answer));
            const auto markRect = [&] { return mark->sceneBoundingRect(); };
            const auto lineRect = [&] {
                const QRectF r = line->sceneBoundingRect();
                return r.adjusted(0, 3, 0, -3); // without the room kept for the blur
            };

            if (claude) {
                // The asterisk spins and swells; no check yet.
                until(0.15);
                const QImage spinning = frame(name + "0.15");
                EXPECT_DOUBLE_EQ(mark->glyphOpacity(), 1);
                EXPECT_GT(mark->spinAngle(), 20);
                EXPECT_LT(mark->spinAngle(), 200);
                EXPECT_EQ(mark->checkTrim(), 0);
                EXPECT_GT(warmIn(spinning, markRect().adjusted(-6, -6, 6, 6)), 40)
                    << "the asterisk is drawn";
                EXPECT_EQ(inkIn(spinning, lineRect()), 0) << "the line waits for 0.4 s";

                // The rays burst, the asterisk is going and the check draws itself.
                until(0.6);
                const QImage bursting = frame(name + "0.60");
                EXPECT_GT(mark->rayOpacity(), 0.2);
                EXPECT_GT(mark->checkTrim(), 0);
                EXPECT_LT(mark->checkTrim(), 1);
                EXPECT_LT(mark->glyphOpacity(), 0.01);
                EXPECT_GT(line->lineOpacity(), 0.05);
                EXPECT_LT(line->lineOpacity(), 0.95);
                const double risingInk = inkIn(bursting, lineRect());
                EXPECT_GT(risingInk, 0) << "the line is fading in";

                // The warm highlight sweeps across the line.
                until(1.05);
                const QImage sweeping = frame(name + "1.05");
                const double warmInLine = warmIn(sweeping, lineRect());
                EXPECT_GT(warmInLine, 10) << "the highlight is on the line";

                until(2.5);
                const QImage done = frame(name + "done");
                EXPECT_DOUBLE_EQ(mark->checkTrim(), 1);
                EXPECT_DOUBLE_EQ(line->lineOpacity(), 1);
                EXPECT_GT(nearIn(done, markRect(), AgentDoneMark::claudeCheck()), 20);
                // Only the check is left: nothing warm around it where the asterisk swelled
                // and the rays flew.
                const QRectF around = markRect().adjusted(-6, -6, 6, 6);
                EXPECT_LT(warmIn(done, around) - warmIn(done, markRect().adjusted(-0.5, -0.5, 0.5, 0.5)), 1);
                EXPECT_GT(inkIn(done, lineRect()), risingInk);
                EXPECT_LT(warmIn(done, lineRect()), warmInLine / 10)
                    << "the highlight has passed";
            } else {
                // The disc is a small dot squashing before it springs up; no check yet.
                until(0.1);
                const QImage dot = frame(name + "0.10");
                EXPECT_LT(mark->discScale(), 0.5);
                EXPECT_EQ(mark->checkTrim(), 0);
                const double dotInk = inkIn(dot, markRect());
                EXPECT_EQ(inkIn(dot, lineRect()), 0) << "no word before 0.36 s";

                // Ripples leave the disc; the first words stream in, the last still wait.
                until(0.52);
                const QImage rippling = frame(name + "0.52");
                EXPECT_GT(mark->rippleOpacity(0), 0.2);
                EXPECT_GT(mark->checkTrim(), 0);
                const QRectF mr = markRect();
                EXPECT_GT(inkIn(rippling, QRectF(mr.left(), mr.top() - 5, mr.width(), 4)), 4)
                    << "a ring is drawn beyond the disc";
                EXPECT_GT(line->pieceOpacity(0), 0.3);
                EXPECT_EQ(line->pieceOpacity(4), 0);
                const QRectF lr = lineRect();
                const QRectF firstWord(lr.left(), lr.top(), lr.width() * 0.15, lr.height());
                const QRectF lastWords(lr.right() - lr.width() * 0.4, lr.top(), lr.width() * 0.4,
                                       lr.height());
                EXPECT_GT(inkIn(rippling, firstWord), 0) << "the first word streams in";
                EXPECT_EQ(inkIn(rippling, lastWords), 0) << "the last words wait";

                until(2.5);
                const QImage done = frame(name + "done");
                EXPECT_DOUBLE_EQ(mark->discScale(), 1);
                EXPECT_DOUBLE_EQ(mark->checkTrim(), 1);
                EXPECT_GT(inkIn(done, markRect()), 4 * dotInk) << "the disc has popped";
                // A black check inside the white disc.
                const QRectF inner(mr.center() - QPointF(4, 3.2), QSizeF(8, 6.4));
                EXPECT_GT(nearIn(done, inner, Qt::black), 10);
                EXPECT_GT(nearIn(done, inner, Qt::white), 10);
                EXPECT_GT(inkIn(done, lastWords), 20);
            }
        }
    }
}

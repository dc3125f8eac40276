#include "settings/previews/PreviewHost.h"
#include "settings/previews/PreviewItem.h"
#include "support/HelpText.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace velmora;

namespace {

// A preview that fills itself red and wants half its width as height.
class RedPreview final : public PreviewItem {
public:
    std::optional<double> heightForWidth(double width) const override { return width / 2; }
    int screenChanges = 0;

protected:
    void draw(QPainter& painter) override { painter.fillRect(QRectF({}, size()), Qt::red); }
    void onScreenChanged() override { ++screenChanges; }
};

} // namespace

TEST(PreviewHost, SizesItsItemShowsItOnlyWhileShownAndNeverScrolls) {
    auto* item = new RedPreview;
    PreviewHost host(item);
    EXPECT_FALSE(item->isOnScreen());
    EXPECT_TRUE(host.hasHeightForWidth());
    EXPECT_EQ(host.heightForWidth(300), 150);

    host.resize(300, 150);
    host.show();
    QCoreApplication::processEvents();
    EXPECT_TRUE(item->isOnScreen());
    EXPECT_EQ(item->size(), QSizeF(300, 150));
    EXPECT_EQ(host.view()->frameShape(), QFrame::NoFrame);
    EXPECT_FALSE(host.view()->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(host.view()->verticalScrollBar()->isVisible());

    // The item fills the host exactly: red to the corners, nothing scrolled away.
    const QImage image = host.grab().toImage();
    EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), QColor(Qt::red));

    host.hide();
    EXPECT_FALSE(item->isOnScreen());
    EXPECT_GE(item->screenChanges, 2);
}

TEST(PreviewHost, ALayoutGivesItTheHeightItsItemWantsForTheWidth) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* host = new PreviewHost(new RedPreview);
    column->addWidget(host);
    column->addStretch(1);
    window.resize(400, 600);
    window.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(host->width(), 400);
    EXPECT_EQ(host->height(), 200);
    EXPECT_EQ(host->item()->size(), QSizeF(400, 200));
}

// The host's view is see-through, but the help texts shown over its items are drawn as
// anywhere else: they are the view's grandchildren, and keep their own background.
TEST(PreviewHost, HelpTextsOverItKeepTheirBackground) {
    QWidget plain;
    plain.resize(100, 40);
    plain.show();
    const QImage expected = test::helpText(&plain);
    ASSERT_FALSE(expected.isNull());

    PreviewHost host(new RedPreview);
    host.resize(300, 150);
    host.show();
    QCoreApplication::processEvents();
    const QImage shown = test::helpText(host.view()->viewport());
    ASSERT_FALSE(shown.isNull());
    const QPoint corner(3, 3);
    EXPECT_EQ(shown.pixelColor(corner), expected.pixelColor(corner));
    EXPECT_EQ(shown.pixelColor(corner).alpha(), 255);
}

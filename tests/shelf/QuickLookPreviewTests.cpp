/*
 * Checks the preview window that shows shelf files one at a time. QuickLookPreview takes a list
 * and a starting index, and QuickLookPanel shows the current file and pages through the list by
 * key. Both are shared objects that live on from test to test, so each test begins with its own
 * call to show and the fixture closes the panel at the end. What is on screen is read from the
 * current page of the panel's stacked widget.
 */
#include "ShelfFixture.h"

#include "shelf/QuickLookPreview.h"

#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

using namespace velmora;
using namespace velmora::test;

namespace {

class QuickLookPreviewTest : public ShelfFixture {
protected:
    QuickLookPreview& preview = QuickLookPreview::shared();
    QuickLookPanel& panel = *QuickLookPanel::shared();

    // Hides the panel for the next test; the shared preview's list is not reset.
    ~QuickLookPreviewTest() override { panel.close(); }

    QList<QUrl> threeFiles() {
        return {url(makeFile("one.txt", "1")), url(makeFile("two.txt", "2")),
                url(makeFile("three.txt", "3"))};
    }
    // What the panel shows: the current page's widget.
    QWidget* page() const { return panel.findChild<QStackedWidget*>()->currentWidget(); }
    // Saves a picture only when VELMORA_SCREENSHOTS names a folder; otherwise it does nothing.
    void keepScreenshot(const QString& name) {
        if (const QString dir = qEnvironmentVariable("VELMORA_SCREENSHOTS"); !dir.isEmpty())
            panel.grab().save(dir + "/" + name);
    }
};

TEST_F(QuickLookPreviewTest, IndexIsClampedToTheListAndEachShowReplacesTheList) {
    const QList<QUrl> files = threeFiles();
    // Pairs of index asked for and index shown: with three files, -3 becomes 0 and 7 becomes 2.
    const std::vector<std::pair<int, int>> cases{{-3, 0}, {1, 1}, {7, 2}};
    for (const auto& [index, shown] : cases) {
        preview.show(files, index);
        EXPECT_TRUE(panel.isVisible());
        EXPECT_EQ(panel.currentPreviewItemIndex(), shown);
        EXPECT_EQ(panel.currentPreviewItem(), files[shown]);
    }
    // files[0] is in both lists but at another place, so its index must come from the new list: 1,
    // not 0.
    const QList<QUrl> other{url(makeFile("other.md", "# other")), files[0]};
    preview.show(other, 1);
    EXPECT_EQ(preview.urls(), other);
    EXPECT_EQ(panel.currentPreviewItem(), files[0]);
    EXPECT_EQ(panel.currentPreviewItemIndex(), 1);
}

TEST_F(QuickLookPreviewTest, EmptyListOpensNothingAndKeepsThePreviousList) {
    const QList<QUrl> files = threeFiles();
    preview.show(files, 0);
    panel.close();
    preview.show({}, 0);
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(preview.urls(), files);
}

TEST_F(QuickLookPreviewTest, ArrowKeysPageThroughEveryFileInListOrder) {
    const QList<QUrl> files = threeFiles();
    preview.show(files, 0);
    QList<QUrl> seen{panel.currentPreviewItem()};
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(&panel, Qt::Key_Right);
        seen << panel.currentPreviewItem();
    }
    // Three presses from the first file give 0, 1, 2, 2: paging stops at the last file and does
    // not wrap round.
    EXPECT_EQ(seen, (QList<QUrl>{files[0], files[1], files[2], files[2]}));
    QTest::keyClick(&panel, Qt::Key_Left);
    EXPECT_EQ(panel.currentPreviewItemIndex(), 1);
    // The window is named after the file it shows.
    EXPECT_EQ(panel.windowTitle(), "two.txt");
    QTest::keyClick(&panel, Qt::Key_Escape);
    EXPECT_FALSE(panel.isVisible());
}

TEST_F(QuickLookPreviewTest, ShowsImagesAndTextAndOtherFilesAsIconAndName) {
    QImage red(64, 48, QImage::Format_RGB32);
    red.fill(Qt::red);
    const QString image = files + "/red.png";
    red.save(image);
    const QString text = makeFile("notes.txt", "first line\n<b>not bold</b>\n");
    // The length is given because the data begins with a zero byte, which would otherwise end the
    // string at once.
    const QString other = makeFile("archive.bin", QByteArray("\x00\x01\x02", 3));
    preview.show({url(image), url(text), url(other)}, 0);

    // The image page may appear later than show returns, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return qobject_cast<QLabel*>(page()) != nullptr; }));
    const QImage shot = panel.grab().toImage();
    // The middle pixel is compared exactly, which works because PNG keeps colours without loss.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() / 2), QColor(Qt::red));
    keepScreenshot("quicklook-image.png");

    QTest::keyClick(&panel, Qt::Key_Right);
    auto* editor = qobject_cast<QPlainTextEdit*>(page());
    ASSERT_TRUE(editor);
    // The tags come back as typed, which shows the file is treated as plain text, not HTML.
    EXPECT_EQ(editor->toPlainText(), "first line\n<b>not bold</b>\n");
    keepScreenshot("quicklook-text.png");

    QTest::keyClick(&panel, Qt::Key_Right);
    QStringList labels;
    // The page for other files is made of several widgets, so the name is looked for among its
    // labels.
    for (const QLabel* label : page()->findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains("archive.bin"));
    keepScreenshot("quicklook-other.png");
}

} // namespace

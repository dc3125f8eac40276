/*
 * Every change of list or index ends in showCurrent(), which asks the data source for one URL and
 * picks the image, text or icon page by MIME type. Text and icons are filled in directly; an image
 * is decoded on a pool thread and arrives later, if the panel still shows the same file. The
 * source is held as a plain pointer, so it must outlive its use here, and a change of its list
 * needs reloadData() to bring the index back into range.
 */
#include "shelf/QuickLookPanel.h"

#include "core/BoundedRead.h"
#include "platform/BoundedImage.h"
#include "platform/LocalFile.h"
#include "platform/linux/LinuxThumbnails.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeDatabase>
#include <QPlainTextEdit>
#include <QPointer>
#include <QStackedWidget>
#include <QStringDecoder>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

namespace velmora {

namespace {

// 262144 bytes. showText() reads and lays out the text on the interface thread, so this also
// bounds that work for a huge file.
constexpr qint64 textPreviewBytes = 256 * 1024;

// Plain text format keeps a file name that looks like markup from being rendered as such; by
// default a label guesses.
QLabel* centredLabel(QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setAlignment(Qt::AlignCenter);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

QuickLookPanel* QuickLookPanel::shared() {
    // The guarded pointer turns null if the panel is destroyed, so the next call makes a new one.
    static QPointer<QuickLookPanel> panel;
    if (!panel && qobject_cast<QApplication*>(QCoreApplication::instance()))
        panel = new QuickLookPanel;
    return panel;
}

QuickLookPanel::QuickLookPanel() {
    setWindowTitle(tr("Preview"));
    setFocusPolicy(Qt::StrongFocus);
    resize(720, 540);
    auto* layout = new QVBoxLayout(this);
    m_title = centredLabel(this);
    m_pages = new QStackedWidget(this);
    m_image = centredLabel(m_pages);
    m_text = new QPlainTextEdit(m_pages);
    m_text->setReadOnly(true);
    // Without focus the text view leaves the arrow keys, Space and Escape to keyPressEvent() of
    // the panel.
    m_text->setFocusPolicy(Qt::NoFocus);
    auto* iconPage = new QWidget(m_pages);
    auto* iconLayout = new QVBoxLayout(iconPage);
    // showIcon() finds the icon page as the parent of this label, so the label must stay its
    // direct child.
    m_icon = centredLabel(iconPage);
    m_name = centredLabel(iconPage);
    iconLayout->addStretch();
    iconLayout->addWidget(m_icon);
    iconLayout->addWidget(m_name);
    iconLayout->addStretch();
    m_pages->addWidget(m_image);
    m_pages->addWidget(m_text);
    m_pages->addWidget(iconPage);
    layout->addWidget(m_title);
    layout->addWidget(m_pages, 1);
}

int QuickLookPanel::count() const {
    return m_source ? m_source->numberOfPreviewItems() : 0;
}

void QuickLookPanel::reloadData() {
    // Keeps the place where it can: index 5 in a list cut to 3 becomes 2. An empty list gives the
    // range 0 to 0, never an upper bound of -1.
    m_index = std::clamp(m_index, 0, std::max(0, count() - 1));
    showCurrent();
}

void QuickLookPanel::setCurrentPreviewItemIndex(int index) {
    if (count() == 0) return;
    // Stops at the ends instead of wrapping, which is why the arrow keys may pass m_index - 1 or +
    // 1 unchecked.
    m_index = std::clamp(index, 0, count() - 1);
    showCurrent();
}

void QuickLookPanel::makeKeyAndOrderFront() {
    show();
    raise();
    activateWindow();
    setFocus();
}

void QuickLookPanel::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setCurrentPreviewItemIndex(m_index - 1);
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setCurrentPreviewItemIndex(m_index + 1);
        break;
    case Qt::Key_Escape:
    case Qt::Key_Space:
        close();
        break;
    default:
        QWidget::keyPressEvent(event);
    }
}

void QuickLookPanel::showCurrent() {
    // Raised for text, icons and an empty list too, so a late image cannot cover those pages
    // either.
    ++m_generation;
    m_current = count() > 0 ? m_source->previewItemAt(m_index) : QUrl();
    const QString path = localFilePath(m_current).value_or(QString());
    const QString name = QFileInfo(path).fileName();
    m_title->setText(count() > 1 ? tr("%1 (%2 of %3)").arg(name).arg(m_index + 1).arg(count())
                                 : name);
    // The window is named after the file it shows, as file viewers are.
    setWindowTitle(name.isEmpty() ? tr("Preview") : name);
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // Folders, missing files and an empty path end here with the icon page. Below, inherits() also
    // accepts types derived from plain text, such as source code.
    if (path.isEmpty() || !QFileInfo(path).isFile())
        showIcon(path);
    else if (type.name().startsWith(QLatin1String("image/")))
        showImage(path);
    else if (type.inherits(QStringLiteral("text/plain")))
        showText(path);
    else
        showIcon(path);
}

void QuickLookPanel::showImage(const QString& path) {
    showIcon(path); // until the image is decoded
    QPointer<QuickLookPanel> self = this;
    const quint64 generation = m_generation;
    const QSize box(maximumImageSide, maximumImageSide);
    auto future = QtConcurrent::run([path, box] { return decodeBoundedImage(path, box); });
    // Passing the panel as context runs this step on its thread, where widgets may be touched. A
    // failed decode gives a null image and leaves the icon page up.
    future.then(this, [self, generation, path](QImage image) {
        if (!self || self->m_generation != generation || image.isNull()) return;
        const QSize room = self->m_pages->size();
        QPixmap pixmap = QPixmap::fromImage(image);
        // Only shrinks: a 2048 by 1024 image in a 700 by 500 room becomes 700 by 350, while a
        // small one keeps its size.
        if (pixmap.width() > room.width() || pixmap.height() > room.height())
            pixmap = pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        self->m_image->setPixmap(pixmap);
        self->m_pages->setCurrentWidget(self->m_image);
    });
}

void QuickLookPanel::showText(const QString& path) {
    // A FIFO or a device among the shelf's files would hold the interface thread.
    QFile file;
    if (!openRegularFile(file, path)) return showIcon(path);
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The decoder keeps state, so a character split by the size limit is held back rather than
    // shown as a replacement mark.
    m_text->setPlainText(decoder(file.read(textPreviewBytes)));
    m_pages->setCurrentWidget(m_text);
}

void QuickLookPanel::showIcon(const QString& path) {
    m_icon->setPixmap(QPixmap::fromImage(LinuxThumbnails::themeIcon(path)));
    m_name->setText(QFileInfo(path).fileName());
    m_pages->setCurrentWidget(m_icon->parentWidget());
}

} // namespace velmora

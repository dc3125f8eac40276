// The preview window: shows one file at a time from its data source and pages through
// them with the arrow keys. Images and text are shown; other files as icon and name.
#pragma once

#include <QUrl>
#include <QWidget>

class QLabel;
class QPlainTextEdit;
class QStackedWidget;

namespace velmora {

class QuickLookDataSource {
public:
    virtual ~QuickLookDataSource() = default;
    virtual int numberOfPreviewItems() const = 0;
    // Asked only for indices below numberOfPreviewItems().
    virtual QUrl previewItemAt(int index) const = 0;
};

class QuickLookPanel final : public QWidget {
    Q_OBJECT
public:
    // The one panel of the process, made on first use; none without a widget application.
    static QuickLookPanel* shared();

    void setDataSource(QuickLookDataSource* source) { m_source = source; }
    void reloadData();
    int currentPreviewItemIndex() const { return m_index; }
    void setCurrentPreviewItemIndex(int index);
    // The file shown now; empty when there is none.
    QUrl currentPreviewItem() const { return m_current; }
    void makeKeyAndOrderFront();

    // Images are decoded to fit this many pixels per side at most.
    static constexpr int maximumImageSide = 2048;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QuickLookPanel();
    int count() const;
    void showCurrent();
    void showImage(const QString& path);
    void showText(const QString& path);
    void showIcon(const QString& path);

    QuickLookDataSource* m_source = nullptr;
    int m_index = 0;
    QUrl m_current;
    // Bumped for every file shown, so a late image of an earlier file is dropped.
    quint64 m_generation = 0;
    QLabel* m_title;
    QStackedWidget* m_pages;
    QLabel* m_image;
    QPlainTextEdit* m_text;
    QLabel* m_icon;
    QLabel* m_name;
};

} // namespace velmora

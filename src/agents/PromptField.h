// The text field of the prompt composer: plain text, Return submits, Shift+Return
// breaks the line, Escape gives up the focus.
#pragma once

#include <QPlainTextEdit>

#include <functional>

namespace velmora {

class PromptField final : public QPlainTextEdit {
public:
    explicit PromptField(QWidget* parent = nullptr);

    std::function<void()> onSubmit;
    std::function<void()> onEscape;
    std::function<void(bool)> onFocusChanged;
    // The number of lines the text takes at the field's width.
    int lineCount() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

} // namespace velmora

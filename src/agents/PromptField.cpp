/*
 * A plain text editor with no frame, scroll bars or background, so that what lies beneath shows
 * through. Return, Escape and focus changes go to callbacks that may be left unset; other keys
 * stay with QPlainTextEdit.
 */
#include "agents/PromptField.h"

#include <QAbstractTextDocumentLayout>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextLayout>

namespace velmora {

PromptField::PromptField(QWidget* parent)
    : QPlainTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_InputMethodEnabled);
    // PromptComposer makes the field exactly its lines times the line spacing high, which leaves
    // no room for a margin.
    document()->setDocumentMargin(0);
    // The composer sizes the field by its lines, below a text edit's usual minimum.
    setMinimumSize(1, 1);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    QFont f = font();
    f.setPixelSize(13); // 12.5 points, to the nearest pixel the field can use
    setFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Window, Qt::transparent);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    p.setColor(QPalette::Highlight, QColor(255, 255, 255, 70));
    p.setColor(QPalette::HighlightedText, Qt::white);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
}

int PromptField::lineCount() const {
    int lines = 0;
    // Wrapped lines count too: a paragraph wrapped onto two lines and an empty one after it give
    // 3. A block not laid out yet counts as one.
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    return std::max(1, lines);
}

void PromptField::keyPressEvent(QKeyEvent* event) {
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The base class would put a line separator into the same block; a newline starts a new one.
    if (isReturn && (event->modifiers() & Qt::ShiftModifier)) {
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    // Enter on the keypad carries KeypadModifier, which the mask drops, so it submits too;
    // Ctrl+Return goes to the base class.
    if (isReturn && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (onSubmit) onSubmit();
        return;
    }
    if (event->key() == Qt::Key_Escape) {
        if (onEscape) onEscape();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PromptField::focusInEvent(QFocusEvent* event) {
    QPlainTextEdit::focusInEvent(event);
    if (onFocusChanged) onFocusChanged(true);
}

void PromptField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (onFocusChanged) onFocusChanged(false);
}

} // namespace velmora

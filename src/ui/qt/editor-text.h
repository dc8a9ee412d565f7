// The result box's text between the model (GBK, CR LF) and the editor (UTF-16,
// LF), and changes to it that stay out of the user's undo history.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <QTextDocument>

#include "support/text.h"

namespace tessaly {

QString FromGbk(const Text& text);
Text ToGbk(const QString& text);
// The result box holds CR LF line ends in the model; the text widget uses LF.
QString ToEditorText(const Text& text);
Text FromEditorText(const QString& text);
// A GBK byte position into the editor's characters: LF stands for CR LF and
// every non-ASCII character for two bytes.
int CharacterAtBytePosition(const QString& text, int bytePosition);

// A job's text is not the user's edit: Ctrl+Z must not take it back page by
// page. Turning undo off also forgets the edits before it, which the new text
// has replaced anyway.
template <typename Change>
void WithoutUndo(QPlainTextEdit* editor, Change change) {
  QTextDocument* document = editor->document();
  document->setUndoRedoEnabled(false);
  change();
  document->setUndoRedoEnabled(true);
}

}  // namespace tessaly

/*
 * Converts the result box's text between the model's GBK with CR LF and the editor's UTF-16 with
 * LF, going through UTF-8.
 */
#include "ui/qt/editor-text.h"

#include "platform/codepage.h"

namespace tessaly {

QString FromGbk(const Text& text) { return QString::fromStdString(GbkToUtf8(text)); }
Text ToGbk(const QString& text) { return Utf8ToGbk(text.toStdString()); }

QString ToEditorText(const Text& text) {
  return FromGbk(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
}
Text FromEditorText(const QString& text) {
  QString crlf = text;
  crlf.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
  return ToGbk(crlf);
}

// Stops at the first character whose bytes reach the position, so a position inside a character
// rounds up: in "a中", byte 2 gives index 2.
int CharacterAtBytePosition(const QString& text, int bytePosition) {
  int bytes = 0;
  int i = 0;
  for (; i < text.size() && bytes < bytePosition; ++i) {
    QChar c = text.at(i);
    if (c == QLatin1Char('\n')) {
      bytes += 2;
    } else if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
      bytes += 1;  // GBK writes it as "?"
      ++i;
    } else {
      bytes += c.unicode() < 0x80 ? 1 : 2;
    }
  }
  return i;
}

}  // namespace tessaly

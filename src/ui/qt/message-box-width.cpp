#include "ui/qt/message-box-width.h"

#include <QFontInfo>
#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace tessaly {

void WidenForTitle(QMessageBox* box) {
  QFont titleFont = box->font();
  titleFont.setBold(true);
  titleFont.setPixelSize(QFontInfo(box->font()).pixelSize() * 4 / 3);
  const QFontMetrics metrics(titleFont);
  const int sideRoom = 2 * metrics.height() + 16;
  const int width = metrics.horizontalAdvance(box->windowTitle()) + 2 * sideRoom;
  auto* grid = qobject_cast<QGridLayout*>(box->layout());
  if (!grid) return;
  // The box sizes itself from its layout whenever it is shown or changed, so
  // the width has to live there.
  grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace tessaly

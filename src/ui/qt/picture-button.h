#pragma once

#include <QAbstractButton>
#include <QPainter>
#include <QPixmap>

namespace tessaly {

// The clear button: a picture for rest and one for the pointer over it.
class PictureButton : public QAbstractButton {
 public:
  PictureButton(QPixmap rest, QPixmap hover, QWidget* parent)
      : QAbstractButton(parent), rest_(std::move(rest)), hover_(std::move(hover)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QPixmap& picture = (underMouse() || isDown()) ? hover_ : rest_;
    painter.drawPixmap(rect(), picture);
  }

 private:
  QPixmap rest_;
  QPixmap hover_;
};

}  // namespace tessaly

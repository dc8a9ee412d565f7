// The Qt face of the window model: one fixed-size window whose widgets mirror
// the model's controls and whose event handlers drive the job.
//
// Widgets are touched only on the window's thread; the model's changes reach
// them through the windows' change queue.
#pragma once

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <string_view>
#include <thread>

#include "model/change-queue.h"
#include "model/job-presenter.h"
#include "model/window-model.h"
#include "ui/message-box-gate.h"

class QCloseEvent;
class QMessageBox;

namespace tessaly {

// Makes "微软雅黑" resolve to an installed CJK family; call before any widget.
void InstallWindowFonts();

// Client area of the 709 x 600 outer window less a Windows frame.
inline constexpr int kClientWidth = 693;
inline constexpr int kClientHeight = 561;

class MainWindow : public QWidget {
 public:
  // Runs the created-handler: fills the thread-count box and focuses the
  // address box. The presenter must outlive the window.
  explicit MainWindow(JobPresenter& presenter, QWidget* parent = nullptr);
  ~MainWindow() override;

  QWidget* ControlWidget(Control control) const {
    return widgets_[static_cast<std::size_t>(control)];
  }

  // What closing the window does after the job's threads were told to end;
  // the program sets it to end the process at once. None by default.
  void SetCloseAction(std::function<void()> action) { closeAction_ = std::move(action); }

  // The message box showing now for the job thread; nullptr when none.
  QMessageBox* OpenMessageBox() const;

  // Fills the address box as typing it would.
  void SetAddress(const QString& address);

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void BuildControls();
  void BindWidgets();
  void InstallModelHooks();
  void ShowMessageBox(const Text& text, const Text& title, MessageBoxGate::Answer answer);

  void Apply(const ControlChange& change);
  void PlaceResultCaret();

  void OnExtractStopClicked();
  void OnClearClicked();
  void OnAddressTextChanged();
  void PressButtonIfCaption(std::string_view caption);

  JobPresenter& presenter_;
  WindowModel& model_;
  std::array<QWidget*, kControlCount> widgets_{};
  std::function<void()> closeAction_;
  const std::thread::id windowThread_;
  int observerId_ = 0;

  ChangeQueue queue_;

  QPointer<QMessageBox> openBox_;  // window-thread only
  MessageBoxGate messageGate_;
};

}  // namespace tessaly

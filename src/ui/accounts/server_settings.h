#pragma once

// The "Server" tab of Settings: the Electrum server's host and port, saved to the settings
// file; "Test connection" tries them and says what happened. A server whose certificate no
// authority on this system vouches for is shown with its SHA-256 fingerprint, and is trusted
// only when the user accepts that fingerprint for its host and port; a certificate that differs
// from the accepted one is refused with both fingerprints until the new one is accepted.

#include <optional>

#include <qcoro/qcorotask.h>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QWidget>

#include "wallet/status/connection_monitor.h"

namespace pellar::ui {

class MainButton;
class ProgressIndicator;

class ServerPage : public QWidget {
  Q_OBJECT

 public:
  explicit ServerPage(QWidget* parent = nullptr);

  QLineEdit* hostInput() const { return host_; }
  QLineEdit* portInput() const { return port_; }
  QLabel* inputError() const { return inputError_; }
  MainButton* testButton() const { return test_; }
  MainButton* saveButton() const { return save_; }
  QLabel* resultText() const { return result_; }
  QLabel* resultDetail() const { return detail_; }
  QFrame* certificateBox() const { return certificate_; }
  QLabel* certificateText() const { return certificateText_; }
  // The fingerprints, presented (and accepted before, when it changed), in "AB:CD:..." form.
  QLabel* fingerprintText() const { return fingerprints_; }
  MainButton* acceptButton() const { return accept_; }
  QLabel* savedNote() const { return note_; }
  // The last test's answer, once there is one.
  const std::optional<status::ConnectionStatus>& lastResult() const { return last_; }

  QCoro::Task<void> testConnection();
  void save();
  QCoro::Task<void> acceptCertificate();

 signals:
  void tested();

 private:
  // The host and port typed, or none with the reason under the inputs.
  std::optional<std::pair<QString, quint16>> typedServer();
  void showResult(const status::ConnectionStatus& status);

  QScrollArea* scroll_;
  QLineEdit* host_;
  QLineEdit* port_;
  QLabel* inputError_;
  MainButton* test_;
  MainButton* save_;
  QFrame* resultBox_;
  ProgressIndicator* progress_;
  QLabel* result_;
  QLabel* detail_;
  QFrame* certificate_;
  QLabel* certificateTitle_;
  QLabel* certificateText_;
  QLabel* fingerprints_;
  MainButton* accept_;
  QLabel* note_;
  std::optional<status::ConnectionStatus> last_;
  bool testing_ = false;
};

}  // namespace pellar::ui

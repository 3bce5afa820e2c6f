#pragma once

// The application bar's word on the server: a coloured dot and "Connected to host:port at
// height N", "Connecting to host:port…" or "Not connected to host:port: reason", with "Retry"
// while not connected and "Review certificate" when the reason is the server's certificate.
// The whole message is its tool tip.

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWidget>

#include "wallet/status/connection_monitor.h"

namespace pellar::ui {

class ConnectionIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit ConnectionIndicator(status::ConnectionMonitor& monitor, QWidget* parent = nullptr);

  QLabel* dot() const { return dot_; }
  QLabel* text() const { return text_; }
  QPushButton* retryButton() const { return retry_; }
  QPushButton* reviewButton() const { return review_; }

 signals:
  // The user asked to see the refused certificate (in Settings, "Server").
  void reviewCertificate();

 private:
  void showStatus(const status::ConnectionStatus& status);

  QPointer<status::ConnectionMonitor> monitor_;
  QLabel* dot_;
  QLabel* text_;
  QPushButton* retry_;
  QPushButton* review_;
};

}  // namespace pellar::ui

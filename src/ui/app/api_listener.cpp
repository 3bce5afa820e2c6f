/*
 * Turns the API's listen result into a port number, 0 meaning failure.
 */
#include "ui/app/api_listener.h"

namespace pellar::ui {

ApiListener::ApiListener(QObject* parent) : QObject(parent), api_(new api::Api(this)) {}

quint16 ApiListener::bind(quint16 port) {
  return api_->listen(port) ? api_->port() : 0;
}

}  // namespace pellar::ui

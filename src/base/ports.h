#pragma once

#include <QtGlobal>

namespace pellar::base {

// The local HTTP API listens on localhost on this port unless told otherwise.
inline constexpr quint16 kApiPort = 9000;

// The Electrum server's TLS port, unless the settings name another (pellar-devnet listens on
// it by default too).
inline constexpr quint16 kElectrumPort = 50002;

}  // namespace pellar::base

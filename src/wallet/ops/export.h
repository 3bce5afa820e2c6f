#pragma once

// Files the wallet writes for the user: the ISO 20022 document of one payment, and any text
// a screen or the CLI exports. A file is written whole or not at all: an earlier file at the
// path stays as it was when the write fails.

#include <string>
#include <string_view>

#include <QString>

#include "core/iso/iso_data.h"

namespace pellar::ops {

// "iso20022-" + the first 10 characters of the txid + ".xml".
QString exportFileName(const std::string& txid);

// Writes `text` to `path`, replacing any content. Throws pellar::Error "Cannot write <path>:
// <reason>" when the file cannot be made or written.
void writeTextFile(const QString& path, std::string_view text);

// The payment's XML document (an empty file when it has none).
void exportDocument(const iso::IsoData& payment, const QString& path);

}  // namespace pellar::ops

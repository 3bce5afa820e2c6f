#pragma once

// Drafts in the box "draftTransactions", keyed by their name.

#include <memory>
#include <vector>

#include <QString>

#include "wallet/records/records.h"

namespace pellar::ui::drafts {

// Puts the draft under its name, replacing a draft of that name. Throws pellar::Error when
// the name cannot be a key (more than 255 bytes of UTF-8) or the box fails.
void storeDraftTransaction(const std::shared_ptr<records::DraftTransaction>& draft);
// The draft of that name, or null.
std::shared_ptr<records::DraftTransaction> getDraftTransaction(const QString& name);
// Every draft in key order (names compared by UTF-16 code units).
std::vector<std::shared_ptr<records::DraftTransaction>> allDraftTransactions();
// Removes the draft of that name; nothing when there is none.
void deleteDraftTransaction(const QString& name);

}  // namespace pellar::ui::drafts

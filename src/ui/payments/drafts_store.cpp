/*
 * Passes drafts to and from the draft box, turning a name into the store key, and lets whatever
 * the box throws reach the caller.
 */
#include "ui/payments/drafts_store.h"

#include "wallet/records/boxes.h"

namespace pellar::ui::drafts {

void storeDraftTransaction(const std::shared_ptr<records::DraftTransaction>& draft) {
  store::Key key(draft->name);
  // Checked before the put, so that a name that cannot be a key throws here.
  key.checkWritable();
  records::draftTransactionBox().put(key, draft);
}

std::shared_ptr<records::DraftTransaction> getDraftTransaction(const QString& name) {
  return records::draftTransactionBox().get(store::Key(name.toStdString()));
}

std::vector<std::shared_ptr<records::DraftTransaction>> allDraftTransactions() {
  return records::draftTransactionBox().values();
}

void deleteDraftTransaction(const QString& name) {
  records::draftTransactionBox().deleteKey(store::Key(name.toStdString()));
}

}  // namespace pellar::ui::drafts

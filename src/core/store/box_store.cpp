/*
 * Keeps the open boxes in a map under boxId(name), so "Users" and "users" reach one Box object.
 * setHolding() only records a choice that openBox() reads when it builds a box, so a box already
 * open keeps its holding.
 */
#include "core/store/box_store.h"

#include "core/common/diagnostics.h"

namespace pellar::store {

void printToConsole(std::string_view line) {
  diagnostics::warning(diagnostics::Area::store, line);
}

BoxStore::BoxStore(std::filesystem::path home, LogSink log, Access access)
    : home_(std::move(home)), log_(std::move(log)), access_(access) {}

BoxStore::~BoxStore() {
  closeAll();
}

Box& BoxStore::openBox(std::string_view name) {
  std::string id = boxId(name);
  auto it = boxes_.find(id);
  if (it != boxes_.end()) return *it->second;
  const auto holding = holdings_.find(id);
  // Built before the map is touched: a constructor that throws leaves no entry behind.
  auto box =
      std::make_unique<Box>(home_, std::string(name), registry_, log_, access_, recovered_,
                            holding == holdings_.end() ? Holding::inMemory : holding->second);
  return *boxes_.emplace(id, std::move(box)).first->second;
}

void BoxStore::setHolding(std::string_view name, Holding holding) {
  holdings_[boxId(name)] = holding;
}

bool BoxStore::isOpen(std::string_view name) const {
  return boxes_.count(boxId(name)) != 0;
}

void BoxStore::closeBox(std::string_view name) {
  auto it = boxes_.find(boxId(name));
  if (it == boxes_.end()) return;
  // Erasing destroys the Box, so references from openBox() end here.
  it->second->close();
  boxes_.erase(it);
}

void BoxStore::closeAll() {
  for (auto& [n, b] : boxes_) b->close();
  boxes_.clear();
}

}  // namespace pellar::store

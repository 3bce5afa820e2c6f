#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "core/store/box.h"
#include "core/store/record.h"
#include "core/store/typed_box.h"

namespace pellar::store {

// Writes a line of the store to the diagnostics (standard error unless routed elsewhere): the
// default console of the store.
void printToConsole(std::string_view line);

// The store: a home folder, the registered record types and every open box by name. Boxes
// stay open until the store closes them or is destroyed. A read-only store opens every box
// read-only (see Access).
class BoxStore {
 public:
  explicit BoxStore(std::filesystem::path home, LogSink log = printToConsole,
                    Access access = Access::readWrite);
  ~BoxStore();
  BoxStore(const BoxStore&) = delete;
  BoxStore& operator=(const BoxStore&) = delete;

  const std::filesystem::path& home() const { return home_; }

  // Told of each box repaired on opening from here on (see Box).
  void setRecoverySink(RecoverySink sink) { recovered_ = std::move(sink); }

  // Registers a record type under `typeId` (0 to 223).
  void registerAdapter(int typeId, RecordAdapter adapter) {
    registry_.add(typeId, std::move(adapter));
  }
  template <class R>
  void registerAdapter(int typeId) {
    registry_.add<R>(typeId);
  }
  const TypeRegistry& registry() const { return registry_; }

  // How the box `name` holds its values once opened (in memory unless set; see Holding).
  void setHolding(std::string_view name, Holding holding);

  // Opens a box by name (names are case-insensitive), or returns the open one. A box that
  // fails to open is not kept, and the next call tries again.
  Box& openBox(std::string_view name);
  template <class R>
  TypedBox<R> openBox(std::string_view name) {
    return TypedBox<R>(openBox(name));
  }
  bool isOpen(std::string_view name) const;
  void closeBox(std::string_view name);
  void closeAll();

 private:
  std::filesystem::path home_;
  LogSink log_;
  Access access_;
  RecoverySink recovered_;
  TypeRegistry registry_;
  std::map<std::string, Holding> holdings_;            // by lower-cased name
  std::map<std::string, std::unique_ptr<Box>> boxes_;  // by lower-cased name
};

}  // namespace pellar::store

#pragma once

#include <memory>
#include <string_view>
#include <utility>

#include "core/store/record.h"

namespace pellar::store::test {

// A record type that keeps whatever fields it was read with; one C++ type per type id, so
// that boxes of any record type (the known-answer files, fuzzed bytes, the benchmark's payments)
// load without the wallet's records. Shared by the store's tests, its fuzz target and its
// benchmark.
template <int N>
class AnyRecord : public Record {
 public:
  static constexpr std::string_view kTypeName = "AnyRecord";
  explicit AnyRecord(FieldList fields) : fields_(std::move(fields)) {}
  std::string_view typeName() const override { return kTypeName; }
  FieldList toFields() const override { return fields_; }
  static std::shared_ptr<AnyRecord> fromFields(StoredFields& f) {
    return std::make_shared<AnyRecord>(f.release());
  }

 private:
  FieldList fields_;
};

}  // namespace pellar::store::test

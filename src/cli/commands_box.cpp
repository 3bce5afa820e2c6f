// box dump: the entries of a box as JSON, in key order. It only looks: the box is opened
// read-only, so a damaged file is reported (from which byte on) and left as it is.
#include <filesystem>
#include <iostream>

#include "cli/command.h"
#include "core/store/box_store.h"
#include "wallet/records/box_json.h"
#include "wallet/records/boxes.h"

PELLAR_CLI_COMMAND(pellar::cli::Command{
    {"box", "dump"},
    "box dump NAME [--home DIR]",
    "print the entries of a box as [key, value] pairs in key order",
    {},
    [](const pellar::cli::Args& a) {
      a.expectAtMost(1);
      const std::string& name = a.at(0, "box name");
      std::filesystem::path home = a.option("--home") ? std::filesystem::path(*a.option("--home"))
                                                      : pellar::records::homeFolder();
      // A box that has no file is empty; looking at it makes no files (nor the folder).
      pellar::store::checkBoxName(name);
      const auto files = pellar::store::BoxFiles::of(home, name);
      if (!std::filesystem::exists(files.data) && !std::filesystem::exists(files.compacting)) {
        pellar::cli::printJson(nlohmann::ordered_json::array());
        return 0;
      }
      // The store's console lines go to stderr, so that standard output stays JSON.
      pellar::store::BoxStore store(
          home, [](std::string_view line) { std::cerr << line << std::endl; },
          pellar::store::Access::readOnly);
      pellar::records::registerAdapters(store);
      pellar::store::Box& box = store.openBox(name);
      pellar::cli::printJson(pellar::records::dumpBox(box, store.registry()));
      return 0;
    }});

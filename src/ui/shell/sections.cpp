/*
 * Keeps two fixed tables of screen factories, indexed by enum value; lookups return a copy, which
 * is empty when nothing was registered.
 */
#include "ui/shell/sections.h"

#include <array>

namespace pellar::ui {

namespace {

std::array<SectionScreenFactory, 3>& factories() {
  // Created on first use, so static initialisers in other files can register in whatever order
  // they run.
  static std::array<SectionScreenFactory, 3> all;
  return all;
}

std::array<SectionScreenFactory, 2>& startFactories() {
  static std::array<SectionScreenFactory, 2> all;
  return all;
}

}  // namespace

void registerStartScreen(StartScreen which, SectionScreenFactory factory) {
  startFactories().at(static_cast<size_t>(which)) = std::move(factory);
}

SectionScreenFactory startScreen(StartScreen which) {
  return startFactories().at(static_cast<size_t>(which));
}

void registerSectionScreen(Section section, SectionScreenFactory factory) {
  factories().at(static_cast<size_t>(section)) = std::move(factory);
}

SectionScreenFactory sectionScreen(Section section) {
  return factories().at(static_cast<size_t>(section));
}

}  // namespace pellar::ui

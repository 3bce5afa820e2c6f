#pragma once

// The sections of the main page and the screens they show. The payment screens register
// their own screens here (see registerSectionScreen); the settings screen is the shell's.

#include <functional>

#include <QWidget>

namespace pellar::ui {

enum class Section { send = 0, transaction = 1, settings = 2 };

// Makes the screen of a section as a child of `parent`. The main page calls it each time
// the section is entered from another one, so the screen starts afresh.
using SectionScreenFactory = std::function<QWidget*(QWidget* parent)>;

// Sets the screen of a section; a later call replaces an earlier one. Call it before the
// main page is shown (for example from a static initialiser of the screen's own file, or
// from the start-up code).
void registerSectionScreen(Section section, SectionScreenFactory factory);

// The registered factory, or an empty function.
SectionScreenFactory sectionScreen(Section section);

}  // namespace pellar::ui

// Registers a section screen from a source file of the library:
//   PELLAR_UI_SECTION(send, [](QWidget* parent) { return new SendPage(parent); });
#define PELLAR_UI_SECTION_CAT2(a, b) a##b
#define PELLAR_UI_SECTION_CAT(a, b) PELLAR_UI_SECTION_CAT2(a, b)
#define PELLAR_UI_SECTION(member, ...)                                               \
  static const bool PELLAR_UI_SECTION_CAT(pellarUiSection_, __LINE__) = [] {         \
    ::pellar::ui::registerSectionScreen(::pellar::ui::Section::member, __VA_ARGS__); \
    return true;                                                                     \
  }()

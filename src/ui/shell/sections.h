#pragma once

// The screens the shell shows without knowing them: the sections of the main page, and the
// screens the splash screen routes to. Each screen registers itself from its own source file
// (see registerSectionScreen, registerStartScreen), so that the shell depends on none of them.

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

// Where the splash screen sends a user when set-up is not complete: `firstRun` when no
// password is stored, `storedPassword` when one is (perhaps set up in another home folder)
// but this folder has no account.
enum class StartScreen { firstRun = 0, storedPassword = 1 };
void registerStartScreen(StartScreen which, SectionScreenFactory factory);
SectionScreenFactory startScreen(StartScreen which);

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

// Registers a screen the splash screen routes to:
//   PELLAR_UI_START_SCREEN(firstRun, [](QWidget* parent) { return new LoginScreen(parent); });
#define PELLAR_UI_START_SCREEN(member, ...)                                            \
  static const bool PELLAR_UI_SECTION_CAT(pellarUiStartScreen_, __LINE__) = [] {       \
    ::pellar::ui::registerStartScreen(::pellar::ui::StartScreen::member, __VA_ARGS__); \
    return true;                                                                       \
  }()

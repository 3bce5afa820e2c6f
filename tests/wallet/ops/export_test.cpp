// Files written for the user: whole or not at all, with a reason when they cannot be written.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/common/error.h"
#include "support/test_data.h"
#include "wallet/ops/export.h"

namespace pellar::ops {
namespace {

// The marker keeps a file that cannot be opened from passing for an empty one.
QByteArray contentOf(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// An empty result means that the write succeeded.
std::string errorOf(const QString& path, std::string_view text) {
  try {
    writeTextFile(path, text);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

// A full txid has 64 characters, here 10 and 54; a shorter text is used whole.
TEST(Export, TheSuggestedNameTakesTenCharactersOfTheTxid) {
  EXPECT_EQ(exportFileName("a1b2c3d4e5" + std::string(54, 'f')),
            QString("iso20022-a1b2c3d4e5.xml"));
  EXPECT_EQ(exportFileName("abc"), QString("iso20022-abc.xml"));
}

TEST(Export, AFileIsReplacedWholeAndAPathThatCannotBeWrittenSaysWhy) {
  test::TempDir dir;
  const QString path = QDir(QString::fromStdString(dir.path().string())).filePath("doc.xml");
  // The first text is much longer than the second, so a write that did not truncate would leave a
  // tail of x's.
  writeTextFile(path, std::string(20000, 'x'));
  writeTextFile(path, "<Document/>\n");
  EXPECT_EQ(contentOf(path), QByteArray("<Document/>\n")) << "replaced, not appended to";

  const QString missing =
      QDir(QString::fromStdString(dir.path().string())).filePath("no/such/folder/x.xml");
  const std::string error = errorOf(missing, "text");
  // rfind() with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(
      error.rfind("Cannot write " + QDir::toNativeSeparators(missing).toStdString() + ": ", 0), 0u)
      << error;
  // Native separators replace characters one for one, so the length is the same in either form.
  // Anything beyond it is the reason.
  EXPECT_GT(error.size(), ("Cannot write " + missing.toStdString() + ": ").size())
      << "the reason is given";
  EXPECT_FALSE(QFile::exists(missing));
  EXPECT_EQ(errorOf(QString(), "text"), "Cannot write : no file name");

  // A folder in the place of the file: refused, and the folder stays a folder.
  const QString folder = QDir(QString::fromStdString(dir.path().string())).filePath("taken");
  ASSERT_TRUE(QDir().mkpath(folder));
  // The wording is left open here; only the refusal counts.
  EXPECT_NE(errorOf(folder, "text"), "");
  EXPECT_TRUE(QFileInfo(folder).isDir());
}

}  // namespace
}  // namespace pellar::ops

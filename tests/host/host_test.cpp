// The desktop program, run as the user runs it: its window, the arguments it hands to the
// application library, and its exit statuses. A probe library stands in for app.so in a
// copy of the program; the last case starts the real program with the real library.

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Looked for in the program's standard error: the failure cases require it, and the plain window
// case requires its absence.
constexpr char kFailure[] = "Failed to create view controller.";

// What one run left behind. A status of -1 means that it did not finish in time, -2 that it
// crashed, and other values are its exit code. The report stays empty when no probe wrote one, and
// its missing keys then read as 0, false or an empty string.
struct Run {
  int status = -1;
  QByteArray stdErr;
  QJsonObject report;
};

}  // namespace

// Most cases follow one path: install() puts a program and a library in the shared folder, run()
// starts that copy in a probe mode, and the case checks the status, standard error and the JSON
// report the probe wrote. The help case and the last case start the built program directly
// instead. Since the folder outlives each case, install() and run() clear what an earlier one
// left.
class HostTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;

  QString program() const { return dir_.filePath(QStringLiteral("pellarx")); }
  QString library() const { return dir_.filePath(QStringLiteral("data/app.so")); }

  // The program copied into the temporary folder, with `libraryFile` as data/app.so (or no
  // library at all when empty).
  void install(const QString& libraryFile) {
    // QFile::copy refuses to overwrite, so the copy from the previous case has to go first. On the
    // first call there is nothing to remove, and the result is ignored.
    QFile::remove(program());
    QVERIFY(QFile::copy(QStringLiteral(PELLARX_PROGRAM), program()));
    QFile(program()).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(dir_.path()).mkpath(QStringLiteral("data"));
    // Removed even when no replacement follows; otherwise the "no library" row could find the
    // library of an earlier case.
    QFile::remove(library());
    if (!libraryFile.isEmpty()) QVERIFY(QFile::copy(libraryFile, library()));
  }

  Run run(const QStringList& arguments, const QByteArray& mode,
          const QProcessEnvironment& extra = {}) {
    Run result;
    const QString reportFile = dir_.filePath(QStringLiteral("report.json"));
    // A report from an earlier run must not pass for this one's when the probe is never reached.
    QFile::remove(reportFile);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PELLAR_PROBE_MODE"), QString::fromLatin1(mode));
    env.insert(QStringLiteral("PELLAR_PROBE_OUT"), reportFile);
    // Inserted last, so a case's own variables win over the inherited ones and those set above.
    env.insert(extra);
    process.setProcessEnvironment(env);
    process.start(program(), arguments);
    if (!process.waitForFinished(30000)) {
      process.kill();
      // Waits for the killed process to be gone before the QProcess is destroyed; the result keeps
      // its initial status of -1.
      process.waitForFinished();
      return result;
    }
    // exitCode() has a meaning only after a normal exit, so a crash gets a value of its own.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    result.stdErr = process.readAllStandardError();
    QFile file(reportFile);
    if (file.open(QIODevice::ReadOnly))
      result.report = QJsonDocument::fromJson(file.readAll()).object();
    return result;
  }

 private slots:
  void initTestCase() { QVERIFY(dir_.isValid()); }

  void windowAndClose() {
    install(QStringLiteral(PROBE_LIBRARY));
    const Run r = run({}, "close");
    QCOMPARE(r.status, 0);
    QCOMPARE(r.report.value("title").toString(), QStringLiteral("pellarx"));
    QCOMPARE(r.report.value("x").toInt(), 10);
    QCOMPARE(r.report.value("y").toInt(), 10);
    QCOMPARE(r.report.value("width").toInt(), 1280);
    QCOMPARE(r.report.value("height").toInt(), 720);
    QVERIFY(r.report.value("visible").toBool());
    QVERIFY(r.report.value("iconHas48").toBool());
    // The view covers the client area.
    QVERIFY(r.report.value("viewIsChild").toBool());
    QCOMPARE(r.report.value("viewWidth").toInt(), 1280);
    QCOMPARE(r.report.value("viewHeight").toInt(), 720);
    QVERIFY(!r.stdErr.contains(kFailure));
  }

  // Origin and size are logical pixels: at 150 % the window covers 1920 x 1080 physical
  // pixels from (15, 15).
  void windowOnAScaledScreen() {
    install(QStringLiteral(PROBE_LIBRARY));
    QProcessEnvironment scaled;
    scaled.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("1.5"));
    const Run r = run({}, "close", scaled);
    QCOMPARE(r.status, 0);
    // The probe reports logical pixels, so each value is multiplied by the ratio the window itself
    // gives: 10 * 1.5 = 15, 1280 * 1.5 = 1920 and 720 * 1.5 = 1080.
    const double ratio = r.report.value("devicePixelRatio").toDouble();
    QCOMPARE(ratio, 1.5);
    QCOMPARE(qRound(r.report.value("x").toInt() * ratio), 15);
    QCOMPARE(qRound(r.report.value("y").toInt() * ratio), 15);
    QCOMPARE(qRound(r.report.value("width").toInt() * ratio), 1920);
    QCOMPARE(qRound(r.report.value("height").toInt() * ratio), 1080);
  }

  // Activating the window again leaves the focus in the input the user was typing in; focus
  // outside the application's view goes to the view.
  void activationKeepsTheFocusedInput() {
    install(QStringLiteral(PROBE_LIBRARY));
    // In this mode the probe writes its report only after both focus checks, so a run that ends
    // earlier has neither key and fails below.
    const Run r = run({}, "refocus");
    QCOMPARE(r.status, 0);
    QVERIFY(r.report.value("inputKeptFocus").toBool());
    QVERIFY(r.report.value("contentTookFocus").toBool());
  }

  void arguments_data() {
    QTest::addColumn<QStringList>("arguments");
    // The expected list is empty, so the program's own name must not be among the arguments handed
    // over.
    QTest::newRow("none") << QStringList{};
    QTest::newRow("two in order") << QStringList{"--home", "/tmp/b"};
    // The probe decodes its arguments as UTF-8, so this row fails if they arrive in another
    // encoding. The empty string must survive as an argument and keep its place.
    QTest::newRow("non-ASCII and empty")
        << QStringList{QStringLiteral("Zürich €"), QString(), "-x"};
    // Options Qt itself would take are the application's too.
    QTest::newRow("Qt-like option") << QStringList{"-style", "fusion"};
  }
  void arguments() {
    QFETCH(QStringList, arguments);
    install(QStringLiteral(PROBE_LIBRARY));
    const Run r = run(arguments, "close");
    QCOMPARE(r.status, 0);
    QStringList received;
    for (const QJsonValue& v : r.report.value("args").toArray()) received << v.toString();
    QCOMPARE(received, arguments);
  }

  void failures_data() {
    QTest::addColumn<QString>("libraryFile");
    QTest::addColumn<QByteArray>("mode");
    QTest::newRow("no library") << QString() << QByteArray("close");
    QTest::newRow("not a library") << QStringLiteral(NOT_A_LIBRARY) << QByteArray("close");
    QTest::newRow("library without entry")
        << QStringLiteral(LIBRARY_WITHOUT_ENTRY) << QByteArray("close");
    // The only row in which the entry is found and called: the probe returns 1 from it, which must
    // look the same from outside as a library that cannot be used.
    QTest::newRow("entry refuses") << QStringLiteral(PROBE_LIBRARY) << QByteArray("fail");
  }
  void failures() {
    QFETCH(QString, libraryFile);
    QFETCH(QByteArray, mode);
    install(libraryFile);
    const Run r = run({}, mode);
    QCOMPARE(r.status, 1);
    // Passing standard error as the message shows what the program said instead when the check
    // fails.
    QVERIFY2(r.stdErr.contains(kFailure), r.stdErr.constData());
  }

  // --help and --version need neither a display nor the library.
  void helpAndVersionWithoutADisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("help") << QStringLiteral("--help") << QStringLiteral("Usage: pellarx [OPTIONS]");
    QTest::newRow("version") << QStringLiteral("--version")
                             << QStringLiteral("pellarx " PELLAR_TEST_VERSION);
  }
  void helpAndVersionWithoutADisplay() {
    QFETCH(QString, option);
    QFETCH(QString, firstLine);
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // An inherited platform setting such as "offscreen" would let a program that starts its window
    // system pass unnoticed.
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(PELLARX_PROGRAM), {option});
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    QCOMPARE(out.section('\n', 0, 0), firstLine);
    if (option == QStringLiteral("--help")) {
      for (const char* documented : {"--home", "--electrum-host", "--electrum-port",
                                     "--electrum-cert", "--settings", "--api-port", "--version"})
        QVERIFY2(out.contains(QLatin1String(documented)), documented);
    }
    // Even a successful exit fails here if anything, such as a warning about the missing display,
    // was printed.
    QVERIFY(process.readAllStandardError().isEmpty());
  }

  void statusOfTheApplicationIsTheProgramsStatus() {
    install(QStringLiteral(PROBE_LIBRARY));
    // The probe starts successfully and asks for 7 from a zero timer, because an exit request made
    // before the event loop runs would have no effect. The value differs from the 0 and 1 of the
    // other cases, so it can only have come through the loop.
    const Run r = run({}, "exit");
    QCOMPARE(r.status, 7);
  }

  // The real program and library: start-up binds the local API and says where.
  void realApplicationServes() {
    // Fresh folders keep the user's own home and settings out of the run. They are declared before
    // the process, so they are destroyed after it, even when a check returns early.
    QTemporaryDir home;
    QTemporaryDir config;
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    // No session bus and no display: the real credential store is never reached.
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("DISPLAY"));
    process.setProcessEnvironment(env);
    // Port 0 leaves the choice to the system, so the test cannot collide with a port in use; the
    // real number is read from the output.
    process.start(QStringLiteral(PELLARX_PROGRAM),
                  {QStringLiteral("--api-port=0"), QStringLiteral("--home"), home.path()});
    QVERIFY(process.waitForStarted());
    QByteArray out;
    // The multiline option lets ^ and $ match at line ends, so other output may come before or
    // after this line.
    QRegularExpression line(QStringLiteral("^Serving at http://localhost:(\\d+)$"),
                            QRegularExpression::MultilineOption);
    QRegularExpressionMatch match;
    // The expression is evaluated repeatedly until it holds. Each pass appends the new output and
    // searches all of it, so text that arrived in an earlier piece still counts.
    QTRY_VERIFY_WITH_TIMEOUT((out += process.readAllStandardOutput(),
                              (match = line.match(QString::fromUtf8(out))).hasMatch()),
                             20000);
    const int port = match.captured(1).toInt();
    QVERIFY(port > 0);

    QNetworkAccessManager network;
    QNetworkReply* reply = network.get(
        QNetworkRequest(QUrl(QStringLiteral("http://127.0.0.1:%1/anything").arg(port))));
    // The reply finishes from the event loop, which first runs again inside wait(), so the signal
    // cannot be missed in between.
    QSignalSpy finished(reply, &QNetworkReply::finished);
    QVERIFY(finished.wait(10000));
    // The path is not one the API serves; an HTTP status of 404 still proves that a server answers
    // on the announced port.
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 404);
    reply->deleteLater();

    // The application would go on serving, so the test ends it, and waits so that it is gone
    // before its folders are removed.
    process.kill();
    process.waitForFinished();
  }
};

// The test process needs an event loop for QProcess and the network but no window, so it runs
// without a display of its own.
QTEST_GUILESS_MAIN(HostTest)
#include "host_test.moc"

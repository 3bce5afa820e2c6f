#pragma once

// Payments whose send was cut short (the program closed or crashed while a commitment waited
// for its block, or between a broadcast and the end of the send) are finished at start-up:
// once the main page shows, the password is asked for and every unfinished queue record is
// resumed. Nothing is paid twice (the records keep what they have sent). A dismissed password
// dialog leaves them for the next start-up or `pellarx-cli queue resume`.

#include <qcoro/qcorotask.h>
#include <QPointer>
#include <QWidget>

namespace pellar::ui {

class MyApp;

// Starts resumeUnfinishedSends the first time the application's main page is shown.
void resumeUnfinishedSendsOnMainPage(MyApp* app);

// Asks for the password over `context` when the queue holds unfinished records, and resumes
// them one after the other. Failures are logged and kept as the records' reasons.
QCoro::Task<void> resumeUnfinishedSends(QPointer<QWidget> context);

}  // namespace pellar::ui

#include "wallet/security/keychain_store.h"

#include <memory>

#include <qcoro/qcorosignal.h>
#include <qt6keychain/keychain.h>
#include <QPointer>

#include "wallet/logging/logging.h"

namespace pellar::security {

namespace {

// Jobs are owned here (not auto-deleted) so that their results can be read after the finish
// signal; deleteLater because the signal may still be on the stack.
struct LaterDelete {
  void operator()(QObject* object) const {
    if (object) object->deleteLater();
  }
};
template <typename Job>
using JobPtr = std::unique_ptr<Job, LaterDelete>;

template <typename Job>
JobPtr<Job> makeJob(const QString& service, const QString& name) {
  JobPtr<Job> job(new Job(service));
  job->setAutoDelete(false);
  // Never store secrets in a plain settings file when no credential store exists.
  job->setInsecureFallback(false);
  job->setKey(name);
  return job;
}

// Starts the job and completes when it has finished. Some back ends finish inside start()
// (for example when there is no store at all), before a signal could be awaited.
QCoro::Task<void> run(QKeychain::Job* job) {
  bool finished = false;
  QPointer<QKeychain::Job> guard(job);
  const auto connection =
      QObject::connect(job, &QKeychain::Job::finished, job, [&finished] { finished = true; });
  job->start();
  if (!finished) co_await qCoro(job, &QKeychain::Job::finished);
  if (guard) QObject::disconnect(connection);
}

StoreStatus statusOf(const QKeychain::Job& job, const char* operation) {
  switch (job.error()) {
    case QKeychain::NoError:
      return StoreStatus::ok;
    case QKeychain::EntryNotFound:
      return StoreStatus::notFound;
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      qCWarning(logging::lcSecureStore).noquote() << operation << "refused:" << job.errorString();
      return StoreStatus::locked;
    case QKeychain::CouldNotDeleteEntry:
    case QKeychain::NoBackendAvailable:
    case QKeychain::NotImplemented:
    case QKeychain::OtherError:
      break;
  }
  qCWarning(logging::lcSecureStore).noquote() << operation << "failed:" << job.errorString();
  return StoreStatus::unavailable;
}

}  // namespace

KeychainStore::KeychainStore(QString service) : service_(std::move(service)) {}

QCoro::Task<StoreRead> KeychainStore::read(QString name) {
  auto job = makeJob<QKeychain::ReadPasswordJob>(service_, name);
  co_await run(job.get());
  StoreRead result;
  result.status = statusOf(*job, "credential store read");
  if (result.status == StoreStatus::ok) result.value = job->textData();
  co_return result;
}

QCoro::Task<StoreStatus> KeychainStore::write(QString name, QString value) {
  auto job = makeJob<QKeychain::WritePasswordJob>(service_, name);
  job->setTextData(value);
  co_await run(job.get());
  co_return statusOf(*job, "credential store write");
}

QCoro::Task<StoreStatus> KeychainStore::remove(QString name) {
  auto job = makeJob<QKeychain::DeletePasswordJob>(service_, name);
  co_await run(job.get());
  co_return statusOf(*job, "credential store delete");
}

}  // namespace pellar::security

#include "ui/payments/document_check.h"

#include <chrono>
#include <set>

#include "ui/forms/form.h"
#include "ui/widgets/snack_bar.h"
#include "wallet/documents/schema_check.h"
#include "wallet/logging/logging.h"

namespace pellar::ui::sendPage {

namespace {

// The problem as the input it is shown under says it: the label above names the input, so
// "Amount has more than 18 digits" is "Has more than 18 digits" there, "Message is empty" is
// "Empty"; a party's institution detail keeps the detail's name ("Post Code is longer than 16
// characters" under the party's BIC).
QString underInput(const documents::DocumentProblem& problem) {
  if (problem.place->party) {
    return QString::fromStdString(documents::sentence(problem.place->field) + " " +
                                  problem.message);
  }
  QString text = QString::fromStdString(problem.message);
  if (text.startsWith(QLatin1String("is "))) text.remove(0, 3);
  if (!text.isEmpty()) text[0] = text.at(0).toUpper();
  return text;
}

}  // namespace

bool documentAccepted(QWidget* context, const FormKey& form, const Json& request) {
  const std::vector<documents::DocumentProblem> problems = documents::checkPayment(request);
  if (problems.empty()) return true;
  std::set<Fields> marked;
  for (const auto& problem : problems) {
    qCWarning(logging::lcPayments, "the receiver's schema refuses the payment: %s",
              problem.text().c_str());
    if (!problem.place) continue;
    const std::string& input = problem.place->party ? *problem.place->party : problem.place->field;
    const std::optional<Fields> field = fieldFromName(QString::fromStdString(input));
    // The first problem of an input is the one it shows.
    if (!field || !marked.insert(*field).second) continue;
    form::invalidField(form, *field, underInput(problem));
  }
  if (context && context->isVisible()) {
    QString text =
        QString::fromLatin1(kReceiverWouldRefuse) + QString::fromStdString(problems.front().text());
    if (problems.size() > 1) text += QStringLiteral(" (and %1 more)").arg(problems.size() - 1);
    SnackBar::show(context, text, std::chrono::seconds(3));
  }
  return false;
}

}  // namespace pellar::ui::sendPage

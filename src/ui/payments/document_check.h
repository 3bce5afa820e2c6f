#pragma once

// The send page's side of the schema check: a payment whose document the receiver's systems
// would refuse is stopped before any dialog, and the inputs to blame say why.

#include <QWidget>

#include "ui/forms/form_model.h"
#include "ui/payments/form_data.h"

namespace pellar::ui::sendPage {

// Before the first problem, in the snack bar.
inline constexpr char kReceiverWouldRefuse[] = "The receiver's systems would refuse this payment: ";

// True when the document that `request` gives its receiver passes the schema. Otherwise each
// input of the form that fills a refused element shows the problem under it ("Empty", "Longer
// than 20 characters"; an institution's detail under the party's input, whose EDIT changes it:
// "Post Code is longer than 16 characters"), the whole first problem in the form's words shows
// in a snack bar over `context`, and the answer is false.
bool documentAccepted(QWidget* context, const FormKey& form, const Json& request);

}  // namespace pellar::ui::sendPage

/*
 * Wires the bar's widgets to its signals and keeps the chosen direction. Nothing is filtered here:
 * filterChanged carries no values, so a listener has to read query() and direction() back. After
 * construction the direction changes only in setDirection, which updates direction_, the buttons'
 * checked states and their colours together before it emits.
 */
#include "ui/payments/payment_list_bar.h"

#include <QHBoxLayout>

#include "ui/payments/payment_style.h"
#include "ui/widgets/buttons.h"
#include "ui/widgets/theme.h"

namespace pellar::ui {

namespace {

// The button is checkable but belongs to no button group, so it is setDirection that keeps a
// single one checked. It has no colours yet and has to go through styleSegments.
QPushButton* segment(const QString& text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setCursor(Qt::PointingHandCursor);
  button->setCheckable(true);
  button->setFont(theme::font(14, 600));
  button->setFixedHeight(36);
  button->setMinimumWidth(78);
  return button;
}

// The colours are fixed from isChecked() at the moment of the call, so this has to run again after
// a checked state changes. A checked button is white on the primary colour, an unchecked one the
// reverse.
void styleSegments(std::initializer_list<QPushButton*> buttons) {
  for (QPushButton* b : buttons) {
    const bool on = b->isChecked();
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3;"
                                    " border-radius: 6px; padding: 0 12px; }"
                                    "QPushButton:focus { outline: none; border: 2px solid %4; }")
                         .arg(on ? QStringLiteral("white") : theme::css(theme::primary),
                              on ? theme::css(theme::primary) : QStringLiteral("white"),
                              theme::css(theme::primary), theme::css(theme::secondary)));
  }
}

}  // namespace

PaymentListBar::PaymentListBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("PaymentListBar"));
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);

  search_ = new QLineEdit(this);
  search_->setObjectName(QStringLiteral("paymentSearch"));
  search_->setPlaceholderText(QString::fromLatin1(kSearchHint));
  search_->setClearButtonEnabled(true);
  search_->setFont(theme::font(14));
  search_->setFixedHeight(36);
  search_->setMinimumWidth(220);
  search_->addAction(theme::tintedIcon(QStringLiteral("search"), theme::mutedText, QSize(18, 18)),
                     QLineEdit::LeadingPosition);
  search_->setStyleSheet(
      QStringLiteral("QLineEdit { background: white; border: 1px solid %1; border-radius: 6px;"
                     " padding: 0 8px; color: %2; }"
                     "QLineEdit:focus { border: 2px solid %3; }")
          .arg(theme::css(theme::divider), theme::css(theme::text), theme::css(theme::secondary)));
  layout->addWidget(search_, 1);
  layout->addSpacing(8);

  all_ = segment(QStringLiteral("All"), "showAll", this);
  sent_ = segment(QStringLiteral("Sent"), "showSent", this);
  received_ = segment(QStringLiteral("Received"), "showReceived", this);
  for (QPushButton* b : {all_, sent_, received_}) layout->addWidget(b);
  // Matches the initial value of direction_. Setting it directly instead of through setDirection
  // keeps the constructor from emitting filterChanged.
  all_->setChecked(true);
  styleSegments({all_, sent_, received_});
  layout->addSpacing(16);

  csv_ = paymentStyle::outlinedButton(
      QStringLiteral("Export CSV"), [this] { emit exportCsv(); }, this);
  csv_->setObjectName(QStringLiteral("exportCsv"));
  xml_ = paymentStyle::outlinedButton(
      QStringLiteral("Export XML"), [this] { emit exportXml(); }, this);
  xml_->setObjectName(QStringLiteral("exportXml"));
  for (MainButton* b : {csv_, xml_}) {
    b->setFixedWidth(140);
    layout->addWidget(b);
  }

  connect(search_, &QLineEdit::textChanged, this, [this] { emit filterChanged(); });
  // clicked is used and not toggled: setChecked in setDirection emits toggled, which would lead
  // back into setDirection, but it never emits clicked.
  connect(all_, &QPushButton::clicked, this, [this] { setDirection(payments::Direction::all); });
  connect(sent_, &QPushButton::clicked, this, [this] { setDirection(payments::Direction::sent); });
  connect(received_, &QPushButton::clicked, this,
          [this] { setDirection(payments::Direction::received); });
}

QPushButton* PaymentListBar::directionButton(payments::Direction direction) const {
  switch (direction) {
    case payments::Direction::all:
      return all_;
    case payments::Direction::sent:
      return sent_;
    case payments::Direction::received:
      return received_;
  }
  // Reached only by a value outside the three enumerators, so the caller still gets a button.
  return all_;
}

bool PaymentListBar::filtering() const {
  // A search of blanks alone does not count as filtering, although query() returns the text
  // untrimmed.
  return direction_ != payments::Direction::all || !search_->text().trimmed().isEmpty();
}

void PaymentListBar::setDirection(payments::Direction direction) {
  direction_ = direction;
  // Qt has already flipped the clicked button, so a click on the checked one arrives here
  // unchecked. Setting all three from the direction checks it again.
  all_->setChecked(direction == payments::Direction::all);
  sent_->setChecked(direction == payments::Direction::sent);
  received_->setChecked(direction == payments::Direction::received);
  styleSegments({all_, sent_, received_});
  // Comes last so that a listener reads the new direction. It is also emitted when the direction
  // was already the chosen one.
  emit filterChanged();
}

}  // namespace pellar::ui

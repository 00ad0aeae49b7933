/*
 * A masked line edit with three buttons that edit one optional date and time. setValue keeps the
 * exact QDateTime and shows it as text. A user edit drops the kept value, so value() then parses
 * the text instead.
 */
#include "base/date_time_edit.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

namespace quil {

namespace {
const QString Format = QStringLiteral("dd/MM/yyyy HH:mm:ss");
}

TDateTimeEdit::TDateTimeEdit(QWidget *parent)
    : QWidget(parent)
    , m_edit(new QLineEdit)
    , m_btnLimpar(new QPushButton(QStringLiteral("Limpar")))
    , m_btnAgora(new QPushButton(QStringLiteral("Agora")))
    , m_btnHoje(new QPushButton(QStringLiteral("Hoje")))
{
    m_edit->setInputMask(QStringLiteral("99/99/9999 99:99:99;_"));
    m_edit->setAlignment(Qt::AlignCenter);
    m_edit->setMinimumHeight(48);
    fitToFont();

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(m_edit, 1);
    for (QPushButton *button : {m_btnLimpar, m_btnAgora, m_btnHoje}) {
        button->setMinimumHeight(48);
        // The buttons take no focus, so a tap on one leaves the cursor where it was in the field.
        button->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(button);
    }
    connect(m_btnLimpar, &QPushButton::clicked, this, [this] { clear(); });
    connect(m_btnAgora, &QPushButton::clicked, this, [this] { setValue(QDateTime::currentDateTime()); });
    connect(m_btnHoje, &QPushButton::clicked, this, [this] { setValue(QDate::currentDate().startOfDay()); });
    // textEdited fires only for typing, not for the setText in setValue, so a value that was set
    // survives its own display.
    connect(m_edit, &QLineEdit::textEdited, this, [this] { m_value = {}; });
}

void TDateTimeEdit::fitToFont()
{
    // Wide enough for the whole mask in the field's font, with room for the frame.
    m_edit->setMinimumWidth(m_edit->fontMetrics().horizontalAdvance(QStringLiteral("00/00/0000 00:00:00")) + 24);
    for (QPushButton *button : {m_btnLimpar, m_btnAgora, m_btnHoje})
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(button->text()) + 32);
}

void TDateTimeEdit::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // A new font changes the text widths, so the minimum widths of the field and the buttons are
    // measured again.
    if (event->type() == QEvent::FontChange)
        fitToFont();
}

QDateTime TDateTimeEdit::value() const
{
    if (m_value.isValid())
        return m_value;
    // Text with mask blanks left in it does not match the format and gives an invalid value.
    return QDateTime::fromString(m_edit->text(), Format);
}

void TDateTimeEdit::setValue(const QDateTime &value)
{
    m_value = value;
    m_edit->setText(value.isValid() ? value.toString(Format) : QString());
}

} // namespace quil

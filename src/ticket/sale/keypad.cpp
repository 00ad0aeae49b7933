/*
 * Provides the touch keypad, the amount it types and the dialogs' money formatting and bottom
 * button row. TKeypad only emits signals for its buttons and turns physical keys into clicks, so
 * touch and keyboard follow the same path. A dialog wires digitPressed, commaPressed and
 * clearPressed to a TAmountEntry, which keeps the typed text and recomputes its Currency value
 * from that text after each digit.
 */
#include "ticket/sale/keypad.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLocale>
#include <QPushButton>

namespace quil {

QFont pixelFont(const QFont &base, int pixelSize, bool bold)
{
    QFont font = base;
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

QHBoxLayout *confirmCancelRow(QPushButton *cancelar, QPushButton *confirmar, const QFont &base)
{
    for (QPushButton *button : {cancelar, confirmar}) {
        button->setFont(pixelFont(base, 22));
        button->setMinimumSize(200, 63);
        button->setFocusPolicy(Qt::NoFocus);
        // Without auto-default, Enter in the dialog does not press either button.
        button->setAutoDefault(false);
    }
    cancelar->setObjectName(QStringLiteral("BtnCancelar"));
    confirmar->setObjectName(QStringLiteral("BtnConfirmar"));
    // The row is returned without a parent, so it must be added to a layout, which then owns it.
    auto *row = new QHBoxLayout;
    row->addWidget(cancelar);
    row->addStretch();
    row->addWidget(confirmar);
    return row;
}

void TAmountEntry::digit(int d)
{
    if (d < 0 || d > 9)
        return;
    // A pending comma is spent by the next digit, even when it is ignored for being over a limit;
    // a second comma press changes nothing once the text has one.
    const bool pending = m_decimal;
    m_decimal = false;
    // text() rather than m_text, so a comma typed first gives "0," before its digit.
    if (pending && !m_text.contains(QLatin1Char(',')))
        m_text = text() + QLatin1Char(',');
    const int comma = int(m_text.indexOf(QLatin1Char(',')));
    if (comma >= 0) {
        if (m_text.size() - comma - 1 >= MaxDecimals)
            return;
        m_text += QChar(u'0' + d);
    } else if (m_text.isEmpty() || m_text == QLatin1String("0")) {
        m_text = QString(QChar(u'0' + d));
    } else {
        if (m_text.size() >= MaxWholeDigits)
            return;
        m_text += QChar(u'0' + d);
    }

    // The value is parsed again from the whole text rather than updated by steps.
    std::int64_t whole = 0;
    std::int64_t fraction = 0;
    int places = 0;
    bool afterComma = false;
    for (QChar c : m_text) {
        if (c == QLatin1Char(',')) {
            afterComma = true;
        } else if (afterComma) {
            fraction = fraction * 10 + c.digitValue();
            ++places;
        } else {
            whole = whole * 10 + c.digitValue();
        }
    }
    std::int64_t raw = whole * Currency::Scale;
    std::int64_t unit = Currency::Scale;
    // Each decimal place divides a unit of Scale by ten. Example: "12,5" gives 12 * Scale + 5 *
    // Scale / 10, and "12,05" gives 12 * Scale + 5 * Scale / 100.
    for (int i = 0; i < places; ++i)
        unit /= 10;
    raw += fraction * unit;
    m_value = Currency::fromRaw(raw);
}

void TAmountEntry::clear()
{
    m_text.clear();
    m_value = Currency();
    m_decimal = false;
}

QString formatMoney(Currency value)
{
    const QLocale locale;
    // The magnitude is formatted with the default locale and the sign is put before the currency,
    // so -2.5 shows as "-R$ 2,50".
    const QString digits = locale.toString(double(value.cents() < 0 ? -value.cents() : value.cents()) / 100.0, 'f', 2);
    return (value.cents() < 0 ? QStringLiteral("-R$ ") : QStringLiteral("R$ ")) + digits;
}

TKeypad::TKeypad(Kind kind, QWidget *parent)
    : QWidget(parent)
{
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    QFont keyFont = font();
    keyFont.setPixelSize(30);
    keyFont.setBold(true);

    const auto makeButton = [&](const QString &caption, const QString &name) {
        auto *button = new QPushButton(caption, this);
        button->setObjectName(name);
        button->setFont(keyFont);
        button->setFocusPolicy(Qt::NoFocus);
        // With MinKeySize 64, each key is at least 100 x 72 pixels and grows with the space left.
        button->setMinimumSize(MinKeySize + 36, MinKeySize + 8);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        button->setAutoRepeat(false);
        return button;
    };
    for (int d = 0; d <= 9; ++d) {
        m_digits[size_t(d)] = makeButton(QString::number(d), QStringLiteral("Btn%1").arg(d));
        connect(m_digits[size_t(d)], &QPushButton::clicked, this, [this, d] { Q_EMIT digitPressed(d); });
    }
    for (int d = 1; d <= 9; ++d)
        grid->addWidget(m_digits[size_t(d)], 2 - (d - 1) / 3, (d - 1) % 3);
    if (kind == Kind::Amount) {
        grid->addWidget(m_digits[0], 3, 0);
        m_comma = makeButton(QStringLiteral(","), QStringLiteral("BtnVirgula"));
        connect(m_comma, &QPushButton::clicked, this, &TKeypad::commaPressed);
        grid->addWidget(m_comma, 3, 1);
        m_clear = makeButton(QStringLiteral("C"), QStringLiteral("BtnC"));
        grid->addWidget(m_clear, 3, 2);
    } else {
        grid->addWidget(m_digits[0], 3, 0);
        m_clear = makeButton(QStringLiteral("Apagar"), QStringLiteral("BtnApagar"));
        QFont small = keyFont;
        small.setPixelSize(22);
        m_clear->setFont(small);
        // In the digits keypad, Apagar spans the two columns beside 0.
        grid->addWidget(m_clear, 3, 1, 1, 2);
    }
    // Connected after both branches, since each sets m_clear.
    connect(m_clear, &QPushButton::clicked, this, &TKeypad::clearPressed);
}

bool TKeypad::pressKey(int key, const QString &text)
{
    // Qt numbers the keys 0 to 9 in order, so the offset from Key_0 is the digit.
    if (key >= Qt::Key_0 && key <= Qt::Key_9) {
        m_digits[size_t(key - Qt::Key_0)]->click();
        return true;
    }
    // The comma and point are only taken by an amount keypad; the text check also catches layouts
    // that send them under another key code.
    if (m_comma && (key == Qt::Key_Comma || key == Qt::Key_Period || text == QLatin1String(",")
                    || text == QLatin1String("."))) {
        m_comma->click();
        return true;
    }
    // The C key only clears an amount keypad; the digits keypad answers to Backspace and Delete.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete || (m_comma && key == Qt::Key_C)) {
        m_clear->click();
        return true;
    }
    return false;
}

} // namespace quil

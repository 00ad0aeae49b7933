#pragma once

#include "base/currency.h"

#include <QFont>
#include <QString>
#include <QWidget>
#include <array>

class QHBoxLayout;
class QPushButton;

namespace quil {

// An amount typed on a keypad. It keeps the typed text, so a zero typed as the first
// decimal digit stays: 1, 2, comma, 0, 5 gives 12,05. The comma only marks that the next
// digit starts the decimal part. Digits past the second decimal or past nine whole digits
// are ignored: money has two places and the amount must stay far inside Currency's range.
class TAmountEntry {
public:
    static constexpr int MaxWholeDigits = 9;
    static constexpr int MaxDecimals = 2;

    void digit(int d);
    void comma() { m_decimal = true; }
    void clear();

    Currency value() const { return m_value; }
    // What was typed so far ("12,0"); "0" before the first digit.
    QString text() const { return m_text.isEmpty() ? QStringLiteral("0") : m_text; }
    // The comma was pressed and the next digit starts the decimal part.
    bool decimalPending() const { return m_decimal; }

private:
    QString m_text;
    Currency m_value;
    bool m_decimal = false;
};

// The base font at a size in pixels: the touch screens' figures and captions.
QFont pixelFont(const QFont &base, int pixelSize, bool bold = true);

// The dialogs' bottom row: "Cancelar" on the left, "Confirmar" on the right, large, named
// "BtnCancelar" / "BtnConfirmar", never taking the focus from the field being typed into.
QHBoxLayout *confirmCancelRow(QPushButton *cancelar, QPushButton *confirmar, const QFont &base);

// "R$ 1.234,50" (pt_BR), "-R$ 2,50" below zero: the amounts of the sale screens and dialogs.
QString formatMoney(Currency value);

// The touch keypad: rows "7" "8" "9", "4" "5" "6", "1" "2" "3", then "0", "," and "C"
// (amounts) or "0" and "Apagar", which erases the last character (the password). Its buttons never take the focus, so the
// field or window behind keeps the typing of a physical keyboard, which the owner passes to
// pressKey().
class TKeypad : public QWidget {
    Q_OBJECT
public:
    enum class Kind { Amount, Digits };
    static constexpr int MinKeySize = 64;

    explicit TKeypad(Kind kind, QWidget *parent = nullptr);

    // The buttons, named "Btn0" … "Btn9", "BtnVirgula", "BtnC" (amounts) or "BtnApagar".
    QPushButton *digitButton(int d) const { return m_digits.at(size_t(d)); }
    QPushButton *commaButton() const { return m_comma; }
    QPushButton *clearButton() const { return m_clear; }

    // Clicks the button of a physical key (digits, comma or point, Backspace/Delete and
    // "C" for clear); false when the key is none of them.
    bool pressKey(int key, const QString &text);

Q_SIGNALS:
    void digitPressed(int digit);
    void commaPressed();
    void clearPressed();

private:
    std::array<QPushButton *, 10> m_digits{};
    QPushButton *m_comma = nullptr;
    QPushButton *m_clear = nullptr;
};

} // namespace quil

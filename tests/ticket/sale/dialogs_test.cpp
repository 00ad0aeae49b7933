/*
 * Drives the amount and password dialogs through their on-screen keypad, a physical keyboard and
 * their buttons. It then checks whether each dialog closed, its result, the value it holds and the
 * messages it raised. A RecordingAppender captures those messages and supplies the answer to the
 * next question, so nothing waits on a person. tap and tapKeys turn a key string into clicks on
 * keypad buttons.
 */
#include "ticket/sale/senha_view.h"
#include "ticket/sale/valor_view.h"

#include "shell/ticket_config.h"
#include "support/recording_appender.h"
#include "support/temp_terminal.h"
#include "support/modal_driver.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quil {
namespace {

// The ASSERT ends only this helper when the button is missing; the calling test carries on, but
// the failure is recorded.
void tap(QPushButton *button)
{
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Taps the keys of a sequence: digits, "," and "C".
void tapKeys(const TKeypad &keypad, const QString &keys)
{
    // Any character that is neither a digit nor a comma taps the clear key, not only C.
    for (QChar k : keys) {
        if (k.isDigit())
            tap(keypad.digitButton(k.digitValue()));
        else if (k == QLatin1Char(','))
            tap(keypad.commaButton());
        else
            tap(keypad.clearButton());
    }
}

TEST(ValorView, KeySequencesGiveTheAmountOrAreRefused)
{
    test::RecordingAppender messages;
    struct Case {
        const char *keys;
        qint64 cents; // -1: refused
    };
    // Digits without a comma are whole reais (125 gives 12500 cents). After a comma at most two
    // digits count (12,345 gives 1234), and a second comma is ignored (12,,5 and 12,5,3). C drops
    // the digit before it (5C7 gives 700). A sequence worth zero is refused.
    const Case cases[] = {
        {"125", 12500},          {"12,5", 1250},       {"12,53", 1253},     {"12,05", 1205},
        {"12,0", 1200},          {",5", 50},           {"0,05", 5},         {"007", 700},
        {"12,,5", 1250},         {"12,5,3", 1253},     {"12,345", 1234},    {"5C7", 700},
        {"1234567890", 12345678900}, {"0", -1},        {"", -1},            {"0,00", -1},
        {"5C", -1},              {",", -1},
    };
    for (const Case &c : cases) {
        messages.clear();
        TTicketValorView valor;
        valor.setCaption(QStringLiteral("Abertura de Caixa"));
        valor.show();
        tapKeys(*valor.Keypad(), QString::fromLatin1(c.keys));
        tap(valor.BtnConfirmar());
        // A refusal keeps the dialog open with exactly one warning; an acceptance closes it with
        // Accepted and no message.
        if (c.cents < 0) {
            EXPECT_TRUE(valor.isVisible()) << c.keys;
            EXPECT_EQ(messages.texts(), QStringList{QStringLiteral("Você deve informar um valor maior que 0 (zero).")})
                << c.keys;
            EXPECT_EQ(messages.messages().value(0).Severity, svWarn);
        } else {
            EXPECT_FALSE(valor.isVisible()) << c.keys;
            EXPECT_EQ(valor.result(), QDialog::Accepted) << c.keys;
            EXPECT_EQ(valor.Valor(), Currency::fromCents(c.cents)) << c.keys;
            EXPECT_TRUE(messages.texts().isEmpty()) << c.keys;
        }
    }
}

TEST(ValorView, ShowsTheAmountAndStartsAnewAtEachOpening)
{
    test::RecordingAppender messages;
    TTicketValorView valor;
    valor.setCaption(QStringLiteral("Abertura de Caixa"));
    EXPECT_EQ(valor.windowTitle(), QStringLiteral("Abertura de Caixa"));
    // The caption becomes the window title as given and the main label in upper case.
    EXPECT_EQ(valor.LabelPrincipal()->text(), QStringLiteral("ABERTURA DE CAIXA"));
    valor.show();
    EXPECT_EQ(valor.EdtValor()->text(), QStringLiteral("R$ 0,00"));
    tapKeys(*valor.Keypad(), QStringLiteral("1234,5"));
    EXPECT_EQ(valor.EdtValor()->text(), QStringLiteral("R$ 1.234,50"));
    // Cancel closes the amount dialog at once with Rejected, asking no question.
    tap(valor.BtnCancelar());
    EXPECT_FALSE(valor.isVisible());
    EXPECT_EQ(valor.result(), QDialog::Rejected);
    EXPECT_TRUE(messages.questions().isEmpty()) << "the keypad closes without asking";

    valor.show();
    EXPECT_EQ(valor.Valor(), Currency());
    EXPECT_EQ(valor.EdtValor()->text(), QStringLiteral("R$ 0,00"));
}

TEST(ValorView, TouchSizedAndWorksWithAPhysicalKeyboard)
{
    test::RecordingAppender messages;
    TTicketValorView valor;
    valor.show();
    QApplication::processEvents();
    for (QPushButton *key : valor.Keypad()->findChildren<QPushButton *>()) {
        EXPECT_GE(key->width(), 64) << key->objectName().toStdString();
        EXPECT_GE(key->height(), 64) << key->objectName().toStdString();
        EXPECT_EQ(key->focusPolicy(), Qt::NoFocus);
    }
    EXPECT_TRUE(valor.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_FALSE(valor.windowFlags().testFlag(Qt::WindowCloseButtonHint));

    // 9 and then Backspace leave nothing. A typed period acts as the decimal comma, so 12.05 shows
    // as R$ 12,05 and gives 1205 cents.
    QTest::keyClicks(&valor, QStringLiteral("9"));
    QTest::keyClick(&valor, Qt::Key_Backspace);
    QTest::keyClicks(&valor, QStringLiteral("12.05"));
    EXPECT_EQ(valor.EdtValor()->text(), QStringLiteral("R$ 12,05"));
    QTest::keyClick(&valor, Qt::Key_Return);
    EXPECT_EQ(valor.result(), QDialog::Accepted);
    EXPECT_EQ(valor.Valor(), Currency::fromCents(1205));

    valor.show();
    QTest::keyClicks(&valor, QStringLiteral("5"));
    // Escape cancels without a question, unlike the password dialog.
    QTest::keyClick(&valor, Qt::Key_Escape);
    EXPECT_FALSE(valor.isVisible());
    EXPECT_EQ(valor.result(), QDialog::Rejected);
}

class SenhaViewTest : public ::testing::Test {
protected:
    // Ticket config is reset before and after each test, so the properties written to this
    // temporary terminal apply only here.
    SenhaViewTest()
    {
        ResetTicketConfig();
        terminal.write(QStringLiteral("QuilTicket.properties"), "Ticket.Printer=QuilPDF\r\n");
    }
    ~SenhaViewTest() override { ResetTicketConfig(); }

    test::TempTerminal terminal;
    test::RecordingAppender messages;
};

TEST_F(SenhaViewTest, AcceptsOnlyThePasswordOfTheDay)
{
    const QDate dia(2026, 12, 13); // 13 x 12 x 2026
    struct Case {
        const char *typed;
        bool viaKeypad;
        const char *message; // nullptr: accepted
        TSeverity severity;
    };
    // The password is the product of day, month and year, so 13 x 12 x 2026 gives 316056, and the
    // day before gives 12 x 12 x 2026 = 291744. A leading or trailing space makes the match fail,
    // and an empty entry is a warning, not an error.
    const Case cases[] = {
        {"316056", true, nullptr, svInfo},
        {"316056", false, nullptr, svInfo},
        {" 316056", false, "A senha informada é inválida!", svError},
        {"316056 ", false, "A senha informada é inválida!", svError},
        {"316029", true, "A senha informada é inválida!", svError},
        {"291744", true, "A senha informada é inválida!", svError}, // the day before's password
        {"", false, "Você deve informar a senha de liberação!", svWarn},
    };
    for (const Case &c : cases) {
        messages.clear();
        TTicketSenhaView senha;
        senha.setDia(dia);
        senha.show();
        QApplication::processEvents();
        if (c.viaKeypad)
            tapKeys(*senha.Keypad(), QString::fromLatin1(c.typed));
        else
            QTest::keyClicks(senha.EdtSenha(), QString::fromLatin1(c.typed));
        tap(senha.BtnConfirmar());
        if (!c.message) {
            EXPECT_EQ(senha.result(), QDialog::Accepted) << c.typed;
            EXPECT_FALSE(senha.isVisible()) << c.typed;
            EXPECT_TRUE(messages.texts().isEmpty()) << c.typed;
            continue;
        }
        EXPECT_TRUE(senha.isVisible()) << c.typed;
        ASSERT_EQ(messages.messages().size(), 1) << c.typed;
        EXPECT_EQ(messages.messages()[0].Text, QString::fromUtf8(c.message)) << c.typed;
        EXPECT_EQ(messages.messages()[0].Severity, c.severity) << c.typed;
        // Only a wrong password clears the edit and puts focus back in it.
        if (c.severity == svError) {
            EXPECT_TRUE(senha.EdtSenha()->text().isEmpty()) << "a wrong password is cleared";
            EXPECT_TRUE(senha.EdtSenha()->hasFocus());
        }
    }
}

TEST_F(SenhaViewTest, EchoesHashesAndTheKeypadErases)
{
    TTicketSenhaView senha;
    senha.show();
    tapKeys(*senha.Keypad(), QStringLiteral("123"));
    tap(senha.Keypad()->clearButton());
    EXPECT_EQ(senha.EdtSenha()->text(), QStringLiteral("12"));
    // text() holds the typed digits while displayText() shows a # for each; the clear key removed
    // the 3.
    EXPECT_EQ(senha.EdtSenha()->displayText(), QStringLiteral("##"));
}

TEST_F(SenhaViewTest, CancellingAsksFirstAlsoFromEsc)
{
    for (bool viaEsc : {false, true}) {
        messages.clear();
        TTicketSenhaView senha;
        senha.show();
        // The first question is answered No, so the dialog must stay open; the second try answers
        // Yes and closes it.
        messages.answerNext(reNo);
        viaEsc ? QTest::keyClick(&senha, Qt::Key_Escape) : tap(senha.BtnCancelar());
        ASSERT_EQ(messages.questions().size(), 1) << viaEsc;
        EXPECT_EQ(messages.questions()[0].Text, QStringLiteral("Tem certeza que deseja cancelar?"));
        EXPECT_EQ(messages.questions()[0].DefaultFocus, reNo);
        EXPECT_TRUE(senha.isVisible()) << "No keeps the dialog open";

        messages.answerNext(reYes);
        viaEsc ? QTest::keyClick(&senha, Qt::Key_Escape) : tap(senha.BtnCancelar());
        EXPECT_FALSE(senha.isVisible()) << viaEsc;
        EXPECT_EQ(senha.result(), QDialog::Rejected);
    }
}

TEST_F(SenhaViewTest, ShowSenhaReturnsTheResultOfItsModalRun)
{
    // onNextModal runs this on the next modal TTicketSenhaView: it types today's day x month x
    // year and confirms, so ShowSenha returns without a person.
    test::onNextModal<TTicketSenhaView>([](TTicketSenhaView &senha) {
        QTest::keyClicks(senha.EdtSenha(), QString::number(QDate::currentDate().day() * QDate::currentDate().month()
                                                          * QDate::currentDate().year()));
        QTest::mouseClick(senha.BtnConfirmar(), Qt::LeftButton);
    });
    EXPECT_EQ(ShowSenha(), QDialog::Accepted);

    messages.answerNext(reYes);
    test::onNextModal<TTicketSenhaView>(
        [](TTicketSenhaView &senha) { QTest::mouseClick(senha.BtnCancelar(), Qt::LeftButton); });
    EXPECT_EQ(ShowSenha(), QDialog::Rejected);
}

} // namespace
} // namespace quil

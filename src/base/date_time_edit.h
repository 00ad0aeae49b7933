#pragma once

#include <QDateTime>
#include <QWidget>

class QLineEdit;
class QPushButton;

namespace quil {

// A date and time that may be empty: typed as "dd/mm/aaaa hh:mm:ss" through an edit mask,
// or set with the buttons "Limpar", "Agora" and "Hoje" (today at 00:00:00).
class TDateTimeEdit : public QWidget {
    Q_OBJECT
public:
    explicit TDateTimeEdit(QWidget *parent = nullptr);

    // Invalid when the field is empty or its text is no date and time. A value that was set
    // keeps its milliseconds until the text is changed.
    QDateTime value() const;
    void setValue(const QDateTime &value);
    void clear() { setValue({}); }

    QLineEdit *edit() const { return m_edit; }
    QPushButton *BtnLimpar() const { return m_btnLimpar; }
    QPushButton *BtnAgora() const { return m_btnAgora; }
    QPushButton *BtnHoje() const { return m_btnHoje; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void fitToFont();

    QLineEdit *m_edit;
    QPushButton *m_btnLimpar;
    QPushButton *m_btnAgora;
    QPushButton *m_btnHoje;
    QDateTime m_value;
};

} // namespace quil

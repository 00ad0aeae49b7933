#pragma once

#include "base/currency.h"
#include "base/ticket_mdi_child_view.h"
#include "ticket/sale/keypad.h"

#include <memory>

class QLabel;
class QStackedWidget;
class QTableView;
class QToolButton;

namespace quil {

class TTicketRelatorioCTR;
class TTicketVendaCTR;

// The touch screen on which the operator runs the sales of the current event: opens the cash
// register with a float, starts a sale, taps quantities, takes the amount paid, shows the
// change and finishes the sale (recorded and printed behind the busy window). It also closes
// the register and quits the program.
//
// States: idle (no sale; "Iniciar" while the register is open), listing (the fichas with
// their plus and minus buttons), payment (items, amount paid on the keypad, change) and
// finishing (the window disabled until the sale is recorded and printed; then idle again).
class TTicketVendaView : public TTicketBaseMDIChildView {
    Q_OBJECT
public:
    enum class State { Ocioso, Listagem, Pagamento, Finalizando };

    // Prefer ShowVenda: one sale window per main window.
    explicit TTicketVendaView(QMdiArea *area);
    ~TTicketVendaView() override;

    // Brings the open sale window forward, or creates it, maximised in the area. A window
    // left idle on another event is reloaded for the current one.
    static TTicketVendaView *ShowVenda(QMdiArea &area);
    // The same in the main window's area (TTicketPrincipalView::instance()); null without one.
    static TTicketVendaView *ShowVenda();
    // The open sale window, or null.
    static TTicketVendaView *FindVendaForm(const QMdiArea &area);
    static TTicketVendaView *FindVendaForm();

    // Reloads the sale table for the current event (after a synchronisation).
    void RefreshFichas();
    // Shows the cash buttons of the equipment's cash register state.
    void RefreshCaixa();

    State state() const { return m_state; }
    qint64 eventoId() const { return m_eventoId; }
    TTicketVendaCTR &VendaCTR() const { return *m_vendaCTR; }
    TTicketRelatorioCTR &RelatorioCTR() const { return *m_relatorioCTR; }

    QToolButton *BtnVoltar() const { return m_btnVoltar; }
    QToolButton *BtnIniciar() const { return m_btnIniciar; }
    QToolButton *BtnFinalizar() const { return m_btnFinalizar; }
    QToolButton *BtnImprimir() const { return m_btnImprimir; }
    QToolButton *BtnSair() const { return m_btnSair; }
    QToolButton *BtnFecharCaixa() const { return m_btnFecharCaixa; }
    QToolButton *BtnAbrirCaixa() const { return m_btnAbrirCaixa; }
    QStackedWidget *PcVenda() const { return m_pcVenda; }
    QWidget *TabListagem() const { return m_tabListagem; }
    QWidget *TabFinalizacao() const { return m_tabFinalizacao; }
    QTableView *GrdFichas() const { return m_grdFichas; }
    QTableView *GrdItens() const { return m_grdItens; }
    QLabel *EdtTotalGeral() const { return m_edtTotalGeral; }
    QLabel *EdtValorTotal() const { return m_edtValorTotal; }
    QLabel *EdtValorPago() const { return m_edtValorPago; }
    QLabel *EdtValorTroco() const { return m_edtValorTroco; }
    QLabel *ImgLogoCentro() const { return m_imgLogoCentro; }
    TKeypad *Keypad() const { return m_keypad; }

    Currency ValorPago() const;
    Currency ValorTroco() const;

    // The grid columns of the fichas list.
    enum FichasColumn { ColDescricao, ColValor, ColDiminuir, ColQtde, ColAdicionar, ColTotal, FichasColumnCount };

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildMenu();
    QWidget *buildListagem();
    QWidget *buildFinalizacao();
    void applyState(State state);
    bool cashOpen() const;
    void updateTotals();
    void showPagamento();
    void tapQtde(int row, bool add);
    void limparPagamento();

    void abrirCaixa();
    void fecharCaixa();
    void sair();
    void iniciar();
    void finalizar();
    void voltar();
    void imprimir();
    void concluirVenda();

    std::unique_ptr<TTicketVendaCTR> m_vendaCTR;
    std::unique_ptr<TTicketRelatorioCTR> m_relatorioCTR;
    State m_state = State::Ocioso;
    qint64 m_eventoId = 0;
    QString m_situacao;
    TAmountEntry m_pago;

    QToolButton *m_btnVoltar;
    QToolButton *m_btnIniciar;
    QToolButton *m_btnFinalizar;
    QToolButton *m_btnImprimir;
    QToolButton *m_btnSair;
    QToolButton *m_btnFecharCaixa;
    QToolButton *m_btnAbrirCaixa;
    QLabel *m_imgLogoCentro;
    QLabel *m_lblDica;
    QStackedWidget *m_pcVenda;
    QWidget *m_tabListagem = nullptr;
    QWidget *m_tabFinalizacao = nullptr;
    QTableView *m_grdFichas = nullptr;
    QTableView *m_grdItens = nullptr;
    QLabel *m_edtTotalGeral = nullptr;
    QLabel *m_edtValorTotal = nullptr;
    QLabel *m_edtValorPago = nullptr;
    QLabel *m_edtValorTroco = nullptr;
    TKeypad *m_keypad = nullptr;
};

} // namespace quil

/*
 * Builds the demonstration catalogue from constant tables and writes it with parameterised
 * INSERTs: one category, two organisers, two events dated from today, seven fichas and two vias.
 * FillTerminalCatalogue and FillServerCatalogue write the same rows under the same ids, so a
 * terminal and its server hold matching fichas. The terminal version also puts the drawn logo on
 * its events and adds the equipment row, all in its own transaction; the server version writes
 * inside the caller's. Rows point at each other by id: event to organiser, ficha to event, via to
 * ficha.
 */
#include "tools/demo_catalogue.h"

#include "base/currency.h"
#include "base/sql_connection.h"

#include <QBuffer>
#include <QDate>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTime>

namespace quil::demo {

namespace {

// One ORGANIZADOR row. When logo is set, the PNG from LogoPng goes into ORG_LOGO_CABECALHO;
// otherwise that column gets an empty SqlValue.
struct Organizador {
    int id;
    const char *nome;
    const char *cpfCnpj;
    const char *responsavel;
    const char *email;
    const char *fone;
    const char *cabecalho;
    bool logo;
};

// One EVENTO row. The hours are whole hours, turned into QTime(hour, 0), and the start date is
// always the day of the fill.
struct Evento {
    int id;
    int organizador;
    const char *nome;
    const char *descricao;
    int horaInicio;
    int dias; // the event ends this many days after today
    int horaFim;
    const char *local;
};

// One FICHA row. numero counts within its event, so event 2's only ficha is number 1 while
// carrying id 6.
struct Ficha {
    int id;
    int evento;
    int numero;
    const char *descricao;
    qint64 cents;
};

// One FICHA_VIA row, hung on a ficha by id. The prices are in cents.
struct Via {
    int id;
    int ficha;
    int numero;
    const char *descricao;
    qint64 cents;
};

// Ids 1 to 4 of the first event are what init-server --demo has always given a server.
const Organizador Organizadores[] = {
    {1, "Associação Cultural Vila Nova", "12.345.678/0001-90", "Maria Souza", "contato@vilanova.org.br",
     "(11) 4002-8922", "Festa Junina da Vila", true},
    {2, "Cooperativa Sabores da Terra", "98.765.432/0001-10", "João Lima", "feira@sabores.coop.br", "(11) 3333-0101",
     "Feira Sabores da Terra", false},
};

// Each event's organizador must equal an Organizadores id, and that id must sit at index id - 1,
// because FillTerminalCatalogue looks the organiser up by position.
const Evento Eventos[] = {
    {1, 1, "Festa Junina da Vila", "Quadrilha, comidas típicas e música ao vivo.", 16, 1, 23, "Praça Central"},
    {2, 2, "Feira Gastronômica", "Pratos da região e produtores locais.", 10, 2, 22, "Parque da Cidade"},
};

// Ficha 7 costs 0 and is the free ficha. The combo, ficha 5, costs 1200, which equals its two vias
// below: 800 + 400.
const Ficha Fichas[] = {
    {1, 1, 1, "Pastel", 800},
    {2, 1, 2, "Quentão", 600},
    {3, 1, 3, "Pipoca", 500},
    {4, 1, 4, "Refrigerante", 550},
    {5, 1, 5, "Combo Pastel e Refrigerante", 1200},
    {6, 2, 1, "Prato do Dia", 3500},
    {7, 1, 6, "Cortesia da Casa", 0},
};

const Via Vias[] = {
    {1, 5, 1, "Combo - Pastel", 800},
    {2, 5, 2, "Combo - Refrigerante", 400},
};

// Both fills insert this text as category 1, and every event refers to category 1.
const char *const CategoriaDescricao = "Festas";

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Reads the date once, so every event starts on the same day even if the fill runs across
// midnight. For example, event 2 with dias 2 ends two days after it starts.
template <class Insert>
void forEachEvento(Insert insert)
{
    const QDate today = QDate::currentDate();
    for (const Evento &e : Eventos)
        insert(e, today, today.addDays(e.dias));
}

} // namespace

QByteArray LogoPng()
{
    // Antialiasing is off below, so every drawn pixel is pure black on the white fill and the PNG
    // holds only those two colours.
    QImage image(240, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::black);
        // A bonfire under a string of flags: the festival's own mark.
        QPainterPath flame;
        // The two curves are mirror images about x = 120, meeting at (120, 20) and (120, 95) to
        // close the flame. The 80×8 bar under it spans x 80 to 160.
        flame.moveTo(120, 20);
        flame.cubicTo(150, 55, 150, 80, 120, 95);
        flame.cubicTo(90, 80, 90, 55, 120, 20);
        p.drawPath(flame);
        p.drawRect(80, 98, 80, 8);
        // x takes the values 10, 50, 90, 130, 170 and 210, giving six flags. The last one ends at
        // x = 240, the image's right edge.
        for (int x = 10; x < 230; x += 40) {
            p.drawPolygon(QPolygon({QPoint(x, 10), QPoint(x + 30, 10), QPoint(x + 15, 35)}));
        }
    }
    // The painter's block has closed by this point, so painting has ended before the image is
    // encoded into the in-memory buffer.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

void FillTerminalCatalogue(SqlConnection &db)
{
    // The commit at the end is reached only when every INSERT before it returned, so the catalogue
    // and the equipment row go in together.
    Transaction tx(db);
    const QByteArray logo = LogoPng();
    db.execute(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (?, ?)"), {1, text(CategoriaDescricao)});
    for (const Organizador &o : Organizadores) {
        db.execute(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME, ORG_CPFCNPJ, ORG_RESPONSAVEL, ORG_EMAIL,"
                                  " ORG_FONE, ORG_CABECALHO, ORG_LOGO_CABECALHO) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {o.id, text(o.nome), text(o.cpfCnpj), text(o.responsavel), text(o.email), text(o.fone),
                    text(o.cabecalho), o.logo ? SqlValue(logo) : SqlValue()});
    }
    forEachEvento([&](const Evento &e, const QDate &inicio, const QDate &fim) {
        // Takes the event's logo from its organiser's flag: event 1, under organiser 1, carries
        // the logo and event 2 does not. This depends on the index rule stated at Eventos.
        const bool logoEvento = Organizadores[e.organizador - 1].logo;
        // Unlike the server fill, this INSERT sets EVE_EXCLUIDO as 'N' and writes
        // EVE_LOGO_CABECALHO.
        db.execute(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_CAT_ID, EVE_ORG_ID, EVE_NOME, EVE_DESCRICAO,"
                                  " EVE_DT_INICIO, EVE_HR_INICIO, EVE_DT_FIM, EVE_HR_FIM, EVE_LOCAL, EVE_CIDADE, EVE_UF,"
                                  " EVE_SITUACAO, EVE_EXCLUIDO, EVE_LOGO_CABECALHO)"
                                  " VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, 'São Paulo', 'SP', 'Aberto', 'N', ?)"),
                   {e.id, e.organizador, text(e.nome), text(e.descricao), inicio, QTime(e.horaInicio, 0), fim,
                    QTime(e.horaFim, 0), text(e.local), logoEvento ? SqlValue(logo) : SqlValue()});
    });
    for (const Ficha &f : Fichas) {
        db.execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR,"
                                  " FIC_EXCLUIDO) VALUES (?, ?, ?, ?, ?, 0)"),
                   {f.id, f.evento, f.numero, text(f.descricao), Currency::fromCents(f.cents)});
    }
    for (const Via &v : Vias) {
        db.execute(QStringLiteral("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR)"
                                  " VALUES (?, ?, ?, ?, ?)"),
                   {v.id, v.ficha, v.numero, text(v.descricao), Currency::fromCents(v.cents)});
    }
    // The only equipment row, with EQP_CORTESIA 0, a closed cash register and the id and key the
    // header shares with the demo back end.
    db.execute(QStringLiteral("INSERT INTO EQUIPAMENTO (EQP_ID, EQP_NOME, EQP_DESCRICAO, EQP_CORTESIA, EQP_SERIAL,"
                              " EQP_APIKEY, EQP_EXCLUIDO, EQP_CAIXA_SITUACAO) VALUES (?, ?, ?, 0, ?, ?, 0, ?)"),
               {EquipamentoId, text(EquipamentoNome), "Caixa 1", "DEMO-0001", EquipamentoApiKey, "Fechado"});
    tx.commit();
}

void FillServerCatalogue(SqlConnection &db)
{
    // Runs without a Transaction of its own, so a failing INSERT leaves the rollback to the
    // caller's transaction.
    const QByteArray logo = LogoPng();
    db.execute(QStringLiteral("INSERT INTO CATEGORIA (CAT_ID, CAT_DESCRICAO) VALUES (?, ?)"), {1, text(CategoriaDescricao)});
    for (const Organizador &o : Organizadores) {
        db.execute(QStringLiteral("INSERT INTO ORGANIZADOR (ORG_ID, ORG_NOME, ORG_CPFCNPJ, ORG_RESPONSAVEL, ORG_EMAIL,"
                                  " ORG_FONE, ORG_CABECALHO, ORG_LOGO_CABECALHO) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                   {o.id, text(o.nome), text(o.cpfCnpj), text(o.responsavel), text(o.email), text(o.fone),
                    text(o.cabecalho), o.logo ? SqlValue(logo) : SqlValue()});
    }
    forEachEvento([&](const Evento &e, const QDate &inicio, const QDate &fim) {
        // The same events as the terminal's, but with EVE_EXCLUIDO 0, the city, state and
        // situation bound as parameters, and no logo column.
        db.execute(QStringLiteral("INSERT INTO EVENTO (EVE_ID, EVE_CAT_ID, EVE_ORG_ID, EVE_NOME, EVE_DESCRICAO,"
                                  " EVE_DT_INICIO, EVE_HR_INICIO, EVE_DT_FIM, EVE_HR_FIM, EVE_LOCAL, EVE_CIDADE, EVE_UF,"
                                  " EVE_SITUACAO, EVE_EXCLUIDO) VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0)"),
                   {e.id, e.organizador, text(e.nome), text(e.descricao), inicio, QTime(e.horaInicio, 0), fim,
                    QTime(e.horaFim, 0), text(e.local), "São Paulo", "SP", "Aberto"});
    });
    for (const Ficha &f : Fichas) {
        db.execute(QStringLiteral("INSERT INTO FICHA (FIC_ID, FIC_EVE_ID, FIC_NUMERO, FIC_DESCRICAO, FIC_VALOR,"
                                  " FIC_EXCLUIDO) VALUES (?, ?, ?, ?, ?, 0)"),
                   {f.id, f.evento, f.numero, text(f.descricao), Currency::fromCents(f.cents)});
    }
    for (const Via &v : Vias) {
        db.execute(QStringLiteral("INSERT INTO FICHA_VIA (FIV_ID, FIV_FIC_ID, FIV_NUMERO, FIV_DESCRICAO, FIV_VALOR)"
                                  " VALUES (?, ?, ?, ?, ?)"),
                   {v.id, v.ficha, v.numero, text(v.descricao), Currency::fromCents(v.cents)});
    }
}

} // namespace quil::demo

/*
 * Tests the JSON mapping of the web DTO records: json::writeRecord and json::writeList render
 * records as compact JSON, and json::readRecord and json::readList fill records back from text.
 * Reads raise EQuilJsonSyntaxException for malformed text and EQuilJsonException for values of the
 * wrong shape. Helpers in the anonymous namespace wrap one name/value pair into an object, read
 * it, and turn any thrown exception into a comparable Failure that holds its message and whether
 * it was a syntax error. A populated event and its expected JSON anchor the round-trip checks. The
 * other tests pin how each value kind (32-bit integers, money, texts, booleans, nested records,
 * lists) is accepted, defaulted or refused, and the size and depth bounds on whole replies.
 */
#include "web/dto.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace quil;

namespace {

// A JSON text as the writer prints it: compact, members in the order given.
std::string compact(const char *text)
{
    // Parsing and dumping again lets the expected texts below be laid out over several lines with
    // spaces, while the comparison still runs against the writer's compact form.
    return json::Json::parse(text).dump();
}

// Every record is written exactly as expected, and reading that text back fills every
// member (the expected values differ from the defaults, so a member the reader skipped
// would be written differently).
template <class R>
void expectRoundTrip(const R &record, const char *expectedJson)
{
    // The expected text is normalised once, so the write check and the read-back check compare
    // against the same string.
    const std::string expected = compact(expectedJson);
    EXPECT_EQ(json::writeRecord(record), expected);
    // Writing what was read, rather than comparing fields, checks every member at once: a member
    // the reader skipped keeps its default and changes the written text.
    EXPECT_EQ(json::writeRecord(json::readRecord<R>(expected)), expected);
}

// syntax records which handler in failureOf caught the exception, so a test can tell malformed
// text apart from well-formed text of the wrong shape.
struct Failure {
    QString message;
    bool syntax = false;
    // The defaulted equality lets EXPECT_EQ compare std::optional<Failure> directly, with
    // std::nullopt meaning nothing was thrown.
    bool operator==(const Failure &) const = default;
};

// googletest finds this overload by argument lookup, so a mismatch prints the message and a syntax
// prefix instead of raw bytes.
void PrintTo(const Failure &f, std::ostream *os)
{
    *os << (f.syntax ? "syntax: " : "") << f.message.toStdString();
}

// Catch clauses are tried in order, so a syntax exception is caught by the first handler and gets
// syntax true even if the second handler would also match it.
template <class F>
std::optional<Failure> failureOf(F &&convert)
{
    try {
        convert();
    } catch (const EQuilJsonSyntaxException &e) {
        return Failure{e.message(), true};
    } catch (const EQuilJsonException &e) {
        return Failure{e.message(), false};
    }
    // Reached only when convert returned normally.
    return std::nullopt;
}

// The record read from an object holding one pair, name: value (value is JSON text).
template <class R>
R readWithPair(const char *name, const char *value)
{
    // The value is pasted in verbatim, so it can be any JSON text, malformed or not:
    // readWithPair<R>("qtde", "\"12\"") reads the text {"qtde":"12"}.
    return json::readRecord<R>("{\"" + std::string(name) + "\":" + value + "}");
}

template <class R>
std::optional<Failure> failureWithPair(const char *name, const char *value)
{
    // The record that was read is thrown away; only whether and how the read failed matters.
    return failureOf([&] { readWithPair<R>(name, value); });
}

// Reads name: value into a sold ficha: the member gets expected, or the read fails with error.
template <class V>
void expectSaleMember(const char *name, V TFichaVendaDTO::*field, const char *value, const V &expected,
                      const char *error)
{
    // When error is set, the expected Failure has syntax false, so these member errors must come
    // from the shape check and not from the parser.
    if (error)
        EXPECT_EQ(failureWithPair<TFichaVendaDTO>(name, value), (Failure{QString::fromUtf8(error)})) << value;
    else
        EXPECT_EQ(readWithPair<TFichaVendaDTO>(name, value).*field, expected) << value;
}

// Each member gets a value other than its default, so expectRoundTrip notices any member the
// writer or reader leaves out.
TEventoDTO sampleEvento()
{
    TEventoDTO e;
    e.id = 41;
    e.categoria = TCategoriaDTO{7, QStringLiteral("Shows")};
    e.organizador = TOrganizadorDTO{9,
                                    QStringLiteral("Produções Sul"),
                                    QStringLiteral("12.345.678/0001-90"),
                                    QStringLiteral("Ana"),
                                    QStringLiteral("ana@sul.com.br"),
                                    QStringLiteral("(51) 3333-4444"),
                                    QStringLiteral("Festa da Uva"),
                                    QStringLiteral("iVBORw0KGgo=")};
    // The embedded quotes make the writer escape them and the reader unescape them, as the \" in
    // SampleEventoJson shows.
    e.nome = QStringLiteral("Festa \"da\" Uva");
    e.descricao = QStringLiteral("Edição 2019");
    e.dtInicio = QStringLiteral("05/03/2019");
    e.dtFim = QStringLiteral("10/03/2019");
    e.hrInicio = QStringLiteral("08:00:00");
    e.hrFim = QStringLiteral("23:30:00");
    e.local = QStringLiteral("Parque");
    e.cep = QStringLiteral("95000-000");
    e.endereco = QStringLiteral("Rua A");
    e.bairro = QStringLiteral("Centro");
    e.complemento = QStringLiteral("Pavilhão 2");
    e.cidade = QStringLiteral("Caxias do Sul");
    e.endnro = QStringLiteral("100");
    e.uf = QStringLiteral("RS");
    e.situacao = QStringLiteral("A");
    e.mapa = QStringLiteral("mapa.png");

    TIngressoDTO ingresso;
    ingresso.id = 3;
    ingresso.descricao = QStringLiteral("Pista");
    ingresso.tipo = QStringLiteral("N");
    ingresso.vlrNormal = Currency::fromUnits(80);
    ingresso.vlrMeia = Currency::fromUnits(40);
    // 6050 cents is written as 60.5, with no trailing zero.
    ingresso.vlrOutro = Currency::fromCents(6050);
    ingresso.situacao = QStringLiteral("A");
    ingresso.dtInicio = QStringLiteral("05/03/2019");
    ingresso.dtFim = QStringLiteral("06/03/2019");
    ingresso.hrInicio = QStringLiteral("18:00:00");
    ingresso.hrFim = QStringLiteral("02:00:00");
    ingresso.bilheteria = true;
    ingresso.qtde = 500;
    ingresso.vias = {TIngressoViaDTO{1, 1, QStringLiteral("Portaria"), Currency::fromUnits(80)}};
    ingresso.passaporte = true;
    e.ingressos = {ingresso};

    // vias starts empty in the brace initializer and is assigned on the next statement.
    TFichaDTO ficha{5, 12, QStringLiteral("Chope 300 ml"), Currency::fromCents(750), QStringLiteral("R0lGOD=="), {}};
    ficha.vias = {TFichaViaDTO{50, 1, QStringLiteral("Bar"), Currency::fromUnits(5)},
                  TFichaViaDTO{51, 2, QStringLiteral("Caixa"), Currency::fromCents(250)}};
    // The second ficha leaves img as a null QString and vias empty; the writer emits them as ""
    // and [].
    e.fichas = {ficha, TFichaDTO{6, 13, QStringLiteral("Água"), Currency::fromUnits(3), QString(), {}}};

    TCamaroteDTO camarote;
    camarote.id = 8;
    camarote.numero = 2;
    camarote.pontoVendaId = 4;
    camarote.descricao = QStringLiteral("Camarote Norte");
    // 150099 cents is written as 1500.99.
    camarote.valor = Currency::fromCents(150099);
    camarote.situacao = QStringLiteral("V");
    camarote.dtHrVenda = QStringLiteral("01/03/2019 10:15:00");
    camarote.comprador = TCamaroteCompradorDTO{QStringLiteral("João"), QStringLiteral("123.456.789-00"),
                                               QStringLiteral("(54) 9999-0000"), QStringLiteral("joao@x.com")};
    // fromRaw(1) is the smallest stored amount; the writer prints it as 0.0001, four decimal
    // places.
    camarote.vias = {TCamaroteViaDTO{80, 1, QStringLiteral("Entrada"), Currency::fromRaw(1)}};
    e.camarotes = {camarote};
    return e;
}

// Members appear in the writer's order, because compact keeps the order given and expectRoundTrip
// compares texts exactly; amounts print as plain numbers (80, 7.5, 1500.99).
const char *const SampleEventoJson = R"({
  "id": 41,
  "categoria": {"id": 7, "descricao": "Shows"},
  "organizador": {"id": 9, "nome": "Produções Sul", "cpfCnpj": "12.345.678/0001-90", "responsavel": "Ana",
                  "email": "ana@sul.com.br", "fone": "(51) 3333-4444", "impCabecalho": "Festa da Uva",
                  "impLogomarca": "iVBORw0KGgo="},
  "nome": "Festa \"da\" Uva", "descricao": "Edição 2019",
  "dtInicio": "05/03/2019", "dtFim": "10/03/2019", "hrInicio": "08:00:00", "hrFim": "23:30:00",
  "local": "Parque", "cep": "95000-000", "endereco": "Rua A", "bairro": "Centro", "complemento": "Pavilhão 2",
  "cidade": "Caxias do Sul", "endnro": "100", "uf": "RS", "situacao": "A", "mapa": "mapa.png",
  "ingressos": [{"id": 3, "descricao": "Pista", "tipo": "N", "vlrNormal": 80, "vlrMeia": 40, "vlrOutro": 60.5,
                 "situacao": "A", "dtInicio": "05/03/2019", "dtFim": "06/03/2019", "hrInicio": "18:00:00",
                 "hrFim": "02:00:00", "bilheteria": true, "qtde": 500,
                 "vias": [{"id": 1, "numero": 1, "descricao": "Portaria", "valor": 80}], "passaporte": true}],
  "fichas": [{"id": 5, "numero": 12, "descricao": "Chope 300 ml", "vlr": 7.5, "img": "R0lGOD==",
              "vias": [{"id": 50, "numero": 1, "descricao": "Bar", "valor": 5},
                       {"id": 51, "numero": 2, "descricao": "Caixa", "valor": 2.5}]},
             {"id": 6, "numero": 13, "descricao": "Água", "vlr": 3, "img": "", "vias": []}],
  "camarotes": [{"id": 8, "numero": 2, "pontoVendaId": 4, "descricao": "Camarote Norte", "valor": 1500.99,
                 "situacao": "V", "dtHrVenda": "01/03/2019 10:15:00",
                 "comprador": {"nome": "João", "cpf": "123.456.789-00", "telefone": "(54) 9999-0000",
                               "email": "joao@x.com"},
                 "vias": [{"id": 80, "numero": 1, "descricao": "Entrada", "valor": 0.0001}]}]
})";

} // namespace

TEST(WebDto, EventoIsWrittenMemberByMemberAndReadBack)
{
    expectRoundTrip(sampleEvento(), SampleEventoJson);

    // The direct read checks typed values that the text comparison only covers indirectly, such as
    // the optional nested records and the amounts in Currency units.
    const TEventoDTO read = json::readRecord<TEventoDTO>(SampleEventoJson);
    ASSERT_TRUE(read.categoria && read.organizador);
    EXPECT_EQ(read.organizador->nome, QStringLiteral("Produções Sul"));
    ASSERT_EQ(read.fichas.size(), 2u);
    ASSERT_EQ(read.fichas[0].vias.size(), 2u);
    EXPECT_EQ(read.fichas[0].vlr, Currency::fromCents(750));
    EXPECT_EQ(read.fichas[0].vias[1].valor, Currency::fromCents(250));
    // at() is used so that a missing camarote or via fails the test instead of reading out of
    // range.
    EXPECT_EQ(read.camarotes.at(0).vias.at(0).valor, Currency::fromRaw(1));
    EXPECT_EQ(read.ingressos.at(0).qtde, 500);
}

// Each remaining record type gets one round trip with every member set away from its default.
TEST(WebDto, EveryOtherRecordKindIsWrittenAndReadBack)
{
    expectRoundTrip(TFichaVendaDTO{7, 5, Currency::fromCents(250), QStringLiteral("05/03/2019 14:07:09"),
                                   QStringLiteral("2019030514070900051"), 2},
                    R"({"eventoId": 7, "fichaId": 5, "valor": 2.5, "dtHr": "05/03/2019 14:07:09",
                        "ean": "2019030514070900051", "equipamentoId": 2})");
    expectRoundTrip(TFichaReimpressaoDTO{5, 2, QStringLiteral("06/03/2019 09:00:01")},
                    R"({"fichaId": 5, "equipamentoId": 2, "dataHora": "06/03/2019 09:00:01"})");
    expectRoundTrip(TIngressoReimpressaoDTO{3, 4, QStringLiteral("06/03/2019 09:00:02")},
                    R"({"ingressoId": 3, "pontoVendaId": 4, "dataHora": "06/03/2019 09:00:02"})");
    expectRoundTrip(TEquipamentoCaixaDTO{7, 2, QStringLiteral("05/03/2019 08:00:00"),
                                         QStringLiteral("05/03/2019 23:59:59")},
                    R"({"eventoId": 7, "equipamentoId": 2, "dtHrAbertura": "05/03/2019 08:00:00",
                        "dtHrFechamento": "05/03/2019 23:59:59"})");
    // tipo is -1 here, which shows integers keep their sign in both directions.
    expectRoundTrip(TEquipamentoCaixaItemDTO{2, QStringLiteral("05/03/2019 08:00:00"), -1, QStringLiteral("05/03/2019 12:30:00"),
                                             Currency::fromCents(3050), QStringLiteral("Retirada")},
                    R"({"equipamentoId": 2, "dtHrAbertura": "05/03/2019 08:00:00", "tipo": -1,
                        "dataHora": "05/03/2019 12:30:00", "valor": 30.5, "descricao": "Retirada"})");
    expectRoundTrip(TVersaoDTO{QStringLiteral("1.2.0.7"), QStringLiteral("http://downloads/QuilTicket.exe")},
                    R"({"versao": "1.2.0.7", "link": "http://downloads/QuilTicket.exe"})");
    expectRoundTrip(TSituacaoDTO{QStringLiteral("Aberto")}, R"({"descricao": "Aberto"})");

    TServidorDTO servidor{11, QStringLiteral("Servidor Bar"), QStringLiteral("SN-1"),
                          QStringLiteral("0123456789abcdefABCDEF0123456789"), {}};
    servidor.equipamentos = {
        TServidorEquipamentoDTO{1, TEquipamentoDTO{2, QStringLiteral("Caixa 1"), QStringLiteral("SN-2"),
                                                   QStringLiteral("ffffffffffffffffffffffffffffffff")},
                                QStringLiteral("Entrada"), true},
        TServidorEquipamentoDTO{3, std::nullopt, QStringLiteral("Sem equipamento"), false}};
    expectRoundTrip(servidor, R"({"id": 11, "descricao": "Servidor Bar", "serial": "SN-1",
        "apikey": "0123456789abcdefABCDEF0123456789", "equipamentos": [
          {"id": 1, "equipamento": {"id": 2, "nome": "Caixa 1", "serial": "SN-2",
                                    "apikey": "ffffffffffffffffffffffffffffffff"},
           "descricao": "Entrada", "cortesia": true},
          {"id": 3, "equipamento": null, "descricao": "Sem equipamento", "cortesia": false}]})");
}

// Lists of records map to JSON arrays whose elements keep the vector's order.
TEST(WebDto, ListsAreArraysOfObjectsInListOrder)
{
    const std::vector<TFichaVendaDTO> vendas{
        {7, 5, Currency::fromUnits(5), QStringLiteral("05/03/2019 14:07:09"), QStringLiteral("1"), 2},
        {7, 6, Currency::fromCents(1999), QStringLiteral("05/03/2019 14:07:10"), QStringLiteral("2"), 2}};
    const std::string expected = compact(R"([
        {"eventoId": 7, "fichaId": 5, "valor": 5, "dtHr": "05/03/2019 14:07:09", "ean": "1", "equipamentoId": 2},
        {"eventoId": 7, "fichaId": 6, "valor": 19.99, "dtHr": "05/03/2019 14:07:10", "ean": "2", "equipamentoId": 2}])");
    EXPECT_EQ(json::writeList(vendas), expected);
    // An empty vector is written as the two characters [] with no whitespace.
    EXPECT_EQ(json::writeList(std::vector<TFichaVendaDTO>{}), "[]");

    // The second element holds only an id; its other members take their defaults and it still
    // reads without error.
    const auto eventos = json::readList<TEventoDTO>(std::string("[") + SampleEventoJson + R"(, {"id": 42}])");
    ASSERT_EQ(eventos.size(), 2u);
    EXPECT_EQ(eventos[0].fichas.size(), 2u);
    EXPECT_EQ(eventos[1].id, 42);
    EXPECT_TRUE(json::readList<TEventoDTO>("[]").empty());
}

TEST(WebDto, NewAndEmptyRecordsHaveTheirDefaults)
{
    // With only id present, every other member keeps its default and the read succeeds.
    const TEventoDTO e = json::readRecord<TEventoDTO>(R"({"id": 1})");
    EXPECT_EQ(e.id, 1);
    ASSERT_TRUE(e.categoria.has_value()); // a missing nested object is created empty
    EXPECT_EQ(e.categoria->id, 0);
    ASSERT_TRUE(e.organizador.has_value());
    EXPECT_TRUE(e.organizador->impLogomarca.isEmpty());
    EXPECT_TRUE(e.fichas.empty() && e.ingressos.empty() && e.camarotes.empty());
    EXPECT_TRUE(e.nome.isEmpty());

    // A default TCamaroteDTO has its comprador engaged, so it is written as an object of empty
    // strings, not as null.
    EXPECT_EQ(json::writeRecord(TCamaroteDTO{}),
              compact(R"({"id": 0, "numero": 0, "pontoVendaId": 0, "descricao": "", "valor": 0, "situacao": "",
                          "dtHrVenda": "", "comprador": {"nome": "", "cpf": "", "telefone": "", "email": ""},
                          "vias": []})"));
}

TEST(WebDto, IntegersReadTheValueTextAs32Bits)
{
    struct Case {
        const char *value;
        std::int32_t expected;
    };
    // Only the exact text of an integer in the 32-bit range, bare or quoted, is accepted.
    // Everything else reads as 0 and throws nothing: a fraction, an exponent, a leading space,
    // null, true, containers, and values one past either limit (2147483648, -2147483649).
    const Case cases[] = {
        {"12", 12},
        {"-7", -7},
        {"0", 0},
        {"\"12\"", 12},
        {"\"-12\"", -12},
        {"2147483647", 2147483647},
        {"-2147483648", -2147483647 - 1},
        {"12.0", 0},
        {"1e2", 0},
        {"\"12.5\"", 0},
        {"\"abc\"", 0},
        {"\"12abc\"", 0},
        {"\" 12\"", 0},
        {"\"\"", 0},
        {"null", 0},
        {"true", 0},
        {"2147483648", 0},
        {"-2147483649", 0},
        {"\"2147483648\"", 0},
        {"18446744073709551615", 0},
        {"{}", 0},
        {"[1]", 0},
    };
    for (const Case &c : cases) {
        // fichaId and qtde are both checked, so the rule holds for integer members of different
        // record types.
        EXPECT_EQ(readWithPair<TFichaVendaDTO>("fichaId", c.value).fichaId, c.expected) << c.value;
        EXPECT_EQ(readWithPair<TIngressoDTO>("qtde", c.value).qtde, c.expected) << c.value;
    }
}

TEST(WebDto, MoneyMustBeAJsonNumber)
{
    struct Case {
        const char *value;
        std::int64_t raw;
        const char *error;
    };
    // raw counts ten-thousandths of a unit: 2.5 reads as 25000 and 1e3 as 10000000. 1.23456
    // becomes 12346 because the fifth decimal rounds the fourth up.
    const Case cases[] = {
        {"2.5", 25000, nullptr},
        {"5", 50000, nullptr},
        {"0.1", 1000, nullptr},
        {"-3.75", -37500, nullptr},
        {"1.23456", 12346, nullptr}, // the stores keep 4 places, rounded to nearest
        {"1e3", 10000000, nullptr},
        {"\"2.5\"", 0, "Cannot deserialize [valor], expected [number] got [string]"},
        {"null", 0, "Cannot deserialize [valor], expected [number] got [null]"},
        {"true", 0, "Cannot deserialize [valor], expected [number] got [boolean]"},
        {"{}", 0, "Cannot deserialize [valor], expected [number] got [object]"},
        {"[]", 0, "Cannot deserialize [valor], expected [number] got [array]"},
        {"1e300", 0, "Invalid value for property valor"},
        {"-18446744073709551615", 0, "Invalid value for property valor"},
    };
    for (const Case &c : cases)
        expectSaleMember("valor", &TFichaVendaDTO::valor, c.value, Currency::fromRaw(c.raw), c.error);

    struct Written {
        Currency amount;
        const char *text;
    };
    // The writer prints the shortest decimal: 250 cents as 2.5, raw -12345 as -1.2345, 123456789
    // cents as 1234567.89, and zero as 0.
    const Written written[] = {
        {Currency::fromUnits(5), "5"},          {Currency::fromCents(250), "2.5"},
        {Currency::fromRaw(1), "0.0001"},       {Currency::fromRaw(-12345), "-1.2345"},
        {Currency::fromCents(123456789), "1234567.89"}, {Currency(), "0"},
    };
    for (const Written &w : written)
        EXPECT_EQ(json::writeValue(w.amount).dump(), w.text) << w.text;
}

TEST(WebDto, TextsTakeAnyScalarsText)
{
    struct Case {
        const char *value;
        const char *text;
        const char *error;
    };
    // A text member takes the text of any scalar. null becomes the four letters null, not an empty
    // text, and numbers and booleans keep their JSON spelling; only objects and arrays are
    // refused.
    const Case cases[] = {
        {"\"abc\"", "abc", nullptr},
        {"\"\"", "", nullptr},
        {"\"Ação \\u00e9 \\\"x\\\"\"", "Ação é \"x\"", nullptr},
        {"null", "null", nullptr},
        {"123", "123", nullptr},
        {"-4", "-4", nullptr},
        {"2.5", "2.5", nullptr},
        {"true", "true", nullptr},
        {"{}", nullptr, "Cannot deserialize [ean], expected [string] got [object]"},
        {"[\"a\"]", nullptr, "Cannot deserialize [ean], expected [string] got [array]"},
    };
    for (const Case &c : cases)
        expectSaleMember("ean", &TFichaVendaDTO::ean, c.value, QString::fromUtf8(c.text), c.error);
}

TEST(WebDto, BooleansAreStrict)
{
    EXPECT_TRUE(readWithPair<TServidorEquipamentoDTO>("cortesia", "true").cortesia);
    EXPECT_FALSE(readWithPair<TServidorEquipamentoDTO>("cortesia", "false").cortesia);
    // Only JSON true and false are accepted; quoted words, 1, 0 and null all fail with the same
    // message and syntax false.
    for (const char *value : {"\"true\"", "1", "0", "null", "\"S\"", "{}"}) {
        EXPECT_EQ(failureWithPair<TServidorEquipamentoDTO>("cortesia", value),
                  (Failure{QStringLiteral("Invalid value for property cortesia")}))
            << value;
    }
}

TEST(WebDto, NestedRecordsAreObjectsOrNull)
{
    // A nested object fills the optional record with its members.
    const TEventoDTO filled = readWithPair<TEventoDTO>("categoria", R"({"id": 3, "descricao": "Feiras"})");
    ASSERT_TRUE(filled.categoria.has_value());
    EXPECT_EQ(filled.categoria->id, 3);
    EXPECT_EQ(filled.categoria->descricao, QStringLiteral("Feiras"));

    // An explicit null leaves the optional empty, while a missing member gives an empty record
    // (see NewAndEmptyRecordsHaveTheirDefaults).
    EXPECT_FALSE(readWithPair<TEventoDTO>("categoria", "null").categoria.has_value());
    const TEventoDTO emptyObject = readWithPair<TEventoDTO>("organizador", "{}");
    ASSERT_TRUE(emptyObject.organizador.has_value());
    EXPECT_EQ(emptyObject.organizador->id, 0);

    // A logo sent as null arrives as the text "null", which means "no image".
    const TEventoDTO noLogo = readWithPair<TEventoDTO>("organizador", R"({"id": 2, "impLogomarca": null})");
    // The text member takes null as the text null, as in TextsTakeAnyScalarsText; isNullText lets
    // callers treat that text as absent.
    EXPECT_EQ(noLogo.organizador->impLogomarca, QStringLiteral("null"));
    EXPECT_TRUE(isNullText(noLogo.organizador->impLogomarca));

    // Scalars and arrays, including an array holding one object, are refused for a nested record
    // with one message.
    for (const char *value : {"5", "\"x\"", "[]", "[{}]", "true"}) {
        EXPECT_EQ(failureWithPair<TEventoDTO>("categoria", value),
                  (Failure{QStringLiteral("Cannot deserialize property categoria")}))
            << value;
    }

    TEventoDTO absent;
    absent.organizador.reset();
    // The writer emits null for the reset optional, and reading it back gives nullopt, so absence
    // survives a round trip.
    EXPECT_EQ(json::readRecord<TEventoDTO>(json::writeRecord(absent)).organizador, std::nullopt);
}

TEST(WebDto, ListsMustBeArraysOfObjects)
{
    EXPECT_TRUE(readWithPair<TEventoDTO>("fichas", "[]").fichas.empty());
    EXPECT_EQ(readWithPair<TEventoDTO>("fichas", R"([{"id": 1}, {"id": 2}])").fichas.at(1).id, 2);

    struct Case {
        const char *json;
        const char *error;
    };
    // null, an object and a quoted array all count as not an array; an array element that is not
    // an object gets a different message.
    const Case cases[] = {
        {R"({"fichas": null})", "Cannot restore fichas because the related json property is not an array"},
        {R"({"fichas": {}})", "Cannot restore fichas because the related json property is not an array"},
        {R"({"fichas": "[]"})", "Cannot restore fichas because the related json property is not an array"},
        {R"({"fichas": [1]})", "Cannot deserialize property fichas"},
        {R"({"fichas": [{}, null]})", "Cannot deserialize property fichas"},
        // Errors deep inside a list abort the whole record.
        {R"({"fichas": [{"id": 1}, {"id": 2, "vias": null}]})",
         "Cannot restore vias because the related json property is not an array"},
        {R"({"fichas": [{"vlr": "7,50"}]})", "Cannot deserialize [vlr], expected [number] got [string]"},
        {R"({"ingressos": [{"bilheteria": "S"}]})", "Invalid value for property bilheteria"},
        {R"({"camarotes": [{"comprador": []}]})", "Cannot deserialize property comprador"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(failureOf([&] { json::readRecord<TEventoDTO>(c.json); }),
                  (Failure{QString::fromUtf8(c.error)}))
            << c.json;
    }
}

TEST(WebDto, NamesAreExactAndUnknownPairsIgnored)
{
    // Member names match case-sensitively, so Nome and ID are skipped like any unknown pair, even
    // one holding nested containers.
    const auto e = json::readRecord<TEquipamentoDTO>(R"({"Nome": "A", "ID": 4, "extra": {"x": [1]}, "serial": "S"})");
    EXPECT_TRUE(e.nome.isEmpty());
    EXPECT_EQ(e.id, 0);
    EXPECT_EQ(e.serial, QStringLiteral("S"));
}

TEST(WebDto, WholeTextsOfTheWrongShapeFail)
{
    // Both shapes of failure share one message; only the syntax flag tells them apart.
    const Failure objectSyntax{QStringLiteral("JSONObject not assigned"), true};
    const Failure objectShape{QStringLiteral("JSONObject not assigned"), false};
    const Failure arraySyntax{QStringLiteral("JSONArray not assigned"), true};
    const Failure arrayShape{QStringLiteral("JSONArray not assigned"), false};

    // Empty text, non-JSON, a truncated object and trailing text all fail in the parser.
    for (const char *text : {"", "<html>erro</html>", R"({"id": 1)", "{\"id\": 1} x"})
        EXPECT_EQ(failureOf([&] { json::readRecord<TEquipamentoDTO>(text); }), objectSyntax) << text;
    // Well-formed JSON that is not an object fails the shape check instead.
    for (const char *text : {"null", "[]", "5", "\"x\""})
        EXPECT_EQ(failureOf([&] { json::readRecord<TEquipamentoDTO>(text); }), objectShape) << text;

    // Besides plain non-JSON, the parser refuses a number too large for it and a byte sequence
    // that is not valid UTF-8.
    for (const char *text : {"", "falhou", "[{}", "[] x", "[{\"id\": 1e400}]", "[{\"nome\": \"S\xe3o\"}]"})
        EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>(text); }), arraySyntax) << text;
    // The explicit length keeps the NUL and the x after []; a const char * would stop at the NUL
    // and leave valid text.
    EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>(std::string("[]\0x", 4)); }), arraySyntax);
    for (const char *text : {"{}", "null", R"({"fichas": []})"})
        EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>(text); }), arrayShape) << text;
    // A list whose elements are not objects reports the object message, not the array one.
    for (const char *text : {"[1]", R"([{"id": 1}, null])"})
        EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>(text); }), objectShape) << text;
}

TEST(WebDto, NullTextsAndApplicationNames)
{
    // A null QString and the exact text null both count as null; the check is case-sensitive, as
    // NULL shows.
    EXPECT_TRUE(isNullText(QString()));
    EXPECT_TRUE(isNullText(QStringLiteral("null")));
    EXPECT_FALSE(isNullText(QStringLiteral("NULL")));
    EXPECT_FALSE(isNullText(QStringLiteral("iVBORw0KGgo=")));

    EXPECT_EQ(applicationName(TQuilAplicacao::appServer), QStringLiteral("QuilServer"));
    EXPECT_EQ(applicationName(TQuilAplicacao::appPDV), QStringLiteral("QuilPDV"));
    EXPECT_EQ(applicationName(TQuilAplicacao::appCheckin), QStringLiteral("QuilCheckin"));
    EXPECT_EQ(applicationName(TQuilAplicacao::appTicket), QStringLiteral("QuilTicket"));
    // Pins the numeric value of the last enumerator, so reordering the enumeration fails here.
    EXPECT_EQ(int(TQuilAplicacao::appTicket), 3);
}

namespace {

// Count elements, each `element`, as a JSON array.
std::string arrayOf(std::size_t count, const std::string &element)
{
    // A comma goes before every element except the first: arrayOf(3, "{}") gives [{},{},{}], and a
    // count of 0 gives [].
    std::string text = "[";
    for (std::size_t i = 0; i < count; ++i)
        text += (i ? "," : "") + element;
    return text + "]";
}

} // namespace

TEST(WebDto, TextsBeyondAnyRealCatalogueAreRefused)
{
    const Failure longList{QStringLiteral("a resposta tem uma lista de mais de 10.000 elementos, mais que qualquer catálogo real")};
    const Failure manyValues{QStringLiteral("a resposta tem mais de 1.000.000 valores, mais que qualquer catálogo real")};
    const Failure tooDeep{QStringLiteral("a resposta aninha mais de 64 níveis, mais que qualquer registro real")};
    // Exactly MaxListElements empty objects, the longest list the reader accepts.
    const std::string fichas = arrayOf(json::MaxListElements, "{}");

    // A list at the bound is read in full, both at top level and as a nested member.
    EXPECT_EQ(json::readList<TEventoDTO>(arrayOf(json::MaxListElements, "{}")).size(), json::MaxListElements);
    EXPECT_EQ(json::readList<TEventoDTO>("[{\"fichas\":" + fichas + "}]")[0].fichas.size(), json::MaxListElements);

    // One element past the bound is refused as a top-level list, as a nested list and as an
    // unknown member the record never reads, so the check runs while parsing.
    EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>(arrayOf(json::MaxListElements + 1, "{}")); }), longList);
    EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>("[{\"fichas\":" + arrayOf(json::MaxListElements + 1, "{}") + "}]"); }), longList);
    // The next case builds MaxValues / MaxListElements + 1 events of MaxListElements fichas each,
    // which keeps every list within its bound but exceeds MaxValues values in total.
    EXPECT_EQ(failureOf([&] { json::readRecord<TEquipamentoDTO>("{\"x\":" + arrayOf(json::MaxListElements + 1, "0") + "}"); }), longList);
    // Within every list's bound, but more values than a catalogue holds.
    EXPECT_EQ(failureOf([&] { json::readList<TEventoDTO>(arrayOf(json::MaxValues / json::MaxListElements + 1, "{\"fichas\":" + fichas + "}")); }),
              manyValues);
    // Nested as deep as the bound allows, and one level more, in a member nobody reads.
    const auto nestedIn = [](std::size_t depth, const std::string &open, const std::string &close) {
        // The text has depth - 1 opening tokens around a 0, wrapped in one more object:
        // nestedIn(3, "[", "]") is {"x":[[0]]}, three containers deep.
        std::string text;
        for (std::size_t i = 1; i < depth; ++i)
            text += open;
        text += "0";
        for (std::size_t i = 1; i < depth; ++i)
            text += close;
        return "{\"x\":" + text + "}";
    };
    // Both arrays and objects are nested, so each kind of container counts toward the depth limit.
    for (const auto &[open, close] : {std::pair("[", "]"), std::pair("{\"a\":", "}")}) {
        // Exactly MaxDepth levels are still read.
        EXPECT_NO_THROW(json::readRecord<TEquipamentoDTO>(nestedIn(json::MaxDepth, open, close))) << open;
        // One level more is refused with the depth message, even though the member is unknown and
        // never read.
        EXPECT_EQ(failureOf([&] { json::readRecord<TEquipamentoDTO>(nestedIn(json::MaxDepth + 1, open, close)); }), tooDeep) << open;
    }
}

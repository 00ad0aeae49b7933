#pragma once

#include "base/currency.h"
#include "web/json_mapping.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <tuple>
#include <vector>

// Records exchanged with the web service as JSON. Member names are the JSON names, case
// included; each record's jsonMembers() lists them in declaration order, the order in
// which they are written. A new record has numbers 0, texts empty, Booleans false and its
// nested records created; a nested record that arrives as JSON null becomes empty.
//
// Amounts are Currency: they arrive and leave as JSON numbers and are held as the
// 4-decimal fixed point the stores keep, so no caller does arithmetic on doubles.
//
// Dates and times are texts: "dd/mm/yyyy hh:mm:ss" for date-times, "dd/mm/yyyy" and
// "hh:mm:ss" for event dates and times. Images are Base64 texts; see isNullText.
//
// Reading and writing: json::readRecord<T>(text), json::readList<T>(text),
// json::writeRecord(record) and json::writeList(records) of web/json_mapping.h.

namespace quil {

// A text member that carries no value: empty, or "null" (how a JSON null reads).
bool isNullText(const QString &text);

struct TCategoriaDTO {
    std::int64_t id = 0;
    QString descricao;

    static constexpr auto jsonMembers()
    {
        using R = TCategoriaDTO;
        return std::tuple(json::member("id", &R::id), json::member("descricao", &R::descricao));
    }
};

struct TOrganizadorDTO {
    std::int64_t id = 0;
    QString nome;
    QString cpfCnpj;
    QString responsavel;
    QString email;
    QString fone;
    QString impCabecalho;
    QString impLogomarca; // Base64 image

    static constexpr auto jsonMembers()
    {
        using R = TOrganizadorDTO;
        return std::tuple(json::member("id", &R::id), json::member("nome", &R::nome),
                          json::member("cpfCnpj", &R::cpfCnpj), json::member("responsavel", &R::responsavel),
                          json::member("email", &R::email), json::member("fone", &R::fone),
                          json::member("impCabecalho", &R::impCabecalho),
                          json::member("impLogomarca", &R::impLogomarca));
    }
};

// One printed copy of a ficha; admission tickets and boxes have vias of the same shape.
struct TFichaViaDTO {
    std::int64_t id = 0;
    std::int64_t numero = 0;
    QString descricao;
    Currency valor;

    static constexpr auto jsonMembers()
    {
        using R = TFichaViaDTO;
        return std::tuple(json::member("id", &R::id), json::member("numero", &R::numero),
                          json::member("descricao", &R::descricao), json::member("valor", &R::valor));
    }
};
using TIngressoViaDTO = TFichaViaDTO;
using TCamaroteViaDTO = TFichaViaDTO;

struct TFichaDTO {
    std::int64_t id = 0;
    std::int64_t numero = 0;
    QString descricao;
    Currency vlr;
    QString img; // Base64 image
    std::vector<TFichaViaDTO> vias;

    static constexpr auto jsonMembers()
    {
        using R = TFichaDTO;
        return std::tuple(json::member("id", &R::id), json::member("numero", &R::numero),
                          json::member("descricao", &R::descricao), json::member("vlr", &R::vlr),
                          json::member("img", &R::img), json::member("vias", &R::vias));
    }
};

// An admission ticket type of an event; the terminal does not store it.
struct TIngressoDTO {
    std::int64_t id = 0;
    QString descricao;
    QString tipo;
    Currency vlrNormal;
    Currency vlrMeia;
    Currency vlrOutro;
    QString situacao;
    QString dtInicio;
    QString dtFim;
    QString hrInicio;
    QString hrFim;
    bool bilheteria = false;
    std::int32_t qtde = 0;
    std::vector<TIngressoViaDTO> vias;
    bool passaporte = false;

    static constexpr auto jsonMembers()
    {
        using R = TIngressoDTO;
        return std::tuple(json::member("id", &R::id), json::member("descricao", &R::descricao),
                          json::member("tipo", &R::tipo), json::member("vlrNormal", &R::vlrNormal),
                          json::member("vlrMeia", &R::vlrMeia), json::member("vlrOutro", &R::vlrOutro),
                          json::member("situacao", &R::situacao), json::member("dtInicio", &R::dtInicio),
                          json::member("dtFim", &R::dtFim), json::member("hrInicio", &R::hrInicio),
                          json::member("hrFim", &R::hrFim), json::member("bilheteria", &R::bilheteria),
                          json::member("qtde", &R::qtde), json::member("vias", &R::vias),
                          json::member("passaporte", &R::passaporte));
    }
};

struct TCamaroteCompradorDTO {
    QString nome;
    QString cpf;
    QString telefone;
    QString email;

    static constexpr auto jsonMembers()
    {
        using R = TCamaroteCompradorDTO;
        return std::tuple(json::member("nome", &R::nome), json::member("cpf", &R::cpf),
                          json::member("telefone", &R::telefone), json::member("email", &R::email));
    }
};

// A box or reserved area sold at an event; the terminal does not store it.
struct TCamaroteDTO {
    std::int64_t id = 0;
    std::int64_t numero = 0;
    std::int64_t pontoVendaId = 0;
    QString descricao;
    Currency valor;
    QString situacao;
    QString dtHrVenda;
    std::optional<TCamaroteCompradorDTO> comprador = TCamaroteCompradorDTO{};
    std::vector<TCamaroteViaDTO> vias;

    static constexpr auto jsonMembers()
    {
        using R = TCamaroteDTO;
        return std::tuple(json::member("id", &R::id), json::member("numero", &R::numero),
                          json::member("pontoVendaId", &R::pontoVendaId), json::member("descricao", &R::descricao),
                          json::member("valor", &R::valor), json::member("situacao", &R::situacao),
                          json::member("dtHrVenda", &R::dtHrVenda), json::member("comprador", &R::comprador),
                          json::member("vias", &R::vias));
    }
};

// An event as the service lists it. dtInicio/dtFim are "dd/mm/yyyy", hrInicio/hrFim
// "hh:mm:ss", each possibly empty.
struct TEventoDTO {
    std::int64_t id = 0;
    std::optional<TCategoriaDTO> categoria = TCategoriaDTO{};
    std::optional<TOrganizadorDTO> organizador = TOrganizadorDTO{};
    QString nome;
    QString descricao;
    QString dtInicio;
    QString dtFim;
    QString hrInicio;
    QString hrFim;
    QString local;
    QString cep;
    QString endereco;
    QString bairro;
    QString complemento;
    QString cidade;
    QString endnro;
    QString uf;
    QString situacao;
    QString mapa;
    std::vector<TIngressoDTO> ingressos;
    std::vector<TFichaDTO> fichas;
    std::vector<TCamaroteDTO> camarotes;

    static constexpr auto jsonMembers()
    {
        using R = TEventoDTO;
        return std::tuple(json::member("id", &R::id), json::member("categoria", &R::categoria),
                          json::member("organizador", &R::organizador), json::member("nome", &R::nome),
                          json::member("descricao", &R::descricao), json::member("dtInicio", &R::dtInicio),
                          json::member("dtFim", &R::dtFim), json::member("hrInicio", &R::hrInicio),
                          json::member("hrFim", &R::hrFim), json::member("local", &R::local),
                          json::member("cep", &R::cep), json::member("endereco", &R::endereco),
                          json::member("bairro", &R::bairro), json::member("complemento", &R::complemento),
                          json::member("cidade", &R::cidade), json::member("endnro", &R::endnro),
                          json::member("uf", &R::uf), json::member("situacao", &R::situacao),
                          json::member("mapa", &R::mapa), json::member("ingressos", &R::ingressos),
                          json::member("fichas", &R::fichas), json::member("camarotes", &R::camarotes));
    }
};

// One sold ficha, sent by the terminal; dtHr is "dd/mm/yyyy hh:mm:ss".
struct TFichaVendaDTO {
    std::int64_t eventoId = 0;
    std::int64_t fichaId = 0;
    Currency valor;
    QString dtHr;
    QString ean;
    std::int64_t equipamentoId = 0;

    static constexpr auto jsonMembers()
    {
        using R = TFichaVendaDTO;
        return std::tuple(json::member("eventoId", &R::eventoId), json::member("fichaId", &R::fichaId),
                          json::member("valor", &R::valor), json::member("dtHr", &R::dtHr),
                          json::member("ean", &R::ean), json::member("equipamentoId", &R::equipamentoId));
    }
};

// One reprint of a ficha, sent by the terminal; dataHora is "dd/mm/yyyy hh:mm:ss".
struct TFichaReimpressaoDTO {
    std::int64_t fichaId = 0;
    std::int64_t equipamentoId = 0;
    QString dataHora;

    static constexpr auto jsonMembers()
    {
        using R = TFichaReimpressaoDTO;
        return std::tuple(json::member("fichaId", &R::fichaId), json::member("equipamentoId", &R::equipamentoId),
                          json::member("dataHora", &R::dataHora));
    }
};

// One reprint of an admission ticket; dataHora is "dd/mm/yyyy hh:mm:ss".
struct TIngressoReimpressaoDTO {
    std::int64_t ingressoId = 0;
    std::int64_t pontoVendaId = 0;
    QString dataHora;

    static constexpr auto jsonMembers()
    {
        using R = TIngressoReimpressaoDTO;
        return std::tuple(json::member("ingressoId", &R::ingressoId), json::member("pontoVendaId", &R::pontoVendaId),
                          json::member("dataHora", &R::dataHora));
    }
};

// One closed cash register period, sent by the terminal; both times "dd/mm/yyyy hh:mm:ss".
struct TEquipamentoCaixaDTO {
    std::int64_t eventoId = 0;
    std::int64_t equipamentoId = 0;
    QString dtHrAbertura;
    QString dtHrFechamento;

    static constexpr auto jsonMembers()
    {
        using R = TEquipamentoCaixaDTO;
        return std::tuple(json::member("eventoId", &R::eventoId), json::member("equipamentoId", &R::equipamentoId),
                          json::member("dtHrAbertura", &R::dtHrAbertura),
                          json::member("dtHrFechamento", &R::dtHrFechamento));
    }
};

// One movement of a delivered register (the opening float, tipo 1, or a withdrawal, tipo -1;
// the amount as entered, never negative), sent by the terminal apart from its register. The
// register is the one of that equipment opened at dtHrAbertura; both times "dd/mm/yyyy
// hh:mm:ss", dataHora empty for an item older than its time column.
struct TEquipamentoCaixaItemDTO {
    std::int64_t equipamentoId = 0;
    QString dtHrAbertura;
    std::int32_t tipo = 0;
    QString dataHora;
    Currency valor;
    QString descricao;

    static constexpr auto jsonMembers()
    {
        using R = TEquipamentoCaixaItemDTO;
        return std::tuple(json::member("equipamentoId", &R::equipamentoId), json::member("dtHrAbertura", &R::dtHrAbertura),
                          json::member("tipo", &R::tipo), json::member("dataHora", &R::dataHora),
                          json::member("valor", &R::valor), json::member("descricao", &R::descricao));
    }
};

// A terminal as the service knows it; apikey is its 32-character equipment key.
struct TEquipamentoDTO {
    std::int64_t id = 0;
    QString nome;
    QString serial;
    QString apikey;

    static constexpr auto jsonMembers()
    {
        using R = TEquipamentoDTO;
        return std::tuple(json::member("id", &R::id), json::member("nome", &R::nome),
                          json::member("serial", &R::serial), json::member("apikey", &R::apikey));
    }
};

struct TServidorEquipamentoDTO {
    std::int64_t id = 0;
    std::optional<TEquipamentoDTO> equipamento = TEquipamentoDTO{};
    QString descricao;
    bool cortesia = false;

    static constexpr auto jsonMembers()
    {
        using R = TServidorEquipamentoDTO;
        return std::tuple(json::member("id", &R::id), json::member("equipamento", &R::equipamento),
                          json::member("descricao", &R::descricao), json::member("cortesia", &R::cortesia));
    }
};

// A local server as the service knows it.
struct TServidorDTO {
    std::int64_t id = 0;
    QString descricao;
    QString serial;
    QString apikey;
    std::vector<TServidorEquipamentoDTO> equipamentos;

    static constexpr auto jsonMembers()
    {
        using R = TServidorDTO;
        return std::tuple(json::member("id", &R::id), json::member("descricao", &R::descricao),
                          json::member("serial", &R::serial), json::member("apikey", &R::apikey),
                          json::member("equipamentos", &R::equipamentos));
    }
};

// The newest published version of an application: dotted number and installer address.
struct TVersaoDTO {
    QString versao;
    QString link;

    static constexpr auto jsonMembers()
    {
        using R = TVersaoDTO;
        return std::tuple(json::member("versao", &R::versao), json::member("link", &R::link));
    }
};

struct TSituacaoDTO {
    QString descricao;

    static constexpr auto jsonMembers()
    {
        using R = TSituacaoDTO;
        return std::tuple(json::member("descricao", &R::descricao));
    }
};

// The applications the service publishes versions of; the terminal is appTicket.
enum class TQuilAplicacao { appServer = 0, appPDV = 1, appCheckin = 2, appTicket = 3 };

// The name the service knows an application by ("QuilTicket" for appTicket).
QString applicationName(TQuilAplicacao aplicacao);

} // namespace quil

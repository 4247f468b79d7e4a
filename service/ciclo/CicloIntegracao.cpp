#include "service/ciclo/CicloIntegracao.h"

#include "api/ClientePlataforma.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/TDM.h"
#include "erp/Tabelas.h"
#include "erp/TransacaoERP.h"
#include "flows/ChaveNumero.h"
#include "flows/MarcaEnvio.h"
#include "flows/TabelasERP.h"
#include "service/ciclo/TNorvaIntegraCont.h"

#include <chrono>
#include <exception>
#include <functional>
#include <optional>
#include <set>

namespace norva::service {
namespace {

void consultaSerie(db::TTIQuery& q, const std::string& empresa, std::string& serie) {
  q.SQL().Clear();
  q.SQL().Add("SELECT EMP_CONTR_SERIE ");
  q.SQL().Add("FROM EMPRESA");
  if (!base::trim(empresa).empty()) q.SQL().Add("WHERE EMP_PAT = " + base::sqlQuote("_" + empresa));
  q.Open();
  if (!q.Eof()) serie = q.FieldByName("EMP_CONTR_SERIE").AsString();
  q.Close();
}

void renovaCredenciais(api::ClientePlataforma& cliente, const api::EstadoApi& api) {
  const bool tokenValido = cliente.TokenValido();
  // A valid token without an integration key means the key request of the
  // last renewal failed (an outage, an error status, an answer cut short).
  // No batch request goes out without a key, and the token stays valid for
  // a day: the key is asked for again now rather than a day later.
  const bool semChave = base::trim(api.chaveIntegracao).empty() && !base::trim(api.chaveCliente).empty();
  if (tokenValido && !semChave) return;
  if (!tokenValido) erp::GeraLog("Token inválido, gerar novamente.");
  try {
    if (!tokenValido) cliente.GeraToken();
    cliente.ConfirmarCliente();
    cliente.GerarKeyIntegracao();
  } catch (const std::exception& e) {
    erp::GeraLog(std::string("Erro ao gerar token ou confirmar client ou gerar key integração :") + e.what());
  }
}

void poeCondicoes(db::TTIQuery& q, const std::vector<std::string>& condicoes) {
  for (std::size_t i = 0; i < condicoes.size(); ++i) q.SQL().Add((i == 0 ? "WHERE " : "AND ") + condicoes[i]);
}

// The upload selection names the pending rows only, by their key and number:
// their XMLs are read one at a time as each row's turn comes (leXMLPendente).
// Selected with the rows, every pending document would be held at once by
// whatever keeps the selection: the server copies the rest of a held cursor
// at the walk's first commit (on PostgreSQL, a hundred thousand pending
// documents made a temporary file of their XMLs before the second upload),
// and the XML a row's turn reads would be the one of the selection's time.
void abreSelecaoEnvio(db::TTIQuery& q, const std::string& empresa, const std::string& t) {
  q.SQL().Clear();
  q.SQL().Add("SELECT CHAVE, NSU");
  q.SQL().Add("FROM " + erp::tabelas::kNotaXml.nome(empresa));
  poeCondicoes(q, CondicoesEnvio(t));
  q.Open();
}

// How many rows the upload selection holds now, for the walk's observer.
std::int64_t contaSelecaoEnvio(db::TTIDatabase& banco, const std::string& empresa, const std::string& t) {
  db::TTIQuery q;
  q.SetDatabase(&banco);
  q.SQL().Add("SELECT COUNT(*) AS N");
  q.SQL().Add("FROM " + erp::tabelas::kNotaXml.nome(empresa));
  poeCondicoes(q, CondicoesEnvio(t));
  q.Open();
  const std::int64_t n = q.Eof() ? 0 : std::stoll(q.FieldByName("N").AsString());
  q.Close();
  return n;
}

// Tells the observer, if any, of each row the walk is done with, and of the
// walk's end however it ends (an error too: a terminal's line is ended).
class AcompanhaEnvio {
 public:
  AcompanhaEnvio(const ObservadorEnvio& observador, std::string t, std::int64_t total)
      : observador_(observador), t_(std::move(t)), total_(total) {
    avisa(false);
  }
  ~AcompanhaEnvio() {
    try {
      avisa(true);
    } catch (...) {
      // A console that cannot be written to takes nothing from the pass.
    }
  }
  AcompanhaEnvio(const AcompanhaEnvio&) = delete;
  AcompanhaEnvio& operator=(const AcompanhaEnvio&) = delete;

  void linha() {
    ++feitas_;
    avisa(false);
  }

 private:
  void avisa(bool terminou) const {
    if (observador_) observador_(AvancoEnvio{t_, feitas_, total_, terminou});
  }
  const ObservadorEnvio& observador_;
  std::string t_;
  std::int64_t total_;
  std::int64_t feitas_ = 0;
};

// The XML of the row selected as `chave` and `nsu` (NULL when absent), as it
// is now, if the row is still pending as the selection asked; nothing when
// the ERP has since deleted it, sent it another way, settled it or emptied
// its XML. A row changed in another way is uploaded as it is now, never as
// it was when the walk began.
//
// `q` is left open, its value taken out: the caller closes it once the
// document has gone up. Closing sends the release of the statement without
// waiting for its answer (the Firebird client's deferred packets); sent
// before the upload, a link lost right then would be found only at the mark
// of a document the platform had just accepted, and that document would go
// up twice. Sent after it, the loss is met at the mark as it always was.
std::optional<std::string> leXMLPendente(db::TTIQuery& q, const std::string& empresa, const std::string& t,
                                         const std::string& chave, const std::optional<std::string>& nsu) {
  std::vector<std::string> condicoes = CondicoesEnvio(t);
  condicoes.push_back("CHAVE = " + base::sqlQuote(chave));
  condicoes.push_back(nsu ? "NSU = " + base::sqlQuote(*nsu) : std::string("NSU IS NULL"));
  q.SQL().Clear();
  q.SQL().Add("SELECT XML");
  q.SQL().Add("FROM " + erp::tabelas::kNotaXml.nome(empresa));
  poeCondicoes(q, condicoes);
  q.Open();
  std::optional<std::string> xml;
  if (!q.Eof()) {
    xml = q.FieldByName("XML").AsString();
    // The walk's copy is the only one held while the document goes up.
    db::Valor vazio;
    swap(q.FieldByName("XML").valor(), vazio);
  }
  return xml;
}

// The upload walk, the last step of a pass: every document of type code `t`
// never sent, uploaded and marked row by row.
void enviaDocumentos(flows::ContextoFluxo& c, db::TTIQuery& selecao, db::TTIQuery& atualiza,
                     const std::function<bool()>& paradaSolicitada, const ObservadorEnvio& observador,
                     const std::string& t, ResultadoPasso& resultado) {
  const std::string rotulo = flows::RotuloTipo(t);
  abreSelecaoEnvio(selecao, c.empresa, t);
  std::int64_t naoEnviados = 0;
  if (selecao.Eof()) {
    resultado.pendentes = 0;
    return;
  }
  // Counted after the selection opened and found rows: an empty queue, the
  // common case, costs nothing more.
  AcompanhaEnvio acompanha(observador, t, observador ? contaSelecaoEnvio(c.dm.TIDatabase, c.empresa, t) : 0);
  db::TTIQuery leitura;
  leitura.SetDatabase(&c.dm.TIDatabase);
  erp::TransacaoERP transacao(c.dm);
  const std::size_t tamanho = flows::TamanhoProtocolo(c.dm, erp::tabelas::kNotaXml.nome(c.empresa));
  // Keys sent in this walk: a document stored twice (two rows, one CHAVE)
  // comes twice, and its mark already holds both rows; a second upload
  // would orphan the first batch.
  std::set<std::string> enviados;
  // Rows are read one at a time as the server delivers them. A stop request
  // ends the walk after the row in hand, as if there were no more rows: the
  // rest stays pending for the next start, and nothing accepted is left
  // uncommitted for a service manager to kill.
  while (!selecao.Eof() && !paradaSolicitada()) {
    const std::string chave = selecao.FieldByName("CHAVE").AsString();
    const db::TTIField& campoNsu = selecao.FieldByName("NSU");
    const std::optional<std::string> nsu =
        campoNsu.IsNull() ? std::nullopt : std::optional<std::string>(campoNsu.AsString());
    const std::string identificacao = "XML(" + rotulo + ") CHAVE=" + chave;
    if (enviados.count(chave) != 0) {
      erp::GeraLog(identificacao + " repetido na seleção: já enviado neste ciclo");
      acompanha.linha();
      selecao.Next();
      continue;
    }
    const std::optional<std::string> lido = leXMLPendente(leitura, c.empresa, t, chave, nsu);
    if (!lido) {
      // Not pending any more: nothing to send, and nothing left for later.
      erp::GeraLog(identificacao + " não está mais pendente: mudou no ERP depois da seleção");
      acompanha.linha();
      selecao.Next();
      continue;
    }
    const std::string& xml = *lido;
    std::string protocolo = c.cliente.EnviarXMLNotas(xml, chave);
    leitura.Close();  // after the upload (see leXMLPendente)
    if (!base::trim(protocolo).empty()) {
      // An id the column cannot hold would fail the mark on every pass, and
      // the document be uploaded again each time: it is no id.
      if (const std::string problema = flows::ProblemaProtocolo(protocolo, tamanho); !problema.empty()) {
        erp::GeraLog("Protocolo recusado do " + identificacao + ": " + problema);
        protocolo.clear();
      }
    }
    if (!base::trim(protocolo).empty()) {
      enviados.insert(chave);
      flows::GravaMarca(atualiza, MarcaEnviado(c.empresa, t, protocolo, chave), identificacao);
      const std::string k = flows::ChaveNumero(xml, c.serie);
      if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
        transacao.ConfirmaComLogERP(k, "Dominio", "Envio de XML", "Enviado o XML(" + rotulo + "): " + chave,
                                    erp::TStatusLogERP::slSucesso, c.empresa);
        erp::GeraLog("Enviado o XML(" + rotulo + "): CHAVE=" + chave + ", NOTA=" + k);
      }
      // Committed before the pause, not after it: a process killed while
      // it pauses would lose the mark of a document the platform has
      // accepted, and send it again at its next start.
      transacao.Confirma();
      base::pause(kPausaPorLinha);
      ++resultado.contagem.documentosEnviados;
    } else {
      ++naoEnviados;
      // The platform asked to be left alone: the rest waits for a later
      // pass instead of being refused row by row.
      if (c.cliente.EmEspera()) {
        acompanha.linha();
        break;
      }
    }
    acompanha.linha();
    selecao.Next();
  }
  transacao.Confirma();
  // Only a walk that reached the end of the selection knows what is left.
  if (selecao.Eof()) resultado.pendentes = naoEnviados;
}

}  // namespace

std::vector<std::string> MarcaEnviado(const std::string& empresa, const std::string& t, const std::string& protocolo,
                                      const std::string& chave) {
  return {"UPDATE " + erp::tabelas::kNotaXml.nome(empresa) + " SET ",
          "PROTOCOLO_DOMINIO = " + base::sqlQuote(protocolo),
          ",STATUS_DOMINIO = " + base::sqlQuote(flows::kStatusEnviado),
          "WHERE TIPO_EMISSAO = " + base::sqlQuote(t),
          "AND CHAVE = " + base::sqlQuote(chave)};
}

std::vector<std::string> CondicoesEnvio(const std::string& psTipoEmissao) {
  std::vector<std::string> c{"TIPO_EMISSAO = " + base::sqlQuote(psTipoEmissao)};
  // Outgoing NF-e and NFC-e that the ERP settled or is still importing wait.
  if (flows::TipoComReceber(psTipoEmissao)) {
    c.push_back("(BAIXADO <> " + base::sqlQuote(flows::kMarcaERP) + " OR BAIXADO IS NULL)");
    c.push_back("(IMPORTANDO <> " + base::sqlQuote(flows::kMarcaERP) + " OR IMPORTANDO IS NULL)");
  }
  c.push_back("(STATUS_DOMINIO = '' OR STATUS_DOMINIO IS NULL)");
  c.push_back("(PROTOCOLO_DOMINIO = '' OR PROTOCOLO_DOMINIO IS NULL)");
  c.push_back("(XML IS NOT NULL)");
  return c;
}

CicloIntegracao::CicloIntegracao(TNorvaIntegraCont& servico, std::unique_ptr<flows::Fluxos> fluxos)
    : servico_(servico), fluxos_(std::move(fluxos)) {}

void CicloIntegracao::CriaCiclo(const std::string& psTipoEmissao) {
  EstadoProcesso& estado = servico_.estado();
  const std::string t = psTipoEmissao;
  const std::string& empresa = estado.api.empresa;

  std::unique_ptr<erp::TDM> dm;
  std::unique_ptr<db::TTIQuery> selecao;
  std::unique_ptr<db::TTIQuery> atualiza;
  std::string erro;
  bool falhou = false;
  // The line of an error a flow ended its walk on (see ContextoFluxo).
  std::string erroFluxo;
  // Filled as rows are committed, also by a pass an error ends later.
  ResultadoPasso resultado;
  resultado.tipo = t;
  const std::int64_t falhasAutenticacao = estado.api.falhasAutenticacao;

  // Steps that may raise; the clean-up below runs whatever happened here.
  auto trabalho = [&] {
    servico_.Timer1.Enabled = false;
    dm = std::make_unique<erp::TDM>(estado.chaveEpw);
    dm->ConectaBaseERP(estado.ciclo);  // logs its own failure; the first statement then fails the pass

    selecao = std::make_unique<db::TTIQuery>();
    selecao->SetDatabase(&dm->TIDatabase);
    atualiza = std::make_unique<db::TTIQuery>();
    atualiza->SetDatabase(&dm->TIDatabase);

    if (estado.serie.empty()) consultaSerie(*selecao, empresa, estado.serie);

    api::ClientePlataforma cliente(estado.api, dm.get(), estado.cliente);
    renovaCredenciais(cliente, estado.api);

    flows::ContextoFluxo contexto{*dm, cliente, empresa, estado.serie, servico_.ParadaSolicitada,
                                  &resultado.contagem, &erroFluxo, &resultado.vereditos};
    // The steps in the order the one description of a pass gives them, the
    // list `once --dry-run` tells too.
    for (const flows::Etapa etapa : flows::EtapasDoPasso(t)) {
      switch (etapa) {
        case flows::Etapa::ConfirmaDocumentos: fluxos_->ConsultaXMLNotasEnviadas(contexto, t); break;
        case flows::Etapa::ConfirmaReceber: fluxos_->ConsultaXMLReceberEnviados(contexto, t); break;
        case flows::Etapa::EnviaReceber: fluxos_->EnviarXMLReceber(contexto, t); break;
        case flows::Etapa::ConfirmaPagar: fluxos_->ConsultaXMLPagarEnviados(contexto, t); break;
        case flows::Etapa::EnviaPagar: fluxos_->EnviarXMLPagar(contexto, t); break;
        case flows::Etapa::EnviaDocumentos:
          enviaDocumentos(contexto, *selecao, *atualiza, servico_.ParadaSolicitada, observador_, t, resultado);
          break;
      }
    }
  };

  try {
    trabalho();
  } catch (const std::exception& e) {
    falhou = true;
    erro = e.what();
  } catch (...) {
    falhou = true;
    erro = "erro desconhecido";
  }

  // Clean-up, always and in this order.
  selecao.reset();
  atualiza.reset();
  servico_.Timer1.Enabled = true;
  if (dm) {
    try {
      dm->TIDatabase.SetConnected(false);  // discards what was not committed
    } catch (const std::exception& e) {
      if (!falhou) {
        falhou = true;
        erro = e.what();
      }
    }
    erp::GeraLog("Desconectou o Banco ciclo: " + std::to_string(estado.ciclo));
    dm.reset();
  }
  if (falhou) {
    erp::GeraLog("erro ao criar ciclo: " + erro);
    ++estado.passesFalhos;
    resultado.falhou = true;
    resultado.erro = "erro ao criar ciclo: " + erro;
    resultado.pendentes.reset();
  } else if (!erroFluxo.empty()) {
    // A flow ended its walk on an error and left the rest of it for later:
    // the pass went on, but it did not do its work, and monitoring must say
    // so. Its line is in the log already.
    ++estado.passesFalhos;
    resultado.falhou = true;
    resultado.erro = erroFluxo;
  }
  if (estado.api.falhasAutenticacao != falhasAutenticacao) {
    resultado.falhaAutenticacao = estado.api.ultimaFalhaAutenticacao;
  }
  registraPasso(estado.monitoramento, std::move(resultado));
}

}  // namespace norva::service

#include "flows/Confirmacao.h"

#include <chrono>
#include <functional>
#include <optional>
#include <set>

#include "api/ClientePlataforma.h"
#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/TDM.h"
#include "erp/TransacaoERP.h"
#include "flows/ChaveNumero.h"
#include "flows/ComandosFluxos.h"
#include "flows/DefineSQL.h"
#include "flows/Erros.h"
#include "flows/RespostaLote.h"
#include "flows/TabelasERP.h"

namespace norva::flows {
namespace {

constexpr std::chrono::milliseconds kPausaPorLinha{500};
constexpr std::size_t kTamanhoMensagemERP = 250;

// A log text of one row: the key of its LOG_INTEGRACAO row, its event, the
// message of that row and the operation log's line.
struct TextoLog {
  std::string chave, evento, mensagem, linhaArquivo;
};

// What tells the three flows apart, for the row the selection stands on.
struct MembroFamilia {
  // The counters of this family's verdicts: documents, or the settlements of
  // receivables and payables.
  std::int64_t ContagemFluxo::*confirmados = &ContagemFluxo::documentosConfirmados;
  std::int64_t ContagemFluxo::*rejeitados = &ContagemFluxo::documentosRejeitados;
  Linhas selecao;
  // The row's key (a document's CHAVE, a title's number) and how the log
  // lines of this flow name the row.
  std::function<std::string(const db::TTIQuery&)> chave;
  std::function<std::string(const db::TTIQuery&)> identificacao;
  std::function<std::string(const db::TTIQuery&)> protocolo;
  std::function<Linhas(const std::string& status, const db::TTIQuery&)> atualiza;
  std::function<TextoLog(const std::string& r, const db::TTIQuery&)> rejeicao;
  std::function<TextoLog(const db::TTIQuery&)> sucesso;
};

std::string campo(const db::TTIQuery& q, const char* nome) { return q.FieldByName(nome).AsString(); }

void consultaEnviados(ContextoFluxo& c, const MembroFamilia& m) {
  // Before the queries, so that it goes after them: a roll-back would cut
  // short a selection still being read.
  erp::TransacaoERP transacao(c.dm);
  db::TTIQuery selecao;
  selecao.SetDatabase(&c.dm.TIDatabase);
  db::TTIQuery atualiza;
  atualiza.SetDatabase(&c.dm.TIDatabase);

  DefineSQL(selecao, m.selecao);
  selecao.Open();
  if (selecao.Eof()) return;

  // A key the walk has asked about already: a document stored twice, or a
  // title reached through both of its rows. The first row's update wrote
  // them all.
  std::set<std::string> consultados;
  // A stop request ends the walk after the row in hand; the rest is asked
  // about in the next start.
  while (!selecao.Eof() && !(c.paradaSolicitada && c.paradaSolicitada())) {
    if (!consultados.insert(m.chave(selecao)).second) {
      erp::GeraLog(m.identificacao(selecao) + " repetido na seleção: já consultado neste ciclo");
      selecao.Next();
      continue;
    }
    const std::string resposta = c.cliente.ConsultaXML(m.protocolo(selecao));
    // The platform asked to be left alone: the rest is asked about later.
    if (base::trim(resposta).empty() && c.cliente.EmEspera()) break;
    // No answer (no credentials, or an error status, logged by the client):
    // the row stays "I" and is asked about again next time.
    if (base::trim(resposta).empty()) {
      selecao.Next();
      continue;
    }
    std::optional<StatusLote> status;
    try {
      status = LeStatusLote(resposta);
    } catch (const ErroFluxo& e) {
      // An answer that gives no verdict (a gateway's own answer, a batch not
      // expanded yet) is no answer either: ending the flow on it would stop
      // every later row and the pass's uploads, pass after pass.
      erp::GeraLog("Recebimento do " + m.identificacao(selecao) + " pendente, resposta sem status: " + e.what());
      selecao.Next();
      continue;
    }
    if (status->emProcessamento()) {
      // The platform has not finished with the file: no verdict yet.
      erp::GeraLog("Recebimento do " + m.identificacao(selecao) + " pendente, lote em processamento");
      selecao.Next();
      continue;
    }
    std::string s = kStatusConfirmado;
    if (!status->confirmado()) {
      if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
        const TextoLog t = m.rejeicao(status->texto(), selecao);
        transacao.ConfirmaComLogERP(t.chave, "Dominio", t.evento,
                                    base::trim(base::utf16Left(t.mensagem, kTamanhoMensagemERP)),
                                    erp::TStatusLogERP::slErro, c.empresa);
        erp::GeraLog(t.linhaArquivo);
      }
      s = kStatusRejeitado;
    }
    DefineSQL(atualiza, m.atualiza(s, selecao));
    atualiza.ExecSQL();
    if (s != kStatusRejeitado && c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
      const TextoLog t = m.sucesso(selecao);
      transacao.ConfirmaComLogERP(t.chave, "Dominio", t.evento, t.mensagem, erp::TStatusLogERP::slSucesso, c.empresa);
      erp::GeraLog(t.linhaArquivo);
    }
    // Committed before the pause, not after it: a process killed while it
    // pauses would lose the verdict, and the next start would ask again and
    // log it a second time (a rejection's log row is already committed).
    transacao.Confirma();
    base::pause(kPausaPorLinha);
    if (c.contagem) ++(c.contagem->*(s == kStatusRejeitado ? m.rejeitados : m.confirmados));
    if (c.vereditos) {
      const bool rejeitado = s == kStatusRejeitado;
      c.vereditos->push_back({m.chave(selecao), rejeitado, rejeitado ? status->texto() : std::string()});
    }
    selecao.Next();
  }
  transacao.Confirma();
}

}  // namespace

void ConsultaXMLNotasEnviadas(ContextoFluxo& c, const std::string& t) {
  const std::string L = RotuloTipo(t);
  MembroFamilia m;
  m.selecao = SelecaoNotasEnviadas(c.empresa, t);
  m.chave = [](const db::TTIQuery& q) { return campo(q, "CHAVE"); };
  m.identificacao = [&](const db::TTIQuery& q) { return "XML(" + L + ") CHAVE=" + campo(q, "CHAVE"); };
  m.protocolo = [](const db::TTIQuery& q) { return campo(q, "PROTOCOLO_DOMINIO"); };
  m.atualiza = [&](const std::string& s, const db::TTIQuery& q) {
    return AtualizaStatusNota(c.empresa, t, s, campo(q, "CHAVE"));
  };
  m.rejeicao = [&](const std::string& r, const db::TTIQuery& q) {
    const std::string msg = "Recebimento do XML(" + L + ") CHAVE:" + campo(q, "CHAVE") + " rejeitado: " + r;
    return TextoLog{campo(q, "NSU"), "Confirmacao de recebimento do XML (NOTAS)", msg, msg};
  };
  m.sucesso = [&](const db::TTIQuery& q) {
    const std::string msg = "Confirmado o recebimento do XML(" + L + ") - CHAVE: " + campo(q, "CHAVE");
    return TextoLog{ChaveNumero(campo(q, "XML"), c.serie), "Confirmacao de recebimento do XML (" + L + ")", msg, msg};
  };
  consultaEnviados(c, m);
}

void ConsultaXMLReceberEnviados(ContextoFluxo& c, const std::string& t) {
  MembroFamilia m;
  m.confirmados = &ContagemFluxo::baixasConfirmadas;
  m.rejeitados = &ContagemFluxo::baixasRejeitadas;
  m.selecao = SelecaoReceberEnviados(c.empresa, t);
  m.chave = [](const db::TTIQuery& q) { return campo(q, "NUMERO"); };
  m.identificacao = [](const db::TTIQuery& q) { return "XML (RECEBER) NUMERO=" + campo(q, "NUMERO"); };
  m.protocolo = [](const db::TTIQuery& q) { return campo(q, "PROTOCOLO_DOMINIO"); };
  m.atualiza = [&](const std::string& s, const db::TTIQuery& q) {
    return AtualizaStatusReceber(c.empresa, s, campo(q, "NUMERO"));
  };
  m.rejeicao = [](const std::string& r, const db::TTIQuery& q) {
    return TextoLog{campo(q, "NUMERO"), "Confirmacao de recebimento do XML",
                    "Recebimento do XML (RECEBER) rejeitado: " + r, "Recebimento do XML rejeitado: " + r};
  };
  m.sucesso = [](const db::TTIQuery& q) {
    const std::string n = campo(q, "NUMERO");
    return TextoLog{n, "Confirmacao de recebimento do XML", "Confirmado o recebimento do XML (RECEBER) NUMERO: " + n,
                    "Confirmado o recebimento do XML (RECEBER): " + n};
  };
  consultaEnviados(c, m);
}

void ConsultaXMLPagarEnviados(ContextoFluxo& c, const std::string& t) {
  const std::string L = RotuloTipo(t);
  MembroFamilia m;
  m.confirmados = &ContagemFluxo::baixasConfirmadas;
  m.rejeitados = &ContagemFluxo::baixasRejeitadas;
  m.selecao = SelecaoPagarEnviados(c.empresa, t);
  m.chave = [](const db::TTIQuery& q) { return campo(q, "NUM_AP"); };
  m.identificacao = [&](const db::TTIQuery& q) { return "XML (APAGAR " + L + ") NUMERO=" + campo(q, "NUM_AP"); };
  m.protocolo = [](const db::TTIQuery& q) { return campo(q, "PROTOCOLO_DOMINIO"); };
  m.atualiza = [&](const std::string& s, const db::TTIQuery& q) {
    return AtualizaStatusPagar(c.empresa, s, campo(q, "NUM_AP"));
  };
  m.rejeicao = [&](const std::string& r, const db::TTIQuery& q) {
    const std::string ap = campo(q, "NUM_AP");
    const std::string msg = "Recebimento do XML(APAGAR " + L + ") AP: " + ap + " rejeitado: " + r;
    return TextoLog{ap, "Confirmacao de recebimento do XML(APAGAR)", msg, msg};
  };
  m.sucesso = [&](const db::TTIQuery& q) {
    const std::string ap = campo(q, "NUM_AP");
    return TextoLog{ap, "Confirmacao de recebimento do XML (APAGAR)",
                    "Confirmado o recebimento do XML (APAGAR) NUMERO: " + ap,
                    "Confirmado o recebimento do XML (PAGAR " + L + "): " + ap};
  };
  consultaEnviados(c, m);
}

}  // namespace norva::flows

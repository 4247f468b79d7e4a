#include "flows/EnvioBaixas.h"

#include <chrono>
#include <functional>
#include <set>

#include "api/ArquivoEnvio.h"
#include "api/ClientePlataforma.h"
#include "api/Erros.h"
#include "api/Respostas.h"
#include "base/Runtime.h"
#include "base/TextHelpers.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/TDM.h"
#include "erp/TransacaoERP.h"
#include "flows/Baixas.h"
#include "flows/ComandosFluxos.h"
#include "flows/DefineSQL.h"
#include "flows/MarcaEnvio.h"
#include "flows/TabelasERP.h"

namespace norva::flows {
namespace {

constexpr std::chrono::milliseconds kPausaPorLinha{500};

// The log texts of one flow; N is the row's number, F its file's base name.
struct TextosEnvio {
  std::string identificacao;  // + N: how the lines of the walk name a row
  std::string evento;
  std::string erroHttp;  // + the status line and the platform's reason, in both logs
  std::function<std::string(const std::string& F, const std::string& X)> erroSemIdERP;
  std::function<std::string(const std::string& F, const std::string& X)> erroSemIdArquivo;
  std::string sucesso;  // + N, in both logs
};

struct MembroEnvio {
  TipoBaixa tipo;
  std::string tabela;  // of the update, with the company code
  Linhas selecao;
  std::function<Linhas(const std::string& protocolo, const std::string& n)> marca;
  TextosEnvio textos;
};

void registra(ContextoFluxo& c, erp::TransacaoERP& transacao, const std::string& chave, const std::string& evento,
              const std::string& mensagem, const std::string& linhaArquivo, erp::TStatusLogERP status) {
  transacao.ConfirmaComLogERP(chave, "Dominio", evento, mensagem, status, c.empresa);
  erp::GeraLog(linhaArquivo);
}

// An error status that refuses the exchange itself rather than the one
// document sent: the credentials (401, 403), the rate (429), the platform
// (5xx). Every row after it would meet it too.
bool recusaATroca(int status) { return status == 401 || status == 403 || status == 429 || status >= 500; }

void enviaBaixas(ContextoFluxo& c, const std::string& t, const MembroEnvio& m) {
  // Before the queries, so that it goes after them: a roll-back would cut
  // short a selection still being read.
  erp::TransacaoERP transacao(c.dm);
  db::TTIQuery selecao;
  selecao.SetDatabase(&c.dm.TIDatabase);
  db::TTIQuery atualiza;
  atualiza.SetDatabase(&c.dm.TIDatabase);

  // Read once per run, also when nothing is selected.
  const std::string cnpj = CnpjEmpresa(selecao, c.empresa);

  DefineSQL(selecao, m.selecao);
  selecao.Open();
  if (selecao.Eof()) return;

  const std::size_t tamanho = TamanhoProtocolo(c.dm, m.tabela);
  // Titles sent in this walk: one reached through a document stored twice
  // comes twice, and a second upload would orphan the first batch.
  std::set<std::string> enviados;
  while (!selecao.Eof() && !(c.paradaSolicitada && c.paradaSolicitada())) {
    const std::string n = selecao.FieldByName("NUMERO").AsString();
    const std::string identificacao = m.textos.identificacao + n;
    if (enviados.count(n) != 0) {
      erp::GeraLog(identificacao + " repetido na seleção: já enviado neste ciclo");
      selecao.Next();
      continue;
    }
    const ParcelaBaixa parcela = ParcelaDaSelecao(selecao, m.tipo);
    if (const std::string aviso = AvisoControles(parcela, m.tipo); !aviso.empty()) erp::GeraLog(aviso);
    const std::string documento = Baixas(cnpj, m.tipo, t, parcela);
    const std::string f = api::nomeBaseArquivo(n);
    std::string id;  // the batch id the row is marked with; empty: not sent
    bool recusada = false;
    bool encerra = false;
    {
      // The file lives while its row is handled: it is deleted on every way
      // out of this block, an error included.
      const api::ArquivoEnvio arquivo(documento, n);
      std::string resposta;
      try {
        resposta = c.cliente.EnviaLote(arquivo);
      } catch (const api::ErroEspera& e) {
        // The platform asked to be left alone: no row's error, one file line.
        if (e.registrar()) erp::GeraLog(m.textos.erroHttp + e.what());
        return;
      } catch (const api::ErroHttp& e) {
        const std::string erro = std::string(e.what()) + (e.motivo().empty() ? "" : " - " + e.motivo());
        if (recusaATroca(e.status())) {
          // The platform refused the exchange (expired token, rate, outage):
          // the rest waits for the next pass, and the pass goes on with its
          // uploads, counted as failed.
          const std::string msg = m.textos.erroHttp + erro;
          if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
            registra(c, transacao, n, m.textos.evento, msg, msg, erp::TStatusLogERP::slErro);
          }
          if (c.erroFluxo && c.erroFluxo->empty()) *c.erroFluxo = msg;
          encerra = true;
        } else {
          // The platform refused this one document (a title it cannot
          // read, a control character in it): the rows after it are sent.
          if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
            const std::string msg = m.textos.erroHttp + "NUMERO=" + n + " - " + erro;
            registra(c, transacao, n, m.textos.evento, msg, msg, erp::TStatusLogERP::slErro);
          }
          recusada = true;
        }
      }
      if (!encerra && !recusada) {
        const api::RespostaEnvio r = api::leRespostaEnvio(resposta);
        if (!r.aceita()) {
          // An answer without an id is an error even when it gives no
          // reason: the row was not sent, and its success lines would say
          // it was.
          if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
            registra(c, transacao, n, m.textos.evento, m.textos.erroSemIdERP(f, r.mensagem),
                     m.textos.erroSemIdArquivo(f, r.mensagem), erp::TStatusLogERP::slErro);
          }
        } else if (const std::string problema = ProblemaProtocolo(r.id, tamanho); !problema.empty()) {
          // An id the column cannot hold would fail the mark on every
          // pass, and the title be sent again each time: it is no id.
          erp::GeraLog("Protocolo recusado do " + identificacao + ": " + problema);
        } else {
          id = r.id;
        }
      }
    }
    if (encerra) break;
    if (recusada) {
      selecao.Next();
      continue;
    }
    if (!id.empty()) {
      enviados.insert(n);
      GravaMarca(atualiza, m.marca(id, n), identificacao);
      // Committed before the pause, not after it: a process killed while it
      // pauses would lose the mark of a settlement the platform has
      // accepted, and send it again at its next start.
      transacao.Confirma();
      base::pause(kPausaPorLinha);
      if (c.contagem) ++c.contagem->baixasEnviadas;
      if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
        const std::string msg = m.textos.sucesso + n;
        erp::GeraLog(msg);
        transacao.ConfirmaComLogERP(n, "Dominio", m.textos.evento, msg, erp::TStatusLogERP::slSucesso, c.empresa);
        // The log's writer keeps its own errors, a lost link's too.
        // Committing again finds out whether the link still holds before
        // the next row is uploaded: a row uploaded on a link that can no
        // longer mark it would be uploaded again by the next pass.
        transacao.Confirma();
      }
    } else {
      transacao.Confirma();
      base::pause(kPausaPorLinha);
    }
    selecao.Next();
  }
  transacao.Confirma();
}

}  // namespace

std::string CnpjEmpresa(db::TTIQuery& q, const std::string& empresa) {
  DefineSQL(q, SelecaoCnpjEmpresa(empresa));
  q.Open();
  std::string cnpj;
  if (!q.Eof()) cnpj = q.FieldByName("EMP_CNPJ").AsString();
  q.Close();
  return base::LimpaCpfCnpj(cnpj);
}

ParcelaBaixa ParcelaDaSelecao(const db::TTIQuery& q, TipoBaixa tipo) {
  ParcelaBaixa p;
  p.serie = q.FieldByName("SERIE").AsString();
  p.numero = q.FieldByName("FATURA").AsString();
  p.vencimento = q.FieldByName("DT_VENCTO").AsDateTime();
  p.pagamento = q.FieldByName("DT_PAGTO").AsDateTime();
  p.valor = q.FieldByName("VALOR").AsFloat();
  p.juros = q.FieldByName("JUROS").AsFloat();
  p.desconto = q.FieldByName("DESCONTO").AsFloat();
  p.cnpjParceiro = q.FieldByName("CNPJ").AsString();
  p.titulo = q.FieldByName(tipo == TipoBaixa::Pagar ? "DUPLI" : "NUMERO").AsString();
  return p;
}

void EnviarXMLReceber(ContextoFluxo& c, const std::string& t) {
  MembroEnvio m{TipoBaixa::Receber, kTitulosReceber.tabela->nome(c.empresa), SelecaoEnvioReceber(c.empresa, t),
                [&](const std::string& b, const std::string& n) { return MarcaReceberEnviado(c.empresa, b, n); },
                {}};
  m.textos.identificacao = "XML (RECEBER) NUMERO=";
  m.textos.evento = "Envio de XML (RECEBER)";
  m.textos.erroHttp = "Erro ao Enviar XML (RECEBER): ";
  m.textos.erroSemIdERP = [](const std::string& f, const std::string& x) {
    return "Erro ao enviar XML (RECEBER): " + f + " - Erro: " + x;
  };
  m.textos.erroSemIdArquivo = m.textos.erroSemIdERP;
  m.textos.sucesso = "Enviado o XML (RECEBER): NUMERO=";
  enviaBaixas(c, t, m);
}

void EnviarXMLPagar(ContextoFluxo& c, const std::string& t) {
  const std::string L = RotuloTipo(t);
  MembroEnvio m{TipoBaixa::Pagar, kTitulosPagar.tabela->nome(c.empresa), SelecaoEnvioPagar(c.empresa, t),
                [&](const std::string& b, const std::string& n) { return MarcaPagarEnviado(c.empresa, b, n); },
                {}};
  m.textos.identificacao = "XML (APAGAR " + L + ") NUMERO=";
  m.textos.evento = "Envio de XML (APAGAR " + L + ")";
  m.textos.erroHttp = "Erro ao Enviar XML (APAGAR " + L + "): ";
  m.textos.erroSemIdERP = [](const std::string& f, const std::string& x) {
    return "Erro ao enviar XML (APAGAR): " + f + " - Erro: " + x;
  };
  m.textos.erroSemIdArquivo = [L](const std::string& f, const std::string& x) {
    return "Erro ao enviar XML (APAGAR " + L + "): " + f + " - Erro: " + x;
  };
  m.textos.sucesso = "Enviado o XML (APAGAR): NUMERO=";
  enviaBaixas(c, t, m);
}

}  // namespace norva::flows

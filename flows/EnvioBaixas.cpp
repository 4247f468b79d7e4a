#include "flows/EnvioBaixas.h"

#include <chrono>
#include <functional>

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
#include "flows/Baixas.h"
#include "flows/ComandosFluxos.h"
#include "flows/DefineSQL.h"
#include "flows/TabelasERP.h"

namespace norva::flows {
namespace {

constexpr std::chrono::milliseconds kPausaPorLinha{500};

// The log texts of one flow; N is the row's number, F its file's base name.
struct TextosEnvio {
  std::string evento;
  std::string erroHttp;  // + the status line, in both logs
  std::function<std::string(const std::string& F, const std::string& X)> erroSemIdERP;
  std::function<std::string(const std::string& F, const std::string& X)> erroSemIdArquivo;
  std::string sucesso;  // + N, in both logs
};

struct MembroEnvio {
  TipoBaixa tipo;
  Linhas selecao;
  std::function<Linhas(const std::string& protocolo, const std::string& n)> marca;
  TextosEnvio textos;
};

void registra(ContextoFluxo& c, const std::string& chave, const std::string& evento, const std::string& mensagem,
              const std::string& linhaArquivo, erp::TStatusLogERP status) {
  c.dm.GeraLogERP(chave, "Dominio", evento, mensagem, status, c.empresa);
  erp::GeraLog(linhaArquivo);
}

void enviaBaixas(ContextoFluxo& c, const std::string& t, const MembroEnvio& m) {
  db::TTIQuery selecao;
  selecao.SetDatabase(&c.dm.TIDatabase);
  db::TTIQuery atualiza;
  atualiza.SetDatabase(&c.dm.TIDatabase);

  // Read once per run, also when nothing is selected.
  const std::string cnpj = CnpjEmpresa(selecao, c.empresa);

  DefineSQL(selecao, m.selecao);
  selecao.Open();
  if (selecao.Eof()) return;

  while (!selecao.Eof() && !(c.paradaSolicitada && c.paradaSolicitada())) {
    const std::string n = selecao.FieldByName("NUMERO").AsString();
    const ParcelaBaixa parcela = ParcelaDaSelecao(selecao, m.tipo);
    if (const std::string aviso = AvisoControles(parcela, m.tipo); !aviso.empty()) erp::GeraLog(aviso);
    const std::string documento = Baixas(cnpj, m.tipo, t, parcela);
    const std::string f = api::nomeBaseArquivo(n);
    bool semId = false;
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
        // The platform refused the exchange (expired token, outage): the rest
        // waits for the next pass, and the pass goes on with its uploads.
        if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
          const std::string msg = m.textos.erroHttp + e.what();
          registra(c, n, m.textos.evento, msg, msg, erp::TStatusLogERP::slErro);
        }
        return;
      }
      const api::RespostaEnvio r = api::leRespostaEnvio(resposta);
      // An answer without an id is an error even when it gives no reason: the
      // row was not sent, and its success lines would say it was.
      semId = !r.aceita();
      if (semId) {
        if (c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
          registra(c, n, m.textos.evento, m.textos.erroSemIdERP(f, r.mensagem), m.textos.erroSemIdArquivo(f, r.mensagem),
                   erp::TStatusLogERP::slErro);
        }
      } else {
        DefineSQL(atualiza, m.marca(r.id, n));
        atualiza.ExecSQL();
      }
    }
    // Committed before the pause, not after it: a process killed while it
    // pauses would lose the mark of a settlement the platform has accepted,
    // and send it again at its next start.
    c.dm.TIDatabase.CommitRetaining();
    base::pause(kPausaPorLinha);
    if (!semId && c.contagem) ++c.contagem->baixasEnviadas;
    if (!semId && c.dm.ExisteTabelaERP("LOG_INTEGRACAO")) {
      const std::string msg = m.textos.sucesso + n;
      erp::GeraLog(msg);
      c.dm.GeraLogERP(n, "Dominio", m.textos.evento, msg, erp::TStatusLogERP::slSucesso, c.empresa);
      // The log's writer keeps its own errors, a lost link's too. Committing
      // again finds out whether the link still holds before the next row is
      // uploaded: a row uploaded on a link that can no longer mark it would
      // be uploaded again by the next pass.
      c.dm.TIDatabase.CommitRetaining();
    }
    selecao.Next();
  }
  c.dm.TIDatabase.CommitRetaining();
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
  MembroEnvio m{TipoBaixa::Receber, SelecaoEnvioReceber(c.empresa, t),
                [&](const std::string& b, const std::string& n) { return MarcaReceberEnviado(c.empresa, b, n); },
                {}};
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
  MembroEnvio m{TipoBaixa::Pagar, SelecaoEnvioPagar(c.empresa, t),
                [&](const std::string& b, const std::string& n) { return MarcaPagarEnviado(c.empresa, b, n); },
                {}};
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

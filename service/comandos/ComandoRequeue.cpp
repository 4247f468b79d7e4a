#include "service/comandos/ComandoRequeue.h"

#include <exception>
#include <istream>
#include <optional>
#include <ostream>

#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/SqlERP.h"
#include "erp/TDM.h"
#include "erp/Tabelas.h"
#include "flows/TabelasERP.h"
#include "service/comandos/ConexaoSuporte.h"
#include "service/Mensagens.h"
#include "service/ciclo/TravaPasta.h"

namespace norva::service {
namespace {

constexpr const char* kUsoRequeue =
    "usage: norva-integra requeue (--chave KEY --tipo T | --receber NUMERO | --pagar NUM_AP | --rejected --tipo T)\n"
    "                             [--yes] [--home DIR]\n";

struct Pedido {
  std::optional<std::string> chave, tipo, receber, pagar;
  bool rejeitados = false;
  bool sim = false;
};

// One row to put back: the table, how the update finds it, and what the logs say.
struct Alvo {
  std::string tabela;
  std::string condicao;  // the row's key
  std::string estado;    // the state it was seen in, which the update asks again
  std::string colunas;   // the SET part
  std::string chaveLog;
  std::string descricao;
  bool enviado = false;  // in "I" rather than "E"
};

// The type codes as the usage names them: "0, 1, 2 or 3".
std::string codigosTipo() {
  const auto tipos = flows::TiposDocumento();
  std::string r;
  for (std::size_t i = 0; i < tipos.size(); ++i) {
    r += (i == 0 ? "" : i + 1 == tipos.size() ? " or " : ", ") + std::string(tipos[i].codigo);
  }
  return r;
}

std::optional<Pedido> interpreta(const std::vector<std::string>& args, std::ostream& err) {
  Pedido p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto valor = [&]() -> std::optional<std::string> {
      if (i + 1 >= args.size() || args[i + 1].empty()) {
        err << kPrefixoMensagem << "requeue: " << a << " needs a value\n" << kUsoRequeue;
        return std::nullopt;
      }
      return args[++i];
    };
    std::optional<std::string>* destino = nullptr;
    if (a == "--chave") destino = &p.chave;
    else if (a == "--tipo") destino = &p.tipo;
    else if (a == "--receber") destino = &p.receber;
    else if (a == "--pagar") destino = &p.pagar;
    if (destino) {
      *destino = valor();
      if (!*destino) return std::nullopt;
    } else if (a == "--rejected") {
      p.rejeitados = true;
    } else if (a == "--yes") {
      p.sim = true;
    } else {
      err << kPrefixoMensagem << "requeue: unknown argument " << a << "\n" << kUsoRequeue;
      return std::nullopt;
    }
  }
  const int formas = (p.chave ? 1 : 0) + (p.receber ? 1 : 0) + (p.pagar ? 1 : 0) + (p.rejeitados ? 1 : 0);
  const bool tipoPedido = p.chave || p.rejeitados;
  if (formas != 1 || tipoPedido != p.tipo.has_value()) {
    err << kPrefixoMensagem << "requeue: say which rows, one way\n" << kUsoRequeue;
    return std::nullopt;
  }
  if (p.tipo && !flows::TipoDoCodigo(*p.tipo)) {
    err << kPrefixoMensagem << "requeue: --tipo must be " << codigosTipo() << ", not '" << *p.tipo << "'\n";
    return std::nullopt;
  }
  return p;
}

std::string q(const std::string& v) { return base::sqlQuote(v); }
const std::string kRejeitado = "STATUS_DOMINIO = " + q(flows::kStatusRejeitado);
// By key a row in "I" is taken too: its batch may be one the platform no
// longer knows (the status query answers 404), which no pass ever settles.
const std::string kRejeitadoOuEnviado =
    "(" + kRejeitado + " OR STATUS_DOMINIO = " + q(flows::kStatusEnviado) + ")";

// The state a row was seen in, as the update asks it again: a row in "I"
// also by the batch shown, so that one sent anew meanwhile is not touched.
std::string estadoVisto(const db::TTIQuery& s) {
  if (s.FieldByName("STATUS_DOMINIO").AsString() != flows::kStatusEnviado) return kRejeitado;
  const std::string lote = s.FieldByName("PROTOCOLO_DOMINIO").AsString();
  return "STATUS_DOMINIO = " + q(flows::kStatusEnviado) + " AND " +
         (lote.empty() ? std::string("(PROTOCOLO_DOMINIO = '' OR PROTOCOLO_DOMINIO IS NULL)")
                       : "PROTOCOLO_DOMINIO = " + q(lote));
}

// The rows the request names: in "E", or by key in "E" or "I".
std::vector<Alvo> alvos(erp::TDM& dm, const std::string& E, const Pedido& p) {
  db::TTIQuery s;
  s.SetDatabase(&dm.TIDatabase);
  std::vector<Alvo> r;
  auto colunasExistem = [&](const std::string& tabela) {
    return dm.ExisteTabelaERP(tabela) && dm.ExisteCampoERP(tabela, "STATUS_DOMINIO");
  };
  if (p.chave || p.rejeitados) {
    const std::string tabela = erp::tabelas::kNotaXml.nome(E);
    if (!colunasExistem(tabela)) return r;
    s.SQL().Add("SELECT CHAVE, TIPO_EMISSAO, STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM " + tabela);
    s.SQL().Add("WHERE TIPO_EMISSAO = " + q(*p.tipo) + " AND " + (p.chave ? kRejeitadoOuEnviado : kRejeitado));
    if (p.chave) s.SQL().Add("AND CHAVE = " + q(*p.chave));
    s.Open();
    while (!s.Eof()) {
      const std::string chave = s.FieldByName("CHAVE").AsString();
      r.push_back({tabela, "TIPO_EMISSAO = " + q(*p.tipo) + " AND CHAVE = " + q(chave), estadoVisto(s),
                   "STATUS_DOMINIO = NULL, PROTOCOLO_DOMINIO = NULL", chave,
                   "document " + chave + " (type " + *p.tipo + ", batch " + s.FieldByName("PROTOCOLO_DOMINIO").AsString() +
                       ")",
                   s.FieldByName("STATUS_DOMINIO").AsString() == flows::kStatusEnviado});
      s.Next();
    }
    return r;
  }
  const bool receber = p.receber.has_value();
  const std::string tabela = (receber ? flows::kTitulosReceber : flows::kTitulosPagar).tabela->nome(E);
  const std::string coluna = receber ? "NUMERO" : "NUM_AP";
  const std::string numero = receber ? *p.receber : *p.pagar;
  if (!colunasExistem(tabela)) return r;
  s.SQL().Add("SELECT " + coluna + ", STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM " + tabela);
  s.SQL().Add("WHERE " + coluna + " = " + q(numero) + " AND " + kRejeitadoOuEnviado);
  s.Open();
  if (!s.Eof()) {
    r.push_back({tabela, coluna + " = " + q(numero), estadoVisto(s), "STATUS_DOMINIO = NULL", numero,
                 std::string(receber ? "receivable " : "payable ") + numero + " (batch " +
                     s.FieldByName("PROTOCOLO_DOMINIO").AsString() + ")",
                 s.FieldByName("STATUS_DOMINIO").AsString() == flows::kStatusEnviado});
  }
  return r;
}

// What the logs say of a row put back.
std::string textoLog(const Alvo& a) {
  return a.enviado ? "Lote sem confirmacao limpo para novo envio: " : "Rejeicao limpa para novo envio: ";
}

}  // namespace

int executaRequeue(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto pedido = interpreta(args, err);
  if (!pedido) return 64;
  const std::string prefixo = std::string(kPrefixoMensagem) + "requeue: ";
  try {
    // A tick of the service (or once) working meanwhile would take up the
    // same rows: refused while another process holds the home folder.
    int status = 0;
    auto trava = travaParaComando(prefixo, err, status);
    if (!trava) return status;
    auto conexao = conectaParaSuporte(prefixo, false, err);
    if (!conexao) return 1;
    const std::string& E = conexao->empresa;
    erp::TDM& dm = *conexao->dm;
    const std::vector<Alvo> lista = alvos(dm, E, *pedido);
    if (lista.empty()) {
      out << (pedido->rejeitados ? "no rejected row (\"E\") matches" : "no row in \"E\" or \"I\" matches")
          << ": nothing to do\n";
      return 0;
    }
    out << "rows to put back in the queue:\n";
    bool algumEnviado = false;
    for (const auto& a : lista) {
      out << "  " << a.tabela << ": " << a.descricao
          << (a.enviado ? ", in \"I\" (sent, never confirmed)" : ", in \"E\" (rejected)") << "\n";
      algumEnviado = algumEnviado || a.enviado;
    }
    if (algumEnviado)
      out << "a row in \"I\" was sent and the platform accepted that batch: put it back only when the platform no "
             "longer knows the batch (its status query answers 404, see Logs/), or it is sent twice\n";
    if (!pedido->sim) {
      // A person may take long to answer: the service's ticks go on
      // meanwhile (and no transaction is left open), and the updates below
      // ask for each row's state again.
      trava.reset();
      dm.TIDatabase.Commit();
      out << "requeue " << lista.size() << (lista.size() == 1 ? " row" : " rows") << "? [y/N] " << std::flush;
      std::string resposta;
      std::getline(in, resposta);
      resposta = base::asciiLower(base::trim(resposta));
      if (resposta != "y" && resposta != "yes") {
        out << "nothing changed\n";
        return 0;
      }
      trava = travaParaComando(prefixo, err, status);
      if (!trava) return status;
    }

    // All or nothing: the updates and their log rows commit together, and a
    // row that left the state shown meanwhile is not touched (each update
    // asks again).
    const bool comLog = dm.ExisteTabelaERP("LOG_INTEGRACAO");
    db::TTIQuery u;
    u.SetDatabase(&dm.TIDatabase);
    for (const auto& a : lista) {
      u.SQL().Clear();
      u.SQL().Add("UPDATE " + a.tabela + " SET " + a.colunas);
      u.SQL().Add("WHERE " + a.condicao + " AND " + a.estado);
      u.ExecSQL();
      if (comLog) {
        u.SQL().Clear();
        for (const auto& l : erp::sqlLogIntegracao(a.chaveLog, "Dominio", "Reenvio manual", textoLog(a) + a.descricao,
                                                   erp::TStatusLogERP::slSucesso, E)) {
          u.SQL().Add(l);
        }
        u.ExecSQL();
      }
    }
    dm.TIDatabase.Commit();
    dm.TIDatabase.SetConnected(false);
    for (const auto& a : lista) erp::GeraLog(textoLog(a) + a.tabela + " " + a.descricao);
    out << "requeued " << lista.size() << (lista.size() == 1 ? " row" : " rows")
        << "; the next pass of the service takes them up\n";
    return 0;
  } catch (const std::exception& e) {
    err << prefixo << e.what() << " (nothing changed)\n";
    return 1;
  }
}

}  // namespace norva::service

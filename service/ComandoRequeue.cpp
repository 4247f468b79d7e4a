/*
 * Parses the requeue request, lists the rejected ("E") rows it names, optionally asks for
 * confirmation, then clears their integration status in one transaction with a LOG_INTEGRACAO row
 * for each. interpreta turns the arguments into a Pedido. alvos turns that into Alvo targets by
 * selecting from NOTA_XML_, RECEBER_ or PAGTO_ followed by the company code. executaRequeue
 * updates each target while it holds the home-folder lock. Every update repeats the "E" test, so
 * the list read earlier only proposes rows and the update decides which ones change.
 */
#include "service/ComandoRequeue.h"

#include <exception>
#include <istream>
#include <optional>
#include <ostream>

#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/SqlERP.h"
#include "erp/TDM.h"
#include "flows/TabelasERP.h"
#include "service/ConexaoSuporte.h"
#include "service/Mensagens.h"
#include "service/TravaPasta.h"

namespace norva::service {
namespace {

// --home and --start-wait never reach interpreta below: the command line's shared parser consumes
// them wherever they appear and passes on only the rest.
constexpr const char* kUsoRequeue =
    "usage: norva-integra requeue (--chave KEY --tipo T | --receber NUMERO | --pagar NUM_AP | --rejected --tipo T)\n"
    "                             [--yes] [--home DIR]\n";

// The parsed request. Exactly one of chave, receber, pagar or rejeitados must be set, with tipo
// present exactly when chave or rejeitados is set; the end of interpreta checks this. sim skips
// the confirmation.
struct Pedido {
  std::optional<std::string> chave, tipo, receber, pagar;
  bool rejeitados = false;
  bool sim = false;
};

// One row to put back: the table, how the update finds it, and what the logs say.
struct Alvo {
  std::string tabela;
  std::string condicao;  // without the "E" test, which every update adds
  std::string colunas;   // the SET part
  std::string chaveLog;
  std::string descricao;
};

// Returns nullopt after writing the reason and the usage to err, and the caller turns that into
// exit 64. A repeated option keeps its last value.
std::optional<Pedido> interpreta(const std::vector<std::string>& args, std::ostream& err) {
  Pedido p;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto valor = [&]() -> std::optional<std::string> {
      // A missing or empty following argument is refused, so an empty string can never become a
      // key, number or type to select on.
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
  // Example: `--chave K --tipo 1` gives formas 1 and tipoPedido true with tipo set, so it is
  // accepted. `--receber 10 --tipo 1` has tipo set while tipoPedido is false, so it is refused.
  // `--rejected` alone lacks tipo and is refused.
  const int formas = (p.chave ? 1 : 0) + (p.receber ? 1 : 0) + (p.pagar ? 1 : 0) + (p.rejeitados ? 1 : 0);
  const bool tipoPedido = p.chave || p.rejeitados;
  if (formas != 1 || tipoPedido != p.tipo.has_value()) {
    err << kPrefixoMensagem << "requeue: say which rows, one way\n" << kUsoRequeue;
    return std::nullopt;
  }
  // A type code for which RotuloTipo returns no label is refused.
  if (p.tipo && flows::RotuloTipo(*p.tipo).empty()) {
    err << kPrefixoMensagem << "requeue: --tipo must be 0, 1, 2 or 3, not '" << *p.tipo << "'\n";
    return std::nullopt;
  }
  return p;
}

std::string q(const std::string& v) { return base::sqlQuote(v); }
// Added to the select and again to every update, so only rows still in "E" are ever listed or
// changed.
const std::string kRejeitado = "STATUS_DOMINIO = 'E'";

// The rows in "E" that the request names.
std::vector<Alvo> alvos(erp::TDM& dm, const std::string& E, const Pedido& p) {
  db::TTIQuery s;
  s.SetDatabase(&dm.TIDatabase);
  std::vector<Alvo> r;
  // A company whose table or STATUS_DOMINIO column is absent yields no targets, and the caller
  // reports that as nothing to do.
  auto colunasExistem = [&](const std::string& tabela) {
    return dm.ExisteTabelaERP(tabela) && dm.ExisteCampoERP(tabela, "STATUS_DOMINIO");
  };
  if (p.chave || p.rejeitados) {
    const std::string tabela = "NOTA_XML_" + E;
    if (!colunasExistem(tabela)) return r;
    s.SQL().Add("SELECT CHAVE, TIPO_EMISSAO, PROTOCOLO_DOMINIO FROM " + tabela);
    s.SQL().Add("WHERE TIPO_EMISSAO = " + q(*p.tipo) + " AND " + kRejeitado);
    if (p.chave) s.SQL().Add("AND CHAVE = " + q(*p.chave));
    s.Open();
    while (!s.Eof()) {
      const std::string chave = s.FieldByName("CHAVE").AsString();
      // Each document target is keyed by type and key and clears both the status and the batch
      // protocol. The description quotes the batch the row had.
      r.push_back({tabela, "TIPO_EMISSAO = " + q(*p.tipo) + " AND CHAVE = " + q(chave),
                   "STATUS_DOMINIO = NULL, PROTOCOLO_DOMINIO = NULL", chave,
                   "document " + chave + " (type " + *p.tipo + ", batch " + s.FieldByName("PROTOCOLO_DOMINIO").AsString() +
                       ")"});
      s.Next();
    }
    return r;
  }
  const bool receber = p.receber.has_value();
  const std::string tabela = (receber ? "RECEBER_" : "PAGTO_") + E;
  const std::string coluna = receber ? "NUMERO" : "NUM_AP";
  const std::string numero = receber ? *p.receber : *p.pagar;
  if (!colunasExistem(tabela)) return r;
  s.SQL().Add("SELECT " + coluna + ", PROTOCOLO_DOMINIO FROM " + tabela);
  s.SQL().Add("WHERE " + coluna + " = " + q(numero) + " AND " + kRejeitado);
  s.Open();
  // There is at most one receivable or payable target: the first row found stands for the number.
  // Its update clears only STATUS_DOMINIO.
  if (!s.Eof()) {
    r.push_back({tabela, coluna + " = " + q(numero), "STATUS_DOMINIO = NULL", numero,
                 std::string(receber ? "receivable " : "payable ") + numero + " (batch " +
                     s.FieldByName("PROTOCOLO_DOMINIO").AsString() + ")"});
  }
  return r;
}

}  // namespace

int executaRequeue(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  const auto pedido = interpreta(args, err);
  // 64 is the usage-error status, the same one the command line uses.
  if (!pedido) return 64;
  const std::string prefixo = std::string(kPrefixoMensagem) + "requeue: ";
  try {
    // A tick of the service (or once) working meanwhile would take up the
    // same rows: refused while another process holds the home folder.
    int status = 0;
    auto trava = travaParaComando(prefixo, err, status);
    // status holds whatever exit code travaParaComando chose for the refusal.
    if (!trava) return status;
    auto conexao = conectaParaSuporte(prefixo, false, err);
    if (!conexao) return 1;
    const std::string& E = conexao->empresa;
    erp::TDM& dm = *conexao->dm;
    const std::vector<Alvo> lista = alvos(dm, E, *pedido);
    if (lista.empty()) {
      out << "no rejected row (\"E\") matches: nothing to do\n";
      return 0;
    }
    out << "rows in \"E\" to put back in the queue:\n";
    for (const auto& a : lista) out << "  " << a.tabela << ": " << a.descricao << "\n";
    if (!pedido->sim) {
      // A person may take long to answer: the service's ticks go on
      // meanwhile (and no transaction is left open), and the updates below
      // ask for each row's state again.
      trava.reset();
      dm.TIDatabase.Commit();
      out << "requeue " << lista.size() << (lista.size() == 1 ? " row" : " rows") << "? [y/N] " << std::flush;
      std::string resposta;
      std::getline(in, resposta);
      // The answer is trimmed and lowercased, so " Yes " is accepted, while an empty line or the
      // end of input counts as no.
      resposta = base::asciiLower(base::trim(resposta));
      if (resposta != "y" && resposta != "yes") {
        out << "nothing changed\n";
        return 0;
      }
      // The lock is taken again before writing. If another process took the folder meanwhile, the
      // command stops with that status and changes nothing.
      trava = travaParaComando(prefixo, err, status);
      if (!trava) return status;
    }

    // All or nothing: the updates and their log rows commit together, and a
    // row that left "E" meanwhile is not touched (each update asks again).
    const bool comLog = dm.ExisteTabelaERP("LOG_INTEGRACAO");
    db::TTIQuery u;
    u.SetDatabase(&dm.TIDatabase);
    for (const auto& a : lista) {
      u.SQL().Clear();
      u.SQL().Add("UPDATE " + a.tabela + " SET " + a.colunas);
      u.SQL().Add("WHERE " + a.condicao + " AND " + kRejeitado);
      u.ExecSQL();
      if (comLog) {
        u.SQL().Clear();
        // All log statements for one target go into one query and run as one ExecSQL.
        for (const auto& l : erp::sqlLogIntegracao(a.chaveLog, "Dominio", "Reenvio manual",
                                                   "Rejeicao limpa para novo envio: " + a.descricao,
                                                   erp::TStatusLogERP::slSucesso, E)) {
          u.SQL().Add(l);
        }
        u.ExecSQL();
      }
    }
    // Operation-log lines are written only after this commit. Their count and text come from the
    // list as shown, even for a row an update found no longer in "E".
    dm.TIDatabase.Commit();
    dm.TIDatabase.SetConnected(false);
    for (const auto& a : lista) erp::GeraLog("Rejeicao limpa para novo envio: " + a.tabela + " " + a.descricao);
    out << "requeued " << lista.size() << (lista.size() == 1 ? " row" : " rows")
        << "; the next pass of the service takes them up\n";
    return 0;
  } catch (const std::exception& e) {
    // Any exception from locking, connecting, selecting or updating ends here with exit 1.
    err << prefixo << e.what() << " (nothing changed)\n";
    return 1;
  }
}

}  // namespace norva::service

/*
 * Implements `once --dry-run`. Over a read-only connection it runs, for each type code, the
 * selections a pass would use, and prints what the pass would ask about, send and upload. linhas
 * formats each row of one selection, and lista prints a count and the items.
 */
#include "service/ComandoPrevia.h"

#include <exception>
#include <ostream>
#include <string>
#include <vector>

#include "api/ArquivoEnvio.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/TDM.h"
#include "flows/Baixas.h"
#include "flows/ComandosFluxos.h"
#include "flows/DefineSQL.h"
#include "flows/EnvioBaixas.h"
#include "flows/TabelasERP.h"
#include "service/CicloIntegracao.h"
#include "service/ConexaoSuporte.h"
#include "service/Mensagens.h"

namespace norva::service {
namespace {

// Every row of a selection, as the given text per row.
template <typename F>
std::vector<std::string> linhas(erp::TDM& dm, const std::vector<std::string>& sql, F texto) {
  db::TTIQuery q;
  q.SetDatabase(&dm.TIDatabase);
  flows::DefineSQL(q, sql);
  q.Open();
  std::vector<std::string> r;
  while (!q.Eof()) {
    r.push_back(texto(q));
    q.Next();
  }
  return r;
}

std::string campo(const db::TTIQuery& q, const char* nome) { return q.FieldByName(nome).AsString(); }

void lista(std::ostream& out, const std::string& titulo, const std::vector<std::string>& itens) {
  out << "  " << titulo << ": " << itens.size() << "\n";
  for (const auto& i : itens) out << "    " << i << "\n";
}

// A table counts only when it exists and carries both integration columns. A receivable or payable
// table without them just drops its titles for every code.
bool temColunas(erp::TDM& dm, const std::string& tabela) {
  return dm.ExisteTabelaERP(tabela) && dm.ExisteCampoERP(tabela, "STATUS_DOMINIO") &&
         dm.ExisteCampoERP(tabela, "PROTOCOLO_DOMINIO");
}

}  // namespace

int executaPrevia(bool detalhe, std::ostream& out, std::ostream& err) {
  const std::string prefixo = std::string(kPrefixoMensagem) + "once --dry-run: ";
  try {
    // Read-only: the server itself refuses any write of this transaction.
    auto conexao = conectaParaSuporte(prefixo, true, err);
    if (!conexao) return 1;
    const std::string& E = conexao->empresa;
    erp::TDM& dm = *conexao->dm;
    const std::string documentos = "NOTA_XML_" + E;
    // A wrong Empresa shows up here as a missing NOTA_XML_<E>, which ends the run with code 1
    // before anything is printed to out.
    if (!dm.ExisteTabelaERP(documentos)) {
      err << prefixo << "table " << documentos << " does not exist: check the company code (Empresa)\n";
      return 1;
    }
    out << "dry run for company " << (E.empty() ? "(empty)" : E)
        << ": nothing is sent to the platform and nothing is written\n";
    // Without these columns no selection below could run, so the preview stops with code 0, since
    // the next pass adds them.
    if (!temColunas(dm, documentos)) {
      out << "the integration columns of " << documentos
          << " are not there yet: the next pass adds them first, then uploads every document with an XML\n";
      return 0;
    }
    const bool receber = temColunas(dm, "RECEBER_" + E);
    const bool pagar = temColunas(dm, "PAGTO_" + E);
    db::TTIQuery empresa;
    empresa.SetDatabase(&dm.TIDatabase);
    // The tax id is used only by the detailed settlement text; without an EMPRESA table it stays
    // empty.
    const std::string cnpj = dm.ExisteTabelaERP("EMPRESA") ? flows::CnpjEmpresa(empresa, E) : std::string();

    for (const std::string t : {"0", "1", "2", "3"}) {
      out << t << " " << flows::RotuloTipo(t) << "\n";
      std::vector<std::string> consultas = linhas(dm, flows::SelecaoNotasEnviadas(E, t), [](const db::TTIQuery& q) {
        return "document " + campo(q, "CHAVE") + " (batch " + campo(q, "PROTOCOLO_DOMINIO") + ")";
      });
      std::vector<std::string> baixas;
      // With detalhe, each settlement line is followed on an indented new line by the document
      // flows::Baixas builds from the selection's current row.
      auto acrescentaBaixas = [&](const std::vector<std::string>& sql, flows::TipoBaixa tipo, const char* nome) {
        const auto r = linhas(dm, sql, [&](const db::TTIQuery& q) {
          const std::string n = campo(q, "NUMERO");
          std::string s = std::string(nome) + " " + n + " as " + api::nomeBaseArquivo(n) + ".xml";
          if (detalhe) s += "\n      " + flows::Baixas(cnpj, tipo, t, flows::ParcelaDaSelecao(q, tipo));
          return s;
        });
        baixas.insert(baixas.end(), r.begin(), r.end());
      };
      // A code carries either receivables or payables, so at most one branch runs. The documents'
      // own lists are shown even when the titles are skipped.
      if (flows::TipoComReceber(t) && receber) {
        for (auto& l : linhas(dm, flows::SelecaoReceberEnviados(E, t), [](const db::TTIQuery& q) {
               return "receivable " + campo(q, "NUMERO") + " (batch " + campo(q, "PROTOCOLO_DOMINIO") + ")";
             })) {
          consultas.push_back(std::move(l));
        }
        acrescentaBaixas(flows::SelecaoEnvioReceber(E, t), flows::TipoBaixa::Receber, "receivable");
      } else if (flows::TipoComPagar(t) && pagar) {
        for (auto& l : linhas(dm, flows::SelecaoPagarEnviados(E, t), [](const db::TTIQuery& q) {
               // In the confirmation list a payable is named by NUM_AP, but in the settlement list
               // by NUMERO.
               return "payable " + campo(q, "NUM_AP") + " (batch " + campo(q, "PROTOCOLO_DOMINIO") + ")";
             })) {
          consultas.push_back(std::move(l));
        }
        acrescentaBaixas(flows::SelecaoEnvioPagar(E, t), flows::TipoBaixa::Pagar, "payable");
      }
      // The first condition gets WHERE and the rest AND, so two conditions give "WHERE a AND b";
      // with none, every CHAVE of the table is listed.
      std::vector<std::string> envio{"SELECT CHAVE", "FROM " + documentos};
      const auto condicoes = CondicoesEnvio(t);
      for (std::size_t i = 0; i < condicoes.size(); ++i) envio.push_back((i == 0 ? "WHERE " : "AND ") + condicoes[i]);
      const auto uploads = linhas(dm, envio, [](const db::TTIQuery& q) { return campo(q, "CHAVE"); });

      lista(out, "batches it would ask about", consultas);
      lista(out, "settlement documents it would send (for documents confirmed now)", baixas);
      lista(out, "documents it would upload", uploads);
    }
    out << "(documents confirmed during the tick can add settlements in the same tick)\n";
    dm.TIDatabase.SetConnected(false);
    return 0;
  } catch (const std::exception& e) {
    err << prefixo << e.what() << "\n";
    return 1;
  }
}

}  // namespace norva::service

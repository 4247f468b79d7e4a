/*
 * Previews one integration pass for the support command without sending or writing anything, using
 * a read-only connection. It checks that the company's document table and its integration columns
 * exist, and whether the receivable and payable tables have theirs. For each document type it
 * walks the pass's own step list and runs each step's selection. Each step adds the rows it would
 * touch to one of three lists: batches to query, settlement documents to send, or documents to
 * upload. The lists are printed per type, and the connection is dropped at the end.
 */
#include "service/comandos/ComandoPrevia.h"

#include <exception>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "api/ArquivoEnvio.h"
#include "base/Texto.h"
#include "db/TIQuery.h"
#include "erp/TDM.h"
#include "erp/Tabelas.h"
#include "flows/Baixas.h"
#include "flows/ComandosFluxos.h"
#include "flows/DefineSQL.h"
#include "flows/EnvioBaixas.h"
#include "flows/TabelasERP.h"
#include "service/ciclo/CicloIntegracao.h"
#include "service/comandos/ConexaoSuporte.h"
#include "service/Mensagens.h"

namespace norva::service {
namespace {

// Every row of a selection, as the given text per row.
template <typename F>
std::vector<std::string> linhas(erp::TDM& dm, const std::vector<std::string>& sql, F texto) {
  // Runs the given SQL lines on the connection's database and turns each row into one string
  // through `texto`. A selection with no rows gives an empty vector.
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

// The count is printed even when it is zero, so every type always shows all three headings.
void lista(std::ostream& out, const std::string& titulo, const std::vector<std::string>& itens) {
  out << "  " << titulo << ": " << itens.size() << "\n";
  for (const auto& i : itens) out << "    " << i << "\n";
}

// A missing table yields false before its fields are looked up. Both columns must be present,
// since the selections filter on them.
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
    const std::string documentos = erp::tabelas::kNotaXml.nome(E);
    // A missing document table most likely means a wrong company code, so the run stops with exit
    // 1.
    if (!dm.ExisteTabelaERP(documentos)) {
      err << prefixo << "table " << documentos << " does not exist: check the company code (Empresa)\n";
      return 1;
    }
    out << "dry run for company " << (E.empty() ? "(empty)" : E)
        << ": nothing is sent to the platform and nothing is written\n";
    // Without the columns there is nothing to select yet. This is a normal outcome, so the exit
    // status is 0.
    if (!temColunas(dm, documentos)) {
      out << "the integration columns of " << documentos
          << " are not there yet: the next pass adds them first, then uploads every document with an XML\n";
      return 0;
    }
    // These flags gate the title steps below. A missing title table or missing columns silently
    // leaves that step's rows out.
    const bool receber = temColunas(dm, flows::kTitulosReceber.tabela->nome(E));
    const bool pagar = temColunas(dm, flows::kTitulosPagar.tabela->nome(E));
    db::TTIQuery empresa;
    empresa.SetDatabase(&dm.TIDatabase);
    // Without an EMPRESA table the CNPJ stays empty. It is used only when `detalhe` prints whole
    // settlement documents.
    const std::string cnpj = dm.ExisteTabelaERP("EMPRESA") ? flows::CnpjEmpresa(empresa, E) : std::string();

    for (const flows::TipoDocumento& tipo : flows::TiposDocumento()) {
      const std::string t = tipo.codigo;
      out << t << " " << tipo.rotulo << "\n";
      // The steps fill these lists in the order of the step list, but they are always printed in
      // this fixed order.
      std::vector<std::string> consultas, baixas, uploads;
      auto acrescenta = [](std::vector<std::string>& destino, std::vector<std::string> itens) {
        destino.insert(destino.end(), std::make_move_iterator(itens.begin()), std::make_move_iterator(itens.end()));
      };
      // Each row is named by its NUMERO and the file name it would be sent as. With `detalhe`, the
      // whole settlement document is built from the row's installment.
      auto baixasDe = [&](const std::vector<std::string>& sql, flows::TipoBaixa tipoBaixa, const char* nome) {
        return linhas(dm, sql, [&](const db::TTIQuery& q) {
          const std::string n = campo(q, "NUMERO");
          std::string s = std::string(nome) + " " + n + " as " + api::nomeBaseArquivo(n) + ".xml";
          if (detalhe) s += "\n      " + flows::Baixas(cnpj, tipoBaixa, t, flows::ParcelaDaSelecao(q, tipoBaixa));
          return s;
        });
      };
      // The steps of the pass, from the list the pass itself runs: each one
      // tells what it would touch, without its titles while their table has
      // no integration columns yet.
      for (const flows::Etapa etapa : flows::EtapasDoPasso(t)) {
        switch (etapa) {
          case flows::Etapa::ConfirmaDocumentos:
            acrescenta(consultas, linhas(dm, flows::SelecaoNotasEnviadas(E, t), [](const db::TTIQuery& q) {
                         return "document " + campo(q, "CHAVE") + " (batch " + campo(q, "PROTOCOLO_DOMINIO") + ")";
                       }));
            break;
          case flows::Etapa::ConfirmaReceber:
            if (receber) {
              acrescenta(consultas, linhas(dm, flows::SelecaoReceberEnviados(E, t), [](const db::TTIQuery& q) {
                           return "receivable " + campo(q, "NUMERO") + " (batch " + campo(q, "PROTOCOLO_DOMINIO") +
                                  ")";
                         }));
            }
            break;
          case flows::Etapa::EnviaReceber:
            if (receber) {
              acrescenta(baixas, baixasDe(flows::SelecaoEnvioReceber(E, t), flows::TipoBaixa::Receber, "receivable"));
            }
            break;
          case flows::Etapa::ConfirmaPagar:
            if (pagar) {
              acrescenta(consultas, linhas(dm, flows::SelecaoPagarEnviados(E, t), [](const db::TTIQuery& q) {
                           return "payable " + campo(q, "NUM_AP") + " (batch " + campo(q, "PROTOCOLO_DOMINIO") + ")";
                         }));
            }
            break;
          case flows::Etapa::EnviaPagar:
            if (pagar) {
              acrescenta(baixas, baixasDe(flows::SelecaoEnvioPagar(E, t), flows::TipoBaixa::Pagar, "payable"));
            }
            break;
          case flows::Etapa::EnviaDocumentos: {
            // The first condition opens the WHERE clause and the rest are joined with AND. For
            // example, conditions {a, b} give "WHERE a" and "AND b".
            std::vector<std::string> envio{"SELECT CHAVE", "FROM " + documentos};
            const auto condicoes = CondicoesEnvio(t);
            for (std::size_t i = 0; i < condicoes.size(); ++i) {
              envio.push_back((i == 0 ? "WHERE " : "AND ") + condicoes[i]);
            }
            acrescenta(uploads, linhas(dm, envio, [](const db::TTIQuery& q) { return campo(q, "CHAVE"); }));
            break;
          }
        }
      }

      lista(out, "batches it would ask about", consultas);
      lista(out, "settlement documents it would send (for documents confirmed now)", baixas);
      lista(out, "documents it would upload", uploads);
    }
    // The settlements are listed only for documents already confirmed, so this note warns that the
    // real tick may send more.
    out << "(documents confirmed during the tick can add settlements in the same tick)\n";
    dm.TIDatabase.SetConnected(false);
    return 0;
  } catch (const std::exception& e) {
    // Any exception from the connection or a selection is reported with the command's prefix and
    // ends the run with exit 1.
    err << prefixo << e.what() << "\n";
    return 1;
  }
}

}  // namespace norva::service

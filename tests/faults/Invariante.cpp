/*
 * Takes a snapshot of the company's document, receivable and payable rows, the platform's accepted
 * batches counted per file, and the success rows of LOG_INTEGRACAO; verifica takes a second
 * snapshot and compares it with the first. It flags rows that vanished, went back a stage, changed
 * a verdict, rest in a state no flow resumes, or hold a protocol whose batch is missing or belongs
 * to another file. It counts the sends of each file to report duplicates, tolerating those in the
 * window and up to a budget, and checks that new upload log rows never outnumber new batches.
 */
#include "tests/faults/Invariante.h"

#include "api/ArquivoEnvio.h"

#include <exception>

namespace norva::testing::invariante {
namespace {

using Linhas = std::vector<std::vector<std::string>>;

// The "<null>" marker and an empty column both become the empty string, so a NULL status compares
// equal to a blank one.
std::string valor(const std::string& v) { return v == "<null>" ? std::string() : v; }

// The first select that the database accepts: the integration columns are
// missing until the service's first connection adds them, and a company
// without the financial tables has none of them at all.
Linhas primeiraQueResponde(const Consulta& consulta, const std::vector<std::string>& selects) {
  // Any exception means the columns or table are absent, so the next, narrower select is tried;
  // when every select fails the table reads as empty.
  for (const auto& s : selects) {
    try {
      return consulta(s);
    } catch (const std::exception&) {
    }
  }
  return {};
}

// The rows of one table: key column (and type code for documents) first,
// then status and protocol when the table has them.
void leTabela(const Consulta& consulta, const std::string& tabela, const std::string& colunas, bool documento,
              std::map<std::string, Linha>& linhas) {
  // For documents, status and protocol follow the key and type code at index 2; for the others at
  // index 1. A row no longer than this came from the select without those columns, and the row
  // stays pending.
  const std::size_t nChave = documento ? 2 : 1;
  for (const auto& l : primeiraQueResponde(
           consulta, {"SELECT " + colunas + ", STATUS_DOMINIO, PROTOCOLO_DOMINIO FROM " + tabela,
                      "SELECT " + colunas + " FROM " + tabela})) {
    Linha r;
    const std::string chave = valor(l.at(0));
    // The name is the map key: the type code and the table kind keep rows with the same key apart,
    // but they still share one file name.
    r.nome = documento ? "documento " + chave + " (tipo " + valor(l.at(1)) + ")"
                       : (tabela.starts_with("RECEBER") ? "receber " : "pagar ") + chave;
    // Compared with a batch's fileName in verifica.
    r.arquivo = api::nomeBaseArquivo(chave) + ".xml";
    r.baixa = !documento;
    if (l.size() > nChave) {
      r.status = valor(l.at(nChave));
      r.protocolo = valor(l.at(nChave + 1));
    }
    // A repeated name overwrites the earlier row.
    linhas[r.nome] = r;
  }
}

std::map<std::string, int> contaLog(const Consulta& consulta, const std::string& sql, bool chaveNaDescricao) {
  std::map<std::string, int> n;
  for (const auto& l : primeiraQueResponde(consulta, {sql})) {
    std::string chave = valor(l.at(0));
    // "Enviado o XML(<label>): <CHAVE>"
    if (chaveNaDescricao) {
      // For example "Enviado o XML(NOTAS ENTRADA): ABC" counts under "ABC"; a description without
      // "): " counts as a whole.
      const auto p = chave.find("): ");
      chave = p == std::string::npos ? chave : chave.substr(p + 3);
    }
    ++n[chave];
  }
  return n;
}

bool ehBaixa(const sandbox::Batch& b) { return b.content.find("<Baixas") != std::string::npos; }

int em(const std::map<std::string, int>& m, const std::string& k) {
  const auto it = m.find(k);
  return it == m.end() ? 0 : it->second;
}

bool pendente(const Linha& l) { return l.status.empty() && l.protocolo.empty(); }

// 0 pending, 1 sent, 2 a verdict; -1 a state no flow takes up.
int etapa(const Linha& l) {
  // Stages only move forward, so a lower stage after the snapshot marks a row that went back.
  if (pendente(l)) return 0;
  if (l.status == "I") return 1;
  if (l.status == "S" || l.status == "E") return 2;
  return -1;
}

std::string descreve(const Linha& l) {
  if (pendente(l)) return "pendente";
  return "status '" + l.status + "' protocolo '" + l.protocolo + "'";
}

}  // namespace

Fotografia fotografa(const Consulta& consulta, const std::vector<sandbox::Batch>& lotes, const std::string& empresa) {
  Fotografia f;
  leTabela(consulta, "NOTA_XML_" + empresa, "CHAVE, TIPO_EMISSAO", true, f.linhas);
  leTabela(consulta, "RECEBER_" + empresa, "NUMERO", false, f.linhas);
  leTabela(consulta, "PAGTO_" + empresa, "NUM_AP", false, f.linhas);
  // Counts per file name, kept apart for settlements and documents.
  for (const auto& b : lotes) ++(ehBaixa(b) ? f.lotesBaixa : f.lotesDocumento)[b.fileName];
  const std::string daEmpresa = " AND EMPRESA = '_" + empresa + "'";
  f.logsDocumento = contaLog(
      consulta, "SELECT DESCRICAO FROM LOG_INTEGRACAO WHERE EVENTO = 'Envio de XML' AND STATUS = '1'" + daEmpresa,
      true);
  f.logsBaixa = contaLog(
      consulta, "SELECT CHAVE FROM LOG_INTEGRACAO WHERE EVENTO LIKE 'Envio de XML (%' AND STATUS = '1'" + daEmpresa,
      false);
  return f;
}

Fotografia fotografa(const Consulta& consulta, const sandbox::PlatformSandbox& plataforma,
                     const std::string& empresa) {
  return fotografa(consulta, plataforma.batches(), empresa);
}

Resultado verifica(const Fotografia& antes, const Consulta& consulta, const std::vector<sandbox::Batch>& lotes,
                   const Tolerancia& tolerancia, const std::string& empresa) {
  const Fotografia depois = fotografa(consulta, lotes, empresa);
  Resultado r;
  auto viola = [&](const std::string& s) { r.violacoes.push_back(s); };

  // Rows present at the snapshot must all still be there.
  for (const auto& [nome, a] : antes.linhas) {
    if (!depois.linhas.contains(nome)) viola(nome + ": sumiu (era " + descreve(a) + ")");
  }

  std::set<std::pair<bool, std::string>> arquivosVistos;
  int duplicadosForaDaJanela = 0;
  for (const auto& [nome, d] : depois.linhas) {
    const auto it = antes.linhas.find(nome);
    // A row new since the snapshot compares against a default Linha, which is pending (stage 0).
    const Linha a = it == antes.linhas.end() ? Linha{} : it->second;
    // A row unchanged since the snapshot may stay in an odd state without a violation.
    const bool comoComecou = it != antes.linhas.end() && a.status == d.status && a.protocolo == d.protocolo;
    const int etapaAntes = etapa(a);
    const int etapaDepois = etapa(d);

    if (etapaDepois < 0 && !comoComecou) viola(nome + ": num estado que nenhum fluxo retoma: " + descreve(d));
    if (etapaAntes >= 0 && etapaDepois >= 0 && etapaDepois < etapaAntes)
      viola(nome + ": voltou de " + descreve(a) + " para " + descreve(d));
    if (etapaAntes == 2 && !comoComecou) viola(nome + ": veredito mudou de " + descreve(a) + " para " + descreve(d));
    if (d.status == "I" && d.protocolo.empty() && !comoComecou) viola(nome + ": em 'I' sem protocolo");

    // Only a protocol new since the snapshot is checked; when several batches match id and kind,
    // the last one found is compared.
    if (!d.protocolo.empty() && d.protocolo != a.protocolo) {
      const sandbox::Batch* lote = nullptr;
      for (const auto& b : lotes) {
        if (b.id == d.protocolo && ehBaixa(b) == d.baixa) lote = &b;
      }
      if (lote == nullptr) {
        viola(nome + ": protocolo '" + d.protocolo + "' que a plataforma não emitiu");
      } else if (lote->fileName != d.arquivo) {
        viola(nome + ": protocolo '" + d.protocolo + "' é do lote de " + lote->fileName);
      }
    }

    // Sends of the row's file, counted once per file.
    if (!arquivosVistos.insert({d.baixa, d.arquivo}).second) continue;
    const auto& lotesAgora = d.baixa ? depois.lotesBaixa : depois.lotesDocumento;
    const auto& lotesAntes = d.baixa ? antes.lotesBaixa : antes.lotesDocumento;
    // A row already past pending at the snapshot, with no batch for its file then, counts as sent
    // once. For example, 'I' at the snapshot with no batch, and one batch now: two sends against
    // one before, a duplicate.
    const bool enviadoSemLote = etapaAntes != 0 && it != antes.linhas.end() && em(lotesAntes, d.arquivo) == 0;
    const int enviosAntes = em(lotesAntes, d.arquivo) + (enviadoSemLote ? 1 : 0);
    const int envios = em(lotesAgora, d.arquivo) + (enviadoSemLote ? 1 : 0);
    // A second send seen at the snapshot was judged by the scenario before.
    if (envios < 2 || envios == enviosAntes) continue;
    r.duplicados.push_back(d.arquivo + " (" + nome + "): " + std::to_string(envios) + " envios");
    if (envios > 2) {
      viola(nome + ": " + d.arquivo + " enviado " + std::to_string(envios) + " vezes");
    } else if (!tolerancia.naJanela.contains(d.arquivo) && ++duplicadosForaDaJanela > tolerancia.duplicadosPermitidos) {
      viola(nome + ": " + d.arquivo + " enviado duas vezes fora da janela aceita");
    }
  }

  // Success rows of uploads since the snapshot, against the batches since then.
  auto confereLogs = [&](const std::map<std::string, int>& logsAntes, const std::map<std::string, int>& logsDepois,
                         const std::map<std::string, int>& lotesAntes, const std::map<std::string, int>& lotesDepois,
                         const std::string& que) {
    for (const auto& [chave, n] : logsDepois) {
      // Only log rows added since the snapshot are counted; more batches than log rows is allowed,
      // more log rows than batches is not.
      const int novos = n - em(logsAntes, chave);
      const std::string arquivo = api::nomeBaseArquivo(chave) + ".xml";
      const int aceitos = em(lotesDepois, arquivo) - em(lotesAntes, arquivo);
      if (novos > aceitos)
        viola("LOG_INTEGRACAO: " + std::to_string(novos) + " linha(s) de envio de " + que + " " + chave +
              " para " + std::to_string(aceitos) + " lote(s) aceito(s)");
    }
  };
  confereLogs(antes.logsDocumento, depois.logsDocumento, antes.lotesDocumento, depois.lotesDocumento, "documento");
  confereLogs(antes.logsBaixa, depois.logsBaixa, antes.lotesBaixa, depois.lotesBaixa, "baixa");
  return r;
}

Resultado verifica(const Fotografia& antes, const Consulta& consulta, const sandbox::PlatformSandbox& plataforma,
                   const Tolerancia& tolerancia, const std::string& empresa) {
  return verifica(antes, consulta, plataforma.batches(), tolerancia, empresa);
}

}  // namespace norva::testing::invariante

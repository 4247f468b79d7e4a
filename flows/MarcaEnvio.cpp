/*
 * Checks a batch id against the PROTOCOLO_DOMINIO column and runs the mark that stores it.
 * TamanhoProtocolo gives the length that ProblemaProtocolo checks against, and GravaMarca then
 * runs the UPDATE, trying again after database errors with a pause between tries.
 */
#include "flows/MarcaEnvio.h"

#include <chrono>

#include "base/Runtime.h"
#include "base/Texto.h"
#include "db/EDatabaseError.h"
#include "db/TIQuery.h"
#include "erp/LogOperacao.h"
#include "erp/TDM.h"
#include "flows/DefineSQL.h"

namespace norva::flows {
namespace {

constexpr std::chrono::milliseconds kPausaEntreTentativas{1000};

// A code point counts as printable only when it decoded as valid UTF-8, is not the replacement
// character, and lies outside C0 (below 0x20), DEL (0x7F) and C1 (0x80 to 0x9F).
bool imprimivel(char32_t c, bool valido) {
  return valido && c != base::kReplacementChar && c >= 0x20 && !(c >= 0x7F && c <= 0x9F);
}

}  // namespace

std::size_t TamanhoProtocolo(erp::TDM& dm, const std::string& tabela) {
  return dm.TamanhoCampoERP(tabela, "PROTOCOLO_DOMINIO").value_or(kTamanhoProtocoloPadrao);
}

std::string ProblemaProtocolo(std::string_view protocolo, std::size_t tamanho) {
  std::size_t caracteres = 0;
  // Positions count code points, not bytes, so for "ab\x01" the first bad one is 3. A bad
  // character is reported before the length, so an id that is both too long and bad names only the
  // position.
  std::size_t primeiroRuim = 0;  // 1-based; 0: none
  base::forEachCodePoint(protocolo, [&](char32_t c, bool valido) {
    ++caracteres;
    if (primeiroRuim == 0 && !imprimivel(c, valido)) primeiroRuim = caracteres;
  });
  if (primeiroRuim != 0) return "tem um caractere não imprimível na posição " + std::to_string(primeiroRuim);
  if (caracteres > tamanho) {
    return "tem " + std::to_string(caracteres) + " caracteres e a coluna comporta " + std::to_string(tamanho);
  }
  return {};
}

void GravaMarca(db::TTIQuery& atualiza, const Linhas& comando, const std::string& identificacao) {
  // Each try sets the SQL again before running it. A failure is logged; only once the try number
  // reaches kTentativasMarca is the error rethrown, and earlier failures wait a second and loop.
  for (int tentativa = 1;; ++tentativa) {
    try {
      DefineSQL(atualiza, comando);
      atualiza.ExecSQL();
      return;
    } catch (const db::EDatabaseError& e) {
      erp::GeraLog("Erro ao gravar o protocolo do " + identificacao + " (tentativa " + std::to_string(tentativa) +
                   " de " + std::to_string(kTentativasMarca) + "): " + e.what());
      if (tentativa >= kTentativasMarca) throw;
    }
    base::pause(kPausaEntreTentativas);
  }
}

}  // namespace norva::flows

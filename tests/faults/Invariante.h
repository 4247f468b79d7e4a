#pragma once
// The one promise of the service, checked after a scenario of faults: no
// document, receivable or payable is lost, and none is sent twice except
// where a scenario accepts it. Read from the ERP database (through the
// caller's query function) and from the batches the platform stand-in kept.
//
// A test takes a snapshot before its scenario (fotografa), runs it, and asks
// verifica for the violations: an empty list means the promise holds.
//
//   EXPECT_THAT(verifica(antes, consulta, plataforma(), tolerancia).violacoes, IsEmpty());
//
// The rules, for every row the integration marks (NOTA_XML, RECEBER, PAGTO
// of the company), the state being its STATUS_DOMINIO and PROTOCOLO_DOMINIO:
//
// - Nothing vanishes: every row of the snapshot still exists.
// - Only states a flow takes up: pending (empty status and protocol), "I",
//   "S" or "E". Anything else (a protocol without status, another letter)
//   leaves the row stranded, so it is a violation unless the row started in
//   exactly that state.
// - No way back: a row sent ("I") never becomes pending again, and a verdict
//   ("S", "E") never changes; either would send or ask about it again.
// - "I" means sent: a row in "I" holds a protocol. A row that started in "I"
//   without one (stuck by the ERP or an older program) may stay so.
// - Protocols are the platform's: a protocol the row did not hold at the
//   snapshot names a batch the stand-in accepted, and a batch of that row's
//   own file (the document's CHAVE, the settlement's number, as file names).
// - At most twice: the sends of a row are the batches the stand-in kept for
//   its file, plus one when the row was already sent at the snapshot without
//   the stand-in having seen it. A second send is allowed only for the files
//   the scenario declares inside the accepted window (an upload the platform
//   accepted while its row's update was not yet committed), or, for random
//   scenarios, for as many files as the declared count; never a third. A
//   second send the stand-in already held at the snapshot is not judged again.
// - No success logged for an upload that did not happen: the LOG_INTEGRACAO
//   rows "Envio de XML" (documents) and the settlement success rows ("Envio
//   de XML (...)" with status 1) written since the snapshot are, per document
//   or number, no more than the batches the stand-in accepted for its file
//   since the snapshot.
//
// The duplicates seen since the snapshot (files sent twice, allowed or not)
// are reported apart, so that scenarios which count them can say how many
// there were.
#include "tools/platform-sandbox/PlatformSandbox.h"

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace norva::testing::invariante {

// Runs a select on the ERP database and answers its rows, every column as
// text and "<null>" for NULL (CicloTest::consulta); raises on an error.
using Consulta = std::function<std::vector<std::vector<std::string>>(const std::string& sql)>;

// One row the integration marks.
struct Linha {
  std::string nome;     // readable: "documento CHAVE (tipo T)", "receber N", "pagar N"
  std::string arquivo;  // the name of its upload file at the stand-in
  bool baixa = false;   // a settlement (receivable or payable), not a document
  std::string status;   // "" for NULL or empty
  std::string protocolo;
};

struct Fotografia {
  std::map<std::string, Linha> linhas;  // by nome
  // Batches the stand-in had kept, per file: documents and settlements apart.
  std::map<std::string, int> lotesDocumento, lotesBaixa;
  // LOG_INTEGRACAO success rows of uploads, by document CHAVE / settlement number.
  std::map<std::string, int> logsDocumento, logsBaixa;
};

struct Tolerancia {
  // Files ("CHAVE.xml", "N.xml") that may reach the stand-in twice.
  std::set<std::string> naJanela;
  // How many other files may reach it twice (random scenarios).
  int duplicadosPermitidos = 0;
};

struct Resultado {
  std::vector<std::string> violacoes;  // empty: the promise holds
  std::vector<std::string> duplicados;  // files sent twice since the snapshot, allowed or not
};

// The state of the company's rows (company code `empresa`) and of the stand-in.
Fotografia fotografa(const Consulta& consulta, const std::vector<sandbox::Batch>& lotes,
                     const std::string& empresa = "01");
Fotografia fotografa(const Consulta& consulta, const sandbox::PlatformSandbox& plataforma,
                     const std::string& empresa = "01");

Resultado verifica(const Fotografia& antes, const Consulta& consulta, const std::vector<sandbox::Batch>& lotes,
                   const Tolerancia& tolerancia = {}, const std::string& empresa = "01");
Resultado verifica(const Fotografia& antes, const Consulta& consulta, const sandbox::PlatformSandbox& plataforma,
                   const Tolerancia& tolerancia = {}, const std::string& empresa = "01");

}  // namespace norva::testing::invariante

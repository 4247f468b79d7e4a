// The invariant of the fault scenarios must see every way of losing or
// duplicating a row: each case makes up the ERP rows and the stand-in's
// batches before and after a scenario and names the violation it must find.
#include "tests/faults/Invariante.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace norva::testing::invariante {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

// One row of a table the invariant reads: a document's CHAVE or a receivable's NUMERO, with its
// STATUS_DOMINIO and PROTOCOLO_DOMINIO, "" standing for NULL.
struct Doc {
  std::string chave, status, protocolo;
};

// What the database and the stand-in hold at one moment.
struct Mundo {
  std::vector<Doc> docs = {};     // NOTA_XML_01, type "0"
  std::vector<Doc> receber = {};  // RECEBER_01 by NUMERO
  std::vector<std::string> logsDoc = {};    // "Envio de XML" rows, by document CHAVE
  std::vector<std::string> logsBaixa = {};  // settlement success rows, by number
  std::vector<sandbox::Batch> lotes = {};
};

// Serves "" as the "<null>" the query function uses for NULL, so a case's empty status or protocol
// reads as a NULL column, which Linha then holds as "".
std::string ouNulo(const std::string& v) { return v.empty() ? "<null>" : v; }

// Answers the invariant's selects from the made-up rows; PAGTO_01 is absent.
Consulta consultaDe(const Mundo& m) {
  // Captures the Mundo by reference, so the world must outlive every call of the returned
  // function; here each one is used only inside the one fotografa or verifica call on a case held
  // in casos.
  return [&m](const std::string& sql) {
    std::vector<std::vector<std::string>> r;
    // The select is recognised by a piece of its text, tried in this order with the first match
    // deciding; document rows answer four columns: CHAVE, emission type "0", status and protocol.
    if (sql.find("FROM NOTA_XML_01") != std::string::npos) {
      for (const auto& d : m.docs) r.push_back({d.chave, "0", ouNulo(d.status), ouNulo(d.protocolo)});
    } else if (sql.find("FROM RECEBER_01") != std::string::npos) {
      for (const auto& d : m.receber) r.push_back({d.chave, ouNulo(d.status), ouNulo(d.protocolo)});
    } else if (sql.find("EVENTO = 'Envio de XML'") != std::string::npos) {
      // A document's log row answers only its message text, the CHAVE coming after that prefix,
      // while a settlement's row answers the number alone.
      for (const auto& c : m.logsDoc) r.push_back({"Enviado o XML(NOTAS SAIDA): " + c});
    } else if (sql.find("EVENTO LIKE") != std::string::npos) {
      for (const auto& c : m.logsBaixa) r.push_back({c});
    } else {
      // Any other select, that of PAGTO_01 among them, raises as the database would for a table it
      // lacks.
      throw std::runtime_error("no such table");
    }
    return r;
  };
}

// Each builds a batch from an id, which a row's protocol must match, and a file name; only the
// body differs. The case of a settlement batch named D1.xml expects "não emitiu", so a settlement
// batch cannot back a document's protocol.
sandbox::Batch lote(const std::string& id, const std::string& arquivo) { return {id, arquivo, "<nfeProc/>"}; }
sandbox::Batch baixa(const std::string& id, const std::string& arquivo) { return {id, arquivo, "<Baixas/>"}; }

// Worlds are written by position (docs, receber, logsDoc, logsBaixa, lotes), so {{pendente}} is
// one pending document and nothing else.
struct Caso {
  const char* nome;
  Mundo antes, depois;
  const char* naJanela = nullptr;  // the one file inside the accepted window
  int duplicadosPermitidos = 0;
  std::string violacao;  // part of the one violation expected; "" for none
  std::size_t duplicados = 0;
};

TEST(InvarianteTest, FindsEachWayOfLosingOrDuplicatingARow) {
  const Doc pendente{"D1", "", ""};
  const std::vector<Caso> casos = {
      {"sent once, confirmed, logged", {{pendente}}, {{{"D1", "S", "L1"}}, {}, {"D1"}, {}, {lote("L1", "D1.xml")}},
       nullptr, 0, ""},
      {"still pending", {{pendente}}, {{pendente}}, nullptr, 0, ""},
      {"vanished", {{pendente}}, {}, nullptr, 0, "documento D1 (tipo 0): sumiu"},
      {"sent twice outside the window", {{pendente}},
       {{{"D1", "I", "L2"}}, {}, {}, {}, {lote("L1", "D1.xml"), lote("L2", "D1.xml")}}, nullptr, 0, "fora da janela", 1},
      {"sent twice inside the window", {{pendente}},
       {{{"D1", "I", "L2"}}, {}, {}, {}, {lote("L1", "D1.xml"), lote("L2", "D1.xml")}}, "D1.xml", 0, "", 1},
      {"sent twice, one duplicate allowed at random", {{pendente}},
       {{{"D1", "I", "L2"}}, {}, {}, {}, {lote("L1", "D1.xml"), lote("L2", "D1.xml")}}, nullptr, 1, "", 1},
      {"sent three times", {{pendente}},
       {{{"D1", "I", "L3"}}, {}, {}, {}, {lote("L1", "D1.xml"), lote("L2", "D1.xml"), lote("L3", "D1.xml")}},
       "D1.xml", 5, "3 vezes", 1},
      {"already sent before, sent again", {{{"D1", "S", "ANTIGO"}}},
       {{{"D1", "S", "ANTIGO"}}, {}, {}, {}, {lote("L1", "D1.xml")}}, nullptr, 0, "fora da janela", 1},
      {"sent twice before the snapshot, not again since",
       {{{"D1", "I", "L2"}}, {}, {}, {}, {lote("L1", "D1.xml"), lote("L2", "D1.xml")}},
       {{{"D1", "S", "L2"}}, {}, {}, {}, {lote("L1", "D1.xml"), lote("L2", "D1.xml")}}, nullptr, 0, ""},
      {"protocol the platform never issued", {{pendente}}, {{{"D1", "I", "X"}}}, nullptr, 0, "não emitiu"},
      {"protocol of another file's batch", {{pendente}},
       {{{"D1", "I", "L1"}}, {}, {}, {}, {lote("L1", "D2.xml")}}, nullptr, 0, "é do lote de D2.xml"},
      {"protocol of a settlement batch", {{pendente}},
       {{{"D1", "I", "L1"}}, {}, {}, {}, {baixa("L1", "D1.xml")}}, nullptr, 0, "não emitiu"},
      {"back from sent to pending", {{{"D1", "I", "L1"}}, {}, {}, {}, {lote("L1", "D1.xml")}},
       {{pendente}, {}, {}, {}, {lote("L1", "D1.xml")}}, nullptr, 0, "voltou"},
      {"verdict changed", {{{"D1", "S", "L1"}}, {}, {}, {}, {lote("L1", "D1.xml")}},
       {{{"D1", "E", "L1"}}, {}, {}, {}, {lote("L1", "D1.xml")}}, nullptr, 0, "veredito mudou"},
      {"protocol without status", {{pendente}}, {{{"D1", "", "L1"}}, {}, {}, {}, {lote("L1", "D1.xml")}},
       nullptr, 0, "nenhum fluxo retoma"},
      {"stuck in I without protocol from the start", {{{"D1", "I", ""}}}, {{{"D1", "I", ""}}}, nullptr, 0, ""},
      {"in I without protocol", {{pendente}}, {{{"D1", "I", ""}}}, nullptr, 0, "sem protocolo"},
      {"upload logged that never happened", {{pendente}}, {{pendente}, {}, {"D1"}}, nullptr, 0, "LOG_INTEGRACAO"},
      {"settlement sent twice", {{}, {{"R1/1", "", ""}}},
       {{}, {{"R1/1", "I", "B2"}}, {}, {}, {baixa("B1", "R1_1.xml"), baixa("B2", "R1_1.xml")}}, nullptr, 0,
       "receber R1/1: R1_1.xml enviado duas vezes", 1},
      {"settlement success logged that never happened", {{}, {{"R1/1", "", ""}}},
       {{}, {{"R1/1", "", ""}}, {}, {"R1/1"}}, nullptr, 0, "baixa R1/1"},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nome);
    const Fotografia antes = fotografa(consultaDe(c.antes), c.antes.lotes);
    Tolerancia t;
    if (c.naJanela != nullptr) t.naJanela.insert(c.naJanela);
    t.duplicadosPermitidos = c.duplicadosPermitidos;
    const Resultado r = verifica(antes, consultaDe(c.depois), c.depois.lotes, t);
    if (c.violacao.empty()) {
      EXPECT_THAT(r.violacoes, IsEmpty());
    } else {
      // ASSERT returns from the whole test, so the cases after a miscounted one do not run; the
      // violations found are printed.
      ASSERT_EQ(r.violacoes.size(), 1u) << ::testing::PrintToString(r.violacoes);
      EXPECT_THAT(r.violacoes.front(), HasSubstr(c.violacao));
    }
    // The duplicate count is checked in every case, including those that expect a violation.
    EXPECT_EQ(r.duplicados.size(), c.duplicados);
  }
}

}  // namespace
}  // namespace norva::testing::invariante

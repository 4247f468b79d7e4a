// The service's database link cut at every point of each loop that marks
// rows: the upload of documents, the confirmation of batches and the dispatch
// of settlements. A round arms the cut when a given request reaches the
// platform stand-in and lets the relay cut at the n-th chunk the service
// sends from then on, either before the chunk reaches the server or right
// after (the server ran the statement, a COMMIT included, and the service
// never hears back). n grows until the cut no longer happens or comes after
// the loop's work; every round is followed by a pass without faults and the
// invariant, and at the end every row has its verdict.
#include "tests/faults/CicloComRelay.h"

#include "base/Texto.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norva::testing {
namespace {

using ::testing::IsEmpty;

// Far more chunks than any loop's row sends after its request; reaching it
// means the sweep would not end.
constexpr std::size_t kMaisPedacos = 60;

class CortesBancoTest : public CicloComRelayTest {
 protected:
  CortesBancoTest() {
    criaEsquema();
    executa({"ALTER TABLE RECEBER_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE RECEBER_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "ALTER TABLE PAGTO_01 ADD STATUS_DOMINIO VARCHAR(1)",
             "ALTER TABLE PAGTO_01 ADD PROTOCOLO_DOMINIO VARCHAR(50)",
             "INSERT INTO ENTIDADE_01 (CODCLI, NOME, CNPJ) VALUES ('C1', 'Cliente', '98.765.432/0001-10')"});
  }

  // An outgoing NF-e (type "0") in the given state.
  static std::string documento(const std::string& chave, const std::string& numero,
                               const std::string& status = "", const std::string& protocolo = "") {
    auto ou = [](const std::string& v) { return v.empty() ? std::string("NULL") : base::sqlQuote(v); };
    return "INSERT INTO NOTA_XML_01 (NSU, CHAVE, TIPO_EMISSAO, XML, STATUS_DOMINIO, PROTOCOLO_DOMINIO) VALUES (" +
           base::sqlQuote(numero) + ", " + base::sqlQuote(chave) + ", '0', " + base::sqlQuote(xml(numero, "1")) +
           ", " + ou(status) + ", " + ou(protocolo) + ")";
  }

  // Two pending outgoing NF-e of round k.
  void documentosPendentes(int k) {
    const std::string n = std::to_string(k);
    executaDireto({documento("D" + n + "A", n + "1"), documento("D" + n + "B", n + "2")});
  }

  // A confirmed outgoing NF-e of round k with two settled receivables.
  void receberesQuitados(int k) {
    const std::string n = std::to_string(k);
    const std::string chave = "B" + n;
    std::vector<std::string> c{documento(chave, n, "S", "ANTERIOR-" + n), "INSERT INTO NOTA_01 (NOTA, SERIE, CHAVE_NFE, FATURA, CODCLI, CODVEN) VALUES (" +
                               base::sqlQuote(n) + ", '1', " + base::sqlQuote(chave) + ", " +
                               base::sqlQuote("F" + n) + ", 'C1', '1')"};
    for (const std::string parcela : {"1", "2"}) {
      const std::string numero = base::sqlQuote("R" + n + "/" + parcela);
      c.push_back("INSERT INTO RECEBER_01 (NUMERO, FATURA, CODCLI, STATUS, VALOR2, JUROS, VALOR_PAGO, DESCONTO, "
                  "VAL_DEV, DT_VENCTO) VALUES (" + numero + ", " + base::sqlQuote("F" + n) +
                  ", 'C1', 'N', 150.5, 0, 150.5, 2.25, 0, DATE '2024-03-05')");
      c.push_back("INSERT INTO RECEBERB_01 (NUMERO, DT_PAGTO, VALOR) VALUES (" + numero + ", DATE '2024-03-10', 1)");
    }
    executaDireto(c);
  }

  // Rows that have not reached a verdict ("S" or "E").
  std::vector<std::vector<std::string>> semVeredito() {
    auto l = consulta("SELECT CHAVE, STATUS_DOMINIO FROM NOTA_XML_01 WHERE STATUS_DOMINIO IS NULL OR "
                      "STATUS_DOMINIO NOT IN ('S', 'E')");
    for (auto& r : consulta("SELECT NUMERO, STATUS_DOMINIO FROM RECEBER_01 WHERE STATUS_DOMINIO IS NULL OR "
                            "STATUS_DOMINIO NOT IN ('S', 'E')")) {
      l.push_back(r);
    }
    return l;
  }

  // One value of the database, "" for none.
  std::string valor(const std::string& sql) {
    const auto l = consultaDireta()(sql);
    return l.empty() || l[0][0] == "<null>" ? std::string() : l[0][0];
  }
  std::string statusDocumento(const std::string& chave) {
    return valor("SELECT STATUS_DOMINIO FROM NOTA_XML_01 WHERE CHAVE = " + base::sqlQuote(chave));
  }

  // A loop of the pass to sweep. `prepara` makes round k's rows and answers
  // what arms its cut; `terminou` says whether round k's rows finished all
  // of the loop's work (committed, logged) in the pass just run, so that a cut
  // there came after the loop. With `adiantado` round k+1's rows are made
  // before round k's last pass, which sends them: the confirmation loop asks
  // about rows sent before.
  struct Laco {
    std::function<Gatilho(int)> prepara;
    std::function<bool(int)> terminou;
    bool adiantado = false;
  };

  // n grows until, with the chunk dropped and with it delivered, the cut
  // either no longer happens or comes after the loop's work.
  void varre(const Laco& laco) {
    const auto& prepara = laco.prepara;
    const bool adiantado = laco.adiantado;
    int rodada = 1;
    Gatilho gatilho = prepara(rodada);
    if (adiantado) servico().CriaCiclo("0");
    for (std::size_t n = 1;; ++n) {
      ASSERT_LT(n, kMaisPedacos) << "a pass still cut after " << n << " chunks";
      bool dentroDoLaco = false;
      bool houveCorte = false;
      for (const TcpRelay::Cut como : {TcpRelay::Cut::Drop, TcpRelay::Cut::AfterSending}) {
        SCOPED_TRACE("cut at chunk " + std::to_string(n) +
                     (como == TcpRelay::Cut::Drop ? ", dropped" : ", delivered"));
        const auto antes = invariante::fotografa(consultaDireta(), plataforma());
        armaAoChegar(gatilho, n, como);
        servico().CriaCiclo("0");
        const bool cortado = cortou();
        const std::string emMaos = emMaosNoCorte();
        desarma();
        houveCorte = houveCorte || cortado;
        dentroDoLaco = dentroDoLaco || (cortado && !laco.terminou(rodada));
        if (adiantado) gatilho = prepara(++rodada);
        // A pass without faults takes up what the cut left: a pending row is
        // sent again, a row in "I" is asked about (here or in the next round).
        servico().CriaCiclo("0");
        invariante::Tolerancia t;
        if (cortado && !emMaos.empty()) t.naJanela.insert(emMaos);
        const auto r = invariante::verifica(antes, consultaDireta(), plataforma(), t);
        ASSERT_THAT(r.violacoes, IsEmpty()) << "in hand at the cut: " << emMaos;
        if (!adiantado) gatilho = prepara(++rodada);
      }
      ASSERT_TRUE(n > 1 || houveCorte) << "the request that arms the cut never came";
      if (!dentroDoLaco) {
        RecordProperty("chunks", static_cast<int>(n - 1));
        break;
      }
    }
    servico().CriaCiclo("0");
    servico().CriaCiclo("0");
    EXPECT_THAT(semVeredito(), IsEmpty());
  }

  // The status request of the batch kept for `arquivo`, whatever its id.
  Gatilho consultaDoArquivo(const std::string& arquivo) {
    return [this, arquivo](const sandbox::ReceivedRequest& r) {
      for (const auto& b : plataforma().batches()) {
        if (b.fileName == arquivo && consultaDe(b.id)(r)) return true;
      }
      return false;
    };
  }
};

TEST_P(CortesBancoTest, UploadLoopCutAtEveryPointLosesNothingAndResendsOnlyTheDocumentInHand) {
  varre({[this](int k) {
           documentosPendentes(k);
           return envioDe("D" + std::to_string(k) + "A.xml");
         },
         [this](int k) {
           const std::string n = std::to_string(k);
           return statusDocumento("D" + n + "A") == "I" && statusDocumento("D" + n + "B") == "I";
         }});
}

TEST_P(CortesBancoTest, ConfirmationLoopCutAtEveryPointLeavesEachBatchToBeAskedAgain) {
  varre({[this](int k) {
           documentosPendentes(k);
           const std::string n = std::to_string(k);
           plataforma().setVerdict("D" + n + "B.xml", "E01", "Rejeitada");
           return consultaDoArquivo("D" + n + "A.xml");
         },
         [this](int k) {
           const std::string n = std::to_string(k);
           return statusDocumento("D" + n + "A") == "S" && statusDocumento("D" + n + "B") == "E";
         },
         /*adiantado=*/true});
}

TEST_P(CortesBancoTest, SettlementLoopCutAtEveryPointLosesNothingAndResendsOnlyTheSettlementInHand) {
  varre({[this](int k) {
           receberesQuitados(k);
           return envioDe("R" + std::to_string(k) + "_1.xml");
         },
         [this](int k) {
           // Sent and committed, and then the success logged.
           for (const std::string parcela : {"/1", "/2"}) {
             const std::string numero = base::sqlQuote("R" + std::to_string(k) + parcela);
             if (valor("SELECT STATUS_DOMINIO FROM RECEBER_01 WHERE NUMERO = " + numero) != "I" ||
                 valor("SELECT COUNT(*) FROM LOG_INTEGRACAO WHERE STATUS = '1' AND CHAVE = " + numero) != "1")
               return false;
           }
           return true;
         }});
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(ERP, CortesBancoTest, ::testing::Values(&backendPG(), &backendFBServidor()),
                         nomeDoBackend);

}  // namespace norva::testing

#include "service/comandos/ComandoCheck.h"

#include "base/Runtime.h"
#include "erp/SqlERP.h"
#include "erp/TDM.h"
#include "erp/Tabelas.h"
#include "erp/TIIni.h"
#include "service/Mensagens.h"
#include "service/ciclo/TravaPasta.h"
#include "settings/AcessoCredenciais.h"
#include "settings/ConfigServico.h"
#include "settings/ConfiguracaoProtegida.h"

#include <exception>
#include <iomanip>
#include <optional>
#include <ostream>

namespace norva::service {
namespace {

std::string colunas(int n) { return std::to_string(n) + (n == 1 ? " column" : " columns"); }

// What the upgrade of this connection did to the schema.
std::string esquema(int criadas) { return criadas == 0 ? "up to date" : "added " + colunas(criadas); }

// Why the upgrade did not run (the home folder was not locked).
std::string motivoSemUpgrade(const base::TravaArquivo& trava) {
  return "not upgraded: " + motivoPastaNaoTravada(trava) + "; the tables below are as they stand";
}

std::string situacao(const erp::SituacaoIndice& i) {
  using Estado = erp::SituacaoIndice::Estado;
  switch (i.estado) {
    case Estado::Presente: return "present";
    case Estado::Criado: return "created";
    case Estado::Equivalente: return "present as " + i.equivalente + " (the ERP's own)";
    case Estado::SemTabela:
    case Estado::Faltando: break;
  }
  return i.erro.empty() ? "MISSING" : "MISSING: " + i.erro;
}

}  // namespace

int executaCheck(std::ostream& out, std::ostream& err) {
  const std::string prefixo = std::string(kPrefixoMensagem) + "check: ";
  try {
    if (!std::filesystem::exists(settings::caminhoConfigIni())) {
      err << prefixo << settings::caminhoConfigIni().string() << " does not exist\n";
      return 1;
    }
    // The start refuses it (it holds the token): check says so first.
    settings::arquivoProtegido(settings::caminhoConfigIni());
    const std::string empresa = settings::lerCodigoEmpresa();
    const auto arquivo = erp::localizaTIIni();
    if (!arquivo) {
      err << prefixo << "TI.ini not found in " << base::homeFolder().string() << " or its parent\n";
      return 1;
    }
    const auto protegida = settings::lerConfiguracaoProtegida();

    erp::TDM dm(protegida.epwKey);
    // The upgrade changes the schema: only while no other process of the
    // service works on this home folder (a pass may be in the middle of its
    // statements). Without it the report below is read as the schema stands.
    std::optional<base::TravaArquivo> trava = travaPasta();
    bool conectou = false;
    std::string erro;
    if (trava->obtida()) {
      conectou = dm.ConectaBaseERP(0);
      erro = dm.UltimoErro();
    } else {
      try {
        dm.ConectaParaConsulta();
        conectou = true;
      } catch (const std::exception& e) {
        erro = e.what();
      }
    }
    const std::string semUpgrade = trava->obtida() ? std::string() : motivoSemUpgrade(*trava);
    trava.reset();
    const auto& banco = dm.TIDatabase;
    out << "home folder:  " << base::homeFolder().string() << "\n"
        << "TI.ini:       " << arquivo->string() << "\n"
        << "database:     ";
    // No kind: TI.ini's was refused, and nothing was configured from it.
    if (const auto tipo = banco.Tipo()) out << banco.DriverName() << " (" << db::nomeTipoBanco(*tipo) << ")";
    else out << "(not configured)";
    if (!banco.HostName().empty()) out << " on " << banco.HostName();
    if (banco.Port() != 0) out << ":" << banco.Port();
    out << ", database " << banco.Database() << ", user " << banco.User() << "\n"
        << "company code: " << (empresa.empty() ? "(empty)" : empresa) << "\n";
    // Known once connected, also when the upgrade then failed: what the
    // supported versions are compared with.
    const std::string versao = banco.VersaoServidor();
    if (!conectou) {
      out << "connection:   FAILED\n";
      if (!versao.empty()) out << "server:       " << versao << "\n";
      // Columns added before the upgrade failed stay added: say so.
      if (dm.ColunasCriadas() > 0) out << "schema:       added " << colunas(dm.ColunasCriadas()) << ", then failed\n";
      err << prefixo << "cannot connect: " << erro << "\n";
      return 1;
    }
    out << "connection:   ok\n";
    if (!versao.empty()) out << "server:       " << versao << "\n";
    out << "schema:       " << (semUpgrade.empty() ? esquema(dm.ColunasCriadas()) : semUpgrade) << "\n\ntables:\n";
    // Every table the service reads or marks, and of those that carry them
    // the very columns the upgrade adds.
    for (const erp::TabelaERP* tabela : erp::tabelas::kTodas) {
      const std::string nome = tabela->nome(empresa);
      const bool existe = dm.ExisteTabelaERP(nome);
      out << "  " << std::left << std::setw(18) << nome << (existe ? "present" : "missing");
      if (existe) {
        for (const erp::ColunaIntegracao& c : erp::colunasIntegracao(*tabela)) {
          out << "  " << c.coluna << ": " << (dm.ExisteCampoERP(nome, c.coluna) ? "present" : "MISSING");
        }
      }
      out << "\n";
    }
    // The indexes the service's searches need: what the upgrade of this
    // connection found or made, or, without one, what is there.
    const std::vector<erp::SituacaoIndice> indices =
        semUpgrade.empty() ? dm.IndicesVerificados() : dm.VerificaIndices(false);
    out << "\nindexes:\n";
    for (const erp::SituacaoIndice& i : indices) {
      if (i.estado == erp::SituacaoIndice::Estado::SemTabela) continue;
      out << "  " << std::left << std::setw(18) << i.tabela << i.nome << " (" << erp::descricaoIndice(*i.indice)
          << "): " << situacao(i) << "\n";
    }
    return 0;
  } catch (const std::exception& e) {
    err << prefixo << e.what() << "\n";
    return 1;
  }
}

}  // namespace norva::service

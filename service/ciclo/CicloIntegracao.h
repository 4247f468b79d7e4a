#pragma once
// The integration cycle's pass: for one type code it connects to the ERP,
// renews the platform credentials when due, runs the document flows and
// uploads the XMLs never sent, committing row by row. A pass never lets an
// error out; whatever ended it is logged after its clean-up.
#include "flows/Fluxos.h"
#include "service/ciclo/Ciclo.h"
#include "service/ciclo/ProgressoEnvio.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace norva::service {

class TNorvaIntegraCont;

// The pause the upload walk takes after each document the platform accepted:
// the pace at which a backlog goes up (`status`, `once` and the status page
// tell the time left by it).
inline constexpr std::chrono::milliseconds kPausaPorLinha{500};

// The conditions of the upload selection for a type code, in order: the
// selection writes "WHERE " before the first and "AND " before the others.
// What they select is exactly what the next pass uploads.
std::vector<std::string> CondicoesEnvio(const std::string& psTipoEmissao);

// The mark of an accepted upload: the batch id and "I" on every row of that
// type with that key.
std::vector<std::string> MarcaEnviado(const std::string& empresa, const std::string& psTipoEmissao,
                                      const std::string& protocolo, const std::string& chave);

class CicloIntegracao final : public Ciclo {
 public:
  // `servico` lends its timer, its process-wide values and its stop request;
  // it must outlive the pass object.
  CicloIntegracao(TNorvaIntegraCont& servico, std::unique_ptr<flows::Fluxos> fluxos);

  void CriaCiclo(const std::string& psTipoEmissao) override;

  // Who is told how far each upload walk has come (`once` on its console).
  // Without one (the service) the walk does not even count its selection.
  void defineObservadorEnvio(ObservadorEnvio observador) { observador_ = std::move(observador); }

 private:
  TNorvaIntegraCont& servico_;
  std::unique_ptr<flows::Fluxos> fluxos_;
  ObservadorEnvio observador_;
};

}  // namespace norva::service

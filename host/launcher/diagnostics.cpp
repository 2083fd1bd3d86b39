/*
 * Gives the launcher a callable that builds a fresh diag::Korax for each run.
 */
#include <memory>

#include "diag/korax.h"
#include "host/launcher/launcher.h"

namespace korax::host {

Program diagnostics_program() {
  return [](machine::Pc& pc) {
    auto program = std::make_unique<diag::Korax>(pc);
    program->main();
  };
}

}  // namespace korax::host

#pragma once

#include "fiscal/model/nfe.h"

namespace vekt::fiscal::model {
/// Keeps the invoice an INI export would be written from; it writes nothing.
class TNFeIniWriter {
public:
  explicit TNFeIniWriter(TNFe &nfe) : NFe(nfe) {}

  TNFe &NFe; // not owned
};
} // namespace vekt::fiscal::model

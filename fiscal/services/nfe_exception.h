#pragma once

#include "fiscal/model/dfe_exception.h"

namespace vekt::fiscal::services {
/// The errors of the NF-e component, its invoices and its reports.
class EVektNFeException : public model::EVektDFeException {
public:
  using model::EVektDFeException::EVektDFeException;
};
} // namespace vekt::fiscal::services

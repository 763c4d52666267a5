#include "db/core/expression.h"
#include "db/core/expression_functions.h"
#include "fuzz/fuzz_target.h"

// A dataset filter: parsed, its variables made (all null), evaluated.
VEKT_FUZZ_TARGET(filter_expression) {
  return vekt::fuzz::ExpectDocumentedErrors([&] {
    vekt::db::TDbExpression expression;
    expression.SetExpression(std::string(vekt::fuzz::InputText(data, size)));
    vekt::db::TDbVariablesList variables;
    expression.CreateVariables(variables);
    (void)expression.Evaluate2(variables);
  });
}

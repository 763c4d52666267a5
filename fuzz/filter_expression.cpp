/*
 * Takes any bytes as a filter text through the expression engine in the order it needs: set the
 * text, create its variables, evaluate.
 */
#include "db/core/expression.h"
#include "db/core/expression_functions.h"
#include "fuzz/fuzz_target.h"

// A dataset filter: parsed, its variables made (all null), evaluated.
VEKT_FUZZ_TARGET(filter_expression) {
  using namespace vekt;
  return fuzz::ExpectDocumentedErrors(
      [&] {
        db::TDbExpression expression;
        expression.SetExpression(std::string(fuzz::InputText(data, size)));
        db::TDbVariablesList variables;
        expression.CreateVariables(variables);
        (void)expression.Evaluate2(variables);
      },
      [](const runtime::Exception &error) {
        using fuzz::Is;
        // A text that parses can still fail while its values are computed, so conversion, variant
        // and arithmetic errors count as answers too.
        return Is<db::TDbParseError>(error) || Is<runtime::EConvertError>(error) ||
               Is<db::TDbExpressionError>(error) || Is<db::EDbVariantException>(error) ||
               Is<runtime::EIntError>(error) || Is<runtime::EMathError>(error) ||
               Is<runtime::ERangeError>(error);
      });
}

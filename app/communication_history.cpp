/*
 * Supplies an invoice's communication history through one read-only query. The constructor
 * attaches the connection, the SQL and the fields; Abrir then runs the query for an invoice, and
 * the calculation handler turns each record's numeric type into text.
 */
#include "app/communication_history.h"

#include "app/invoice.h"
#include "db/components/connection.h"
#include "db/dataset/fields.h"

#include <memory>

namespace vekt::app {
using namespace db::dataset;

const char *const SqlComunicacao =
    "SELECT nc.tipo, nc.dataregistro, u.matricula, nc.codigoretorno, nc.mensagemretorno, "
    "nc.numeroprotocolo\r\n"
    "FROM vendas.nfecomunicacao nc JOIN vendas.usuario u ON nc.idusuario = u.idusuario\r\n"
    "WHERE idnotafiscal = :idnotafiscal\r\n"
    "ORDER BY nc.idnfecomunicacao DESC";

namespace {
// Names the field and sets its kind before handing ownership to the dataset.
template <class F> void Campo(TDataSet &dataSet, std::unique_ptr<F> field, const char *name,
                              TFieldKind kind = fkData) {
  field->SetFieldName(name);
  field->SetFieldKind(kind);
  dataSet.AddField(std::move(field));
}
} // namespace

TComunicacaoDetalhes::TComunicacaoDetalhes(db::components::TDbConnection &conexao) {
  qryComunic.SetConnection(&conexao);
  qryComunic.SQL().SetText(SqlComunicacao);
  Campo(qryComunic, std::make_unique<TSmallintField>(), "tipo");
  Campo(qryComunic, std::make_unique<TDateTimeField>(), "dataregistro");
  Campo(qryComunic, std::make_unique<TStringField>(20), "matricula");
  Campo(qryComunic, std::make_unique<TIntegerField>(), "codigoretorno");
  Campo(qryComunic, std::make_unique<TStringField>(300), "mensagemretorno");
  Campo(qryComunic, std::make_unique<TStringField>(15), "numeroprotocolo");
  Campo(qryComunic, std::make_unique<TStringField>(20), "TipoComunicacao", fkCalculated);
  // The handler captures this, so the object must stay at its address while the query can still
  // call it.
  qryComunic.OnCalcFields = [this](TDataSet &dataSet) { qryComunicCalcFields(dataSet); };
}

void TComunicacaoDetalhes::Abrir(int id) {
  // Closing first makes the query run again with the new id instead of keeping the previous
  // invoice's rows.
  qryComunic.Close();
  qryComunic.ParamByName("idnotafiscal").SetAsInteger(id);
  qryComunic.Open();
}

void TComunicacaoDetalhes::qryComunicCalcFields(TDataSet &dataSet) {
  // Reads tipo from the same record, so that column must stay in the SELECT and among the fields.
  dataSet.FieldByName("TipoComunicacao")
      .SetAsString(NomeTipoComunicacao(dataSet.FieldByName("tipo").AsInteger()));
}
} // namespace vekt::app

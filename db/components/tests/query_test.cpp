/*
 * Runs the dataset components against a live PostgreSQL server and checks what they read and write
 * against what psql reports over a session of its own. The fixture creates one database for the
 * suite, seeded by kSchema, and gives the tests a configured connection that opens on first use. A
 * typical test hands SQL to a query, opens it, edits and posts, then compares the table through
 * Ask. Because the database is shared, a change to an invoice must leave the statuses, dates and
 * row count that other tests rely on; the tests that edit rows in a dataset use tables of their
 * own.
 */
#include <gtest/gtest.h>

#include "db/components/connection.h"
#include "db/components/query.h"
#include "db/components/ro_dataset.h"
#include "db/components/sequence.h"
#include "db/components/tests/components_test.h"
#include "db/components/update_sql.h"
#include "db/core/messages.h"
#include "db/dataset/tests/memory_dataset.h"
#include "db/postgresql/tests/server.h"
#include "platform/runtime/datetime.h"
#include "platform/runtime/text.h"

#include <cmath>
#include <sstream>

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::components;
using namespace vekt::db::dataset;
using vekt::db::postgresql::test::Env;
using vekt::testing::MessageOf;

namespace {
// The sales schema the program reads, in a database of this test's own so
// that other test programs on the server cannot disturb it: 30 invoices, the
// ones of status 0 not listed, every seventh without a sale, two items each.
constexpr const char *kSchema = R"(
CREATE SCHEMA vendas;
CREATE TABLE vendas.notafiscal (
  idnotafiscal integer PRIMARY KEY, numeronotafiscal integer, idsaida integer,
  dataemissao timestamp NOT NULL, datasaida timestamp NOT NULL, tiponotafiscal char(1) NOT NULL,
  nomecliente varchar(60) NOT NULL, nfestatus smallint NOT NULL, tipolayout integer NOT NULL,
  codigomodelo char(2) NOT NULL, valoricmssubstituicao numeric(15,2) DEFAULT 0,
  valortotalipi numeric(15,2) DEFAULT 0, valorfrete numeric(15,2) DEFAULT 0,
  valordespesasacessorias numeric(15,2) DEFAULT 0, valorseguro numeric(15,2) DEFAULT 0,
  desconto numeric(15,2) DEFAULT 0, transferenciacreditoicms boolean DEFAULT false,
  nfexml bytea, nfexmlassinado bytea, nfetipoemissao integer, nfechave text,
  nfedatacontingencia timestamp, nfejustcontingencia text);
CREATE TABLE vendas.itemnotafiscal (
  iditem serial PRIMARY KEY, idnotafiscal integer NOT NULL, quantidade numeric(15,4),
  valorunidade numeric(15,4), valordesoneracaoicms numeric(15,2) DEFAULT 0);
CREATE SEQUENCE vendas.nfecomunicacao_idnfecomunicacao_seq START 41;
INSERT INTO vendas.notafiscal (idnotafiscal, numeronotafiscal, idsaida, dataemissao, datasaida,
  tiponotafiscal, nomecliente, nfestatus, tipolayout, codigomodelo, valorfrete, desconto,
  transferenciacreditoicms)
SELECT i, 1000 + i, CASE WHEN i % 7 = 0 THEN NULL ELSE 10 * i END,
  timestamp '2026-03-01 08:30:15' + i * interval '1 day',
  timestamp '2026-03-01 17:00:00' + i * interval '1 day', CASE WHEN i % 4 = 0 THEN 'E' ELSE 'S' END,
  CASE WHEN i = 6 THEN 'José da Conceição Ltda' ELSE 'Cliente ' || i END, i % 9, 1 + i % 2,
  CASE WHEN i % 3 = 0 THEN '65' ELSE '55' END, i * 1.25, 0.5, i = 10
FROM generate_series(1, 30) AS i;
INSERT INTO vendas.itemnotafiscal (idnotafiscal, quantidade, valorunidade, valordesoneracaoicms)
SELECT i, k + 0.5, 10.3333 + i, CASE WHEN k = 1 THEN 0.1 ELSE 0 END
FROM generate_series(1, 30) AS i, generate_series(1, 2) AS k;
)";

// The grid's query as the program's main window holds it.
const char *const kGridSql[] = {
    "SELECT idnotafiscal, numeronotafiscal, idsaida, dataemissao, datasaida, tiponotafiscal, "
    "nomecliente, nfestatus, (SELECT SUM(TRUNC(CASE WHEN nf.transferenciacreditoicms THEN 1 ELSE "
    "inf.quantidade END * inf.valorunidade, 2)) FROM vendas.itemnotafiscal inf WHERE "
    "inf.idnotafiscal = nf.idnotafiscal) + nf.valoricmssubstituicao + nf.valortotalipi + "
    "nf.valorfrete + nf.valordespesasacessorias + nf.valorseguro - nf.desconto - (SELECT "
    "SUM(valordesoneracaoicms) FROM vendas.itemnotafiscal inf WHERE "
    "inf.idnotafiscal=nf.idnotafiscal) AS valor, tipolayout, codigomodelo",
    "FROM vendas.notafiscal nf",
    "WHERE nfestatus > 0 AND nf.dataemissao BETWEEN :dataini AND :datafim ", "ORDER BY 1 DESC"};

// Indexed by nfestatus. The schema sets it to i % 9, so the values run from 0 to 8 and the nine
// names cover them; a new status needs a new name here. The grid's WHERE drops status 0, so "N/A"
// does not appear there.
const char *const kStatusNames[] = {"N/A",
                                    "Criada",
                                    "Enviada",
                                    "Processada OK",
                                    "Processada ERRO",
                                    "Impressa",
                                    "Cancelada",
                                    "Impressa Contingência",
                                    "Denegada"};

// Sees what the dataset keeps to itself: how far it fetched, its statement.
class ProbeQuery : public TDbReadOnlyQuery {
public:
  using TDbReadOnlyQuery::TDbReadOnlyQuery;
  int Fetched() const { return lastRowNo_; }
  // Asks for the current record directly, past the navigation methods. With check false a missing
  // row comes back as grError; with check true it is raised as an exception, so the buffer has to
  // be freed on that way out too.
  TGetResult ReadCurrent(bool check) {
    TRecordBuffer buffer = AllocRecordBuffer();
    try {
      const TGetResult result = GetRecord(buffer, gmCurrent, check);
      FreeRecordBuffer(buffer);
      return result;
    } catch (...) {
      FreeRecordBuffer(buffer);
      throw;
    }
  }
};

class ProbeCommand : public TDbQuery {
public:
  using TDbQuery::TDbQuery;
  // Handing out a shared pointer lets a test keep the old statement alive. Its address then cannot
  // be reused, so comparing it with a later one really tells whether the command prepared again.
  std::shared_ptr<IDbPreparedStatement> Statement() const { return statement_; }
  // A field's text as the framework reads it in a value state.
  std::string ValueIn(TDataSetState state, const std::string &name) {
    // Switching the state makes FieldByName read another version of the same row, such as
    // dsOldValue for the values before a pending change. The saved state has to come back on both
    // ways out, or later reads would be answered from the wrong version.
    const TDataSetState saved = SetTempState(state);
    try {
      std::string value = FieldByName(name).AsString();
      RestoreState(saved);
      return value;
    } catch (...) {
      RestoreState(saved);
      throw;
    }
  }
};

// Creates a persistent field and passes its ownership to the dataset; the returned reference is
// good for as long as the dataset keeps the field. A calculated field takes fkCalculated because
// the SELECT holds no column of its name.
template <class Field>
Field &Add(TDataSet &dataSet, const std::string &name, bool required = false,
           TFieldKind kind = fkData) {
  auto field = std::make_unique<Field>();
  field->SetFieldName(name);
  field->SetRequired(required);
  field->SetFieldKind(kind);
  return static_cast<Field &>(dataSet.AddField(std::move(field)));
}

TStringField &AddString(TDataSet &dataSet, const std::string &name, int size, bool required,
                        TFieldKind kind = fkData) {
  auto field = std::make_unique<TStringField>(size);
  field->SetFieldName(name);
  field->SetRequired(required);
  field->SetFieldKind(kind);
  return static_cast<TStringField &>(dataSet.AddField(std::move(field)));
}

// An empty part in the middle is kept, so a null column still holds its place: "t||9" gives "t",
// "" and "9". getline yields nothing after a final separator, so a trailing newline adds no part,
// and an empty text gives an empty list.
std::vector<std::string> Split(const std::string &text, char separator) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, separator);)
    parts.push_back(part);
  return parts;
}

// SetUpTestSuite builds the database once and the tests then run on it one after another, so what
// one changes the next finds. Updates to the invoices must fit in with that: the XML test sets
// invoice 12 to status 3, which 12 % 9 had already given it, so the grid test still counts 20 rows
// whichever runs first.
class DbQueryTest : public test::ComponentsTest {
protected:
  static constexpr const char *kDatabase = "vekt_components";

  static void SetUpTestSuite() { CreateDatabase(kDatabase, kSchema); }

  void SetUp() override {
    ComponentsTest::SetUp();
    Configure(connection_, kDatabase);
    connection_.SetSQLHourGlass(true);
    // The hooks count how often the wait cursor is shown and restored; equal counts after a failed
    // Open show that the error path restored it too. They capture this fixture, so TearDown has to
    // remove them before it is destroyed.
    SetSqlWaitCursorHooks([this] { ++shown_; }, [this] { ++restored_; });
  }
  void TearDown() override {
    SetSqlWaitCursorHooks(nullptr, nullptr);
    ComponentsTest::TearDown();
  }
  // The answer is psql's plain text: columns parted by '|', rows by newlines, a null as nothing, a
  // boolean as t or f. It comes from a session other than connection_, so it shows what has been
  // committed, not what a dataset merely holds.
  static std::string Ask(const std::string &sql) { return AskIn(kDatabase, sql); }
  static void SetLines(TDbAbstractRODataset &query, std::initializer_list<const char *> lines) {
    runtime::TStringList list;
    for (const char *line : lines)
      list.Add(line);
    query.SetSQL(list);
  }

  // Set up but not yet connected: opening or executing a query connects it, and tests that go
  // below the datasets call Connect themselves. The queries are locals of the test bodies, so they
  // are gone before this member is destroyed.
  TDbConnection connection_;
  int shown_ = 0, restored_ = 0;
};

// The main window's grid: persistent fields, calculated Status and
// NomeEmpresa, a date and a date-time parameter.
TEST(DbQuery, PublishedPropertiesStartAtTheirDefaults) {
  TDbQuery query;
  EXPECT_FALSE(query.CachedUpdates());
  EXPECT_EQ(query.UpdateMode(), umUpdateChanged);
  EXPECT_EQ(query.WhereMode(), wmWhereKeyOnly);
  EXPECT_EQ(query.Options(), TDbDatasetOptions{doCalcDefaults});
  // usDeleted is absent, so a deleted row vanishes from view while it stays in the cache;
  // DeletingTheOnlyRowLeavesAnEmptyDataset asks for it explicitly.
  EXPECT_EQ(query.ShowRecordTypes(), (TDbUpdateStatuses{usUnmodified, usModified, usInserted}));
  EXPECT_EQ(query.UpdateObject(), nullptr);
  EXPECT_EQ(query.Sequence(), nullptr);
  EXPECT_EQ(query.SequenceField(), "");
  EXPECT_EQ(query.IndexFieldNames(), "");
  EXPECT_EQ(query.MasterFields(), "");

  // A closed query takes every value as it is given.
  TDbUpdateSQL update;
  TDbSequence sequence;
  query.SetCachedUpdates(true);
  query.SetUpdateMode(umUpdateAll);
  query.SetWhereMode(wmWhereAll);
  query.SetUpdateObject(&update);
  query.SetSequence(&sequence);
  query.SetSequenceField("idnotafiscal");
  query.SetMasterFields("idnotafiscal");
  EXPECT_TRUE(query.CachedUpdates());
  EXPECT_EQ(query.UpdateMode(), umUpdateAll);
  EXPECT_EQ(query.WhereMode(), wmWhereAll);
  EXPECT_EQ(query.UpdateObject(), &update);
  EXPECT_EQ(query.Sequence(), &sequence);
  EXPECT_EQ(query.SequenceField(), "idnotafiscal");
  EXPECT_EQ(query.MasterFields(), "idnotafiscal");
  // update and sequence are declared after query and so destroyed before it; detaching them first
  // leaves the query no pointer to either.
  query.SetUpdateObject(nullptr);
  query.SetSequence(nullptr);

  EXPECT_EQ(sequence.BlockSize(), 1);
  EXPECT_EQ(sequence.SequenceName(), "");
  sequence.SetBlockSize(10);
  sequence.SetSequenceName("vendas.nfe_seq");
  EXPECT_EQ(sequence.BlockSize(), 10);
  EXPECT_EQ(sequence.SequenceName(), "vendas.nfe_seq");
}

// The rows run from invoice 25 down to 4, without 18 and 9, whose status is 0. They are fetched
// one by one at first, then to the end by the count, and last compared with psql's.
TEST_F(DbQueryTest, GridQueryFetchesOnDemandAndReadsWhatPsqlReads) {
  ProbeQuery query;
  query.SetConnection(&connection_);
  runtime::TStringList lines;
  for (const char *line : kGridSql)
    lines.Add(line);
  query.SetSQL(lines);
  Add<TIntegerField>(query, "idnotafiscal", true);
  Add<TIntegerField>(query, "numeronotafiscal");
  Add<TIntegerField>(query, "idsaida");
  Add<TDateTimeField>(query, "dataemissao", true);
  Add<TDateTimeField>(query, "datasaida", true);
  AddString(query, "tiponotafiscal", 1, true);
  AddString(query, "nomecliente", 60, true);
  Add<TSmallintField>(query, "nfestatus", true);
  auto &valor = Add<TFloatField>(query, "valor");
  valor.SetReadOnly(true);
  valor.Currency = true;
  AddString(query, "Status", 22, false, fkCalculated).SetDisplayWidth(22);
  Add<TIntegerField>(query, "tipolayout", true);
  AddString(query, "NomeEmpresa", 120, false, fkCalculated);
  AddString(query, "codigomodelo", 2, true);
  const std::string empresas[] = {"Vekt Matriz", "Vekt Filial"};
  // Status and NomeEmpresa are worked out from other fields of the row. tipolayout is 1 or 2 while
  // empresas starts at 0, hence the - 1: invoice 6 has tipolayout 1 and takes the first name. The
  // lambda refers to the local array, so the query is closed before that goes out of scope.
  query.OnCalcFields = [&](TDataSet &dataSet) {
    dataSet.FieldByName("Status").SetAsString(
        kStatusNames[dataSet.FieldByName("nfestatus").AsInteger()]);
    dataSet.FieldByName("NomeEmpresa")
        .SetAsString(empresas[dataSet.FieldByName("tipolayout").AsInteger() - 1]);
  };
  ASSERT_EQ(query.Params().Count(), 2);
  // Invoice i is issued on 1 March at 08:30:15 plus i days. A date alone binds as midnight, so 5
  // March takes in invoice 4; the end is inclusive and equals the moment of invoice 25 to the
  // second, so a parameter that lost its time of day would lose that row.
  query.ParamByName("dataini").SetAsDate(runtime::EncodeDate(2026, 3, 5));
  query.ParamByName("datafim").SetAsDateTime(runtime::EncodeDateTime(2026, 3, 26, 8, 30, 15, 0));

  query.Open();
  EXPECT_EQ(query.Fetched(), 1); // opening reads the first row only
  EXPECT_EQ(query.RecNo(), 1);
  EXPECT_FALSE(query.IsEmpty());
  EXPECT_FALSE(query.Eof());
  query.Next();
  query.Next();
  EXPECT_EQ(query.Fetched(), 3);
  EXPECT_EQ(query.RecNo(), 3);

  // The oracle is the same SELECT with the dates written in. A null idsaida is spelled 'null', and
  // to_char formats the dates in the layouts that FormatDateTime uses below, so that both sides
  // compare as text.
  const std::vector<std::string> expected = Split(
      Ask("SELECT idnotafiscal, numeronotafiscal, coalesce(idsaida::text, 'null'), "
          "to_char(dataemissao, 'YYYY-MM-DD HH24:MI:SS'), to_char(datasaida, 'DD/MM/YYYY HH24:MI'),"
          " tiponotafiscal, nomecliente, nfestatus, valor, tipolayout, codigomodelo FROM (" +
          std::string(kGridSql[0]) + " " + kGridSql[1] +
          " WHERE nfestatus > 0 AND nf.dataemissao BETWEEN '2026-03-05' AND "
          "'2026-03-26 08:30:15') AS grid ORDER BY 1 DESC"),
      '\n');
  ASSERT_EQ(expected.size(), 20u); // 22 days, two of them with status 0
  // Counting has to read the result to its end, which is why Fetched jumps from 3 to 20.
  EXPECT_EQ(query.RecordCount(), 20);
  EXPECT_EQ(query.Fetched(), 20);
  EXPECT_EQ(query.RecNo(), 3); // counting does not move
  // The numbering follows the filtered result, not the keys: row 7 is invoice 19, the last one
  // before the gap at 18.
  query.SetRecNo(7);
  EXPECT_EQ(query.RecNo(), 7);
  const TBookmark seventh = query.GetBookmark();
  query.Last();
  EXPECT_EQ(query.RecNo(), 20);
  EXPECT_EQ(query.CompareBookmarks(seventh, query.GetBookmark()), -1);
  query.GotoBookmark(seventh);
  EXPECT_EQ(query.RecNo(), 7);
  EXPECT_TRUE(query.BookmarkValid(seventh));

  query.First();
  for (const std::string &line : expected) {
    SCOPED_TRACE(line);
    ASSERT_FALSE(query.Eof());
    const std::vector<std::string> psql = Split(line, '|');
    EXPECT_EQ(query.FieldByName("idnotafiscal").AsInteger(), std::stoi(psql[0]));
    EXPECT_EQ(query.FieldByName("numeronotafiscal").AsString(), psql[1]);
    EXPECT_EQ(query.FieldByName("idsaida").IsNull() ? "null"
                                                    : query.FieldByName("idsaida").AsString(),
              psql[2]);
    EXPECT_EQ(runtime::FormatDateTime("yyyy-mm-dd hh:nn:ss",
                                      query.FieldByName("dataemissao").AsDateTime()),
              psql[3]);
    EXPECT_EQ(
        runtime::FormatDateTime("dd/mm/yyyy hh:nn", query.FieldByName("datasaida").AsDateTime()),
        psql[4]);
    EXPECT_EQ(query.FieldByName("tiponotafiscal").AsString(), psql[5]);
    EXPECT_EQ(query.FieldByName("nomecliente").AsString(), psql[6]);
    EXPECT_EQ(query.FieldByName("nfestatus").AsInteger(), std::stoi(psql[7]));
    // For invoice 6 the items are 1.5 and 2.5 units at 16.3333, cut to 24.49 and 40.83. With 7.50
    // freight, less the 0.50 discount and 0.10 from the items, the value is 72.22. The field holds
    // a double, hence the tolerance here, while the Currency comparison below is exact.
    EXPECT_NEAR(query.FieldByName("valor").AsFloat(), std::stod(psql[8]), 1e-9);
    EXPECT_EQ(query.FieldByName("valor").AsCurrency(), runtime::Currency(std::stod(psql[8])));
    EXPECT_EQ(query.FieldByName("Status").AsString(), kStatusNames[std::stoi(psql[7])]);
    EXPECT_EQ(query.FieldByName("NomeEmpresa").AsString(), empresas[std::stoi(psql[9]) - 1]);
    EXPECT_EQ(query.FieldByName("codigomodelo").AsString(), psql[10]);
    query.Next();
  }
  EXPECT_TRUE(query.Eof());
  query.Locate("idnotafiscal", 6);
  EXPECT_EQ(query.FieldByName("nomecliente").AsString(), "José da Conceição Ltda");
  query.Close();
  EXPECT_EQ(shown_, restored_); // every bracket closed
  EXPECT_GT(shown_, 0);
}

// One row of every kind a program reads, against psql's text of it.
TEST_F(DbQueryTest, FieldsReadByEveryKindAndNullTested) {
  TDbReadOnlyQuery query;
  query.SetConnection(&connection_);
  // A cast in dataset SQL doubles its colons: "::" reaches the server as ":".
  const std::string select = "SELECT 42 AS i, 'Ação'::::varchar(10) AS t, 1.5::::float8 AS f, "
                             "12.3456::::numeric(15,4) AS m, timestamp '2026-03-05 10:20:30' AS d, "
                             "true AS b, NULL::::integer AS n, 9000000000::::bigint AS l, "
                             "7::::smallint AS s, 'ab'::::char(2) AS c";
  query.SQL().SetText(select);
  query.Open();
  struct Row {
    const char *name;
    TFieldType type;
  };
  const Row rows[] = {{"i", ftInteger},  {"t", ftString},  {"f", ftFloat},   {"m", ftFloat},
                      {"d", ftDateTime}, {"b", ftBoolean}, {"n", ftInteger}, {"l", ftLargeint},
                      {"s", ftSmallint}, {"c", ftString}};
  ASSERT_EQ(query.FieldCount(), 10);
  // psql takes the text as it is, without the dataset's halving of colons, so the doubled casts
  // are reduced first.
  const std::vector<std::string> psql =
      Split(Ask(runtime::StringReplace(select, "::::", "::", runtime::rfReplaceAll)), '|');
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(query.Fields(i).FieldName(), rows[i].name);
    EXPECT_EQ(query.Fields(i).DataType(), rows[i].type);
  }
  EXPECT_EQ(query.FieldByName("i").AsInteger(), std::stoi(psql[0]));
  EXPECT_EQ(query.FieldByName("i").AsString(), psql[0]);
  EXPECT_EQ(query.FieldByName("t").AsString(), psql[1]);
  EXPECT_EQ(query.FieldByName("t").AsVariant().AsString(), "Ação");
  EXPECT_EQ(query.FieldByName("f").AsFloat(), 1.5);
  // A raw Currency counts ten-thousandths, so 123456 is 12.3456. The value passes through a float
  // field and must still come out exact to four places.
  EXPECT_EQ(query.FieldByName("m").AsCurrency(), runtime::Currency::FromRaw(123456));
  EXPECT_EQ(query.FieldByName("d").AsDateTime(),
            runtime::EncodeDateTime(2026, 3, 5, 10, 20, 30, 0));
  EXPECT_TRUE(query.FieldByName("b").AsBoolean());
  EXPECT_EQ(psql[5], "t");
  EXPECT_TRUE(query.FieldByName("n").IsNull());
  EXPECT_TRUE(query.FieldByName("n").AsVariant().IsNull());
  EXPECT_EQ(psql[6], "");
  EXPECT_EQ(query.FieldByName("l").AsLargeInt(), 9000000000);
  EXPECT_EQ(query.FieldByName("s").AsInteger(), 7);
  EXPECT_EQ(query.FieldByName("c").AsString(), psql[9]);
  EXPECT_FALSE(query.FieldByName("i").IsNull());
}

// The saving statements: a sequence read through a query, the invoice's
// UPDATE run as a command, its XML read back byte for byte.
TEST_F(DbQueryTest, SequenceUpdateAndXmlRoundTripAsThePsqlOracleSees) {
  TDbQuery sequence;
  sequence.SetConnection(&connection_);
  sequence.SQL().SetText("SELECT NEXTVAL(:nomesequence)");
  sequence.ParamByName("nomesequence").SetAsString("vendas.nfecomunicacao_idnfecomunicacao_seq");
  sequence.Open();
  const int id = sequence.Fields(0).AsInteger();
  // nextval leaves the number it handed out in last_value, so the check holds wherever the
  // sequence stands instead of counting on its START of 41.
  EXPECT_EQ(std::to_string(id),
            Ask("SELECT last_value FROM vendas.nfecomunicacao_idnfecomunicacao_seq"));
  sequence.Close();

  // The XML is UTF-8 bytes; quotes and backslashes must reach the server as data.
  const std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFe><xNome>Jos\xC3\xA9 "
                          "d'Avila \\ C\xC3\xA7"
                          "a</xNome></NFe>";
  TDbQuery update;
  update.SetConnection(&connection_);
  update.SQL().SetText("UPDATE vendas.notafiscal SET nfexml = :nfexml, nfexmlassinado = "
                       ":nfexmlassinado, nfestatus = :nfestatus, nfetipoemissao = "
                       ":nfetipoemissao, nfechave = :nfechave, nfedatacontingencia = "
                       ":nfedatacontingencia, nfejustcontingencia = :nfejustcontingencia\n"
                       "WHERE idnotafiscal = :idnotafiscal");
  update.Params().ParamByName("idnotafiscal").SetAsInteger(12);
  update.Params().ParamByName("nfexml").SetAsBlob(xml);
  // An empty blob and a null are different values: this one must arrive as zero bytes, which the
  // f|0 further down confirms.
  update.Params().ParamByName("nfexmlassinado").SetAsBlob("");
  update.Params().ParamByName("nfestatus").SetAsInteger(3);
  update.Params().ParamByName("nfetipoemissao").SetAsInteger(9);
  update.Params()
      .ParamByName("nfechave")
      .SetAsString("35260312345678000199650010000010121000000125");
  update.Params()
      .ParamByName("nfedatacontingencia")
      .SetAsDateTime(runtime::EncodeDateTime(2026, 3, 13, 9, 5, 0, 0));
  update.Params().ParamByName("nfejustcontingencia").SetAsString("Sem conexão com a SEFAZ");
  update.ExecSQL();
  EXPECT_EQ(update.RowsAffected(), 1);
  EXPECT_EQ(Ask("SELECT nfestatus, nfetipoemissao, nfechave, nfedatacontingencia, "
                "nfejustcontingencia FROM vendas.notafiscal WHERE idnotafiscal = 12"),
            "3|9|35260312345678000199650010000010121000000125|2026-03-13 09:05:00|Sem conexão "
            "com a SEFAZ");

  // Clear makes this value null while the other parameters keep theirs, so the second run repeats
  // the update with one column changed.
  update.Params().ParamByName("nfedatacontingencia").Clear();
  update.ExecSQL();
  EXPECT_EQ(Ask("SELECT nfedatacontingencia IS NULL FROM vendas.notafiscal WHERE "
                "idnotafiscal = 12"),
            "t");

  TDbReadOnlyQuery read;
  read.SetConnection(&connection_);
  read.SQL().SetText("SELECT nfexml, nfexmlassinado FROM vendas.notafiscal WHERE idnotafiscal = "
                     ":idnotafiscal");
  read.ParamByName("idnotafiscal").SetAsInteger(12);
  read.Open();
  ASSERT_EQ(read.Fields(0).DataType(), ftBlob);
  EXPECT_EQ(read.Fields(0).AsString(), xml);
  EXPECT_EQ(read.Fields(1).AsString(), ""); // no bytes, but not null: as psql has it
  EXPECT_EQ(Ask("SELECT nfexmlassinado IS NULL, length(nfexmlassinado) FROM vendas.notafiscal "
                "WHERE idnotafiscal = 12"),
            "f|0");
  // The server's encode gives lower-case hex, so the bytes are written the same way. The loop
  // takes them as unsigned char, since a signed 0xC3 would go in as -61.
  std::string hex;
  for (unsigned char c : xml)
    hex += runtime::LowerCase(runtime::IntToHex(c, 2));
  EXPECT_EQ(Ask("SELECT encode(nfexml, 'hex') FROM vendas.notafiscal WHERE idnotafiscal = 12"),
            hex);
}

TEST_F(DbQueryTest, ParametersBindByNameFromSourcesAndSurviveNewText) {
  TDbReadOnlyQuery query;
  query.SetConnection(&connection_);
  // Unset parameters bind null.
  query.SQL().SetText("SELECT :a IS NULL AS vazio, 1 AS id, 2 AS id, 3 AS id");
  query.Open();
  EXPECT_TRUE(query.FieldByName("vazio").AsBoolean());
  // Repeated column names are made unique by a suffix so that FieldByName can tell them apart; the
  // first keeps the plain name.
  EXPECT_EQ(query.Fields(1).FieldName(), "id");
  EXPECT_EQ(query.Fields(2).FieldName(), "id_1");
  EXPECT_EQ(query.Fields(3).FieldName(), "id_2");
  EXPECT_EQ(query.Fields(3).AsInteger(), 3);

  // New text keeps the values of the names that stay, and closes.
  query.SQL().SetText("SELECT :a, :b");
  query.ParamByName("a").SetAsInteger(1);
  query.ParamByName("b").SetAsString("dois");
  query.Open();
  // b occurs in both texts and keeps "dois"; a is dropped and c starts as null. The list follows
  // the new text, so b moves from index 1 to 0.
  query.SQL().SetText("SELECT CAST(:b AS text) AS b, :c IS NULL AS c");
  EXPECT_FALSE(query.Active());
  ASSERT_EQ(query.Params().Count(), 2);
  EXPECT_EQ(query.Params()[0].AsString(), "dois");
  EXPECT_TRUE(query.Params()[1].IsNull());
  query.Open();
  EXPECT_EQ(query.FieldByName("b").AsString(), "dois");
  EXPECT_TRUE(query.FieldByName("c").AsBoolean());
  query.Close();

  // A field of the data source's dataset wins over the same-named parameter.
  TMemoryDataSet master;
  master.FieldDefs().Add("idnotafiscal", ftInteger);
  master.Rows = {{5}, {7}};
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  query.SQL().SetText("SELECT idnotafiscal FROM vendas.notafiscal WHERE idnotafiscal = "
                      ":idnotafiscal");
  // 1 is the parameter's own value. While the source is attached its field supplies 5, then 7, and
  // the 1 is not overwritten: it is used again once the source is removed.
  query.ParamByName("idnotafiscal").SetAsInteger(1);
  query.SetDataSource(&source);
  query.Open();
  EXPECT_EQ(query.Fields(0).AsInteger(), 5);
  master.Next(); // the source moves: the query runs again with its value
  EXPECT_EQ(query.Fields(0).AsInteger(), 7);
  TDataSource own;
  // own points back at the query. Accepting it would make the query depend on its own row for its
  // parameters, so the link is refused.
  own.SetDataSet(&query);
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.SetDataSource(&own); }), SCircularLink);
  query.SetDataSource(nullptr);
  query.Close();
  query.Open();
  EXPECT_EQ(query.Fields(0).AsInteger(), 1);
  master.Close();
}

// SetAsSmallInt accepts 40000 without complaint; the range, -32768 to 32767, is checked when the
// query opens. The failed Open must leave the query closed and the cursor restored, and the same
// query must work once the value fits.
TEST_F(DbQueryTest, SmallintOutOfRangeFailsBeforeAnythingRuns) {
  TDbReadOnlyQuery query;
  query.SetConnection(&connection_);
  query.SQL().SetText("SELECT :s AS s");
  query.ParamByName("s").SetAsSmallInt(40000);
  EXPECT_THROW(query.Open(), runtime::ERangeError);
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(shown_, restored_);
  query.ParamByName("s").SetAsSmallInt(-32768);
  query.Open();
  EXPECT_EQ(query.Fields(0).AsInteger(), -32768);
}

TEST_F(DbQueryTest, ExecSqlPreparesOncePerConnection) {
  ProbeCommand command;
  command.SetConnection(&connection_);
  command.SQL().SetText("UPDATE vendas.notafiscal SET nfetipoemissao = :tipo WHERE idnotafiscal "
                        "BETWEEN 20 AND 22");
  command.ParamByName("tipo").SetAsInteger(1);
  command.ExecSQL();
  const std::shared_ptr<IDbPreparedStatement> first = command.Statement();
  command.ParamByName("tipo").SetAsInteger(2);
  command.ExecSQL();
  EXPECT_EQ(command.Statement(), first);
  EXPECT_EQ(command.RowsAffected(), 3);
  EXPECT_EQ(Ask("SELECT string_agg(nfetipoemissao::text, ',') FROM vendas.notafiscal WHERE "
                "idnotafiscal BETWEEN 20 AND 22"),
            "2,2,2");
  // ExecSQL opens the connection again by itself and then has to prepare on the new session,
  // because a statement belongs to the session that made it.
  connection_.Disconnect();
  command.ExecSQL(); // the kept statement's connection is gone: prepared anew
  EXPECT_NE(command.Statement(), first);
}

TEST_F(DbQueryTest, ErrorsInTheirOwnWords) {
  ProbeQuery query;
  // The checks of Open have an order: this query lacks both SQL and connection, and the missing
  // SQL is reported first. Once a text is set, the missing connection is reported.
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.Open(); }), SQueryIsEmpty);
  query.SQL().SetText("SELECT 1");
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.Open(); }), SConnectionIsNotAssigned);
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.ExecSQL(); }), SConnectionIsNotAssigned);
  query.SetConnection(&connection_);

  // The server's own text; the wait cursor restored.
  query.SQL().SetText("SELECT * FROM vendas.nao_existe");
  const std::string message = MessageOf<EDbSQLException>([&] { query.Open(); });
  EXPECT_NE(message.find("nao_existe"), std::string::npos) << message;
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(shown_, restored_);

  // A result without rows is open but has no current record: RecNo is 0, and a direct read ends in
  // grError or an exception, depending on its flag.
  query.SQL().SetText("SELECT 1 WHERE false");
  query.Open();
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_EQ(query.RecNo(), 0);
  EXPECT_EQ(query.ReadCurrent(false), grError);
  EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { query.ReadCurrent(true); }), SNoMoreRecords);
}

// Neither a read-only query nor a query made read-only accepts a change.
TEST_F(DbQueryTest, ReadOnlyQueriesRefuseEdits) {
  TDbReadOnlyQuery readOnly;
  TDbQuery query;
  query.SetReadOnly(true);
  // The same refusals are demanded of the read-only class and of one whose editing is switched
  // off. The setters and Delete are called without Edit and must throw before the row changes,
  // which the read of 1 afterwards checks.
  for (TDbAbstractRODataset *dataSet :
       std::initializer_list<TDbAbstractRODataset *>{&readOnly, &query}) {
    dataSet->SetConnection(&connection_);
    dataSet->SQL().SetText("SELECT idnotafiscal, nfexml FROM vendas.notafiscal ORDER BY 1");
    dataSet->Open();
    EXPECT_FALSE(dataSet->CanModify());
    EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { dataSet->Fields(0).SetAsInteger(99); }),
              SOperationIsNotAllowedReadOnly);
    EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { dataSet->Fields(1).SetAsString("<x/>"); }),
              SOperationIsNotAllowedReadOnly);
    EXPECT_EQ(MessageOf<EDbDatabaseError>([&] { dataSet->Delete(); }),
              SOperationIsNotAllowedReadOnly);
    // The framework refuses an insert itself, before the dataset is asked.
    EXPECT_EQ(MessageOf<EDatabaseError>([&] { dataSet->Insert(); }), SDataSetReadOnly);
    EXPECT_EQ(dataSet->Fields(0).AsInteger(), 1);
    dataSet->Close();
  }
  EXPECT_EQ(Ask("SELECT count(*) FROM vendas.notafiscal"), "30");
}

// Closing the connection closes its datasets; destroying it leaves them
// without one.
TEST_F(DbQueryTest, DatasetsFollowTheirConnection) {
  TDbReadOnlyQuery query;
  {
    TDbConnection connection;
    connection.SetProtocol(connection_.Protocol());
    connection.SetHostName(connection_.HostName());
    connection.SetPort(connection_.Port());
    connection.SetDatabase(connection_.Database());
    connection.SetUser(connection_.User());
    connection.SetPassword(connection_.Password());
    query.SetConnection(&connection);
    query.SQL().SetText("SELECT 1");
    query.Open();
    EXPECT_TRUE(connection.Connected());
    EXPECT_EQ(connection.DataSetCount(), 1);
    connection.Disconnect();
    EXPECT_FALSE(query.Active());
    // Opened again, which reconnects, so that the connection's destructor meets an active dataset.
    // It has to close the query and clear its pointer, or the query, declared outside the block,
    // would keep the address of a destroyed connection.
    query.Open();
  }
  EXPECT_FALSE(query.Active());
  EXPECT_EQ(query.Connection(), nullptr);
}
} // namespace

namespace {
// The three overloads build keys of a given variant type. Integer arguments have to be written as
// int64_t: a plain int converts equally well to int64_t and double, and the call would be
// ambiguous. A string literal goes to the std::string overload.
TDbVariant Value(int64_t value) {
  TDbVariant v;
  DefaultVariantManager()->SetAsInteger(v, value);
  return v;
}
TDbVariant Value(double value) {
  TDbVariant v;
  DefaultVariantManager()->SetAsFloat(v, value);
  return v;
}
TDbVariant Value(const std::string &value) {
  TDbVariant v;
  DefaultVariantManager()->SetAsString(v, value);
  return v;
}

// How locating and master links compare a row of the server's with keys.
TEST_F(DbQueryTest, KeysCompareWithTheServersRow) {
  // Works below the datasets on a result set of the driver, so the connection is opened by hand
  // and the casts are written with a plain "::".
  connection_.Connect();
  const std::shared_ptr<IDbResultSet> row =
      connection_.DbcConnection()->CreateStatement()->ExecuteQuery(
          "SELECT 9000000000::bigint AS l, 12.34567::numeric(15,5) AS n, 'Ação Ltda'::varchar(20) "
          "AS t, NULL::integer AS z, 7 AS i");
  ASSERT_TRUE(row->Next());
  // This dataset is given no rows. Its fields supply the names and types of the columns, and the
  // values come from row.
  TMemoryDataSet fields;
  fields.FieldDefs().Add("l", ftLargeint);
  fields.FieldDefs().Add("n", ftFloat);
  fields.FieldDefs().Add("t", ftString, 20);
  fields.FieldDefs().Add("z", ftInteger);
  fields.FieldDefs().Add("i", ftInteger);
  fields.Open();
  const std::vector<TField *> all = {&fields.Fields(0), &fields.Fields(1), &fields.Fields(2),
                                     &fields.Fields(3)};
  struct Case {
    const char *name;
    TDbVariantDynArray keys;
    bool caseInsensitive, partialKey, matches;
  };
  // Keys stand in the column order l, n, t, z, and a row matches when the four agree; {} is a null
  // key, which agrees with the null column while 0 does not. Floats match by distance: 12.345675
  // is 0.000005 away and passes, 12.3457 is 0.00003 away and fails. With a partial key the
  // column's text has to start with the key, so "9000" fits 9000000000 and "12.3" fits 12.34567.
  const Case cases[] = {
      {"integer key, bigint column",
       {Value(int64_t{9000000000}), Value(12.34567), Value("Ação Ltda"), {}},
       false,
       false,
       true},
      {"another integer",
       {Value(int64_t{9000000001}), Value(12.34567), Value("Ação Ltda"), {}},
       false,
       false,
       false},
      {"float within 0.00001",
       {Value(int64_t{9000000000}), Value(12.345675), Value("Ação Ltda"), {}},
       false,
       false,
       true},
      {"float beyond",
       {Value(int64_t{9000000000}), Value(12.3457), Value("Ação Ltda"), {}},
       false,
       false,
       false},
      {"text of another case",
       {Value(int64_t{9000000000}), Value(12.34567), Value("AÇÃO LTDA"), {}},
       false,
       false,
       false},
      {"case ignored",
       {Value(int64_t{9000000000}), Value(12.34567), Value("ação ltda"), {}},
       true,
       false,
       true},
      {"partial key, case ignored",
       {Value("9000"), Value("12.3"), Value("aÇã"), {}},
       true,
       true,
       true},
      {"partial key", {Value("9000"), Value("12.3"), Value("aÇã"), {}}, false, true, false},
      {"a key for a null column",
       {Value(int64_t{9000000000}), Value(12.34567), Value("Ação Ltda"), Value(int64_t{0})},
       false,
       false,
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TDbVariantDynArray keys = c.keys;
    // Preparation brings the keys into the form the comparison expects, so both calls take the
    // same fields and flags. The keys are a fresh copy, as the table of cases is const.
    PrepareValuesForComparison(all, keys, *row, c.caseInsensitive, c.partialKey);
    EXPECT_EQ(CompareDataFields(all, keys, *row, c.caseInsensitive, c.partialKey), c.matches);
  }

  // The values as a list, and compared as lists.
  const TDbVariantDynArray values = RetrieveDataFieldsFromResultSet(all, *row);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(values[0].VInteger, 9000000000);
  EXPECT_EQ(values[2].VString, "Ação Ltda");
  EXPECT_EQ(values[3].VType, TDbVariantType::vtNull);
  // The last two arguments are the case and partial flags, in that order. "ação" begins "Ação
  // Ltda" when case is ignored and does not otherwise.
  EXPECT_TRUE(CompareFieldsFromResultSet({Value("ação")}, {values[2]}, true, true));
  EXPECT_FALSE(CompareFieldsFromResultSet({Value("ação")}, {values[2]}, false, true));
  EXPECT_TRUE(CompareFieldsFromResultSet({Value(int64_t{9000000000})}, {values[0]}, false, false));

  // A master's field against the detail's column.
  TMemoryDataSet master;
  master.FieldDefs().Add("big", ftLargeint);
  master.FieldDefs().Add("num", ftInteger);
  master.FieldDefs().Add("valor", ftFloat);
  master.FieldDefs().Add("nome", ftString, 20);
  master.FieldDefs().Add("outro", ftInteger);
  // 12.345671 is 0.000001 from the row's 12.34567, inside the tolerance. outro is 8 against the
  // row's 7, for the mismatch.
  master.Rows = {{int64_t{9000000000}, 7, 12.345671, std::string("Ação Ltda"), 8}};
  master.Open();
  EXPECT_TRUE(CompareKeyFields(fields.Fields(0), *row, master.Fields(0)));
  EXPECT_TRUE(CompareKeyFields(fields.Fields(4), *row, master.Fields(1)));
  EXPECT_TRUE(CompareKeyFields(fields.Fields(2), *row, master.Fields(3)));
  EXPECT_TRUE(CompareKeyFields(fields.Fields(1), *row, master.Fields(2)));
  EXPECT_FALSE(CompareKeyFields(fields.Fields(4), *row, master.Fields(4)));
  master.Close();
  fields.Close();
}

// Values of a row accessor written into an updatable result set reach the
// server through its resolver.
TEST_F(DbQueryTest, RowAccessorValuesPostedToTheServer) {
  connection_.Connect();
  TMemoryDataSet fields;
  fields.FieldDefs().Add("idnotafiscal", ftInteger);
  fields.FieldDefs().Add("nomecliente", ftString, 60);
  fields.FieldDefs().Add("nfedatacontingencia", ftDateTime);
  fields.FieldDefs().Add("nfexml", ftBlob);
  fields.Open();
  std::shared_ptr<IDbPreparedStatement> statement = connection_.DbcConnection()->PrepareStatement(
      "SELECT idnotafiscal, nomecliente, nfedatacontingencia, nfexml FROM vendas.notafiscal "
      "WHERE idnotafiscal = 2");
  // The concurrency has to be chosen before the statement runs; it makes the result set updatable,
  // which UpdateRow further down needs.
  statement->SetResultSetConcurrency(rcUpdatable);
  const std::shared_ptr<IDbResultSet> resultSet = statement->ExecuteQueryPrepared();
  ASSERT_TRUE(resultSet->Next());

  // The lookup table ties the fields to the result set's columns, and the fetch and the post use
  // the same one. The accessor counts columns from 1: 2 is nomecliente, 3 the date, 4 the XML.
  // Alloc must come before the fetch fills the buffer, and Dispose releases it at the end.
  const TDbFieldsLookupTable table = CreateFieldsLookupTable(fields);
  TDbRowAccessor accessor(ConvertFieldsToColumnInfo(fields));
  accessor.Alloc();
  FetchFromResultSet(*resultSet, table, accessor);
  EXPECT_EQ(TDbRowAccessor::GetRowIndex(accessor.GetRowBuffer()), 1);
  bool isNull = false;
  EXPECT_EQ(accessor.GetString(2, isNull), "Cliente 2");
  EXPECT_TRUE(accessor.IsNull(3));
  accessor.SetString(2, "Conceição & Filhos");
  accessor.SetTimestamp(3, runtime::EncodeDateTime(2026, 3, 2, 10, 0, 0, 0));
  runtime::TMemoryStream xml(std::string("<a>\xC3\xA9</a>"));
  accessor.SetBinaryStream(4, &xml);
  PostToResultSet(*resultSet, table, accessor);
  resultSet->UpdateRow();
  // The escape form prints bytes above 127 in octal, so C3 A9 reads \303\251.
  EXPECT_EQ(Ask("SELECT nomecliente, nfedatacontingencia, encode(nfexml, 'escape') FROM "
                "vendas.notafiscal WHERE idnotafiscal = 2"),
            "Conceição & Filhos|2026-03-02 10:00:00|<a>\\303\\251</a>");
  accessor.Dispose();
  fields.Close();
}
} // namespace

namespace {
void Psql_(const std::string &sql) {
  // Runs psql for its effect; the output is dropped. The literals are CP1252 and the client
  // encoding is UTF8, so the SQL is converted on the way. -X keeps a personal psqlrc from changing
  // the result, and the text given by -c runs as one transaction unless it opens its own. The
  // database name is written out here and must stay equal to kDatabase.
  vekt::testing::CommandOutput("PGCLIENTENCODING=UTF8 PGPASSWORD=" +
                               vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PASSWORD")) + " " +
                               vekt::testing::ShellQuote(Env("VEKT_TEST_PG_PSQL")) +
                               " -X -At -v ON_ERROR_STOP=1 -h 127.0.0.1 -p " +
                               Env("VEKT_TEST_PG_PORT") + " -U " + Env("VEKT_TEST_PG_USER") +
                               " -d vekt_components -c " +
                               vekt::testing::ShellQuote(runtime::Cp1252ToUtf8(sql)));
}

// A table of its own per test, filled by psql.
void MakeClientes(const std::string &table) {
  // The primary key lets the resolver find an edited row by id alone. The unnamed check on nome
  // gets PostgreSQL's default name, table_column_check, which the refusal test looks for. Bruno's
  // limite is null, so there is a null as well as a filled number to edit.
  Psql_("DROP TABLE IF EXISTS vendas." + table + "; CREATE TABLE vendas." + table +
        " (id integer PRIMARY KEY, nome varchar(40) NOT NULL CHECK (nome <> ''), limite "
        "numeric(15,2)); INSERT INTO vendas." +
        table + " VALUES (1, 'Ana', 100.5), (2, 'Bruno', NULL), (3, 'Célia', 7)");
}
} // namespace

TEST_F(DbQueryTest, EditsPostThroughTheResolverAsPsqlSees) {
  MakeClientes("cli_edit");
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SQL().SetText("SELECT id, nome, limite FROM vendas.cli_edit ORDER BY id");
  query.Open();
  query.Next(); // Bruno
  query.Edit();
  query.FieldByName("nome").SetAsString("Bruno Conceição");
  query.FieldByName("limite").SetAsFloat(250.25);
  query.Post();
  EXPECT_EQ(query.FieldByName("nome").AsString(), "Bruno Conceição");
  query.Append();
  query.FieldByName("id").SetAsInteger(4);
  query.FieldByName("nome").SetAsString("Davi");
  query.Post();
  EXPECT_EQ(query.RecNo(), 4);
  query.First();
  // First returned to Ana, so her row goes and the next one becomes current. The count below is
  // the 3 original rows plus Davi less Ana.
  query.Delete(); // Ana
  EXPECT_EQ(query.FieldByName("nome").AsString(), "Bruno Conceição");
  EXPECT_EQ(query.RecordCount(), 3);
  EXPECT_EQ(Ask("SELECT string_agg(id || ':' || nome || ':' || coalesce(limite::text, 'null'), "
                "',' ORDER BY id) FROM vendas.cli_edit"),
            "2:Bruno Conceição:250.25,3:Célia:7.00,4:Davi:null");

  // A refusal of the server reaches the caller in its words, the row kept.
  query.Edit();
  // Breaks the CHECK on nome. The failed Post leaves the query editing, so Cancel is needed to
  // drop the change before the query is used again.
  query.FieldByName("nome").SetAsString("");
  const std::string message = MessageOf<EDbDatabaseError>([&] { query.Post(); });
  EXPECT_NE(message.find("cli_edit_nome_check"), std::string::npos) << message;
  query.Cancel();
  EXPECT_EQ(Ask("SELECT nome FROM vendas.cli_edit WHERE id = 2"), "Bruno Conceição");
  EXPECT_EQ(shown_, restored_);
}

// A time column may hold 24:00:00, the end of a day: the dataset reads it as
// a whole day and writes it back as it came, in the WHERE of a table
// without a key and as a new row's value, never as the midnight before.
TEST_F(DbQueryTest, TheEndOfADayIsWrittenBackAsItWasRead) {
  Psql_("DROP TABLE IF EXISTS vendas.turnos; CREATE TABLE vendas.turnos (loja varchar(10), "
        "abre time, fecha time); INSERT INTO vendas.turnos VALUES ('Centro', '08:00', "
        "'24:00:00')");
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SQL().SetText("SELECT loja, abre, fecha FROM vendas.turnos");
  query.Open();
  const runtime::TDateTime closing = query.FieldByName("fecha").AsDateTime();
  // A TDateTime counts days, so 08:00 is one third and 24:00 is 1. Read as 0, the closing time
  // would sort before the opening one.
  EXPECT_EQ(closing.Value(), 1);
  EXPECT_GT(closing.Value(), query.FieldByName("abre").AsDateTime().Value());
  // loja alone changes. With no key, the old fecha goes into the WHERE: sent as 00:00:00 it would
  // match no row, and the edit would not reach its record.
  query.Edit();
  query.FieldByName("loja").SetAsString("Sul");
  query.Post();
  query.Append();
  query.FieldByName("loja").SetAsString("Norte");
  query.FieldByName("fecha").SetAsDateTime(closing);
  query.Post();
  EXPECT_EQ(Ask("SELECT string_agg(loja || ' ' || coalesce(abre::text, '-') || ' ' || fecha, "
                "', ' ORDER BY loja) FROM vendas.turnos"),
            "Norte - 24:00:00, Sul 08:00:00 24:00:00");
}

// A moment holding a fraction of a second is read to the second, as every
// date of the program is; an edit of its row finds that row, not the one
// beside it holding the whole second, and leaves the fraction as it was.
TEST_F(DbQueryTest, AnEditFindsTheRowOfAFractionOfASecondAndKeepsIt) {
  Psql_("DROP TABLE IF EXISTS vendas.marcas; CREATE TABLE vendas.marcas (momento "
        "timestamp(6), nota varchar(10)); INSERT INTO vendas.marcas VALUES "
        "('2024-02-29 10:20:30.5', 'a'), ('2024-02-29 10:20:30', 'a')");
  TDbQuery query;
  query.SetConnection(&connection_);
  // Descending order puts the .5 row first. Both rows have nota 'a', so the moment is what tells
  // them apart, though the field shows the same second for both.
  query.SQL().SetText("SELECT momento, nota FROM vendas.marcas ORDER BY momento DESC");
  query.Open();
  EXPECT_EQ(query.FieldByName("momento").AsDateTime(),
            runtime::EncodeDateTime(2024, 2, 29, 10, 20, 30, 0));
  query.Edit();
  query.FieldByName("nota").SetAsString("b");
  query.Post();
  const std::string rows = "SELECT string_agg(momento || ' ' || nota, ', ' ORDER BY momento) "
                           "FROM vendas.marcas";
  EXPECT_EQ(Ask(rows), "2024-02-29 10:20:30 a, 2024-02-29 10:20:30.5 b");
  // A moment of its own is written as given.
  query.Edit();
  // Now the moment itself is assigned, so the new value replaces the old one together with its
  // half second; the neighbouring row stays at 10:20:30.
  query.FieldByName("momento").SetAsDateTime(runtime::EncodeDateTime(2024, 2, 29, 11, 0, 0, 0));
  query.Post();
  EXPECT_EQ(Ask(rows), "2024-02-29 10:20:30 a, 2024-02-29 11:00:00 b");
}

TEST_F(DbQueryTest, DeletingTheOnlyRowLeavesAnEmptyDataset) {
  MakeClientes("cli_only");
  TDbQuery query;
  query.SetConnection(&connection_);
  // The WHERE leaves the dataset a single row while the table holds three, so the dataset ends up
  // empty with two rows still on the server.
  query.SQL().SetText("SELECT id, nome FROM vendas.cli_only WHERE id = 3");
  query.Open();
  query.Delete();
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_EQ(query.RecNo(), 0);
  EXPECT_EQ(query.RecordCount(), 0);
  EXPECT_EQ(Ask("SELECT count(*) FROM vendas.cli_only"), "2");
  // The row stays in the cache, shown when deleted rows are asked for.
  query.SetShowRecordTypes({usDeleted});
  ASSERT_FALSE(query.IsEmpty());
  EXPECT_EQ(query.FieldByName("nome").AsString(), "Célia");
  EXPECT_EQ(query.UpdateStatus(), usDeleted);
}

TEST_F(DbQueryTest, SequenceFillsANullKeyAndKeepsAGivenOne) {
  MakeClientes("cli_seq");
  Psql_("DROP SEQUENCE IF EXISTS vendas.cli_seq_id; CREATE SEQUENCE vendas.cli_seq_id START 70");
  TDbSequence sequence;
  sequence.SetSequenceName("vendas.cli_seq_id");
  sequence.SetConnection(&connection_);
  // With its connection closed the sequence answers 0 and takes no number, so the first one handed
  // out below is still 70.
  EXPECT_EQ(sequence.GetNextValue(), 0); // no open connection yet
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SetSequence(&sequence);
  query.SetSequenceField("id");
  query.SQL().SetText("SELECT id, nome FROM vendas.cli_seq ORDER BY id");
  query.Open();
  query.Append();
  query.FieldByName("nome").SetAsString("Sem código");
  query.Post();
  EXPECT_EQ(query.FieldByName("id").AsInteger(), 70);
  // An id set before Post is kept and costs the sequence nothing, which the 71 at the end shows:
  // 70 went to the first row, none to this one.
  query.Append();
  query.FieldByName("id").SetAsInteger(9);
  query.FieldByName("nome").SetAsString("Com código");
  query.Post();
  EXPECT_EQ(Ask("SELECT string_agg(id || ':' || nome, ',' ORDER BY id) FROM vendas.cli_seq WHERE "
                "id > 3"),
            "9:Com código,70:Sem código");
  EXPECT_EQ(sequence.GetNextValue(), 71);
}

TEST_F(DbQueryTest, CachedUpdatesWaitAndModesCloseTheQuery) {
  MakeClientes("cli_cache");
  ProbeCommand query;
  query.SetConnection(&connection_);
  query.SQL().SetText("SELECT id, nome FROM vendas.cli_cache ORDER BY id");
  // From here Post and Delete change the cache and not the server, until the switch back to false.
  query.SetCachedUpdates(true);
  query.Open();
  query.Edit();
  query.FieldByName("nome").SetAsString("Ana Maria");
  query.Post();
  // The old value is the row before its pending change.
  EXPECT_EQ(query.ValueIn(dsOldValue, "nome"), "Ana");
  EXPECT_EQ(query.ValueIn(dsCurValue, "nome"), "Ana Maria");
  EXPECT_EQ(query.FieldByName("nome").AsString(), "Ana Maria");
  query.Last();
  query.Delete();
  EXPECT_EQ(Ask("SELECT string_agg(nome, ',' ORDER BY id) FROM vendas.cli_cache"),
            "Ana,Bruno,Célia");
  query.SetCachedUpdates(false); // posts what waited
  EXPECT_EQ(Ask("SELECT string_agg(nome, ',' ORDER BY id) FROM vendas.cli_cache"),
            "Ana Maria,Bruno");
  // Setting either mode closes an open query, which is why it is opened again between the two; a
  // closed query simply takes the value, as the defaults test shows.
  query.SetWhereMode(wmWhereAll);
  EXPECT_FALSE(query.Active());
  query.Open();
  query.SetUpdateMode(umUpdateAll);
  EXPECT_FALSE(query.Active());
}

// An update object's text of one statement runs as that statement alone;
// a text of several runs as a group, undone whole when one of them fails.
TEST_F(DbQueryTest, UpdateSqlGroupsOnlyATextOfSeveralStatements) {
  MakeClientes("cli_group");
  TDbUpdateSQL update;
  update.ModifySQL().SetText("UPDATE vendas.cli_group SET nome = :nome WHERE id = :OLD_id");
  update.InsertSQL().SetText("INSERT INTO vendas.cli_group (id, nome) VALUES (:id, :nome);"
                             "INSERT INTO vendas.cli_group (id, nome) VALUES (:id - 2, :nome)");
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SetUpdateObject(&update);
  query.SQL().SetText("SELECT id, nome FROM vendas.cli_group ORDER BY id");
  query.Open();
  // The log is emptied after Open, so what it holds next is what Post sent. One command and no
  // BEGIN means the statement ran alone.
  log_->commands.clear();
  query.Edit();
  query.FieldByName("nome").SetAsString("Ana B.");
  query.Post();
  ASSERT_EQ(log_->commands.size(), 1u);
  EXPECT_TRUE(log_->commands[0].starts_with("UPDATE vendas.cli_group")) << log_->commands[0];
  log_->commands.clear();
  query.Append();
  // The insert text has two statements: the first adds id 4, the second 4 - 2 = 2, which Bruno
  // holds. The primary key refuses it and the group is rolled back, so row 4 is gone as well.
  query.FieldByName("id").SetAsInteger(4);
  query.FieldByName("nome").SetAsString("Davi");
  EXPECT_THROW(query.Post(), EDbDatabaseError); // 4 - 2: taken
  query.Cancel();
  ASSERT_FALSE(log_->commands.empty());
  EXPECT_EQ(log_->commands.front(), "BEGIN");
  EXPECT_EQ(log_->commands.back(), "ROLLBACK");
  EXPECT_EQ(Ask("SELECT string_agg(id || ':' || nome, ',' ORDER BY id) FROM vendas.cli_group"),
            "1:Ana B.,2:Bruno,3:Célia");
}

// The application's own statements in place of the generated ones.
TEST_F(DbQueryTest, UpdateSqlBindsNewOldAndOwnParameters) {
  MakeClientes("cli_usql");
  Psql_("DROP TABLE IF EXISTS vendas.cli_log; CREATE TABLE vendas.cli_log (n serial, texto "
        "varchar(80))");
  TDbUpdateSQL update;
  // nome and NEW_id take the edited values, OLD_id the value before the edit; that is what allows
  // the key itself to change from 1 to 10. sufixo names no field, so its value comes from the
  // update object's own parameters.
  update.ModifySQL().SetText("UPDATE vendas.cli_usql SET id = :NEW_id, nome = :nome || :sufixo "
                             "WHERE id = :OLD_id");
  update.Params().ParamByName("sufixo").SetAsString(" (editado)");
  update.InsertSQL().SetText("INSERT INTO vendas.cli_log (texto) VALUES ('antes ' || :nome);"
                             "INSERT INTO vendas.cli_usql (id, nome) VALUES (:id, :nome);"
                             "INSERT INTO vendas.cli_log (texto) VALUES ('depois ' || :id)");
  update.DeleteSQL().SetText("DELETE FROM vendas.cli_usql WHERE id = :OLD_id");
  // New text keeps the values of the names that stay.
  update.ModifySQL().SetText("UPDATE vendas.cli_usql SET id = :NEW_id, nome = :nome || :sufixo "
                             "WHERE id = :OLD_id AND true");
  EXPECT_EQ(update.Params().ParamByName("sufixo").AsString(), " (editado)");
  std::vector<std::string> events;
  update.BeforeModifySQL = [&](TDbUpdateSQL &) { events.push_back("before modify"); };
  update.AfterModifySQL = [&](TDbUpdateSQL &) { events.push_back("after modify"); };
  update.AfterInsertSQL = [&](TDbUpdateSQL &) { events.push_back("after insert"); };
  update.BeforeDeleteSQL = [&](TDbUpdateSQL &) { events.push_back("before delete"); };

  TDbQuery query;
  query.SetConnection(&connection_);
  query.SetUpdateObject(&update);
  query.SQL().SetText("SELECT id, nome FROM vendas.cli_usql ORDER BY id");
  query.Open();
  query.Edit();
  query.FieldByName("id").SetAsInteger(10);
  query.FieldByName("nome").SetAsString("Ana B.");
  query.Post();
  query.Append();
  query.FieldByName("id").SetAsInteger(20);
  query.FieldByName("nome").SetAsString("Eva");
  query.Post();
  EXPECT_EQ(Ask("SELECT string_agg(id || ':' || nome, ',' ORDER BY id) FROM vendas.cli_usql"),
            "2:Bruno,3:Célia,10:Ana B. (editado),20:Eva");
  EXPECT_EQ(Ask("SELECT string_agg(texto, ',' ORDER BY n) FROM vendas.cli_log"),
            "antes Eva,depois 20");

  // A failing statement skips the after event.
  query.First();
  query.Edit();
  query.FieldByName("id").SetAsInteger(3); // taken
  EXPECT_THROW(query.Post(), EDbDatabaseError);
  query.Cancel();
  EXPECT_EQ(events, (std::vector<std::string>{"before modify", "after modify", "after insert",
                                              "before modify"}));

  // Without the update object the generated statements post again.
  query.SetUpdateObject(nullptr);
  query.Last();
  query.Delete();
  EXPECT_EQ(events.back(), "before modify"); // DeleteSQL did not run
  EXPECT_EQ(Ask("SELECT count(*) FROM vendas.cli_usql WHERE id = 20"), "0");
}

// A row inserted and deleted before the cached changes were posted never
// reaches DeleteSQL.
TEST_F(DbQueryTest, UpdateSqlSkipsARowNeverPosted) {
  MakeClientes("cli_never");
  TDbUpdateSQL update;
  update.InsertSQL().SetText("INSERT INTO vendas.cli_never (id, nome) VALUES (:id, :nome)");
  update.DeleteSQL().SetText("DELETE FROM vendas.cli_never WHERE id = :OLD_id");
  int deletes = 0;
  update.BeforeDeleteSQL = [&](TDbUpdateSQL &) { ++deletes; };
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SetUpdateObject(&update);
  query.SetCachedUpdates(true);
  query.SQL().SetText("SELECT id, nome FROM vendas.cli_never ORDER BY id");
  query.Open();
  query.Append();
  query.FieldByName("id").SetAsInteger(5);
  query.FieldByName("nome").SetAsString("Passageiro");
  query.Post();
  // The appended row is still current after Post, so this removes the row just cached. It has no
  // counterpart on the server for a DELETE to find.
  query.Delete();
  query.SetCachedUpdates(false);
  EXPECT_EQ(deletes, 0);
  EXPECT_EQ(Ask("SELECT count(*) FROM vendas.cli_never"), "3");
}

// A parameter held across every new cut of its text stays the one its query
// binds, with its type and direction: the SQL given before or after the
// connection, the connection changed between runs, an update object
// attached to an open query; in sessions the driver's tokenizer reads as
// they are (UTF8, WIN1252) and in one it does not (SJIS, a letter ending in
// the byte 0x5C), where opening the session cuts a text given before again.
TEST_F(DbQueryTest, AHeldParameterStaysTheOneItsQueryBinds) {
  const std::string database = Env("VEKT_TEST_PG_DB_UTF8");
  // letter is the character in the session's encoding, letterUtf8 the same one as psql prints it.
  // sqlFirst gives the SQL before the connection is assigned; changeConnection moves the query to
  // a second connection for a third run.
  struct Case {
    const char *name;
    const char *codepage;
    std::string letter, letterUtf8;
    bool sqlFirst, changeConnection;
  };
  const Case cases[] = {
      {"SJIS, SQL first, connection changed", "SJIS", "\x83\x5C", "\xE3\x82\xBD", true, true},
      {"SJIS, SQL after the connection", "SJIS", "\x83\x5C", "\xE3\x82\xBD", false, false},
      {"UTF8, SQL first", "UTF8", "\xC3\xA9", "\xC3\xA9", true, false},
      {"UTF8, SQL after, connection changed", "UTF8", "\xC3\xA9", "\xC3\xA9", false, true},
      {"WIN1252, SQL first, connection changed", "WIN1252", "\xE9", "\xC3\xA9", true, true},
      {"WIN1252, SQL after the connection", "WIN1252", "\xE9", "\xC3\xA9", false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new table for each case restarts the serial at 1 and leaves no rows of the case before, so
    // the final text can be compared whole.
    Psql("DROP TABLE IF EXISTS vekt_components_held; CREATE TABLE vekt_components_held (n "
         "serial PRIMARY KEY, letra text, v text)",
         database);
    TDbConnection first, second;
    for (TDbConnection *connection : {&first, &second}) {
      Configure(*connection, database);
      connection->Properties().Add(std::string("codepage=") + c.codepage);
    }
    TDbQuery insert;
    TParam *held = nullptr;
    const auto give = [&] {
      // In SJIS the letter ends in 0x5C, the backslash. Read byte by byte it could seem to escape
      // the closing quote, and the literal would swallow the :v after it.
      insert.SQL().SetText("INSERT INTO vekt_components_held (letra, v) VALUES ('" + c.letter +
                           "', :v)");
      held = &insert.ParamByName("v");
      held->ParamType = ptInput;
    };
    if (c.sqlFirst)
      give();
    insert.SetConnection(&first);
    if (!c.sqlFirst)
      give();
    held->SetAsString("um");
    insert.ExecSQL(); // opens the session
    held->SetAsString("dois");
    insert.ExecSQL();
    if (c.changeConnection) {
      insert.SetConnection(&second);
      held->SetAsString("tres");
      insert.ExecSQL();
    }
    // The addresses settle it: an equal name on a new object would leave held dangling. The
    // direction set in give and the string type set by SetAsString must be carried over too.
    EXPECT_EQ(&insert.ParamByName("v"), held);
    EXPECT_EQ(held->ParamType, ptInput);
    EXPECT_EQ(held->DataType, ftString);

    // The update object's texts are cut by the generic tokenizer until it is
    // attached, then by the session's.
    TDbUpdateSQL update;
    // ':x' is quoted text following the letter. If the 0x5C hid the quote before it, the quotes
    // would pair up differently and x would be taken for a parameter, so the count of 3 below
    // would fail.
    update.ModifySQL().SetText("UPDATE vekt_components_held SET v = :v || :sufixo WHERE n = "
                               ":OLD_n AND letra IN ('" +
                               c.letter + "', ':x')");
    TParam &sufixo = update.Params().ParamByName("sufixo");
    sufixo.ParamType = ptInput;
    TDbQuery edit;
    edit.SetConnection(insert.Connection());
    edit.SQL().SetText("SELECT n, v FROM vekt_components_held ORDER BY n");
    edit.Open();
    // Attached after Open, and the cut that follows must keep sufixo as the object the test holds.
    // update is declared before edit, so it is destroyed after the query that points to it.
    edit.SetUpdateObject(&update);
    sufixo.SetAsString("+");
    edit.Edit();
    edit.FieldByName("v").SetAsString("zero");
    edit.Post();
    EXPECT_EQ(&update.Params().ParamByName("sufixo"), &sufixo);
    EXPECT_EQ(sufixo.ParamType, ptInput);
    EXPECT_EQ(update.Params().Count(), 3); // v, sufixo, OLD_n: no x
    edit.Close();
    // The first row was "um" and becomes "zero" plus the suffix "+"; the second keeps "dois", and
    // "tres" is there if a second connection was used.
    EXPECT_EQ(
        Psql("SELECT string_agg(letra || v, ',' ORDER BY n) FROM vekt_components_held", database),
        c.letterUtf8 + "zero+," + c.letterUtf8 + "dois" +
            (c.changeConnection ? "," + c.letterUtf8 + "tres" : "") + "\n");
  }
}

// With doSmartOpen a statement that answers no rows opens without an error
// and shows nothing.
TEST_F(DbQueryTest, SmartOpenRunsAStatementWithoutRows) {
  TDbQuery query;
  query.SetConnection(&connection_);
  query.SQL().SetText("UPDATE vendas.notafiscal SET nfetipoemissao = 6 WHERE idnotafiscal = 1");
  // SetOptions replaces the whole set, so doCalcDefaults is named again to keep it.
  query.SetOptions({doCalcDefaults, doSmartOpen});
  query.Open();
  EXPECT_TRUE(query.IsEmpty());
  EXPECT_EQ(query.FieldCount(), 0);
  query.Close();
  EXPECT_EQ(Ask("SELECT nfetipoemissao FROM vendas.notafiscal WHERE idnotafiscal = 1"), "6");
  query.SQL().SetText("SELECT idnotafiscal FROM vendas.notafiscal WHERE idnotafiscal = 1");
  query.Open();
  EXPECT_EQ(query.Fields(0).AsInteger(), 1);
}

// In a two-byte session a letter whose second byte is 0x5C, inside quotes or
// a dollar quote's tag, hides no ":name" and invents none, whether the SQL is
// given before or after the session opens: its parameters are there at once.
TEST(DbQuerySession, ItsTextIsReadByTheSessionsCharacters) {
  // This test does not use the fixture, so it registers the driver and fills in the connection
  // itself.
  postgresql::RegisterPostgreSQLDriver();
  struct Case {
    const char *codepage;
    std::string letter;
  };
  const Case cases[] = {{"SJIS", "\x83\x5C"},    {"SHIFT_JIS_2004", "\x83\x5C"},
                        {"BIG5", "\xA5\x5C"},    {"GBK", "\x81\x5C"},
                        {"GB18030", "\x81\x5C"}, {"win932", "\x83\x5C"}}; // an alias of SJIS
  for (const Case &c : cases)
    for (int before = 0; before < 2; ++before) {
      SCOPED_TRACE(std::string(c.codepage) + (before ? " before" : " after"));
      TDbConnection session;
      session.SetProtocol("postgresql-8.x");
      session.SetHostName(Env("VEKT_TEST_PG_HOST"));
      session.SetPort(std::stoi(Env("VEKT_TEST_PG_PORT")));
      session.SetDatabase(Env("VEKT_TEST_PG_DB_UTF8"));
      session.SetUser(Env("VEKT_TEST_PG_USER"));
      session.SetPassword(Env("VEKT_TEST_PG_PASSWORD"));
      session.Properties().Add(std::string("codepage=") + c.codepage);
      TDbQuery q;
      q.SetConnection(&session);
      // The text has the letter as a quoted value, then ':w' in quotes, then " :z " between dollar
      // tags made of the letter, and last :v. A 0x5C taken for a backslash would shift the
      // quoting: v could vanish, or w turn into a parameter. The right count is 1.
      const std::string sql = "SELECT '" + c.letter + "' AS a, ':w' AS b, $" + c.letter + "$ :z $" +
                              c.letter + "$ AS d, :v AS c";
      if (before) {
        q.SQL().SetText(sql);
        // The session is not open yet and the parameter has to be there already, so the text must
        // be read by the codepage property alone.
        ASSERT_EQ(q.Params().Count(), 1);
        q.ParamByName("v").SetAsString("x");
      }
      session.Connect();
      if (!before) {
        q.SQL().SetText(sql);
        q.ParamByName("v").SetAsString("x");
      }
      q.Open();
      EXPECT_EQ(q.FieldByName("a").AsString(), c.letter);
      EXPECT_EQ(q.FieldByName("b").AsString(), ":w");
      EXPECT_EQ(q.FieldByName("d").AsString(), " :z ");
      EXPECT_EQ(q.FieldByName("c").AsString(), "x");
      EXPECT_EQ(q.Params().Count(), 1);
      q.Close();
      session.Disconnect();
    }
}

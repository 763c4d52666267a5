// Values bound to ADO's parameters reach the driver as given: every null in
// its place, whatever way it was set, and a currency or a decimal with all
// its digits. Over SQLite's ODBC driver, into columns without a type, where
// SQLite keeps the value as it came: the sqlite3 tool reads it back.
#include "db/drivers/ado/statement.h"

#include "db/core/tests/currency_edges.h"
#include "db/drivers/ado/command.h"
#include "db/drivers/ado/tests/fixture.h"
#include "platform/runtime/currency.h"
#include "platform/runtime/stream.h"

#include <cstdint>
#include <limits>

namespace vekt::db::ado::testing {
namespace {
using enum TDbSQLType;

class DbAdoValues : public DbAdo {
protected:
  void SetUp() override {
    DbAdo::SetUp();
    Sqlite3("CREATE TABLE v (a, b, c, d, e, f)");
    connection_ = OpenWritable();
  }
  std::shared_ptr<TDbAdoConnection> connection_;
};

// A stream given no blob binds NULL as a stream given none does, and a null
// of no type is a NULL too, each in its own place.
TEST_F(DbAdoValues, EveryNullBindsAsNullInItsPlace) {
  auto insert = connection_->PrepareStatement("INSERT INTO v VALUES (?, ?, ?, ?, ?, ?)");
  insert->SetBlob(1, stBinaryStream, nullptr);
  insert->SetBlob(2, stAsciiStream, nullptr);
  insert->SetBlob(3, stUnicodeStream, nullptr);
  insert->SetBinaryStream(4, nullptr);
  insert->SetNull(5, stUnknown);
  insert->SetInt(6, 6);
  EXPECT_EQ(insert->ExecuteUpdatePrepared(), 1);
  insert->Close();
  EXPECT_EQ(Sqlite3("SELECT quote(a), quote(b), quote(c), quote(d), quote(e), quote(f) FROM v"),
            "NULL|NULL|NULL|NULL|NULL|6\n");
}

// A currency set as a big decimal goes as its digits, all of them; a double
// would keep 15. A big decimal of more decimals than a currency's goes as
// the float it is.
TEST_F(DbAdoValues, CurrenciesBindWithEveryDigit) {
  auto insert = connection_->PrepareStatement("INSERT INTO v (a) VALUES (?)");
  std::string held;
  for (const db::testing::TCurrencyEdge &edge : db::testing::kCurrencyEdges) {
    insert->SetBigDecimal(1, edge.value);
    insert->ExecuteUpdatePrepared();
    held += std::string("text|") + edge.digits + "\n";
  }
  insert->SetBigDecimal(1, 1.23456789L);
  insert->ExecuteUpdatePrepared();
  insert->Close();
  EXPECT_EQ(Sqlite3("SELECT typeof(a), a FROM v ORDER BY rowid"), held + "real|1.23456789\n");
}

// ADO's own currency and decimal parameters, as a command's caller gives
// them, go as their digits too.
TEST_F(DbAdoValues, CurrencyAndDecimalParametersBindTheirDigits) {
  auto command = CoCommand::Create();
  command->Set_ActiveConnection(connection_->GetAdoConnection());
  command->Set_CommandText("INSERT INTO v (a, b, c) VALUES (?, ?, ?)");
  command->Set_Prepared(true);
  Parameters &parameters = command->Get_Parameters();
  ASSERT_EQ(parameters.Get_Count(), 3);
  parameters.Get_Item(0).Set_Type(6);
  parameters.Get_Item(0).Set_Value(
      TAdoVariant(vtCy, runtime::Currency::FromRaw(std::numeric_limits<int64_t>::min())));
  parameters.Get_Item(1).Set_Type(131);
  parameters.Get_Item(1).Set_Value(TAdoVariant(vtDecimal, "-12345678901234567890.123456789"));
  parameters.Get_Item(2).Set_Type(14);
  parameters.Get_Item(2).Set_Value(TAdoVariant(vtDecimal, "0.0001"));
  TAdoVariant affected;
  command->Execute(affected, adExecuteNoRecords);
  EXPECT_EQ(Sqlite3("SELECT a, b, c FROM v"),
            "-922337203685477.5808|-12345678901234567890.123456789|0.0001\n");
}
} // namespace
} // namespace vekt::db::ado::testing

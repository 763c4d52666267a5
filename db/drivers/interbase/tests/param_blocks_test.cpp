/*
 * Pins down, byte for byte, how lists of text lines become the binary parameter blocks for
 * attaching to a database and for starting a transaction. Name lookup is checked first, since a
 * line whose name gives no code adds nothing to a block. The database cases then cover output and
 * refusals, and the transaction cases check the finished block together with the structure that
 * points at it. Expected bytes are written out by hand, so changing a code or a length rule breaks
 * a case here.
 */
#include <gtest/gtest.h>

#include "db/drivers/interbase/param_blocks.h"

#include "db/core/interfaces.h"
#include "platform/runtime/exception.h"
#include "platform/testing/test_support.h"

using namespace vekt;
using namespace vekt::db;
using namespace vekt::db::interbase;
using vekt::testing::MessageOf;

static runtime::TStringList Lines(std::initializer_list<const char *> lines) {
  runtime::TStringList list;
  for (const char *line : lines)
    list.Add(line);
  return list;
}

// Appends number by number because expected blocks contain zero bytes, at which a plain C string
// would end.
static std::string Bytes(std::initializer_list<int> bytes) {
  std::string text;
  for (int b : bytes)
    text += static_cast<char>(b);
  return text;
}

// Zero means "no code". The lookup takes a bare name, so "isc_tpb_write=x" finds nothing, and a
// name from the other family is unknown too.
TEST(DbInterbaseParamBlocks, FindsNamesInAnyCaseButTheVersions) {
  EXPECT_EQ(FindDatabaseParamCode("isc_dpb_username"), 28);
  EXPECT_EQ(FindDatabaseParamCode("ISC_DPB_NUM_BUFFERS"), 5);
  EXPECT_EQ(FindDatabaseParamCode("isc_dpb_gstat_attach"), 67);
  EXPECT_EQ(FindDatabaseParamCode("isc_dpb_version1"), 0);
  EXPECT_EQ(FindDatabaseParamCode("isc_dpb_cdd_pathname"), 1);
  EXPECT_EQ(FindDatabaseParamCode("isc_tpb_write"), 0);
  EXPECT_EQ(FindDatabaseParamCode("username"), 0);
  EXPECT_EQ(FindTransactionParamCode("isc_tpb_version1"), 0);
  EXPECT_EQ(FindTransactionParamCode("isc_tpb_version3"), 3);
  EXPECT_EQ(FindTransactionParamCode("Isc_Tpb_Read_Committed"), 15);
  EXPECT_EQ(FindTransactionParamCode("isc_tpb_no_rec_version"), 18);
  EXPECT_EQ(FindTransactionParamCode("isc_tpb_write=x"), 0);
}

TEST(DbInterbaseParamBlocks, WritesTheDatabaseItems) {
  // `dialect` is the value expected after the call, which starts from 3.
  struct Case {
    std::initializer_list<const char *> lines;
    std::string block;
    uint16_t dialect;
  };
  // Items follow the leading 1 as code, length, value. A sweep interval of 20000 takes four bytes,
  // low byte first: 32 + 78 * 256. The buffer count takes one, so 300 leaves 44. Repeated names
  // stay in order, and blanks inside a value are kept.
  const Case cases[] = {
      {{}, Bytes({1}), 3},
      {{"isc_dpb_username=SYSDBA"}, Bytes({1, 28, 6}) + "SYSDBA", 3},
      {{"ISC_DPB_NUM_BUFFERS=300"}, Bytes({1, 5, 1, 44}), 3},
      {{"isc_dpb_sweep_interval=20000"}, Bytes({1, 22, 4, 32, 78, 0, 0}), 3},
      {{"isc_dpb_activate_shadow=whatever", "isc_dpb_sweep=x"}, Bytes({1, 21, 1, 0, 10, 1, 2}), 3},
      {{"isc_dpb_sql_dialect=1"}, Bytes({1}), 3},
      {{"isc_dpb_set_db_sql_dialect=1"}, Bytes({1}), 1},
      {{"isc_dpb_set_db_sql_dialect=x"}, Bytes({1}), 0},
      {{"isc_dpb_version1=1", "isc_dpb_page_size=4096", "codepage=WIN1252", "isc_dpb_lc_ctype"},
       Bytes({1}),
       3},
      {{"isc_dpb_lc_ctype=WIN1252", "isc_dpb_password=a b", "isc_dpb_lc_ctype= x "},
       Bytes({1, 48, 7}) + "WIN1252" + Bytes({29, 3}) + "a b" + Bytes({48, 3}) + " x ",
       3},
      {{"isc_dpb_sql_role_name\tRDB$ADMIN"}, Bytes({1, 60, 9}) + "RDB$ADMIN", 3},
  };
  for (const Case &c : cases) {
    uint16_t length = 0;
    // Reset for each case, so that a final 3 shows the lines left it alone.
    uint16_t dialect = 3;
    std::string block = BuildDatabaseParamBlock(Lines(c.lines), length, dialect);
    EXPECT_EQ(block, c.block);
    EXPECT_EQ(length, c.block.size());
    EXPECT_EQ(dialect, c.dialect);
    EXPECT_EQ(block.c_str()[block.size()], '\0');
  }
}

TEST(DbInterbaseParamBlocks, RefusesWhatTheBlockCannotHold) {
  uint16_t length = 0;
  uint16_t dialect = 3;
  // Copying an initializer_list does not copy its elements, so the returned lambda must run within
  // the full expression that calls `build`.
  auto build = [&](std::initializer_list<const char *> lines) {
    return [&, lines] { BuildDatabaseParamBlock(Lines(lines), length, dialect); };
  };
  // The name ends at the blank: the value "= 300" is no number.
  std::string message = MessageOf<runtime::EConvertError>(build({"isc_dpb_num_buffers = 300"}));
  EXPECT_NE(message.find("'= 300'"), std::string::npos) << message;
  // 70000 exceeds 65535, the most a uint16_t holds.
  EXPECT_EQ(MessageOf<runtime::ERangeError>(build({"isc_dpb_set_db_sql_dialect=70000"})),
            "Range check error");
  std::string longText = "isc_dpb_lc_messages=" + std::string(256, 'x');
  EXPECT_EQ(MessageOf<EDbSQLException>(build({longText.c_str()})),
            "The value of isc_dpb_lc_messages is longer than 255 bytes");
  runtime::TStringList many;
  std::string role = "isc_dpb_sql_role_name=" + std::string(255, 'r');
  // Each item takes 257 bytes: code, length and 255 of text. With the leading byte, 256 items need
  // 65793, beyond the 16-bit length.
  for (int i = 0; i < 256; ++i)
    many.Add(role);
  EXPECT_EQ(
      MessageOf<runtime::EIntOverflow>([&] { BuildDatabaseParamBlock(many, length, dialect); }),
      "Integer overflow");
}

TEST(DbInterbaseParamBlocks, WritesTheTransactionItems) {
  isc_db_handle database = 0;
  struct Case {
    std::initializer_list<const char *> lines;
    std::string tpb;
  };
  // No leading byte is added here: version 3 appears only when listed. A lock line carries its
  // table name after a length byte, and without a name it is dropped.
  const Case cases[] = {
      {{"isc_tpb_version3", "isc_tpb_read_committed", "isc_tpb_rec_version", "isc_tpb_nowait"},
       Bytes({3, 15, 17, 7})},
      {{"isc_tpb_version3", "isc_tpb_write"}, ""}, // no isolation level: the server's defaults
      {{"isc_tpb_write=x", "isc_tpb_version1", "isc_tpb_concurrency", "ISC_TPB_WAIT"},
       Bytes({2, 6})},
      {{"isc_tpb_consistency", "isc_tpb_lock_write=NOTAFISCAL", "isc_tpb_protected",
        "isc_tpb_lock_read"},
       Bytes({1, 11, 10}) + "NOTAFISCAL" + Bytes({4})},
      {{}, ""},
  };
  for (const Case &c : cases) {
    auto block = BuildTransactionParamBlock(Lines(c.lines), &database);
    // The block keeps the handle's address, so the handle variable must outlive it.
    EXPECT_EQ(block->Teb.DatabaseHandle, &database);
    EXPECT_EQ(block->Teb.TpbLength, static_cast<int32_t>(c.tpb.size()));
    if (c.tpb.empty()) {
      EXPECT_EQ(block->Teb.Tpb, nullptr);
    } else {
      // ASSERT leaves the test here, before a string is built from a null pointer.
      ASSERT_NE(block->Teb.Tpb, nullptr);
      EXPECT_EQ(std::string(block->Teb.Tpb, static_cast<size_t>(block->Teb.TpbLength)), c.tpb);
    }
  }
}

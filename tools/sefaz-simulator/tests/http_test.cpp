// The simulator's pieces that need no process: HTTP framing, control lines,
// the compressed-batch codecs and the service-address INI.

#include <gtest/gtest.h>

#include "tools/sefaz-simulator/codec.h"
#include "tools/sefaz-simulator/http.h"
#include "tools/sefaz-simulator/ini_writer.h"
#include "tools/sefaz-simulator/state.h"

#include "platform/testing/test_support.h"

#include <zlib.h>

namespace vekt::sefazsim {
namespace {
// Each text goes through ParseHead alone, with no socket. The two oversized lengths are 2^24 + 1
// and a number too long for 64 bits, which must come out as too large, neither wrapped round nor
// malformed.
TEST(SimulatorHttp, HeadsAreJudgedByTheirFraming) {
  // As long as the whole limit by itself, so any head containing it is over, whether or not its
  // closing blank line has arrived.
  const std::string big(kMaxHeadBytes, 'a');
  struct Case {
    std::string text;
    HeadStatus status;
  } cases[] = {
      {"POST /p/x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n\r\nabc", HeadStatus::Complete},
      {"POST /p/x HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\n", HeadStatus::Incomplete},
      {"GET /p/x HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::Complete},
      {"GET /p/x HTTP/1.1\r\n\r\n", HeadStatus::Malformed}, // 1.1 without Host
      {"GET p/x HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::Malformed},
      {"GET /p/x HTTP/2\r\nHost: h\r\n\r\n", HeadStatus::Malformed},
      {"GET /p/x HTTP/1.1\r\nHost h\r\n\r\n", HeadStatus::Malformed},
      {"GET /p/x HTTP/1.1\r\nHost: h\nX: y\r\n\r\n", HeadStatus::Malformed},
      {"POST /p/x HTTP/1.1\r\nHost: h\r\nContent-Length: x1\r\n\r\n", HeadStatus::Malformed},
      {"POST /p/x HTTP/1.1\r\nHost: h\r\n\r\n", HeadStatus::NoLength},
      {"POST /p/x HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n", HeadStatus::NoLength},
      {"POST /p/x HTTP/1.1\r\nHost: h\r\nContent-Length: 16777217\r\n\r\n",
       HeadStatus::BodyTooLarge},
      {"POST /p/x HTTP/1.1\r\nHost: h\r\nContent-Length: 99999999999999999999999\r\n\r\n",
       HeadStatus::BodyTooLarge},
      {"GET /p/x HTTP/1.1\r\nHost: h\r\nX: " + big + "\r\n\r\n", HeadStatus::TooLarge},
      {"GET /p/x HTTP/1.1\r\nHost: h\r\nX: " + big, HeadStatus::TooLarge},
  };
  for (const auto &c : cases) {
    // A new request for each case, so no header of an earlier one remains.
    HttpRequest request;
    // The message is cut to 80 characters, as two of the texts are longer than the head limit.
    EXPECT_EQ(ParseHead(c.text, request).status, c.status) << c.text.substr(0, 80);
  }
}

TEST(SimulatorHttp, ACompleteHeadKeepsItsHeadersAsReceived) {
  HttpRequest request;
  const std::string text = "POST /pre/NFe_SP_H/NfeStatusServico?salto=2 HTTP/1.1\r\n"
                           "Host: 127.0.0.1:8443\r\nSOAPAction: \"a\"\"b\"\r\n"
                           "Content-Length: 4\r\nconnection: Close\r\n\r\nbody";
  const auto head = ParseHead(text, request);
  ASSERT_EQ(head.status, HeadStatus::Complete);
  // The head's count includes the blank line, so only the four bytes of "body" are left out. A
  // caller can cut the body off at that offset.
  EXPECT_EQ(head.headBytes, text.size() - 4);
  EXPECT_EQ(head.bodyLength, 4u);
  // The path comes without its query, which is asked for separately by name.
  EXPECT_EQ(request.Path(), "/pre/NFe_SP_H/NfeStatusServico");
  EXPECT_EQ(request.Query("salto").value_or("-"), "2");
  // The name is found whatever its case, while the value keeps its quotes exactly as sent.
  EXPECT_EQ(request.Header("soapaction").value_or("-"), "\"a\"\"b\"");
  // Both the header's name and its value "Close" differ in case from the usual form, and still end
  // the connection.
  EXPECT_FALSE(request.KeepAlive());
}

TEST(SimulatorHttp, ResponsesAnnounceTheirLength) {
  // Compared as a whole, so the order is fixed too: extra headers stand between the type and the
  // length, and the length 3 is counted from "abc".
  EXPECT_EQ(BuildResponse(302, "text/html", "abc", true, {{"Location", "x"}}),
            "HTTP/1.1 302 Found\r\nContent-Type: text/html\r\nLocation: x\r\n"
            "Content-Length: 3\r\nConnection: keep-alive\r\n\r\nabc");
}

TEST(SimulatorControl, LinesSetTheScenarioAndABadLineChangesNothing) {
  vekt::testing::TempFolder folder;
  PrefixState prefix("p", folder.Path());
  // Control returns an empty text when it took the lines and a message otherwise. One line here
  // ends in CR LF, the others in LF alone: both are accepted.
  EXPECT_EQ(prefix.Control("cStat.NfeStatusServico=108\natraso=250\r\nfalha=derrubar\n"
                           "falha.vezes=1\nrelogio=2026-12-12T10:00:00-03:00\n"),
            "");
  // The service is asked for in capitals though it was set in mixed case.
  EXPECT_EQ(prefix.ForcedCStat("NFESTATUSSERVICO"), 108);
  EXPECT_EQ(PrefixState::FormatTime(prefix.Now()), "2026-12-12T10:00:00-03:00");
  // The first line is valid by itself, yet the delay is still 250 further down, not 5: the lines
  // of one call apply together or not at all.
  EXPECT_EQ(prefix.Control("atraso=5\nfalha=inexistente\n"), "falha desconhecida: inexistente");
  EXPECT_EQ(prefix.Control("atraso=999999\n"), "valor inválido para atraso: 999999");
  EXPECT_EQ(prefix.Control("sem igual\n"), "linha sem '=': sem igual");
  EXPECT_EQ(prefix.Control("nome=1\n"), "controle desconhecido: nome");
  // The fault served once, then gone; the rest stays.
  EXPECT_EQ(prefix.TakeScenario().fault, Fault::Drop);
  const auto after = prefix.TakeScenario();
  EXPECT_EQ(after.fault, Fault::None);
  EXPECT_EQ(after.delayMs, 250);
  // Reset clears everything; lines after it apply to the fresh state.
  EXPECT_EQ(prefix.Control("reiniciar=1\ntMed=3\n"), "");
  EXPECT_EQ(prefix.ForcedCStat("NfeStatusServico"), 0);
  EXPECT_EQ(prefix.Peek().delayMs, 0);
  // Set in the same call as the reset but after it, so it survives.
  EXPECT_EQ(prefix.Peek().tMed, 3);
}

TEST(SimulatorControl, ClockTextsAndNumbersFollowTheAuthoritysForm) {
  vekt::testing::TempFolder folder;
  PrefixState prefix("p", folder.Path());
  ASSERT_EQ(prefix.Control("relogio=2026-01-31T23:30:00Z"), "");
  // 23:30 UTC is 20:30 at -03:00, still on the 31st: times are written with that offset however
  // they were given.
  EXPECT_EQ(PrefixState::FormatTime(prefix.Now()), "2026-01-31T20:30:00-03:00");
  // There is no month 13. The test asks only for some message, not for its wording.
  EXPECT_NE(prefix.Control("relogio=2026-13-01T00:00:00"), "");
  const auto first = prefix.NextProtocol("35");
  // Reads as 1, the state 35, the year 26 of the clock set above and a ten-digit counter, 15
  // digits in all.
  EXPECT_EQ(first, "135260000000001");
  EXPECT_EQ(prefix.NextProtocol("35"), "135260000000002");
  // A receipt has the state first, then the 1. Its counter starts at 1 although two protocols were
  // already given, so the two are counted apart.
  EXPECT_EQ(prefix.NextReceipt("41"), "411260000000001");
}

TEST(SimulatorCodec, CompressedBatchesDecodeAndBadOnesDoNot) {
  const std::string text = "<enviNFe>ação</enviNFe>";
  z_stream stream{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own.
  ASSERT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // Room enough for the whole result, so that a single deflate call with Z_FINISH reaches the end
  // of the stream.
  std::string packed(256, '\0');
  stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = reinterpret_cast<Bytef *>(packed.data());
  stream.avail_out = static_cast<uInt>(packed.size());
  ASSERT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  // Cut to the bytes really written; the zeros left over would otherwise follow the gzip trailer.
  packed.resize(stream.total_out);
  deflateEnd(&stream);
  EXPECT_EQ(Gunzip(packed, 1000).value_or("-"), text);
  // The text is 25 bytes long in UTF-8, so a bound of 5 gives no result rather than a shortened
  // one.
  EXPECT_FALSE(Gunzip(packed, 5)); // inflates past the bound
  EXPECT_FALSE(Gunzip("not gzip", 1000));
  // Half a stream has no end, and what could be inflated from it is not returned.
  EXPECT_FALSE(Gunzip(packed.substr(0, packed.size() / 2), 1000));

  // The line break between the groups is skipped: "YWJj" gives "abc" and "ZA==" gives "d".
  EXPECT_EQ(Base64Decode("YWJj\nZA==").value_or("-"), "abcd");
  EXPECT_EQ(Base64Decode("YWI=").value_or("-"), "ab");
  // In turn: an incomplete group, padding before data, a single character that holds less than a
  // byte, a character outside the alphabet, and padding at the start.
  for (const char *bad : {"YWJ", "YW=j", "Y===", "YWJj!A==", "=WJj"})
    EXPECT_FALSE(Base64Decode(bad)) << bad;
}

TEST(SimulatorIni, EverySectionPointsAtItsOwnPath) {
  const auto ini = ServiceIni("SP", "AC", "pre", "https://127.0.0.1:9");
  // The section's name is part of the path, so the address alone tells which section a client
  // used.
  EXPECT_NE(ini.find("[NFe_SP_H]\nNfeAutorizacao_4.00=https://127.0.0.1:9/pre/NFe_SP_H/NfeAutorizacao\n"),
            std::string::npos);
  // AC has no addresses of its own, only a reference to the shared section. The blank line and
  // next bracket in the searched text prove that nothing else follows it.
  EXPECT_NE(ini.find("[NFe_AC_H]\nUsar=NFe_SVRS_H\n\n["), std::string::npos);
  EXPECT_NE(ini.find("[NFCe_AC_H]\nUsar=NFCe_SVRS_H\n\n["), std::string::npos);
  for (const char *section : {"NFe_SVRS_H", "NFe_AN_H", "NFe_SVC-AN_H", "NFe_SVC-RS_H",
                              "NFCe_SP_H", "NFCe_SVRS_H"}) {
    EXPECT_NE(ini.find(std::string("[") + section + "]"), std::string::npos) << section;
    // The address repeats the section's name, so an entry pointing at another section's path would
    // not match.
    EXPECT_NE(ini.find(std::string("NfeStatusServico_4.00=https://127.0.0.1:9/pre/") + section +
                       "/NfeStatusServico\n"),
              std::string::npos)
        << section;
  }
  EXPECT_NE(ini.find("URL-QRCode_2.00=https://127.0.0.1:9/pre/NFCe_SP_H/URL-QRCode\n"),
            std::string::npos);
  EXPECT_NE(ini.find("URL-ConsultaNFCe=https://127.0.0.1:9/pre/NFCe_SP_H/URL-ConsultaNFCe\n"),
            std::string::npos);
}
} // namespace
} // namespace vekt::sefazsim

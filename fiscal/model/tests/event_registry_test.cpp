/*
 * Checks how event codes and TtpEvento values map to each other, and how the reader for a code is
 * chosen by document kind. One code can belong to several events, so a code has a meaning only
 * together with its kind. StrToTpEventoDFe therefore looks up a reader registered for the kind and
 * passes the code on, and StrToTpEventoNFe gives the NF-e reading directly. The registry is shared
 * by the whole process, so the tests that change it run in a fixture that resets it.
 */
#include <gtest/gtest.h>

#include "fiscal/model/event_registry.h"

#include <algorithm>
#include <iterator>
#include <string>

using namespace vekt::fiscal::model;

// Encerramento and CancelamentoPorSubstituicao both write "110112", so the text alone cannot be
// turned back into one event.
TEST(TpEvento, CodesByOrdinal) {
  EXPECT_EQ(TpEventoToStr(TtpEvento::NaoMapeado), "-99999");
  EXPECT_EQ(TpEventoToStr(TtpEvento::CTeAutorizado), "000000");
  EXPECT_EQ(TpEventoToStr(TtpEvento::Encerramento), "110112");
  EXPECT_EQ(TpEventoToStr(TtpEvento::CancelamentoPorSubstituicao), "110112");
  EXPECT_EQ(TpEventoToStr(TtpEvento::AtualizacaoDataPrevisaoEntrega), "112150");
}

TEST(TpEvento, NamesExceptTheElevenWithoutOne) {
  const TtpEvento semNome[] = {
      TtpEvento::ComprEntrega,
      TtpEvento::CancComprEntrega,
      TtpEvento::InclusaoDFe,
      TtpEvento::AutorizadoSubstituicao,
      TtpEvento::AutorizadoAjuste,
      TtpEvento::LiberacaoPrazoCancelado,
      TtpEvento::PagamentoOperacao,
      TtpEvento::ConfirmaServMDFe,
      TtpEvento::AlteracaoPagtoServMDFe,
      TtpEvento::InsucessoEntregaNFe,
      TtpEvento::CancInsucessoEntregaNFe,
  };
  // Walks the complete table, so the list above has to match exactly: a value that gains a name
  // fails, and so does one that loses it.
  for (const auto &entry : EnumInfo<TtpEvento>::Names) {
    SCOPED_TRACE(entry.Name);
    const bool unnamed =
        std::find(std::begin(semNome), std::end(semNome), entry.Value) != std::end(semNome);
    EXPECT_EQ(TpEventoToNome(entry.Value), unnamed ? "" : std::string(entry.Name));
  }
  // A literal check beside the loop, which takes its expected names from the same table it tests.
  EXPECT_EQ(TpEventoToNome(TtpEvento::CCe), "CCe");
}

TEST(StrToTpEventoNFe, ReadsNFeCodesOnly) {
  struct Case {
    const char *code;
    TtpEvento value;
    bool ok;
  };
  const Case cases[] = {
      {"110112", TtpEvento::CancelamentoPorSubstituicao, true},
      {"110111", TtpEvento::Cancelamento, true},
      {"-99999", TtpEvento::NaoMapeado, true},
      {"110192", TtpEvento::InsucessoEntregaNFe, true},
      {"112150", TtpEvento::AtualizacaoDataPrevisaoEntrega, true},
      {"110113", TtpEvento::NaoMapeado, false}, // an event of another document kind
      {"000000", TtpEvento::NaoMapeado, false},
      {"", TtpEvento::NaoMapeado, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    bool ok = !c.ok;
    EXPECT_EQ(StrToTpEventoNFe(ok, c.code), c.value);
    EXPECT_EQ(ok, c.ok);
  }
  // Whatever it reads, it reads to an event that writes the same code.
  for (const auto &entry : EnumInfo<TtpEvento>::Names) {
    bool ok = false;
    const TtpEvento read = StrToTpEventoNFe(ok, TpEventoToStr(entry.Value));
    // Codes the NF-e reader refuses are skipped. The texts are compared and not the values,
    // because Encerramento writes "110112", which reads back as CancelamentoPorSubstituicao:
    // another value with the same code.
    if (ok) {
      EXPECT_EQ(TpEventoToStr(read), TpEventoToStr(entry.Value)) << entry.Name;
    }
  }
}

// The registry is process-wide: each test leaves it as the program starts.
class EventRegistryTest : public ::testing::Test {
protected:
  void TearDown() override { ResetTpEventoDFeRegistry(); }
};

// The kind is matched without regard to case. An unregistered kind and an unknown code of a
// registered kind look the same to the caller: NaoMapeado with ok false.
TEST_F(EventRegistryTest, NFeIsRegisteredFromTheStart) {
  bool ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "110112", "nfe"), TtpEvento::CancelamentoPorSubstituicao);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "NFe"), TtpEvento::Cancelamento);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "CTe"), TtpEvento::NaoMapeado);
  EXPECT_FALSE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "110999", "NFE"), TtpEvento::NaoMapeado);
  EXPECT_FALSE(ok);
}

TEST_F(EventRegistryTest, TheFirstRegistrationOfAKindStays) {
  // Knows a single code and answers a different event for it than the NF-e reader does, so the
  // result shows which reader ran.
  const auto mdfe = [](bool &ok, std::string_view code) {
    ok = code == "110112";
    return ok ? TtpEvento::Encerramento : TtpEvento::NaoMapeado;
  };
  RegistrarStrToTpEventoDFe(mdfe, "nfe"); // "NFe" is there already
  RegistrarStrToTpEventoDFe(mdfe, "MDFe");
  // This reader accepts every code as CCe. If it replaced the first "MDFe" entry, "110111" would
  // answer CCe with ok true, and the checks below would fail.
  RegistrarStrToTpEventoDFe(
      [](bool &ok, std::string_view) {
        ok = true;
        return TtpEvento::CCe;
      },
      "mdfe");
  // A null reader must not end up being called: reading for "CTe" still answers NaoMapeado with ok
  // false, as for a kind that was never registered.
  RegistrarStrToTpEventoDFe(nullptr, "CTe");
  bool ok = false;
  EXPECT_EQ(StrToTpEventoDFe(ok, "110112", "NFE"), TtpEvento::CancelamentoPorSubstituicao);
  EXPECT_EQ(StrToTpEventoDFe(ok, "110112", "mdfe"), TtpEvento::Encerramento);
  EXPECT_TRUE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "MDFE"), TtpEvento::NaoMapeado);
  EXPECT_FALSE(ok);
  EXPECT_EQ(StrToTpEventoDFe(ok, "110111", "CTe"), TtpEvento::NaoMapeado);
  EXPECT_FALSE(ok);

  // The reset removes kinds added at run time, so "MDFe" is unknown again.
  ResetTpEventoDFeRegistry();
  EXPECT_EQ(StrToTpEventoDFe(ok, "110112", "MDFe"), TtpEvento::NaoMapeado);
  EXPECT_FALSE(ok);
}

#pragma once

#include "fiscal/model/dfe_exception.h"
#include "fiscal/services/nfe_exception.h"
#include "platform/certstore/tests/fixtures.h"
#include "platform/runtime/clock.h"
#include "platform/testing/test_support.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>

// The tests of this library name the shared scratch folder unqualified.
using vekt::testing::TempFolder;

// What the tests of this library share beyond the certificate fixtures: a
// folder of its own for the files the real tools (xmllint, xmlsec1) read.
namespace vekt::fiscal::services::testing {
using ::vekt::testing::CommandOutput;
using ::vekt::testing::ReadBytes;
using ::vekt::testing::WriteBytes;

// The message of the EVektDFeException that \p action raises, or a note that
// it raised none.
inline std::string MessageOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const model::EVektDFeException &e) {
    return e.what();
  }
  return "(no EVektDFeException)";
}

// The same for the NF-e component's EVektNFeException.
inline std::string NFeMessageOf(const std::function<void()> &action) {
  try {
    action();
  } catch (const EVektNFeException &e) {
    return e.what();
  }
  return "(no EVektNFeException)";
}

/// The bytes of a PFX (password "1234") that openssl makes in \p folder: a
/// self-signed certificate whose subject is only the common name \p cn, so
/// its holder's document is what follows the ':' of the name.
inline std::string PfxDoNome(const TempFolder &folder, const std::string &cn) {
  using ::vekt::testing::ShellQuote;
  const std::string chave = ShellQuote(folder.File("nome.key"));
  const std::string certificado = ShellQuote(folder.File("nome.pem"));
  int status = -1;
  const std::string saida = CommandOutput(
      "openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -keyout " + chave + " -out " +
          certificado + " -subj " + ShellQuote("/CN=" + cn) + " 2>&1 && openssl pkcs12 -export " +
          "-inkey " + chave + " -in " + certificado + " -out " +
          ShellQuote(folder.File("nome.pfx")) + " -passout pass:1234 2>&1",
      &status);
  EXPECT_EQ(status, 0) << saida;
  return ReadBytes(folder.File("nome.pfx"));
}

/// A fake clock whose time stands still until \p mayGoOn holds: a poll loop
/// under test then waits for something another thread or process must do
/// first (a request reaching the simulator, a peer answering), without any
/// timing of its own.
class GatedClock : public runtime::Clock {
public:
  GatedClock(runtime::TDateTime utc, std::function<bool()> mayGoOn)
      : fake_(utc), mayGoOn_(std::move(mayGoOn)) {}
  runtime::SystemTimePoint UtcNow() override { return fake_.UtcNow(); }
  uint64_t MonotonicMs() override { return fake_.MonotonicMs(); }
  void Sleep(std::chrono::milliseconds duration) override {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!mayGoOn_() && std::chrono::steady_clock::now() < limit)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    fake_.Sleep(duration);
  }
  std::chrono::milliseconds Slept() const { return fake_.Slept(); }

private:
  runtime::FakeClock fake_;
  std::function<bool()> mayGoOn_;
};

/// A GatedClock whose time moves for the thread that made it only (the
/// facade's wait): every other thread (the send thread's exchange) sees no
/// time pass, so the exchange's own limits, on the same clock, never end a
/// send before the facade's deadline does.
class CallerGatedClock : public GatedClock {
public:
  using GatedClock::GatedClock;
  uint64_t MonotonicMs() override {
    return std::this_thread::get_id() == caller_ ? GatedClock::MonotonicMs() : standing_;
  }

private:
  const std::thread::id caller_ = std::this_thread::get_id();
  const uint64_t standing_ = GatedClock::MonotonicMs();
};

/// The machine's time, counted from the moment \p started first holds
/// (until then no time passes): a limit then counts from a point the test
/// chooses (the authority holding the request), not from a handshake that a
/// loaded machine makes slow. After a minute without it, time starts anyway.
class StartedClock : public runtime::Clock {
public:
  explicit StartedClock(std::function<bool()> started) : started_(std::move(started)) {}
  runtime::SystemTimePoint UtcNow() override { return machine_.UtcNow(); }
  uint64_t MonotonicMs() override {
    const uint64_t now = machine_.MonotonicMs();
    if (!origin_ && (started_() || now - made_ > 60000))
      origin_ = now;
    return origin_ ? now - *origin_ : 0;
  }
  void Sleep(std::chrono::milliseconds duration) override { machine_.Sleep(duration); }

private:
  runtime::SystemClock machine_;
  std::function<bool()> started_;
  const uint64_t made_ = machine_.MonotonicMs();
  std::optional<uint64_t> origin_;
};

class ScratchFolder : public ::testing::Test {
protected:
  std::string Path(const std::string &name) const { return folder_.Path() + "/" + name; }

private:
  TempFolder folder_;
};
} // namespace vekt::fiscal::services::testing

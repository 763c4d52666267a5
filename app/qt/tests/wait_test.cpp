// The main window on an X server (Xvfb, platform xcb) while a send waits for
// an authority that takes the connection and answers nothing: the window
// goes on with its timers, its drawing and what the window manager sends it
// (a ping, a close request), while the user's keys wait for the command.

#include "app/qt/main_window.h"
#include "app/qt/tests/main_window_fixture.h"
#include "app/tests/simulated_authority.h"
#include "platform/runtime/clock.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QStatusBar>
#include <QTimer>

#include <netinet/in.h>
#include <sys/socket.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace vekt::app::qt {
namespace {
namespace apptest = app::test;
using db::postgresql::test::Env;

/// The machine's date and time with a tick count that moves a tenth of a
/// second at each reading: a transfer nothing answers runs out of its three
/// minutes after 1800 looks at its limits however fast the machine is, so a
/// window that handles nothing while it waits fails the test, never hangs it.
class RelogioPorLeitura final : public runtime::Clock {
public:
  runtime::SystemTimePoint UtcNow() override { return maquina_.UtcNow(); }
  uint64_t MonotonicMs() override { return ms_ += 100; }
  void Sleep(std::chrono::milliseconds duration) override { ms_ += duration.count(); }

private:
  runtime::SystemClock maquina_;
  std::atomic<uint64_t> ms_{0};
};

/// A second client of the X server, in the window manager's place toward one
/// window: it sends the window a key press, a close request and pings, and
/// hears the answers to the pings, which the window sends to the root window.
class Gerenciador {
public:
  explicit Gerenciador(xcb_window_t janela)
      : janela_(janela), conexao_(xcb_connect(nullptr, nullptr)) {
    EXPECT_EQ(xcb_connection_has_error(conexao_), 0);
    raiz_ = xcb_setup_roots_iterator(xcb_get_setup(conexao_)).data->root;
    const uint32_t mascara = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(conexao_, raiz_, XCB_CW_EVENT_MASK, &mascara);
    protocolos_ = Atomo("WM_PROTOCOLS");
    ping_ = Atomo("_NET_WM_PING");
  }
  ~Gerenciador() { xcb_disconnect(conexao_); }
  Gerenciador(const Gerenciador &) = delete;
  Gerenciador &operator=(const Gerenciador &) = delete;

  /// The key "a" pressed in the window.
  void Tecla() {
    xcb_key_press_event_t tecla{};
    tecla.response_type = XCB_KEY_PRESS;
    tecla.detail = CodigoDaTecla('a');
    tecla.root = raiz_;
    tecla.event = janela_;
    tecla.event_x = tecla.event_y = 10;
    tecla.same_screen = 1;
    xcb_send_event(conexao_, 0, janela_, XCB_EVENT_MASK_KEY_PRESS,
                   reinterpret_cast<const char *>(&tecla));
    xcb_flush(conexao_);
  }
  /// The window's close button.
  void Fechar() { Protocolo(Atomo("WM_DELETE_WINDOW"), 0); }
  void Ping(uint32_t numero) { Protocolo(ping_, numero); }
  /// Whether the window answered ping \p numero; reads what has arrived,
  /// waits for nothing.
  bool Respondeu(uint32_t numero) {
    while (xcb_generic_event_t *evento = xcb_poll_for_event(conexao_)) {
      const auto *mensagem = reinterpret_cast<xcb_client_message_event_t *>(evento);
      if ((evento->response_type & 0x7f) == XCB_CLIENT_MESSAGE && mensagem->window == raiz_ &&
          mensagem->data.data32[0] == ping_)
        respostas_.push_back(mensagem->data.data32[1]);
      std::free(evento);
    }
    return std::find(respostas_.begin(), respostas_.end(), numero) != respostas_.end();
  }

private:
  xcb_atom_t Atomo(const char *nome) {
    xcb_intern_atom_reply_t *resposta = xcb_intern_atom_reply(
        conexao_, xcb_intern_atom(conexao_, 0, std::strlen(nome), nome), nullptr);
    const xcb_atom_t atomo = resposta ? resposta->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(resposta);
    return atomo;
  }
  xcb_keycode_t CodigoDaTecla(xcb_keysym_t simbolo) {
    const xcb_setup_t *setup = xcb_get_setup(conexao_);
    const int quantos = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *mapa = xcb_get_keyboard_mapping_reply(
        conexao_, xcb_get_keyboard_mapping(conexao_, setup->min_keycode, quantos), nullptr);
    xcb_keycode_t codigo = 0;
    const xcb_keysym_t *simbolos = xcb_get_keyboard_mapping_keysyms(mapa);
    for (int i = 0; i < quantos && codigo == 0; ++i)
      if (simbolos[i * mapa->keysyms_per_keycode] == simbolo)
        codigo = static_cast<xcb_keycode_t>(setup->min_keycode + i);
    std::free(mapa);
    EXPECT_NE(codigo, 0);
    return codigo;
  }
  // A WM_PROTOCOLS message as the window manager sends it.
  void Protocolo(xcb_atom_t protocolo, uint32_t dado) {
    xcb_client_message_event_t mensagem{};
    mensagem.response_type = XCB_CLIENT_MESSAGE;
    mensagem.format = 32;
    mensagem.window = janela_;
    mensagem.type = protocolos_;
    mensagem.data.data32[0] = protocolo;
    mensagem.data.data32[1] = dado;
    mensagem.data.data32[2] = janela_;
    xcb_send_event(conexao_, 0, janela_, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char *>(&mensagem));
    xcb_flush(conexao_);
  }

  xcb_window_t janela_, raiz_;
  xcb_connection_t *conexao_;
  xcb_atom_t protocolos_, ping_;
  std::vector<uint32_t> respostas_;
};

/// Whether this process holds a TCP connection to \p porta: the send is
/// inside its exchange with the simulator.
bool ConectadoA(int porta) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_storage par{};
    socklen_t tamanho = sizeof par;
    if (getpeername(fd, reinterpret_cast<sockaddr *>(&par), &tamanho) == 0 &&
        par.ss_family == AF_INET &&
        ntohs(reinterpret_cast<const sockaddr_in &>(par).sin_port) == porta)
      return true;
  }
  return false;
}

/// The key presses and paintings of every widget, from when it is made.
class Eventos : public QObject {
public:
  Eventos() { QApplication::instance()->installEventFilter(this); }
  int teclas = 0, pinturas = 0;

protected:
  bool eventFilter(QObject *, QEvent *evento) override {
    teclas += evento->type() == QEvent::KeyPress;
    pinturas += evento->type() == QEvent::Paint;
    return false;
  }
};

class EsperaTest : public test::MainWindowFixture {
protected:
  static void SetUpTestSuite() { copia_ = apptest::CriarCopiaVendas(); }
  static void TearDownTestSuite() { apptest::DescartarCopiaVendas(copia_); }
  void SetUp() override {
    MainWindowFixture::SetUp();
    ASSERT_EQ(QApplication::platformName(), "xcb");
    autoridade_.InstalarNaPastaDoPrograma();
  }

  apptest::AutoridadeSimulada autoridade_;
  static inline std::string copia_;
};
} // namespace

TEST_F(EsperaTest, ASendWaitingForTheAuthorityLeavesTheWindowAliveAndHoldsTheUsersKeys) {
  MainWindow &janela =
      Iniciar({{"Database=\"" + Env("VEKT_TEST_PG_VENDAS") + "\"", "Database=\"" + copia_ + "\""}});
  janela.Form.Certificado = TNfeCertificado(autoridade_.NumeroSerie);
  janela.resize(1000, 700);
  janela.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&janela));
  janela.activateWindow(); // no window manager: the window takes the focus itself
  ASSERT_TRUE(QTest::qWaitForWindowActive(&janela));
  // Invoice 913, "Criada", dated the base day.
  Periodo(janela, apptest::DataBaseVendas(), apptest::DataBaseVendas());
  db::components::TDbReadOnlyQuery &notas = janela.Form.qryNF;
  for (notas.First(); !notas.Eof() && notas.FieldByName("idnotafiscal").AsInteger() != 913;)
    notas.Next();
  ASSERT_FALSE(notas.Eof());

  // On each turn of the window's events: once the send is connected to the
  // paused authority, the desktop presses a key, closes the window, asks for
  // a drawing and pings; when the ping is answered the authority goes on.
  Gerenciador desktop(janela.winId());
  std::unique_ptr<Eventos> eventos;
  struct {
    int fase = 0;
    std::string status;
    bool ampulheta = false, aberta = false;
    int teclas = -1, pinturas = -1;
  } visto;
  QTimer relogio;
  QObject::connect(&relogio, &QTimer::timeout, [&] {
    if (visto.fase == 0 && ConectadoA(autoridade_.sim.Port())) {
      visto.status = FromQString(janela.statusBar()->currentMessage());
      visto.ampulheta = QApplication::overrideCursor() &&
                        QApplication::overrideCursor()->shape() == Qt::WaitCursor;
      eventos = std::make_unique<Eventos>();
      desktop.Tecla();
      desktop.Fechar();
      janela.statusBar()->update();
      desktop.Ping(1);
      visto.fase = 1;
    } else if (visto.fase == 1 && desktop.Respondeu(1)) {
      // The key came before the ping: a window that handles input here has
      // handled it by now.
      visto.teclas = eventos->teclas;
      visto.pinturas = eventos->pinturas;
      visto.aberta = janela.isVisible();
      visto.fase = 2;
      relogio.stop();
      autoridade_.sim.Resume();
    }
  });
  relogio.start(0);
  // "Não" to printing the DANFE; any other box is closed.
  std::string pergunta;
  WhenModal([&](QWidget &modal) {
    auto &box = dynamic_cast<QMessageBox &>(modal);
    pergunta = FromQString(box.text());
    QAbstractButton *botao = box.buttons().first();
    for (QAbstractButton *cada : box.buttons())
      if (cada->text() == ToQString("Não"))
        botao = cada;
    botao->click();
  });
  RelogioPorLeitura relogioDoEnvio;
  runtime::ScopedClock escopo(relogioDoEnvio);
  autoridade_.sim.Pause();
  janela.menuEnviar->trigger();

  ASSERT_EQ(visto.fase, 2) << "no event was handled while the send waited";
  EXPECT_EQ(visto.status, "Enviando a NF-e à Sefaz, aguarde...");
  EXPECT_TRUE(visto.ampulheta);
  EXPECT_GT(visto.pinturas, 0);
  EXPECT_EQ(visto.teclas, 0);
  EXPECT_TRUE(visto.aberta); // the close waits for the command
  EXPECT_EQ(pergunta.rfind("100 - Autorizado o uso da NF-e", 0), 0u) << pergunta;
  EXPECT_EQ(apptest::PsqlRow("SELECT nfestatus FROM vendas.notafiscal WHERE idnotafiscal = 913",
                             copia_)[0],
            "3");
  EXPECT_TRUE(janela.isVisible());
  EXPECT_EQ(janela.statusBar()->currentMessage(), "");
}
} // namespace vekt::app::qt

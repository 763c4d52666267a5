// vektnfe-danfe a=FILE [v=1] | arquivo=FILE: writes the simplified DANFE of
// the file as a PDF (see danfe.h) and ends; 1 with a message on standard
// error when it cannot.

#include "app/qt/qt_text.h"
#include "base/strings.h"
#include "platform/runtime/files.h"
#include "tools/danfe/danfe.h"

#include <QFont>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <iostream>
#include <stdexcept>

namespace {
using vekt::app::qt::ToQString;

// The lines on A4 pages, each wrapped to the width, the notice at the foot
// of every page.
void EscreverPdf(const vekt::danfe::Representacao &documento, const std::string &arquivo) {
  QPdfWriter pdf(vekt::app::qt::Utf8ToQString(arquivo));
  pdf.setPageSize(QPageSize(QPageSize::A4));
  pdf.setResolution(72);
  pdf.setTitle(ToQString(documento.linhas.front()));
  pdf.setCreator("vektnfe-danfe");
  QPainter painter;
  if (!painter.begin(&pdf))
    throw std::runtime_error("não foi possível criar o PDF " + vekt::runtime::TextOfPath(arquivo));
  QFont fonte("DejaVu Sans", 9);
  // Without shaping there are no ligatures: "fi" stays two letters for
  // whoever reads the PDF's text.
  fonte.setStyleStrategy(QFont::PreferNoShaping);
  painter.setFont(fonte);
  const int margem = 36;
  const QRect area(margem, margem, pdf.width() - 2 * margem, pdf.height() - 3 * margem);
  const QString aviso = ToQString(vekt::danfe::kAviso);
  auto rodape = [&] {
    painter.drawText(QRect(margem, pdf.height() - 2 * margem, area.width(), margem),
                     Qt::AlignLeft | Qt::AlignVCenter, aviso);
  };
  int y = area.top();
  for (const std::string &linha : documento.linhas) {
    const QString texto = ToQString(linha);
    const QRect medida =
        painter.boundingRect(QRect(area.left(), 0, area.width(), 0), Qt::TextWordWrap, texto);
    const int altura = std::max(medida.height(), painter.fontMetrics().height());
    if (y + altura > area.bottom() && y > area.top()) {
      rodape();
      pdf.newPage();
      y = area.top();
    }
    painter.drawText(QRect(area.left(), y, area.width(), altura), Qt::TextWordWrap, texto);
    y += altura;
  }
  rodape();
  if (!painter.end())
    throw std::runtime_error("não foi possível gravar o PDF " + vekt::runtime::TextOfPath(arquivo));
}
} // namespace

int main(int argc, char **argv) {
  // Offscreen: the stand-in prints to a file and never needs a display.
  if (!std::getenv("QT_QPA_PLATFORM"))
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
  try {
    const vekt::danfe::Pedido pedido =
        vekt::danfe::LerArgumentos(std::vector<std::string>(argv + 1, argv + argc));
    // Read before anything else: a file that cannot be read fails at once.
    const vekt::danfe::Representacao documento = vekt::danfe::Ler(pedido);
    vekt::app::qt::TAplicacao aplicacao(argc, argv);
    const std::string arquivo = vekt::danfe::ArquivoPdf(pedido, documento);
    EscreverPdf(documento, arquivo);
    std::cout << arquivo << std::endl;
    return 0;
  } catch (const std::exception &e) {
    std::cerr << "vektnfe-danfe: " << vekt::base::ConverterAnsiParaUtf8(e.what()) << std::endl;
    return 1;
  }
}

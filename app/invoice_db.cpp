/*
 * Loads one stored invoice into a TNfe: a header query fills the issuer, recipient, transport and
 * totals, then one query per list adds instalments, payments, items, accountants and
 * communications. TNfe::Carregar is the entry; it runs TNfeDb::Carregar, which passes one query
 * object through Abrir and hands each row to a Carregar* function. The header has to come first,
 * because the item loader uses the company and the credit transfer flag it leaves in the TNfe.
 * Once the lists are in, the invoice is marked as stored with its key, and the steps that work on
 * the loaded values come last.
 */
#include "app/invoice_db.h"

#include "app/invoice.h"
#include "app/nfe_util.h"
#include "app/util.h"
#include "base/strings.h"
#include "db/components/query.h"
#include "fiscal/model/dfe_util.h"
#include "platform/runtime/format.h"
#include "platform/runtime/text.h"

#include <string>

namespace vekt::app {
using db::dataset::TDataSet;
using runtime::Currency;

// The municipality and state are inner joins, so a missing one gives no row at all. The sale is a
// left join: an invoice without a sale still loads, with idcliente NULL.
static const char *const kSqlCabecalho =
    "SELECT nf.dataemissao, nf.datasaida, nf.numeronotafiscal, nf.serie, nf.transpmodofrete, "
    "nf.nomecliente, nf.documentocliente, nf.inscricaoestcliente, nf.endlogradourocliente, "
    "nf.endnumerocliente,\n"
    "       nf.endcomplementocliente, nf.bairrocliente, m.idmunicipio, m.nome AS municipionome, "
    "uf.sigla AS ufsigla, nf.cepcliente, nf.telefonecliente, nf.suframacliente, "
    "nf.transprazaosocial, nf.obs, nf.tiponotafiscal, nf.desconto,\n"
    "       nf.nfexml, nf.nfexmlassinado, nf.nfestatus, s.idcliente, nf.tipolayout, "
    "nf.mensagemfisco, nf.nfetipoemissao,\n"
    "       nf.iest, nf.valorfrete, nf.valorseguro, nf.transpcnpj,\n"
    "       nf.transprazaosocial, nf.transpie, nf.transpendereco, nf.transpmunicipio, "
    "nf.transpuf, nf.veiculoplaca, nf.veiculouf, nf.veiculoantt, nf.reboqueplaca, "
    "nf.reboqueuf, nf.reboqueantt, nf.transpvolumes, nf.nfefinalidade, nf.nfechave, "
    "nf.nfechaveref,\n"
    "       nf.nfedatacontingencia, nf.nfejustcontingencia, nf.valordespesasacessorias, "
    "nf.pesoliquido, nf.pesobruto, nf.transferenciacreditoicms, nf.codigomodelo, nf.nfeversao\n"
    "FROM vendas.notafiscal nf JOIN vendas.municipio m ON nf.idmunicipio = m.idmunicipio JOIN "
    "vendas.uf ON uf.iduf = m.iduf\n"
    "                          LEFT JOIN vendas.saida s ON nf.idsaida = s.idsaida\n"
    "WHERE idnotafiscal = :idnotafiscal";

// Instalments belong to the sale, not to the invoice, so they are reached through its idsaida.
// When that is NULL the comparison matches nothing and the invoice has no instalments.
static const char *const kSqlFaturas =
    "SELECT f.numerofatura, f.valororiginal, f.datavencimento\n"
    "FROM vendas.fatura f\n"
    "WHERE f.idsaida = (SELECT idsaida from vendas.notafiscal WHERE idnotafiscal = "
    ":idnotafiscal)\n"
    "ORDER BY f.datavencimento";

// ORDER BY 1 sorts by the first column, idformapagamentonfe, not by insertion.
static const char *const kSqlPagamentos =
    "SELECT idformapagamentonfe, valor FROM vendas.nfepagamento WHERE idnotafiscal = "
    ":idnotafiscal ORDER BY 1";

// Description, unit, quantity, price, CST and the ICMS and IPI rates come from the item row. NCM,
// CEST, origin, PIS, COFINS, ANP and the IBS/CBS data come from the product, so loading an old
// invoice again picks up what the product's registration says now.
static const char *const kSqlItens =
    "SELECT p.idproduto, p.codigoproduto, p.codigobarras, inf.idnaturezaoperacao, inf.unidade, "
    "inf.quantidade, inf.valorunidade, inf.cst, inf.icms, no.descnaturezaoperacao,\n"
    "       inf.ipi, p.origemmercadoria, inf.descricao, p.ncm, p.cest, p.pis, p.cofins, "
    "inf.valoricmssubstituicao, inf.basecalcicmssubstituicao, p.idsituacaotributariapissaida,\n"
    "       inf.percentualreducaobcicms, inf.infoadicional, inf.valordesoneracaoicms, "
    "inf.numeropedidocompra, inf.itempedidocompra, inf.percentualdiferimento, p.codigoanp, "
    "p.descricaoanp,\n"
    "       inf.idicmsmotivodesoneracao, p.classtribibscbs, p.percibsuf, p.percreducaoaliqibsuf, "
    "p.percibsmun, p.percreducaoaliqibsmun, p.perccbs, p.percreducaoaliqcbs\n"
    "FROM vendas.notafiscal nf JOIN vendas.itemnotafiscal inf ON nf.idnotafiscal = "
    "inf.idnotafiscal\n"
    "                          JOIN vendas.produto p ON inf.idproduto = p.idproduto\n"
    "                          JOIN vendas.naturezaoperacao no ON inf.idnaturezaoperacao = "
    "no.idnaturezaoperacao\n"
    "WHERE nf.idnotafiscal = :idnotafiscal\n"
    "ORDER BY inf.iditemnotafiscal";

// Takes no parameter: the same accountants are added to whichever invoice is loaded.
static const char *const kSqlContabilistas = "SELECT cpf, cnpj FROM contabilista";

// In the order the database gave them (their ids), which every choice of
// the newest follows: no session's clock or time zone changes it.
static const char *const kSqlComunicacoes =
    "SELECT idnfecomunicacao, tipo, numerorecibo, codigoretorno, mensagemretorno, xmlretorno, "
    "dataregistro, idusuario, numeroprotocolo, textocartacorrecao, datacartacorrecao, "
    "sequencialcartacorrecao\n"
    "FROM vendas.nfecomunicacao\n"
    "WHERE idnotafiscal = :idnotafiscal\n"
    "ORDER BY idnfecomunicacao";

// Column readers of the current row: NULL reads as "", 0 or the zero moment.
static std::string Texto(const TDataSet &q, const char *coluna) {
  return q.FieldByName(coluna).AsString();
}
static int Inteiro(const TDataSet &q, const char *coluna) {
  return q.FieldByName(coluna).AsInteger();
}
static double Real(const TDataSet &q, const char *coluna) {
  return q.FieldByName(coluna).AsFloat();
}
static Currency Dinheiro(const TDataSet &q, const char *coluna) {
  return q.FieldByName(coluna).AsCurrency();
}
static runtime::TDateTime Momento(const TDataSet &q, const char *coluna) {
  return q.FieldByName(coluna).AsDateTime();
}
static std::string Txml(const TDataSet &q, const char *coluna) {
  // For text columns that go into the document. Stored documents go through Documento instead.
  return LimparTextoXML(Texto(q, coluna));
}
// Documents are stored as Windows-1252 bytes; inside they are UTF-8. Bytes
// Windows-1252 leaves unassigned map to the controls of the same number, so
// saving the document again gives the stored bytes back.
static std::string Documento(const TDataSet &q, const char *coluna) {
  return base::ConverterAnsiParaUtf8(Texto(q, coluna));
}
// A rate or quantity kept to four decimals: the nearest ten-thousandth,
// halves to even.
static double Dec4(double valor) {
  return TruncarMoeda(C4(valor)).ToDouble();
}

// Three sources in order: the invoice's own nfeversao, the version found in its stored document,
// and the configured one. The first two keep an existing invoice on its layout when the
// configuration moves on.
static std::string VersaoLayout(const TDataSet &q, const TConfiguracao &configuracao) {
  std::string versao = Texto(q, "nfeversao");
  if (!versao.empty())
    return versao;
  // An invoice never built has no document, and a document that does not
  // parse says nothing: both take the configured version.
  try {
    // The conversion of the column is inside the try as well, so a failure there also ends in the
    // configured version.
    return TNfeUtil::VersaoPrimeiroFilho(Documento(q, "nfexml"));
  } catch (const std::exception &) {
    return configuracao.VersaoLayout;
  }
}

// Copies the whole header row into nfe. It runs before the other loaders because Empresa and
// TransferenciaCreditoIcms, set here, are read for each item.
static void CarregarCabecalho(const TDataSet &q, TNfe &nfe) {
  const TConfiguracao &configuracao = nfe.Contexto().Configuracao();
  nfe.VersaoLayout = VersaoLayout(q, configuracao);
  // tipolayout counts companies from 1, the vector from 0: a stored 1 picks Empresas[0], a 2 picks
  // Empresas[1].
  const TDadosEmpresa &empresa = configuracao.Empresas[Inteiro(q, "tipolayout") - 1];
  // Borrowed, not owned: it points into the configuration's vector, so it holds only while that
  // vector stays in place.
  nfe.Empresa = &empresa;

  TNfeIdentificacao &ide = nfe.Identificacao;
  nfe.TransferenciaCreditoIcms = q.FieldByName("transferenciacreditoicms").AsBoolean();
  ide.CodigoUf = empresa.CodigoUf;
  ide.CodigoMunicipioFatoGerador = empresa.CodigoMunicipio;
  ide.Finalidade = static_cast<uint8_t>(Inteiro(q, "nfefinalidade"));
  ide.Modelo = Inteiro(q, "codigomodelo");

  TNfeEmitente &emitente = nfe.Emitente;
  // An alphanumeric CNPJ keeps its letters (upper case); masks go.
  emitente.CNPJ = fiscal::model::LimparCNPJCPF(empresa.CNPJ);
  emitente.IE = SomenteAlfanumericos(empresa.IE);
  emitente.Nome = LimparTextoXML(empresa.RazaoSocial);
  emitente.Fantasia = LimparTextoXML(empresa.Fantasia);
  emitente.Logradouro = LimparTextoXML(empresa.EnderecoLogradouro);
  emitente.Numero = LimparTextoXML(empresa.EnderecoNumero);
  emitente.Complemento = LimparTextoXML(empresa.EnderecoComplemento);
  emitente.Bairro = LimparTextoXML(empresa.EnderecoBairro);
  emitente.CodigoMunicipio = empresa.CodigoMunicipio;
  emitente.Municipio = LimparTextoXML(empresa.Cidade);
  emitente.UF = LimparTextoXML(empresa.Uf);
  emitente.CEP = SomenteNumeros(empresa.EnderecoCep);
  emitente.Telefone = FormatarTelefone(empresa.Telefone, "91");
  emitente.IEST = SomenteNumeros(Texto(q, "iest"));
  emitente.CRT = empresa.CRT;

  ide.IndicadorPagamento = 0;
  ide.Serie = Inteiro(q, "serie");
  ide.Numero = Inteiro(q, "numeronotafiscal");
  ide.DataEmissao = Momento(q, "dataemissao");
  ide.DataSaida = Momento(q, "datasaida");
  // Just "S" gives 1; another letter or NULL gives 0.
  ide.TipoNota = Texto(q, "tiponotafiscal") == "S" ? 1 : 0;
  // With the SVCRS service configured, the emission type is 7 whatever the row holds; otherwise
  // the stored type is kept.
  ide.TipoEmissao =
      configuracao.UtilizarWebServiceSVCRS ? 7 : static_cast<uint8_t>(Inteiro(q, "nfetipoemissao"));
  ide.Chave = Texto(q, "nfechave");
  ide.ChaveReferenciada = Texto(q, "nfechaveref");
  ide.DataContingencia = Momento(q, "nfedatacontingencia");
  ide.JustificativaContingencia = Texto(q, "nfejustcontingencia");

  // The line break becomes ";" on the way through.
  nfe.InformacoesComplementares =
      LimparTextoXML(Texto(q, "mensagemfisco") + "\r\n" + Texto(q, "obs"));
  // Documents are converted but not cleaned as the other texts are: a signature covers the exact
  // content, and a cleaned text would no longer match it.
  nfe.XML = Documento(q, "nfexml");
  nfe.XMLAssinado = Documento(q, "nfexmlassinado");
  nfe.Status = static_cast<uint8_t>(Inteiro(q, "nfestatus"));

  nfe.Totalizador.ValorDesconto = ArredondarMoeda(Dinheiro(q, "desconto"));
  nfe.Totalizador.ValorFrete = ArredondarMoeda(Dinheiro(q, "valorfrete"));
  nfe.Totalizador.ValorSeguro = ArredondarMoeda(Dinheiro(q, "valorseguro"));
  nfe.Totalizador.ValorOutras = ArredondarMoeda(Dinheiro(q, "valordespesasacessorias"));

  TNfeDestinatario &dest = nfe.Destinatario;
  // The length of the stored text picks the field: 11 characters go to CPF, any other length to
  // CNPJ, an empty text included. The field not picked is left as it was.
  const std::string documento = Texto(q, "documentocliente");
  (documento.size() == 11 ? dest.CPF : dest.CNPJ) = documento;
  dest.IE = SomenteNumeros(Texto(q, "inscricaoestcliente"));
  // May be rewritten a few lines below with the customer's id: "Loja Azul" with idcliente 42
  // becomes "Loja Azul (42)". Ambiente, which decides that, is not read from the row, so it must
  // be set before loading.
  dest.Nome = Txml(q, "nomecliente");
  // At most nine digits are kept: twelve digits lose the last three, and a shorter or empty value
  // passes whole.
  dest.Suframa = SomenteNumeros(Texto(q, "suframacliente")).substr(0, 9);
  // In homologation the authority wants its own recipient name, set later.
  if (!q.FieldByName("idcliente").IsNull() && ide.Ambiente != 2)
    dest.Nome = runtime::Format("%s (%d)", dest.Nome, Inteiro(q, "idcliente"));
  dest.Logradouro = Txml(q, "endlogradourocliente");
  dest.Numero = Txml(q, "endnumerocliente");
  dest.Complemento = Txml(q, "endcomplementocliente");
  dest.Bairro = Txml(q, "bairrocliente");
  dest.CodigoMunicipio = Inteiro(q, "idmunicipio");
  dest.Municipio = Txml(q, "municipionome");
  dest.UF = Txml(q, "ufsigla");
  dest.CodigoPais = 1058;
  dest.Pais = "Brasil";
  dest.CEP = SomenteNumeros(Texto(q, "cepcliente"));
  dest.Telefone = FormatarTelefone(Texto(q, "telefonecliente"), "91");

  TNfeTransporte &transp = nfe.Transporte;
  // Compared as text so that NULL, read as "", is not taken for mode 0: "0" gives 0, "1" gives 1
  // and anything else gives 9.
  const std::string modo = Texto(q, "transpmodofrete");
  transp.ModalidadeFrete = modo == "0" ? 0 : modo == "1" ? 1 : 9;
  transp.RazaoSocial = Txml(q, "transprazaosocial");
  transp.CNPJ = Txml(q, "transpcnpj");
  transp.IE = SomenteNumeros(Texto(q, "transpie"));
  transp.Endereco = Txml(q, "transpendereco");
  transp.Municipio = Txml(q, "transpmunicipio");
  transp.UF = Txml(q, "transpuf");
  transp.Placa = Txml(q, "veiculoplaca");
  transp.UFVeiculo = Txml(q, "veiculouf");
  transp.RNTC = Txml(q, "veiculoantt");
  transp.PlacaReboque = Txml(q, "reboqueplaca");
  transp.UFReboque = Txml(q, "reboqueuf");
  transp.RNTCReboque = Txml(q, "reboqueantt");
  transp.Volumes = Inteiro(q, "transpvolumes");
  transp.PesoLiquido = Real(q, "pesoliquido");
  transp.PesoBruto = Real(q, "pesobruto");
}

static void CarregarFatura(const TDataSet &q, TNfe &nfe) {
  auto fatura = std::make_unique<TNfeFatura>();
  fatura->Numero = Texto(q, "numerofatura");
  fatura->Valor = Dinheiro(q, "valororiginal");
  fatura->Vencimento = Momento(q, "datavencimento");
  nfe.Faturas.Add(std::move(fatura));
}

static void CarregarPagamento(const TDataSet &q, TNfe &nfe) {
  // The payment form is a two-digit text: a stored 1 becomes "01", 15 stays "15".
  nfe.Pagamentos.Add(std::make_unique<TNfePagamento>(
      runtime::Format("%.2d", Inteiro(q, "idformapagamentonfe")), Dinheiro(q, "valor")));
}

// Builds one item from the row and hands it to nfe at the end, so an error halfway adds no partial
// item. Relies on the header being loaded.
static void CarregarItem(const TDataSet &q, TNfe &nfe) {
  const TConfiguracao &configuracao = nfe.Contexto().Configuracao();
  // The first item names the operation for the whole invoice. Which one is first depends on the
  // query's order by iditemnotafiscal; the natures of later items show only in their CFOP.
  if (nfe.Itens.Count() == 0)
    nfe.Identificacao.NaturezaOperacao = Txml(q, "descnaturezaoperacao");
  auto item = std::make_unique<TNfeProdutoItem>(nfe);
  // The configuration chooses which code the document shows: the product's reference or its
  // database id.
  item->Codigo =
      configuracao.UtilizarReferenciaProduto ? Texto(q, "codigoproduto") : Texto(q, "idproduto");
  item->CodigoBarras =
      configuracao.IncluirCodigoBarrasProduto ? LimparGTIN(Texto(q, "codigobarras")) : "";
  item->Descricao = Txml(q, "descricao");
  item->NCM = Txml(q, "ncm");
  item->CEST = Txml(q, "cest");
  // The key of the operation nature table serves as the CFOP itself.
  item->CFOP = Inteiro(q, "idnaturezaoperacao");
  item->Unidade = Txml(q, "unidade");

  item->Quantidade = Dec4(Real(q, "quantidade"));
  // Money columns are read as Currency and skip Dec4, which is for values read as double.
  item->ValorUnitario = Dinheiro(q, "valorunidade");
  item->ValorDesoneracao = Dinheiro(q, "valordesoneracaoicms");
  item->PercentualDiferimento = Dec4(Real(q, "percentualdiferimento"));
  item->AliquotaICMS = Dec4(Real(q, "icms"));
  item->PercentualReducaoBC = Dec4(Real(q, "percentualreducaobcicms"));
  item->AliquotaPIS = Dec4(Real(q, "pis"));
  item->AliquotaCOFINS = Dec4(Real(q, "cofins"));
  item->AliquotaIPI = Dec4(Real(q, "ipi"));

  item->Origem = Inteiro(q, "origemmercadoria");
  item->CST = Inteiro(q, "cst");
  // NULL is tested because Inteiro would read it as 0 and the item would then carry the reason "0"
  // instead of none.
  if (!q.FieldByName("idicmsmotivodesoneracao").IsNull())
    item->MotivoDesoneracao = runtime::IntToStr(Inteiro(q, "idicmsmotivodesoneracao"));
  item->ModalidadeBC = nfe.TransferenciaCreditoIcms ? 3 : 0;
  // The product has one situation for both taxes; its pissaida column also fills COFINS.
  item->CSTPIS = item->CSTCOFINS = Inteiro(q, "idsituacaotributariapissaida");

  item->ValorICMSST = ArredondarMoeda(Dinheiro(q, "valoricmssubstituicao"));
  item->BaseICMSST = ArredondarMoeda(Dinheiro(q, "basecalcicmssubstituicao"));

  item->InformacaoAdicional = Texto(q, "infoadicional");
  item->NumeroPedido = Texto(q, "numeropedidocompra");
  item->ItemPedido = Texto(q, "itempedidocompra");
  item->CodigoANP = Texto(q, "codigoanp");
  item->DescricaoANP = Texto(q, "descricaoanp");

  const TDadosEmpresa &empresa = *nfe.Empresa;
  // Both conditions are needed: CRT 1 with CST 101 takes the company's credit percentage, while
  // CRT 3 with 101, or CRT 1 with 102, leaves the item's field as constructed.
  if ((empresa.CRT == 1 || empresa.CRT == 2) && (item->CST == 101 || item->CST == 201))
    item->PercentualCreditoSN = empresa.PercentualCreditoSN;

  const std::string classTrib = Texto(q, "classtribibscbs");
  // A product without a classification leaves UBTrib as constructed, even if its rate columns are
  // filled.
  if (!classTrib.empty()) {
    TUBTrib &ub = item->UBTrib;
    // The CST is the start of the classification: "200003" gives "200". Deriving it keeps the two
    // from disagreeing.
    ub.CST = classTrib.substr(0, 3);
    ub.ClassTrib = classTrib;
    // These rates and reductions are taken as read, without the four-decimal rounding of Dec4.
    ub.AliquotaIBSUF = Real(q, "percibsuf");
    ub.ReducaoIBSUF = Real(q, "percreducaoaliqibsuf");
    ub.AliquotaIBSMun = Real(q, "percibsmun");
    ub.ReducaoIBSMun = Real(q, "percreducaoaliqibsmun");
    ub.AliquotaCBS = Real(q, "perccbs");
    ub.ReducaoCBS = Real(q, "percreducaoaliqcbs");
  }
  nfe.Itens.Add(std::move(item));
}

// A row can add two entries, CPF before CNPJ, one or none.
static void CarregarContabilista(const TDataSet &q, TNfe &nfe) {
  for (const char *coluna : {"cpf", "cnpj"}) {
    // Trimmed before the test, so a column holding only spaces counts as empty and adds no blank
    // entry.
    const std::string documento = runtime::Trim(Texto(q, coluna));
    if (!documento.empty())
      nfe.AutorizadosXML.Add(documento);
  }
}

// The arguments are positional, with neighbours of the same type: swapping two texts or two
// integers would still compile. Only the reply's XML is converted from Windows-1252 here.
static void CarregarComunicacao(const TDataSet &q, TNfe &nfe) {
  nfe.Comunicacoes.Add(TNfeComunicacao::CreateCarregado(
      nfe, Inteiro(q, "idnfecomunicacao"), Momento(q, "dataregistro"), Inteiro(q, "idusuario"),
      Texto(q, "textocartacorrecao"), Momento(q, "datacartacorrecao"),
      Inteiro(q, "sequencialcartacorrecao"), static_cast<uint8_t>(Inteiro(q, "tipo")),
      Texto(q, "numerorecibo"), Inteiro(q, "codigoretorno"), Texto(q, "mensagemretorno"),
      Documento(q, "xmlretorno"), Texto(q, "numeroprotocolo")));
}

// Runs \p sql on \p query, with the invoice's id when the statement takes it.
static void Abrir(db::components::TDbQuery &query, const char *sql, int idNotaFiscal) {
  // The query still holds the previous statement's rows, so it is closed before its text changes.
  // The parameter is looked up after SetText, since it belongs to the new statement; the
  // accountants' one has none and is opened as it is.
  query.Close();
  query.SQL().SetText(sql);
  if (db::dataset::TParam *id = query.Params().FindParam("idnotafiscal"))
    id->SetAsInteger(idNotaFiscal);
  query.Open();
}

// Each row of \p sql through \p carregar, in order.
static void CarregarLinhas(db::components::TDbQuery &query, const char *sql, TNfe &nfe,
                           void (*carregar)(const TDataSet &, TNfe &)) {
  // The callback gets the query itself as the current row, read-only, and must copy what it keeps,
  // as Next moves on. A statement without rows calls it zero times.
  Abrir(query, sql, nfe.IdNotaFiscal);
  for (; !query.Eof(); query.Next())
    carregar(query, nfe);
}

void TNfeDb::Carregar(TNfe &nfe) {
  db::components::TDbQuery query;
  query.SetConnection(&Conexao());
  Abrir(query, kSqlCabecalho, nfe.IdNotaFiscal);
  // Tested before anything is copied, which is what leaves nfe untouched when the invoice is not
  // found.
  if (query.IsEmpty())
    ErroObjetoNaoEncontrado();
  // The row must be fully copied here: the next statement reuses the query and closes this result.
  CarregarCabecalho(query, nfe);

  const TConfiguracao &configuracao = nfe.Contexto().Configuracao();
  if (configuracao.IncluirFaturas)
    CarregarLinhas(query, kSqlFaturas, nfe, CarregarFatura);
  CarregarLinhas(query, kSqlPagamentos, nfe, CarregarPagamento);
  // Must follow the header: CarregarItem dereferences nfe.Empresa.
  CarregarLinhas(query, kSqlItens, nfe, CarregarItem);
  CarregarLinhas(query, kSqlContabilistas, nfe, CarregarContabilista);
  CarregarLinhas(query, kSqlComunicacoes, nfe, CarregarComunicacao);
  // Comes after the communications, because what a later Salvar compares with the database
  // includes each send's and consultation's id and code, besides the status and key.
  nfe.MarcarGravado(nfe.Identificacao.Chave);
  // Follows the loading of items and totals. It depends on its own setting, so it also runs when
  // the stored instalments were not included.
  if (configuracao.RecalcularFaturas)
    nfe.RecalcularFaturas();
}

// RatearValores needs the items and totals in place, so it comes last and is skipped when loading
// throws. Calling TNfeDb::Carregar directly leaves this step out.
void TNfe::Carregar() {
  TNfeDb(ConexaoDoContexto(Contexto())).Carregar(*this);
  RatearValores();
}
} // namespace vekt::app

-- The tables of the host sales system's schema "vendas" that VektNfe reads and
-- writes. The host owns the database; this is what our tests and the
-- demonstration build it from. Run it as the role the program connects as
-- (vendas), in an empty database:
--   psql -v ON_ERROR_STOP=1 -d DATABASE -f tools/vendas/schema.sql
--
-- Money is numeric(15,4) and read as four-decimal values; rates are
-- numeric(9,4); quantidade is numeric with no scale, as the host stores it.
-- Documents are bytea holding the XML in Windows-1252 bytes. No foreign keys:
-- the host's rows can point to partners that are gone, and the program's inner
-- joins then drop them.

CREATE SCHEMA vendas;

CREATE TABLE vendas.uf (
  iduf integer PRIMARY KEY,
  sigla char(2) NOT NULL
);

CREATE TABLE vendas.municipio (
  idmunicipio integer PRIMARY KEY, -- the IBGE code
  nome varchar(60) NOT NULL,
  iduf integer NOT NULL
);

CREATE TABLE vendas.naturezaoperacao (
  idnaturezaoperacao integer PRIMARY KEY, -- the CFOP
  descnaturezaoperacao varchar(60) NOT NULL
);

CREATE TABLE vendas.produto (
  idproduto integer PRIMARY KEY,
  codigoproduto varchar(20),
  codigobarras varchar(14),
  origemmercadoria integer NOT NULL DEFAULT 0,
  ncm varchar(8),
  cest varchar(7),
  pis numeric(9,4),
  cofins numeric(9,4),
  idsituacaotributariapissaida integer,
  codigoanp varchar(9),
  descricaoanp varchar(95),
  classtribibscbs varchar(6),
  percibsuf numeric(9,4),
  percreducaoaliqibsuf numeric(9,4),
  percibsmun numeric(9,4),
  percreducaoaliqibsmun numeric(9,4),
  perccbs numeric(9,4),
  percreducaoaliqcbs numeric(9,4)
);

CREATE TABLE vendas.usuario (
  idusuario integer PRIMARY KEY,
  matricula varchar(20) NOT NULL
);

CREATE TABLE vendas.saida (
  idsaida integer PRIMARY KEY,
  idcliente integer,
  nf boolean NOT NULL DEFAULT false
);

CREATE TABLE vendas.fatura (
  idsaida integer NOT NULL,
  numerofatura varchar(60) NOT NULL,
  valororiginal numeric(15,4) NOT NULL,
  datavencimento date NOT NULL,
  PRIMARY KEY (idsaida, numerofatura)
);

CREATE TABLE vendas.notafiscal (
  idnotafiscal integer PRIMARY KEY,
  numeronotafiscal integer,
  serie integer,
  codigomodelo char(2) NOT NULL,
  nfeversao varchar(10),
  tipolayout integer NOT NULL,
  dataemissao timestamp NOT NULL,
  datasaida timestamp NOT NULL,
  tiponotafiscal char(1) NOT NULL,
  nfefinalidade integer,
  nfetipoemissao integer,
  nfestatus smallint NOT NULL,
  nfechave varchar(44),
  nfechaveref varchar(44),
  nfedatacontingencia timestamp,
  nfejustcontingencia varchar(256),
  nfexml bytea,
  nfexmlassinado bytea,
  cancelada boolean NOT NULL DEFAULT false,
  transferenciacreditoicms boolean NOT NULL DEFAULT false,
  idsaida integer,
  idmunicipio integer,
  nomecliente varchar(60) NOT NULL,
  documentocliente varchar(18),
  inscricaoestcliente varchar(20),
  endlogradourocliente varchar(60),
  endnumerocliente varchar(60),
  endcomplementocliente varchar(60),
  bairrocliente varchar(60),
  cepcliente varchar(10),
  telefonecliente varchar(20),
  suframacliente varchar(20),
  iest varchar(20),
  mensagemfisco text,
  obs text,
  desconto numeric(15,4),
  valorfrete numeric(15,4),
  valorseguro numeric(15,4),
  valordespesasacessorias numeric(15,4),
  valoricmssubstituicao numeric(15,4),
  valortotalipi numeric(15,4),
  transpmodofrete varchar(1),
  transprazaosocial varchar(60),
  transpcnpj varchar(18),
  transpie varchar(20),
  transpendereco varchar(60),
  transpmunicipio varchar(60),
  transpuf varchar(2),
  veiculoplaca varchar(8),
  veiculouf varchar(2),
  veiculoantt varchar(20),
  reboqueplaca varchar(8),
  reboqueuf varchar(2),
  reboqueantt varchar(20),
  transpvolumes integer,
  pesoliquido numeric(15,3),
  pesobruto numeric(15,3)
);
CREATE INDEX notafiscal_dataemissao ON vendas.notafiscal (dataemissao);

CREATE TABLE vendas.itemnotafiscal (
  iditemnotafiscal integer PRIMARY KEY,
  idnotafiscal integer NOT NULL,
  idproduto integer NOT NULL,
  idnaturezaoperacao integer NOT NULL,
  descricao varchar(120),
  unidade varchar(6),
  quantidade numeric,
  valorunidade numeric(15,4),
  cst integer,
  icms numeric(9,4),
  ipi numeric(9,4),
  percentualreducaobcicms numeric(9,4),
  percentualdiferimento numeric(9,4),
  valoricmssubstituicao numeric(15,4),
  basecalcicmssubstituicao numeric(15,4),
  valordesoneracaoicms numeric(15,4),
  idicmsmotivodesoneracao integer,
  infoadicional text,
  numeropedidocompra varchar(15),
  itempedidocompra varchar(6)
);
CREATE INDEX itemnotafiscal_idnotafiscal ON vendas.itemnotafiscal (idnotafiscal);

CREATE TABLE vendas.nfepagamento (
  idnotafiscal integer NOT NULL,
  idformapagamentonfe integer NOT NULL,
  valor numeric(15,4) NOT NULL
);
CREATE INDEX nfepagamento_idnotafiscal ON vendas.nfepagamento (idnotafiscal);

-- Named without schema by the program: the role's search_path reaches it.
CREATE TABLE vendas.contabilista (
  cpf varchar(14),
  cnpj varchar(18)
);

CREATE TABLE vendas.nfecomunicacao (
  idnfecomunicacao serial PRIMARY KEY,
  idnotafiscal integer NOT NULL,
  tipo smallint NOT NULL,
  numerorecibo varchar(15),
  codigoretorno integer NOT NULL,
  mensagemretorno varchar(300),
  xmlretorno bytea,
  dataregistro timestamp NOT NULL DEFAULT LOCALTIMESTAMP,
  idusuario integer,
  numeroprotocolo varchar(15) NOT NULL,
  textocartacorrecao text,
  datacartacorrecao timestamp,
  sequencialcartacorrecao integer
);
CREATE INDEX nfecomunicacao_idnotafiscal ON vendas.nfecomunicacao (idnotafiscal);

CREATE TABLE vendas.nfeinutilizacao (
  idnfeinutilizacao serial PRIMARY KEY,
  idusuario integer,
  numeracaoinicial integer,
  numeracaofinal integer,
  ano integer,
  modelo varchar(2),
  serie integer,
  justificativa varchar(255),
  codigoretorno integer,
  mensagemretorno varchar(300),
  xmldados bytea,
  xmlresposta bytea,
  xmlretorno bytea,
  protocolo varchar(15)
);

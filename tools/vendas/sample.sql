-- Sample rows of the sales database: three issuing companies (tipolayout 1
-- and 2 are two branches of CNPJ root 11222333, 3 is root 45572343 in the
-- Simples Nacional), twenty customers, thirty products, a month of invoices
-- before a base date and the invoices of that date. The same date gives the
-- same rows. Run after schema.sql:
--   psql -v ON_ERROR_STOP=1 -v base=2025-03-14 -d DATABASE -f tools/vendas/sample.sql
-- Without base, today. tools/vendas/configuracao.xml names the companies.
--
-- Invoices 1 to 124 fill the 31 days before the base date, four a day, in
-- every status; 901 to 917, the base date's only ones, each carry one case
-- the program must handle:
--   901 ICMS credit transfer          902 return with IPI
--   903 CST 60 and a relief reason    904 CSOSN 101 (Simples Nacional)
--   905 amounts to apportion          906 obs with line breaks
--   907 emitted at 23:59:59           908 at 23:59:59.5
--   909 municipality missing          910 one item's product missing
--   911 exactly one item              912 exactly fifty items
--   913 "D'Ávila & Filhos", "Peça plástica", Belém
--   914 quantities 1.03125 and 1.09375
--   915 no nfeversao, version in nfexml   916 no nfeversao, nfexml not XML
--   917 fuel (ANP) and IBS/CBS items
-- Status 3 to 8 rows carry no documents (an earlier system wrote them).
SET client_encoding = 'UTF8';
\if :{?base}
\else
SELECT current_date AS base \gset
\endif
BEGIN;
CREATE TEMP TABLE parametro AS SELECT CAST(:'base' AS date) AS base;

-- The access key: cUF, AAMM, CNPJ, model, series, number, emission type,
-- code, and the mod-11 check digit.
CREATE FUNCTION pg_temp.chave(emissao timestamp, cnpj text, modelo text, serie int, numero int,
                              tipoemissao int) RETURNS text LANGUAGE sql IMMUTABLE AS $$
  SELECT c || (SELECT CASE WHEN s % 11 < 2 THEN 0 ELSE 11 - s % 11 END
               FROM (SELECT sum(substr(c, 44 - i, 1)::int * (2 + (i - 1) % 8)) AS s
                     FROM generate_series(1, 43) i) x)::text
  FROM (SELECT '15' || to_char(emissao, 'YYMM') || cnpj || modelo || lpad(serie::text, 3, '0')
               || lpad(numero::text, 9, '0') || tipoemissao::text
               || lpad(((numero * 7919) % 100000000)::text, 8, '0') AS c) k
$$;

INSERT INTO vendas.uf VALUES (15, 'PA'), (13, 'AM'), (35, 'SP');

INSERT INTO vendas.municipio VALUES
  (1501402, 'Belém', 15), (1500800, 'Ananindeua', 15), (1504422, 'Marituba', 15),
  (1506807, 'Santarém', 15), (1504208, 'Marabá', 15), (1502400, 'Castanhal', 15),
  (1505536, 'Parauapebas', 15), (1500107, 'Abaetetuba', 15), (1500602, 'Altamira', 15),
  (1501709, 'Bragança', 15), (1501303, 'Barcarena', 15), (1501501, 'Benevides', 15),
  (1508100, 'Tucuruí', 15), (1505502, 'Paragominas', 15), (1506138, 'Redenção', 15),
  (1503606, 'Itaituba', 15), (1502103, 'Cametá', 15), (1501808, 'Breves', 15),
  (1502202, 'Capanema', 15), (1506500, 'Santa Izabel do Pará', 15),
  (1506203, 'Salinópolis', 15), (1502707, 'Conceição do Araguaia', 15),
  (1505106, 'Óbidos', 15), (1302603, 'Manaus', 13), (3550308, 'São Paulo', 35);

INSERT INTO vendas.naturezaoperacao VALUES
  (5102, 'Venda de mercadoria adquirida de terceiros'),
  (5405, 'Venda de mercadoria com ST retida anteriormente'),
  (6102, 'Venda de mercadoria adquirida - interestadual'),
  (6403, 'Venda de mercadoria sujeita a ST - interestadual'),
  (5202, 'Devolução de compra para comercialização'),
  (5601, 'Transferência de crédito de ICMS acumulado');

INSERT INTO vendas.usuario VALUES (7, 'joao.silva'), (8, 'maria.souza');

-- One accountant with both documents, one with a CPF amid blanks and an
-- empty CNPJ, one with only a CNPJ.
INSERT INTO vendas.contabilista VALUES
  ('27613548007', '55884312000105'), ('  85351346893  ', ''), (NULL, '61798046000192');

-- Customers: even numbers are people (CPF), odd numbers companies (CNPJ, some
-- written with punctuation).
CREATE TEMP TABLE cliente (id int, nome text, documento text, ie text, logradouro text,
  endnumero text, complemento text, bairro text, cep text, telefone text, suframa text,
  idmunicipio int);
INSERT INTO cliente VALUES
  (1, 'D''Ávila & Filhos Ltda', '33.014.178/0001-40', '151234566', 'Travessa Padre Eutíquio', '1200', 'Loja 3', 'Batista Campos', '66023-710', '(91) 3241-5566', '', 1501402),
  (2, 'José da Conceição Gonçalves', '12345678909', '', 'Rua dos Mundurucus', '345', '', 'Cremação', '66040270', '91988776655', '', 1501402),
  (3, 'Supermercado Líder & Cia Ltda', '04712650000110', '152345671', 'Rodovia BR-316', 'km 8', '', 'Centro', '67030000', '9132551234', '', 1500800),
  (4, 'Maria Antônia Sá', '98765432100', '', 'Rua Fernando Guilhon', '88', 'Casa B', 'Centro', '67200000', '32567788', '', 1504422),
  (5, 'Açaí do Pará Comércio Ltda', '60.917.033/0001-22', 'ISENTO', 'Avenida Dom Pedro II', '10', '', 'Centro', '68440000', '(91)3751-1020', '', 1500107),
  (6, 'Francisco Guimarães', '11144477735', '', 'Travessa Quintino Bocaiúva', '1500', 'Apto 402', 'Nazaré', '66035190', '091981234567', '', 1501402),
  (7, 'Construtora Tapajós S/A', '07665183000103', '153456787', 'Avenida Tapajós', '2001', '', 'Aldeia', '68005000', '9335221100', '', 1506807),
  (8, 'Ana Luíza O''Neil', '52998224725', '', 'Folha 32, Quadra 10', 'Lote 5', '', 'Nova Marabá', '68500000', '94991112222', '', 1504208),
  (9, 'Mercearia São Brás', '19061825000144', '154567892', 'Avenida Almirante Barroso', '3000', '', 'São Brás', '66090000', '9132290000', '', 1501402),
  (10, 'Raimundo Nonato Ferreira', '39053344705', '', 'Rua Barão do Rio Branco', '77', '', 'Centro', '68600000', '', '', 1501709),
  (11, 'Posto Bom Jesus Ltda', '82411766000123', '155678906', 'Rodovia PA-275', 's/n', 'Km 2', 'Cidade Nova', '68515000', '9433461000', '', 1505536),
  (12, 'Luzia Araújo Pinheiro', '61483219046', '', 'Avenida Castelo Branco', '900', '', 'Centro', '68740000', '91 3721-0099', '', 1502400),
  (13, 'Distribuidora Amazônia & Cia', '13754326000156', '156789019', 'Avenida Djalma Batista', '1661', 'Galpão 4', 'Chapada', '69050010', '9236330000', '20.0100.012-3', 1302603),
  (14, 'Benedito Corrêa', '74697131401', '', 'Rua Padre Champagnat', '12', '', 'Centro', '68445000', '', '', 1501303),
  (15, 'Loja Paulista de Utilidades Ltda', '61.798.046/0001-92', '', 'Rua Vinte e Cinco de Março', '500', '', 'Centro', '01021000', '1133112200', '', 3550308),
  (16, 'Tereza Cristina Lobato', '23100299981', '', 'Travessa 14 de Março', '1010', '', 'Umarizal', '66055490', '91992345678', '', 1501402),
  (17, 'Materiais de Construção Tucuruí Ltda', '28.647.139/0001-40', '157890120', 'Avenida Sete de Setembro', '45', '', 'Centro', '68455000', '9437871234', '', 1508100),
  (18, 'Pedro Paulo Brandão', '45812773610', '', 'Rua Siqueira Mendes', '25', '', 'Cidade Velha', '66020600', '', '', 1501402),
  (19, 'Panificadora Pão Nosso Ltda', '55884312000105', '152003002', 'Rua Magalhães Barata', '600', '', 'Centro', '68625000', '9137231111', '', 1505502),
  (20, 'Cláudia Regina Melo', '27613548007', '', 'Rua da Paz', '3', 'Fundos', 'Aeroporto', '68020000', '93981110000', '', 1506807);

-- Products with their selling price and unit; st: bought with ICMS-ST.
CREATE TEMP TABLE catalogo (id int, codigo text, descricao text, unidade text, valor numeric,
  gtin text, ncm text, cest text, st boolean, ipi numeric, anp text, descanp text,
  classtrib text, ibsuf numeric, redibsuf numeric, ibsmun numeric, redibsmun numeric,
  cbs numeric, redcbs numeric);
INSERT INTO catalogo VALUES
  (1, 'ARZ-001', 'Arroz tipo 1 5kg', 'PCT', 24.90, '7891000315507', '10063021', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (2, 'FEJ-002', 'Feijão carioca 1kg', 'PCT', 8.49, '7891025400011', '07133319', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (3, 'ACU-003', 'Açúcar cristal 2kg', 'PCT', 9.98, '7893000500129', '17019900', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (4, 'CAF-004', 'Café torrado e moído 500g', 'PCT', 17.50, '7896007891238', '09012100', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (5, 'OLE-005', 'Óleo de soja 900ml', 'UN', 7.29, '7897001234564', '15079011', '', false, 0, '', '', '000001', 0.1, 0, 0, 0, 0.9, 0),
  (6, 'LEI-006', 'Leite UHT integral 1L', 'UN', 5.19, '7898006543217', '04012010', '', false, 0, '', '', '200003', 0.1, 60, 0, 60, 0.9, 60),
  (7, 'FAR-007', 'Farinha de mandioca', 'KG', 6.75, '', '11062000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (8, 'PEC-008', 'Peça plástica 20cm', 'UN', 3.1234, '7895678901239', '39269090', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (9, 'REF-009', 'Refrigerante cola 2L', 'UN', 8.99, '7890123456784', '22021000', '0300700', true, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (10, 'CER-010', 'Cerveja lata 350ml', 'UN', 3.79, '7894000123455', '22030000', '0302100', true, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (11, 'AGU-011', 'Água mineral 500ml', 'UN', 1.99, '7895012345675', '22011000', '0300500', true, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (12, 'SAB-012', 'Sabão em pó 1kg', 'UN', 12.40, '7896034567892', '34022000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (13, 'DET-013', 'Detergente neutro 500ml', 'UN', 2.35, '7897034567806', '34022000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (14, 'PAP-014', 'Papel higiênico 12 rolos', 'PCT', 18.90, '78910003', '48181000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (15, 'CIM-015', 'Cimento CP II 50kg', 'SC', 36.00, '78965416', '25232910', '0500500', true, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (16, 'TIJ-016', 'Tijolo cerâmico 8 furos', 'MIL', 780.00, '', '69041000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (17, 'TIN-017', 'Tinta acrílica branca 18L', 'LT', 289.90, '17891000315504', '32091010', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (18, 'PRE-018', 'Prego 17x21 com cabeça', 'KG', 21.40, '', '73171000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (19, 'GAS-019', 'Gasolina comum', 'L', 6.19, '', '27101259', '0600200', true, 0, '320102001', 'GASOLINA C COMUM', '', 0, 0, 0, 0, 0, 0),
  (20, 'DIE-020', 'Óleo diesel S10', 'L', 6.05, '', '27101921', '0600600', true, 0, '820101034', 'OLEO DIESEL B S10 - COMUM', '', 0, 0, 0, 0, 0, 0),
  (21, 'GLP-021', 'Gás GLP botijão 13kg', 'UN', 110.00, '', '27111910', '0601000', true, 0, '210203001', 'GLP', '', 0, 0, 0, 0, 0, 0),
  (22, 'ACA-022', 'Polpa de açaí', 'KG', 22.00, '', '20089900', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (23, 'CAS-023', 'Castanha-do-pará 500g', 'PCT', 39.90, '', '08012200', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (24, 'CAM-024', 'Camarão regional seco', 'KG', 45.00, '', '03061790', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (25, 'FAR-025', 'Farinha d''água', 'KG', 7.50, '', '11062000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (26, 'TEL-026', 'Telha de fibrocimento 2,44m', 'UN', 45.90, '', '68114000', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (27, 'MAN-027', 'Mangueira & conexões 20m', 'UN', 59.90, '', '39173900', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0),
  (28, 'VEN-028', 'Ventilador de coluna 40cm', 'UN', 189.00, '', '84145110', '', false, 10, '', '', '', 0, 0, 0, 0, 0, 0),
  (29, 'GEL-029', 'Refrigerador 300L', 'UN', 2399.00, '', '84182100', '', false, 15, '', '', '000001', 0.1, 0, 0, 0, 0.9, 0),
  (30, 'BOL-030', 'Bolsa térmica 12L', 'UN', 34.50, '', '42029200', '', false, 0, '', '', '', 0, 0, 0, 0, 0, 0);

INSERT INTO vendas.produto
SELECT id, codigo, gtin, CASE WHEN id IN (17, 29) THEN 1 ELSE 0 END, ncm, cest,
       CASE WHEN st THEN 0 ELSE 1.65 END, CASE WHEN st THEN 0 ELSE 7.6 END,
       CASE WHEN st THEN 4 ELSE 1 END, anp, descanp, classtrib,
       ibsuf, redibsuf, ibsmun, redibsmun, cbs, redcbs
FROM catalogo;

-- The invoices and what each is made of.
CREATE TEMP TABLE nota (n int PRIMARY KEY, empresa int, modelo text, emissao timestamp,
  cliente int, status int, itens int);
INSERT INTO nota
SELECT n, e, m, (p.base - (31 - (n - 1) / 4)) + interval '8 hours' + ((n * 53) % 600) * interval '1 minute',
       CASE WHEN m = '65' THEN 2 + 2 * ((n * 3) % 10) ELSE 1 + (n * 7) % 20 END,
       (n * 5) % 9, 1 + (n * 13) % 12
FROM parametro p, generate_series(1, 124) n,
     LATERAL (SELECT 1 + n % 3 AS e, CASE WHEN n % 4 = 3 THEN '65' ELSE '55' END AS m) x;
INSERT INTO nota
SELECT n, e, m, p.base + interval '10 hours' + (n - 900) * interval '7 minutes', c, s, i
FROM parametro p, (VALUES
  (901, 1, '55', 9, 1, 1), (902, 2, '55', 17, 1, 2), (903, 1, '55', 3, 1, 4),
  (904, 3, '55', 7, 1, 3), (905, 1, '55', 9, 1, 3), (906, 2, '55', 1, 1, 2),
  (907, 1, '55', 3, 1, 2), (908, 2, '65', 2, 1, 1), (909, 1, '55', 5, 1, 2),
  (910, 1, '55', 7, 1, 3), (911, 3, '65', 4, 1, 1), (912, 1, '55', 3, 1, 50),
  (913, 1, '55', 1, 1, 1), (914, 2, '55', 11, 1, 2), (915, 1, '55', 9, 2, 2),
  (916, 2, '55', 3, 2, 1), (917, 1, '55', 11, 1, 4)) v(n, e, m, c, s, i);
UPDATE nota SET emissao = (SELECT base FROM parametro) + interval '23:59:59' WHERE n = 907;
UPDATE nota SET emissao = (SELECT base FROM parametro) + interval '23:59:59.5' WHERE n = 908;

CREATE TEMP TABLE numerada AS
SELECT nt.*, 1000 * nt.empresa + row_number() OVER (PARTITION BY nt.empresa, nt.modelo ORDER BY nt.n) AS numero,
       CASE WHEN nt.modelo = '65' THEN 2 ELSE 1 END AS serie,
       CASE WHEN nt.status = 7 THEN CASE WHEN nt.modelo = '65' THEN 9 ELSE 5 END ELSE 1 END AS tipoemissao,
       CASE nt.empresa WHEN 1 THEN '11222333000181' WHEN 2 THEN '11222333000262' ELSE '45572343000169' END AS cnpj,
       CASE WHEN nt.modelo = '65' THEN '9' ELSE ((nt.n % 3) * 4 % 9)::text END AS modofrete,
       c.*, m.iduf <> 15 AS interestadual
FROM nota nt JOIN cliente c ON c.id = nt.cliente JOIN vendas.municipio m ON m.idmunicipio = c.idmunicipio;
ALTER TABLE numerada ADD COLUMN chave text;
UPDATE numerada SET chave = pg_temp.chave(emissao, cnpj, modelo, serie, numero::int, tipoemissao)
WHERE status >= 2;

INSERT INTO vendas.saida
SELECT 5000 + n, CASE WHEN n % 15 = 0 THEN NULL ELSE cliente END, status IN (3, 5, 7)
FROM numerada WHERE n % 10 <> 0;

INSERT INTO vendas.notafiscal (idnotafiscal, numeronotafiscal, serie, codigomodelo, nfeversao,
  tipolayout, dataemissao, datasaida, tiponotafiscal, nfefinalidade, nfetipoemissao, nfestatus,
  nfechave, nfechaveref, nfedatacontingencia, nfejustcontingencia, nfexml, nfexmlassinado,
  cancelada, transferenciacreditoicms, idsaida, idmunicipio, nomecliente, documentocliente,
  inscricaoestcliente, endlogradourocliente, endnumerocliente, endcomplementocliente,
  bairrocliente, cepcliente, telefonecliente, suframacliente, iest, mensagemfisco, obs, desconto,
  valorfrete, valorseguro, valordespesasacessorias, valoricmssubstituicao, valortotalipi,
  transpmodofrete, transprazaosocial, transpcnpj, transpie, transpendereco, transpmunicipio,
  transpuf, veiculoplaca, veiculouf, veiculoantt, reboqueplaca, reboqueuf, reboqueantt,
  transpvolumes, pesoliquido, pesobruto)
SELECT n, numero, serie, modelo, CASE WHEN status >= 2 AND NOT (status = 2 AND n % 2 = 0) THEN '4.00' ELSE '' END,
  empresa, emissao, emissao + interval '30 minutes', 'S', 1, tipoemissao, status,
  COALESCE(chave, ''), '',
  CASE WHEN status = 7 THEN emissao - interval '5 minutes' END,
  CASE WHEN status = 7 THEN 'Falha de comunicação com a SEFAZ, sem conexão com a internet' ELSE '' END,
  CASE WHEN status = 2 THEN convert_to('<?xml version="1.0" encoding="UTF-8"?><NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe versao="4.00" Id="NFe' || chave || '"><ide><cUF>15</cUF><natOp>Venda de mercadoria</natOp><nNF>' || numero || '</nNF></ide><dest><xNome>' || replace(replace(nome, '&', '&amp;'), '''', '&apos;') || '</xNome></dest></infNFe></NFe>', 'WIN1252') END,
  NULL, status = 6, false, CASE WHEN n % 10 <> 0 THEN 5000 + n END, idmunicipio, nome, documento,
  ie, logradouro, endnumero, complemento, bairro, cep, telefone, suframa,
  CASE WHEN empresa = 1 AND n % 6 = 0 THEN '150000006' ELSE '' END,
  CASE WHEN empresa = 3 THEN 'DOCUMENTO EMITIDO POR ME OU EPP OPTANTE PELO SIMPLES NACIONAL' ELSE '' END,
  'Pedido ' || n,
  CASE WHEN n % 5 = 0 THEN 5 ELSE 0 END,
  CASE WHEN modofrete IN ('0', '1') THEN 12.5 + n % 7 ELSE 0 END,
  CASE WHEN n % 10 = 0 THEN 3.33 ELSE 0 END,
  CASE WHEN n % 8 = 0 THEN 1.5 ELSE 0 END, 0, 0,
  modofrete,
  CASE WHEN modofrete IN ('0', '1') THEN 'Transportadora Rio Guamá Ltda' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN '28.647.139/0001-40' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN '15.200.300-2' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN 'Rodovia Augusto Montenegro, 4300' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN 'Belém' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN 'PA' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN 'QDA1B23' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN 'PA' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN '12345678' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') AND n % 6 = 0 THEN 'OTA4C56' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') AND n % 6 = 0 THEN 'PA' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') AND n % 6 = 0 THEN '87654321' ELSE '' END,
  CASE WHEN modofrete IN ('0', '1') THEN 1 + n % 5 ELSE 0 END,
  CASE WHEN modofrete IN ('0', '1') THEN 10.5 * (1 + n % 5) ELSE 0 END,
  CASE WHEN modofrete IN ('0', '1') THEN 11.25 * (1 + n % 5) ELSE 0 END
FROM numerada;

INSERT INTO vendas.itemnotafiscal
SELECT nt.n * 100 + k, nt.n, p.id, v.cfop, p.descricao, p.unidade, v.qtd, p.valor, v.cst,
  CASE WHEN v.cst IN (0, 20) THEN CASE WHEN nt.interestadual THEN 12 ELSE 19 END ELSE 0 END,
  0, CASE WHEN v.cst = 20 THEN 10 ELSE 0 END, 0,
  CASE WHEN v.cst = 60 THEN round(v.qtd * p.valor * 1.3 * 0.19 - v.qtd * p.valor * 0.19, 2) ELSE 0 END,
  CASE WHEN v.cst = 60 THEN round(v.qtd * p.valor * 1.3, 2) ELSE 0 END,
  0, NULL,
  CASE WHEN k = 1 AND nt.n % 9 = 0 THEN 'Garantia de 90 dias' ELSE '' END,
  CASE WHEN nt.cliente % 2 = 1 AND nt.n % 4 = 0 THEN 'PC' || (4000 + nt.n) ELSE '' END,
  CASE WHEN nt.cliente % 2 = 1 AND nt.n % 4 = 0 THEN k::text ELSE '' END
FROM numerada nt
  CROSS JOIN LATERAL generate_series(1, nt.itens) k
  JOIN catalogo p ON p.id = 1 + (nt.n * 3 + k * 7) % 30
  CROSS JOIN LATERAL (SELECT
    CASE WHEN p.unidade IN ('KG', 'L') THEN 1 + (nt.n * k) % 7 + ((nt.n + k) % 8) * 0.125
         ELSE 1 + (nt.n * k) % 5 END AS qtd,
    CASE WHEN nt.empresa = 3 THEN CASE WHEN p.st THEN 500 WHEN k % 4 = 0 THEN 101 ELSE 102 END
         WHEN p.st THEN 60 WHEN k % 5 = 0 THEN 20 ELSE 0 END AS cst,
    CASE WHEN p.st THEN CASE WHEN nt.interestadual THEN 6403 ELSE 5405 END
         ELSE CASE WHEN nt.interestadual THEN 6102 ELSE 5102 END END AS cfop) v;

-- The cases of invoices 901 to 917.
UPDATE vendas.notafiscal SET transferenciacreditoicms = true WHERE idnotafiscal = 901;
UPDATE vendas.itemnotafiscal SET idnaturezaoperacao = 5601, idproduto = 16,
  descricao = 'Transferência de crédito de ICMS acumulado', unidade = 'UN', quantidade = 1,
  valorunidade = 1500, cst = 90, icms = 19
WHERE idnotafiscal = 901;
UPDATE vendas.notafiscal SET nfefinalidade = 4,
  nfechaveref = pg_temp.chave((SELECT base FROM parametro) - 40, '60917033000122', '55', 1, 4521, 1),
  obs = 'Devolução parcial da NF-e 4521'
WHERE idnotafiscal = 902;
UPDATE vendas.itemnotafiscal SET idnaturezaoperacao = 5202, idproduto = 27 + iditemnotafiscal % 100,
  descricao = CASE iditemnotafiscal % 100 WHEN 1 THEN 'Ventilador de coluna 40cm' ELSE 'Refrigerador 300L' END,
  unidade = 'UN', quantidade = 1, valorunidade = CASE iditemnotafiscal % 100 WHEN 1 THEN 189 ELSE 2399 END,
  cst = 0, icms = 19, ipi = CASE iditemnotafiscal % 100 WHEN 1 THEN 10 ELSE 15 END
WHERE idnotafiscal = 902;
UPDATE vendas.itemnotafiscal SET idproduto = CASE iditemnotafiscal % 100 WHEN 1 THEN 9 WHEN 2 THEN 10 WHEN 3 THEN 3 ELSE 1 END,
  idnaturezaoperacao = CASE WHEN iditemnotafiscal % 100 <= 2 THEN 5405 ELSE 5102 END,
  cst = CASE iditemnotafiscal % 100 WHEN 1 THEN 60 WHEN 2 THEN 60 WHEN 3 THEN 40 ELSE 0 END,
  icms = CASE iditemnotafiscal % 100 WHEN 4 THEN 19 ELSE 0 END,
  basecalcicmssubstituicao = CASE WHEN iditemnotafiscal % 100 <= 2 THEN 30.57 ELSE 0 END,
  valoricmssubstituicao = CASE WHEN iditemnotafiscal % 100 <= 2 THEN 1.75 ELSE 0 END,
  valordesoneracaoicms = CASE iditemnotafiscal % 100 WHEN 3 THEN 3.80 ELSE 0 END,
  idicmsmotivodesoneracao = CASE iditemnotafiscal % 100 WHEN 3 THEN 9 END
WHERE idnotafiscal = 903;
UPDATE vendas.itemnotafiscal i SET descricao = c.descricao, unidade = c.unidade, valorunidade = c.valor
FROM catalogo c WHERE i.idnotafiscal = 903 AND c.id = i.idproduto;
UPDATE vendas.itemnotafiscal SET cst = 101, icms = 0, idnaturezaoperacao = 5102 WHERE idnotafiscal = 904;
UPDATE vendas.notafiscal SET desconto = 10, valorfrete = 15.33, valorseguro = 4.01,
  valordespesasacessorias = 2.99 WHERE idnotafiscal = 905;
UPDATE vendas.notafiscal SET mensagemfisco = 'Venda sujeita a conferência',
  obs = E'Entregar pela manhã\r\nFalar com o Sr. João\r\nPortão lateral' WHERE idnotafiscal = 906;
UPDATE vendas.notafiscal SET idmunicipio = 1599999 WHERE idnotafiscal = 909;
UPDATE vendas.itemnotafiscal SET idproduto = 999 WHERE iditemnotafiscal = 91002;
UPDATE vendas.itemnotafiscal SET idproduto = 8, descricao = 'Peça plástica 20cm', unidade = 'UN',
  quantidade = 3, valorunidade = 3.1234, cst = 0, icms = 19, idnaturezaoperacao = 5102
WHERE idnotafiscal = 913;
UPDATE vendas.itemnotafiscal SET idproduto = CASE iditemnotafiscal % 100 WHEN 1 THEN 7 ELSE 22 END,
  descricao = CASE iditemnotafiscal % 100 WHEN 1 THEN 'Farinha de mandioca' ELSE 'Polpa de açaí' END,
  unidade = 'KG', quantidade = CASE iditemnotafiscal % 100 WHEN 1 THEN 1.03125 ELSE 1.09375 END,
  valorunidade = CASE iditemnotafiscal % 100 WHEN 1 THEN 6.75 ELSE 22 END, cst = 0, icms = 19,
  idnaturezaoperacao = 5102
WHERE idnotafiscal = 914;
UPDATE vendas.notafiscal SET nfeversao = '', nfexml = convert_to(
  '<?xml version="1.0" encoding="UTF-8"?><NFe xmlns="http://www.portalfiscal.inf.br/nfe"><infNFe versao="3.10" Id="NFe' || nfechave || '"><ide><natOp>Venda de mercadoria</natOp></ide></infNFe></NFe>', 'WIN1252')
WHERE idnotafiscal = 915;
UPDATE vendas.notafiscal SET nfeversao = '', nfexml = convert_to('Documento não gerado: <NFe', 'WIN1252')
WHERE idnotafiscal = 916;
UPDATE vendas.itemnotafiscal i SET idproduto = c.id, descricao = c.descricao, unidade = c.unidade,
  valorunidade = c.valor, quantidade = 10 + iditemnotafiscal % 100, cst = CASE WHEN c.st THEN 60 ELSE 0 END,
  icms = CASE WHEN c.st THEN 0 ELSE 19 END, idnaturezaoperacao = CASE WHEN c.st THEN 5405 ELSE 5102 END,
  basecalcicmssubstituicao = 0, valoricmssubstituicao = 0
FROM catalogo c
WHERE i.idnotafiscal = 917 AND c.id = (ARRAY[19, 20, 5, 6])[i.iditemnotafiscal % 100];

-- Payments cover each invoice; every seventh is split in two.
CREATE TEMP TABLE total AS
SELECT nf.idnotafiscal AS n,
       COALESCE(sum(round(i.quantidade * i.valorunidade, 2)), 0) - nf.desconto + nf.valorfrete
         + nf.valorseguro + nf.valordespesasacessorias AS valor
FROM vendas.notafiscal nf LEFT JOIN vendas.itemnotafiscal i ON i.idnotafiscal = nf.idnotafiscal
GROUP BY nf.idnotafiscal;
INSERT INTO vendas.nfepagamento
SELECT n, CASE WHEN n % 7 = 0 THEN 1 ELSE (ARRAY[1, 3, 4])[1 + n % 3] END,
       CASE WHEN n % 7 = 0 THEN round(valor / 2, 2) ELSE valor END
FROM total
UNION ALL
SELECT n, 3, valor - round(valor / 2, 2) FROM total WHERE n % 7 = 0;

-- Instalments of the even NF-e sales, one to three, thirty days apart.
INSERT INTO vendas.fatura
SELECT 5000 + t.n, lpad(j::text, 3, '0'),
       CASE WHEN j < x.q THEN round(t.valor / x.q, 2) ELSE t.valor - round(t.valor / x.q, 2) * (x.q - 1) END,
       nt.emissao::date + 30 * j
FROM total t JOIN numerada nt ON nt.n = t.n
  CROSS JOIN LATERAL (SELECT 1 + t.n % 3 AS q) x
  CROSS JOIN LATERAL generate_series(1, x.q) j
WHERE nt.modelo = '55' AND t.n % 10 <> 0 AND t.n % 2 = 0;

-- The exchanges with the tax authority of the invoices that were sent.
INSERT INTO vendas.nfecomunicacao (idnotafiscal, tipo, numerorecibo, codigoretorno,
  mensagemretorno, xmlretorno, dataregistro, idusuario, numeroprotocolo, textocartacorrecao,
  datacartacorrecao, sequencialcartacorrecao)
SELECT nt.n, r.tipo, CASE WHEN r.codigo = 5001 THEN '' ELSE '15' || lpad(nt.n::text, 13, '0') END,
  r.codigo, r.mensagem,
  CASE WHEN nt.status = 2 THEN convert_to('<retEnviNFe xmlns="http://www.portalfiscal.inf.br/nfe" versao="4.00"><tpAmb>2</tpAmb><cStat>103</cStat><xMotivo>Lote recebido com sucesso</xMotivo><infRec><nRec>15' || lpad(nt.n::text, 13, '0') || '</nRec></infRec></retEnviNFe>', 'WIN1252') END,
  nt.emissao + r.depois, 7 + nt.n % 2,
  CASE WHEN r.codigo IN (100, 302) THEN '115' || lpad(nt.n::text, 12, '0')
       WHEN r.codigo = 135 THEN '115' || lpad((nt.n + 500000)::text, 12, '0') ELSE '' END,
  CASE WHEN r.tipo = 3 THEN 'Onde se lê Rua A, leia-se Rua B' ELSE '' END,
  CASE WHEN r.tipo = 3 THEN nt.emissao + interval '1 day' ELSE '1899-12-30' END,
  CASE WHEN r.tipo = 3 THEN 1 ELSE 0 END
FROM numerada nt JOIN (VALUES
  (2, 0, 103, 'Lote recebido com sucesso', interval '1 minute'),
  (3, 0, 100, 'Autorizado o uso da NF-e', interval '1 minute'),
  (4, 0, 225, 'Rejeição: Falha no Schema XML do lote de NFe', interval '1 minute'),
  (4, 1, 225, 'Rejeição: Falha no Schema XML do lote de NFe', interval '1 minute'),
  (5, 0, 100, 'Autorizado o uso da NF-e', interval '1 minute'),
  (5, 3, 135, 'Evento registrado e vinculado a NF-e', interval '3 hours'),
  (6, 0, 100, 'Autorizado o uso da NF-e', interval '1 minute'),
  (6, 2, 135, 'Evento registrado e vinculado a NF-e', interval '2 hours'),
  (7, 0, 5001, 'Falha na transmissão: Tempo esgotado', interval '1 minute'),
  (8, 0, 302, 'Uso Denegado: Irregularidade fiscal do destinatário', interval '1 minute'))
  r(status, tipo, codigo, mensagem, depois) ON r.status = nt.status
WHERE nt.n < 900 AND (r.tipo <> 3 OR nt.n % 2 = 0)
ORDER BY nt.n, r.depois, r.tipo;

COMMIT;

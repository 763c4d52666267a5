#!/usr/bin/env python3
"""Writes fiscal/model/enums.h and enums.cpp from enums.md, kept beside this
script (the lists of the fiscal enumerations and their code tables,
transcribed once).

Usage: python3 fiscal/model/tools/generate_enums.py [OUTPUT_DIR] (default: fiscal/model)

The output is laid out by clang-format 14 (the version is checked) with the
repository's .clang-format, wherever OUTPUT_DIR is.

Every enumeration, value name, code and pair list is read from the tables of
the four sections named in SECTIONS; nothing is typed in here except the
prefixes that name values known only by their code. Each count the document
states is checked, and the script stops at the first mismatch instead of
writing a partial table.
"""
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
CLANG_FORMAT_VERSION = "14."

SECTIONS = {
    "shared": "Fiscal enumerations and generic lookup",
    "nfe": "NF-e enumerations and converters",
    "services": "NF-e services, schemas, model and versions",
    "events": "Event types and event-code registry",
}

# Values that the document names only by their code are called prefix + code
# (cst10part, csosn101), and prefix + "Nenhum" for the empty code.
PREFIXES = {
    "TVektProcessoEmissao": "pe", "TTipoNFe": "tn", "TOrigemMercadoria": "orig",
    "TCSTIcms": "cst", "TCSOSNIcms": "csosn", "TCSTPIS": "pis", "TCSTCofins": "cof",
    "TTipoIntegracaoPagamento": "tip", "TindIEDest": "ied", "TRegimeEspecialISSQN": "ret",
    "TIncentivoFiscal": "inc", "TIndicadorOpcional": "opc", "TtpEnteGov": "eg",
    "TtpOperGov": "og", "TCSTIBSCBS": "cib", "TcCredPres": "ccp", "TIndAceitacao": "ace",
    "TSituacaoDocumento": "sit", "TModalTransporte": "mod",
    "TModBC": "mbc", "TModBCST": "mbcst", "TMotDesICMS": "mdi", "TIPICST": "ipi",
    "TIndProc": "ipr", "TRegimeTributario": "crt", "TIndTot": "itot", "TRefECFMod": "ecf",
    "TCSitTrib": "sitt", "TIdDest": "idd", "TIndFinal": "ifin", "TIndPres": "ipres",
    "TTPag": "pag", "TTBand": "band", "TTpViaTransp": "via", "TTpIntermedio": "intm",
    "TExigibilidadeISS": "iss", "TTpAutor": "aut", "TIndOp": "iop", "TSomaPISST": "spis",
    "TSomaCOFINSST": "scof", "TFinNFe": "fin", "TTpOp": "top", "TCondVeic": "cvei",
    "TTpArma": "arma", "TEscalaRelevante": "esc", "TModFrete": "frete",
    "TTpAutorizacao": "tpaut", "TIndIntermed": "iint", "TTpAto": "ato", "TIndImport": "imp",
    "TMotRedAdRem": "mra", "TTpMotivo": "mot",
    "TIndicadorPagamento": "ipag", "TtpGuia": "guia", "TtpNFDebito": "deb",
    "TtpNFCredito": "cred", "TCSTIS": "cis", "TTpCredPresIBSZFM": "zfm",
}


def fail(message):
    sys.exit("generate_enums: " + message)


def check(condition, message):
    if not condition:
        fail(message)


def sections(text):
    found = {}
    parts = re.split(r"^# ", text, flags=re.M)
    for key, title in SECTIONS.items():
        hits = [p for p in parts if p.split("\n", 1)[0].strip() == title]
        check(len(hits) == 1, "section not found: " + title)
        found[key] = hits[0]
    return found


def split_row(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def table_after(section, header_start, occurrence=0):
    """Rows (cells) of the table whose header row begins with header_start."""
    lines = section.split("\n")
    starts = [i for i, l in enumerate(lines) if l.startswith(header_start)]
    check(len(starts) > occurrence, "table not found: " + header_start)
    i = starts[occurrence] + 2  # header and separator
    rows = []
    while i < len(lines) and lines[i].startswith("|"):
        rows.append(split_row(lines[i]))
        i += 1
    return rows


def ticked(cell):
    return re.findall(r"`(\w+)`", cell)


def quoted(cell):
    return re.findall(r'"([^"]*)"', cell)


def line_starting(section, start):
    hits = [l for l in section.split("\n") if l.startswith(start)]
    check(len(hits) == 1, "line not found: " + start)
    return hits[0]


def stated_count(cell):
    m = re.search(r"(\d+) values", cell)
    return int(m.group(1)) if m else None


def expand_ranges(cell):
    # "01" to "27" stands for every code between, written with the same width.
    def expand(m):
        a, b = m.group(1), m.group(2)
        return ", ".join('"%0*d"' % (len(a), n) for n in range(int(a), int(b) + 1))

    return re.sub(r'"(\d+)" to "(\d+)"', expand, cell)


class Enum:
    def __init__(self, name):
        self.name = name
        self.values = []  # (identifier, ordinal)
        self.codes = {}   # ordinal -> code, when the value has one

    def add(self, ident, ordinal, code=None):
        check(re.fullmatch(r"[A-Za-z_]\w*", ident), "bad identifier " + ident)
        check(all(i != ident for i, _ in self.values), "duplicate value " + ident)
        self.values.append((ident, ordinal))
        if code is not None:
            self.codes[ordinal] = code

    def ident(self, ordinal):
        return [i for i, o in self.values if o == ordinal][0]

    def q(self, ordinal):
        return "%s::%s" % (self.name, self.ident(ordinal))

    def contiguous_codes(self):
        ordinals = [o for _, o in self.values]
        check(ordinals == list(range(len(ordinals))), self.name + " is not contiguous")
        return [self.codes[o] for o in ordinals]


def coded_enum(name, codes, ordinals=None):
    e = Enum(name)
    prefix = PREFIXES.get(name)
    check(prefix, "no prefix for " + name)
    ordinals = ordinals or list(range(len(codes)))
    for code, ordinal in zip(codes, ordinals):
        e.add(prefix + (code if code else "Nenhum"), ordinal, code)
    return e


def cell_codes(cell):
    """Codes of a 'values in order' cell: parenthesised remarks dropped."""
    bare = re.sub(r"\([^)]*\)", "", expand_ranges(cell))
    codes = quoted(bare)
    ordinals = list(range(len(codes)))
    if "with ordinal 255" in cell:
        ordinals[-1] = 255
    count = stated_count(cell)
    if count is not None and "ordinal 255" not in cell:
        check(count == len(codes), "%s: %d codes, %d stated" % (cell, len(codes), count))
    return codes, ordinals


class Conv:
    """One generated converter: kind is strict_to_str, try_str_to, str_to
    (raising), lookup_to_str or lookup_str_to; doc, when given, is its comment."""

    def __init__(self, kind, name, enum, table, doc=None):
        self.kind, self.name, self.enum, self.table = kind, name, enum, table
        self.doc = doc


class Model:
    def __init__(self):
        self.enums = []
        self.code_tables = {}  # table name -> (enum, codes)
        self.pair_tables = {}  # table name -> (enum, [(text, ordinal)])
        self.convs = []
        self.extra_cpp = []
        self.extra_h = []

    def enum(self, e):
        check(all(x.name != e.name for x in self.enums), "enumeration twice: " + e.name)
        self.enums.append(e)

    def code_table(self, e, codes, name=None):
        name = name or "k" + e.name[1:] + "Codes"
        check(name not in self.code_tables, "table twice: " + name)
        self.code_tables[name] = (e, codes)
        return name

    def pair_table(self, name, e, pairs):
        check(name not in self.pair_tables, "table twice: " + name)
        self.pair_tables[name] = (e, pairs)
        return name


def strict_convs(m, e, cell, codes_name):
    for f in ticked(cell):
        if f.startswith("TryStrTo"):
            m.convs.append(Conv("try_str_to", f, e, codes_name))
        elif f.startswith("StrTo"):
            m.convs.append(Conv("str_to", f, e, codes_name))
        elif f.endswith("ToStr"):
            m.convs.append(Conv("strict_to_str", f, e, codes_name))


def lookup_convs(m, e, cell, pairs_name):
    for f in ticked(cell):
        if f.startswith("StrTo"):
            m.convs.append(Conv("lookup_str_to", f, e, pairs_name))
        elif f.endswith("ToStr"):
            m.convs.append(Conv("lookup_to_str", f, e, pairs_name))


def shared(m, s):
    rows = table_after(s, "| Enumeration | Tag | Values in order")
    check(len(rows) == 23, "%d shared enumerations, not 23" % len(rows))
    icms = table_after(s, "| Ordinal | Key code")
    check(len(icms) == 33, "TCSTIcms has %d rows" % len(icms))
    # "`StrToCRegTrib` lists "0" first": that pair moves to the front.
    moved = dict(re.findall(r'`(StrTo\w+)` lists "([^"]*)" first', s))
    raising = re.search(r"The (\d+) raising converters of this \w+ use the names (.*?)\.", s)
    raising_names = ticked(raising.group(2))
    check(len(raising_names) == int(raising.group(1)), "raising list")
    raising_seen = []
    pis_codes = None
    for name_cell, _tag, values, strict, lookup in rows:
        name = ticked(name_cell)[0]
        if name == "TCSTIcms":
            codes = [quoted(r[1])[0] for r in icms]
            e = coded_enum(name, codes)
        elif name == "TSchemaDFe":
            e = Enum(name)
            for i, ident in enumerate(ticked(values)):
                e.add(ident, i)
            codes = None
        elif "the same 33 codes" in values:
            codes = pis_codes
            e = coded_enum(name, codes)
        elif "`" in values:
            e = Enum(name)
            pairs = re.findall(r'`(\w+)` "([^"]*)"', values)
            for i, (ident, code) in enumerate(pairs):
                e.add(ident, i, code)
            codes = [c for _, c in pairs]
        else:
            codes, ordinals = cell_codes(values)
            e = coded_enum(name, codes, ordinals)
        if name == "TCSTPIS":
            pis_codes = codes
        m.enum(e)
        if codes is None:
            continue
        if name == "TCSTIcms":
            key_codes = m.code_table(e, codes, "kCSTIcmsKeyCodes")
            xml_codes = m.code_table(e, [quoted(r[2])[0] for r in icms], "kCSTIcmsXmlCodes")
            for f in ticked(strict):
                if f.endswith("ToStr"):
                    m.convs.append(Conv("strict_to_str", f, e, xml_codes))
                elif f.startswith("TryStrTo"):
                    m.convs.append(Conv("try_str_to", f, e, key_codes))
                else:
                    m.convs.append(Conv("str_to", f, e, key_codes))
            covered = [int(r[0]) for r in icms if r[3] == "yes"]
            check(covered == list(range(25)), "TCSTIcms lookup coverage")
            m.pair_table("kICMSCSTXmlPairs", e, [(quoted(icms[o][2])[0], o) for o in covered])
            m.pair_table("kICMSCSTKeyPairs", e, [(quoted(icms[o][1])[0], o) for o in covered])
            for f in ticked(lookup):
                if f.startswith("StrTo"):
                    m.convs.append(Conv("lookup_str_to", f, e, "kICMSCSTKeyPairs"))
                else:
                    m.convs.append(Conv("lookup_to_str", f, e, "kICMSCSTXmlPairs"))
            raising_seen.append(name)
            continue
        ordinals = [o for _, o in e.values]
        codes_name = m.code_table(e, codes) if ordinals == list(range(len(codes))) else None
        if any(f.startswith("StrTo") for f in ticked(strict)):
            raising_seen.append(name)
        strict_convs(m, e, strict, codes_name)
        if ticked(lookup):
            pairs = list(zip(codes, ordinals))
            for f in ticked(lookup):
                if f in moved:
                    first = [p for p in pairs if p[0] == moved[f]]
                    pairs = first + [p for p in pairs if p[0] != moved[f]]
            lookup_convs(m, e, lookup, m.pair_table("k" + name[1:] + "Pairs", e, pairs))
    check(sorted(raising_seen) == sorted(raising_names), "raising converters differ")

    uf = line_starting(s, "`SiglaUFDoCodigo`")
    ufs = re.findall(r"(\d\d) ([A-Z]{2})\b", uf.split(":", 1)[1])
    check(len(ufs) == 27 and "27 pairs" in uf, "SiglaUFDoCodigo has %d pairs" % len(ufs))
    m.extra_h.append("/// The two-letter initials of IBGE state code \\p code, or \"\" for an\n"
                     "/// unknown code.\nstd::string SiglaUFDoCodigo(int code);")
    body = ",\n".join("      {%s, \"%s\"}" % (c, u) for c, u in ufs)
    m.extra_cpp.append(
        "std::string SiglaUFDoCodigo(int code) {\n"
        "  static constexpr struct {\n    int Code;\n    std::string_view Sigla;\n"
        "  } kUFs[] = {\n%s,\n  };\n"
        "  for (const auto &uf : kUFs)\n    if (uf.Code == code)\n"
        "      return std::string(uf.Sigla);\n  return {};\n}" % body)


def nfe(m, s):
    lookup_rows = table_after(s, "| Enumeration | Tag (group) | Codes in value order", 0)
    strict_rows = table_after(s, "| Enumeration | Tag (group) | Codes in value order", 1)
    check(len(lookup_rows) == 33, "%d lookup enumerations, not 33" % len(lookup_rows))
    check(len(strict_rows) == 6, "%d strict enumerations, not 6" % len(strict_rows))
    bullets = dict(re.findall(r"^- `(\w+)`: (\(.*?)\. ", s, flags=re.M))
    for name_cell, _tag, values, to_str, str_to in lookup_rows:
        name = ticked(name_cell)[0]
        # "ordinal 0 is "1", ordinal 1 is "0"": codes given by ordinal.
        by_ordinal = re.findall(r'ordinal (\d+) is "([^"]*)"', values)
        if by_ordinal:
            codes = [c for _, c in sorted((int(o), c) for o, c in by_ordinal)]
            ordinals = list(range(len(codes)))
        else:
            codes, ordinals = cell_codes(values)
        pair_text = bullets.get(name)
        e = coded_enum(name, codes, ordinals)
        m.enum(e)
        if pair_text:
            pairs = [(t, int(o)) for t, o in re.findall(r'\("([^"]*)", ordinal (\d+)\)', pair_text)]
            check(pairs, "pair list of " + name)
        else:
            pairs = list(zip(codes, ordinals))
        table = m.pair_table("k" + name[1:] + "Pairs", e, pairs)
        lookup_convs(m, e, to_str, table)
        lookup_convs(m, e, str_to, table)
        if name == "TIndProc":
            desc = line_starting(s, "- `IndProcToDescricao(")
            found = re.findall(r'"(\d)" (?:gives )?"([^"]+)"', desc)
            check(len(found) == len(codes), "IndProcToDescricao")
            by_code = {c: o for c, o in zip(codes, ordinals)}
            m.pair_table("kIndProcDescricoes", e, [(d, by_code[c]) for c, d in found])
            m.convs.append(Conv("lookup_to_str", "IndProcToDescricao", e, "kIndProcDescricoes"))
    for name_cell, _tag, values, to_str, str_to in strict_rows:
        name = ticked(name_cell)[0]
        codes, ordinals = cell_codes(values)
        e = coded_enum(name, codes, ordinals)
        m.enum(e)
        codes_name = m.code_table(e, codes)
        for f in ticked(str_to):
            m.convs.append(Conv("str_to", f, e, codes_name))
        # "X (by ordinal); Y (lookup family over the same ... pairs)"
        for f, remark in re.findall(r"`(\w+)`(?: \(([^)]*)\))?", to_str):
            if remark.startswith("lookup family"):
                table = m.pair_table("k" + name[1:] + "Pairs", e, list(zip(codes, ordinals)))
                m.convs.append(Conv("lookup_to_str", f, e, table))
            else:
                m.convs.append(Conv("strict_to_str", f, e, codes_name))


def services(m, s):
    modelo = line_starting(s, "`TModeloDF`:")
    e = Enum("TModeloDF")
    for i, (ident, code) in enumerate(re.findall(r'`(\w+)` \(code "([^"]*)"\)', modelo)):
        e.add(ident, i, code)
    m.enum(e)
    t = m.pair_table("kModeloDFPairs", e, [(e.codes[o], o) for _, o in e.values])
    m.convs += [Conv("lookup_to_str", "ModeloDFToStr", e, t),
                Conv("lookup_str_to", "StrToModeloDF", e, t)]

    versao = line_starting(s, "`TVersaoDF`:")
    e = Enum("TVersaoDF")
    numbers = []
    for i, (ident, code, number) in enumerate(
            re.findall(r'`(\w+)` \("([^"]*)", number ([\d.]+)\)', versao)):
        e.add(ident, i, code)
        numbers.append(number)
    check(len(numbers) == 4, "TVersaoDF")
    m.enum(e)
    t = m.pair_table("kVersaoDFPairs", e, [(e.codes[o], o) for _, o in e.values])
    m.convs += [Conv("lookup_to_str", "VersaoDFToStr", e, t),
                Conv("lookup_str_to", "StrToVersaoDF", e, t)]
    m.extra_h.append("/// 2, 3, 3.1 or 4; 0 for a number that is no value of TVersaoDF.\n"
                     "double VersaoDFToDbl(TVersaoDF value);")
    m.extra_cpp.append(_number_function("VersaoDFToDbl", "TVersaoDF", numbers))

    qr = line_starting(s, "`TVersaoQrCode`:")
    e = Enum("TVersaoQrCode")
    numbers = []
    for i, (ident, number) in enumerate(re.findall(r"`(\w+)` \((?:number )?([\d.]+)\)", qr)):
        e.add(ident, i)
        numbers.append(number)
    m.enum(e)
    m.extra_h.append("/// 0, 1, 2 or 3; 0 for a number that is no value of TVersaoQrCode.\n"
                     "double VersaoQrCodeToDbl(TVersaoQrCode value);")
    m.extra_cpp.append(_number_function("VersaoQrCodeToDbl", "TVersaoQrCode", numbers))

    forcar = line_starting(s, "`TForcarGeracaoTag`:")
    e = Enum("TForcarGeracaoTag")
    for i, ident in enumerate(ticked(forcar.split(".")[0])[1:]):
        e.add(ident, i)
    check(len(e.values) == 4, "TForcarGeracaoTag")
    m.enum(e)

    schema_line = line_starting(s, "`TSchemaNFe` (")
    schemas = Enum("TSchemaNFe")
    for i, ident in enumerate(ticked(schema_line)[1:]):
        schemas.add(ident, i)
    check(len(schemas.values) == 50 and "(50 values" in schema_line, "TSchemaNFe")

    layouts = table_after(s, "| Ordinal | Value | Service name")
    check(len(layouts) == 17 and "17 values" in s, "TLayoutNFe has %d rows" % len(layouts))
    e = Enum("TLayoutNFe")
    for ordinal, value, service, _schema in layouts:
        e.add(ticked(value)[0], int(ordinal), quoted(service)[0])
    m.enum(e)
    m.enum(schemas)
    t = m.pair_table("kLayoutNFePairs", e, [(e.codes[o], o) for _, o in e.values])
    m.convs += [Conv("lookup_to_str", "LayoutNFeToStr", e, t),
                Conv("lookup_str_to", "StrToLayoutNFe", e, t)]
    targets = [ticked(r[3])[0] for r in layouts]
    check(all(x in [i for i, _ in schemas.values] for x in targets), "layout schema kinds")
    m.extra_h.append("/// The schema kind of a service; schErro for a number that is no value\n"
                     "/// of TLayoutNFe.\nTSchemaNFe LayoutNFeToSchemaNFe(TLayoutNFe value);")
    body = ",\n".join("      TSchemaNFe::%s" % x for x in targets)
    m.extra_cpp.append(
        "TSchemaNFe LayoutNFeToSchemaNFe(TLayoutNFe value) {\n"
        "  static constexpr TSchemaNFe kSchemas[] = {\n%s,\n  };\n"
        "  return AtOrdinal(kSchemas, value, TSchemaNFe::schErro);\n}" % body)

    stems = table_after(s, "| Schema kind | Stem | Schema kind | Stem |")
    pairs = []
    for row in stems:
        for kind, stem in ((row[0], row[1]), (row[2], row[3])):
            ident = ticked(kind)[0]
            pairs.append((quoted(stem)[0], [o for i, o in schemas.values if i == ident][0]))
    without = int(re.search(r"The other (\d+) schema kinds have no event stem", s).group(1))
    check(len(pairs) + without == 50, "event stems: %d" % len(pairs))
    t = m.pair_table("kSchemaNFeEventoPairs", schemas, pairs)
    m.convs.append(Conv("lookup_to_str", "SchemaNFeToStrEvento", schemas, t))
    m.convs.append(Conv("lookup_str_to", "StrEventoToSchemaNFe", schemas, t,
                        doc="/// The detail schema of an event's \"e\" + code; \\p ok false"
                            " when it has none."))


def _number_function(name, enum, numbers):
    return ("double %s(%s value) {\n  static constexpr double kNumbers[] = {%s};\n"
            "  return AtOrdinal(kNumbers, value, 0.0);\n}"
            % (name, enum, ", ".join(numbers)))


def events(m, s):
    rows = table_after(s, "| Ordinal | Value | Code | NF-e |")
    check(len(rows) == 94 and "94 values" in s, "TtpEvento has %d rows" % len(rows))
    e = Enum("TtpEvento")
    nfe_marked = []
    for ordinal, value, code, mark in rows:
        e.add(ticked(value)[0], int(ordinal), quoted(code)[0])
        if mark == "yes":
            nfe_marked.append(int(ordinal))
    check(len(nfe_marked) == 51, "%d NF-e events" % len(nfe_marked))
    m.enum(e)
    m.code_table(e, e.contiguous_codes(), "kTpEventoCodes")
    m.convs.append(Conv("strict_to_str", "TpEventoToStr", e, "kTpEventoCodes"))

    nome = line_starting(s, "`TpEventoToNome` is a lookup-family")
    count = int(re.search(r"holds (\d+) pairs", nome).group(1))
    excluded = ticked(nome.split("except", 1)[1])
    check(len(excluded) == 11 and count == 94 - 11, "TpEventoToNome exclusions")
    pairs = [(i, o) for i, o in e.values if i not in excluded]
    check(len(pairs) == count, "TpEventoToNome pairs")
    t = m.pair_table("kTpEventoNomePairs", e, pairs)
    m.convs.append(Conv("lookup_to_str", "TpEventoToNome", e, t))

    reader = line_starting(s, "`StrToTpEventoNFe` is a lookup-family")
    count = int(re.search(r"over (\d+) pairs", reader).group(1))
    first = re.search(r'The first pair is \("([^"]*)", `(\w+)`\)', reader)
    codes = [first.group(1)] + quoted(reader.split("in this order of codes:", 1)[1])
    check(len(codes) == count == 51, "StrToTpEventoNFe has %d codes" % len(codes))
    pairs = []
    for code in codes:
        hits = [o for o in nfe_marked if e.codes[o] == code]
        check(len(hits) == 1, "NF-e event code " + code)
        pairs.append((code, hits[0]))
    check(sorted(o for _, o in pairs) == nfe_marked, "NF-e events differ from the marks")
    check(e.ident(pairs[0][1]) == first.group(2), "first NF-e pair")
    t = m.pair_table("kTpEventoNFePairs", e, pairs)
    m.convs.append(Conv("lookup_str_to", "StrToTpEventoNFe", e, t))


def cpp_string(text):
    return '"%s"' % text.replace("\\", "\\\\").replace('"', '\\"')


HEADER_NOTE = "// Generated by fiscal/model/tools/generate_enums.py: edit the script, not this file.\n"


def write_header(m):
    out = [HEADER_NOTE, "#pragma once\n\n#include \"fiscal/model/enum_lookup.h\"\n\n"
           "#include <cstdint>\n#include <string>\n#include <string_view>\n\n"
           "// The fiscal enumerations, one byte each, values in their fixed order: ordinals\n"
           "// are stored data. Values that carry no name of their own are called by the\n"
           "// type's prefix followed by their code (cst10part, csosn101), and by the\n"
           "// prefix followed by Nenhum when the code is empty (cstNenhum). Every\n"
           "// enumeration has its name table beside it (EnumInfo), then its converters:\n"
           "// TryStrToX(text, value) and StrToX(text) are the strict family and raise or\n"
           "// answer false; StrToX(ok, text) and its ToStr twin are the lookup family\n"
           "// (enum_lookup.h). A ToStr gives \"\" for a number that is no value of its type.\n"
           "namespace vekt::fiscal::model {\n"]
    for e in m.enums:
        items = ", ".join(i if o == n else "%s = %d" % (i, o)
                          for n, (i, o) in enumerate(e.values))
        out.append("enum class %s : std::uint8_t { %s };\n" % (e.name, items))
        names = "".join("      {%s::%s, \"%s\"},\n" % (e.name, i, i) for i, _ in e.values)
        out.append("template <> struct EnumInfo<%s> {\n"
                   "  static constexpr std::string_view TypeName = \"%s\";\n"
                   "  static constexpr EnumName<%s> Names[] = {\n%s  };\n};\n"
                   % (e.name, e.name, e.name, names))
        for c in m.convs:
            if c.enum is e:
                out.append((c.doc + "\n" if c.doc else "") + declaration(c) + ";\n")
        out.append("\n")
    for h in m.extra_h:
        out.append(h + "\n")
    out.append("} // namespace vekt::fiscal::model\n")
    return "".join(out)


def declaration(c):
    e = c.enum.name
    return {
        "strict_to_str": "std::string %s(%s value)" % (c.name, e),
        "lookup_to_str": "std::string %s(%s value)" % (c.name, e),
        "try_str_to": "bool %s(std::string_view text, %s &value)" % (c.name, e),
        "str_to": "%s %s(std::string_view text)" % (e, c.name),
        "lookup_str_to": "%s %s(bool &ok, std::string_view text)" % (e, c.name),
    }[c.kind]


def body(c):
    e = c.enum.name
    return {
        "strict_to_str": "return BuscarTextoPorIndice<%s>(value, %s);" % (e, c.table),
        "lookup_to_str": "return BuscarTextoPorEnum<%s>(value, %s);" % (e, c.table),
        "try_str_to": "return TryCodeToEnum<%s>(text, %s, value);" % (e, c.table),
        "str_to": "return CodeToEnum<%s>(text, %s);" % (e, c.table),
        "lookup_str_to": "return BuscarEnumPorTexto<%s>(ok, text, %s);" % (e, c.table),
    }[c.kind]


def write_source(m):
    out = [HEADER_NOTE, "#include \"fiscal/model/enums.h\"\n\n"
           "namespace vekt::fiscal::model {\n"]
    for name, (e, codes) in m.code_tables.items():
        check(len(codes) == len(e.values), "code table " + name)
        out.append("static constexpr std::string_view %s[] = {%s};\n"
                   % (name, ", ".join(cpp_string(c) for c in codes)))
    out.append("\n")
    for name, (e, pairs) in m.pair_tables.items():
        rows = "".join("    {%s, %s},\n" % (cpp_string(t), e.q(o)) for t, o in pairs)
        out.append("static constexpr EnumPair<%s> %s[] = {\n%s};\n" % (e.name, name, rows))
    out.append("\n")
    for c in m.convs:
        check(c.table, "no table for " + c.name)
        out.append("%s { %s }\n" % (declaration(c), body(c)))
    for x in m.extra_cpp:
        out.append("\n" + x + "\n")
    out.append("} // namespace vekt::fiscal::model\n")
    return "".join(out)


def clang_format(text, path):
    """text laid out by the pinned clang-format with the repository's style."""
    version = subprocess.run(["clang-format", "--version"], capture_output=True, text=True,
                             check=True).stdout
    check(re.search(r"version " + re.escape(CLANG_FORMAT_VERSION), version) is not None,
          "clang-format %sx is needed, found: %s" % (CLANG_FORMAT_VERSION, version.strip()))
    return subprocess.run(["clang-format", "--style=file:" + os.path.join(ROOT, ".clang-format"),
                           "--assume-filename=" + path], input=text, capture_output=True,
                          text=True, check=True).stdout


def main():
    if len(sys.argv) > 2:
        fail("usage: generate_enums.py [OUTPUT_DIR]")
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(HERE)
    with open(os.path.join(HERE, "enums.md"), encoding="utf-8") as f:
        found = sections(f.read())
    m = Model()
    shared(m, found["shared"])
    events(m, found["events"])
    services(m, found["services"])
    nfe(m, found["nfe"])
    names = [c.name for c in m.convs]
    check(len(names) == len(set(names)), "a converter name twice")
    for suffix, text in (("h", write_header(m)), ("cpp", write_source(m))):
        path = "%s/enums.%s" % (out_dir, suffix)
        # Laid out like the hand-written sources.
        text = clang_format(text, path)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main()
